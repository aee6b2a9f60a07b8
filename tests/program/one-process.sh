#!/usr/bin/env bash
# One korvel per profile, on a session bus with a window manager (openbox) and
# a notification daemon: a second launch hands over to the first window and
# ends with 0 (and a chat it names opens there, as in the first launch); korvel-background leaves the store to the running client; a
# process without a session bus is kept off the profile and says why. With
# "Run in background" on, closing the window hides it while notifications go
# on; a launch shows it again; Ctrl+Q ends the process.
#   tests/program/one-process.sh BUILD_DIR
source "$(dirname "$0")/common.sh"

# until_true SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
visible() { xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1; }
hidden() { ! visible "$1"; }
gone() { ! kill -0 "$1" 2>/dev/null; }
notify_count() { grep -c ' Notify ' "$session/notify.log" || true; }
more_notifications() { [ "$(notify_count)" -gt "$1" ]; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

openbox --sm-disable >/dev/null 2>&1 &
client_pids+=("$!")
/usr/bin/python3 -m dbusmock --session --template notification_daemon >"$session/notify.log" 2>&1 &
client_pids+=("$!")
token=one-process-token
start_sandbox --bot 2 --control-token "$token"
store_credentials
host=$(sed -n 's/^host=//p' "$XDG_CONFIG_HOME/korvel/service.ini")
control() {
  curl -sf --cacert "$session/sandbox/ca.pem" -H "X-Control-Token: $token" -d "$2" "https://$host/control/$1"
}
demo=$(control state '{}' | /usr/bin/python3 -c 'import json, sys; print(next(u["id"] for u in json.load(sys.stdin)["users"] if u["login"] == "demo"))')
conversations() {
  control act "{\"as\": \"demo\", \"method\": \"GET\", \"path\": \"/users/$demo/conversations\", \"params\": {\"limit\": \"20\"}}"
}
# read CHAT: the service counts nothing unread in it for the user.
read_on_service() {
  conversations | /usr/bin/python3 -c 'import json, sys; c = [c for c in json.load(sys.stdin)["answer"]["conversations"] if c["id"] == int(sys.argv[1])]; sys.exit(0 if c and c[0]["unreadNotificationsCount"] == 0 else 1)' "$1"
}
/usr/bin/python3 - "$XDG_CONFIG_HOME/korvel/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
settings = json.load(open(path))
settings["runInBackground"] = "1"
json.dump(settings, open(path, "w"))
PY

# The first launch names a chat: it opens (and is read) once the chats show.
first_chat=$(conversations | /usr/bin/python3 -c 'import json, sys; print(next(c["id"] for c in json.load(sys.stdin)["answer"]["conversations"] if c["unreadNotificationsCount"] > 0))')
pid=$(start_client "$bin/korvel" --chat "$first_chat")
client_pids+=("$pid")
wid=$(xdotool search --onlyvisible --pid "$pid" | head -1)
[ -n "$wid" ] || fail "no window"
until_true 30 read_on_service "$first_chat" || fail "the first launch with --chat $first_chat did not open that chat"

# A second launch: the first window is the program, the launch ends with 0.
"$bin/korvel" >"$session/second.log" 2>&1 || fail "second launch ended with $?: $(cat "$session/second.log")"
kill -0 "$pid" || fail "the first process is gone"
[ "$(xdotool search --onlyvisible --class korvel | wc -l)" = 1 ] || fail "more than one korvel window"
until_true 20 active_is "$wid" || fail "the second launch did not bring the window forward"

# A launch that names a chat opens it in the running window (which reads it).
chat=$(conversations | /usr/bin/python3 -c 'import json, sys; print(next(c["id"] for c in json.load(sys.stdin)["answer"]["conversations"] if c["unreadNotificationsCount"] > 0))')
"$bin/korvel" --chat "$chat" >>"$session/second.log" 2>&1 || fail "a launch with --chat ended with $?"
until_true 30 read_on_service "$chat" || fail "the launch with --chat $chat did not open that chat"

# korvel-background while the client runs: no update, nothing written.
answer=$("$bin/korvel-background" 2>"$session/background.err") || fail "korvel-background failed"
[ "$answer" = true ] || fail "korvel-background answered '$answer'"
grep -q "korvel (process $pid) is using this profile" "$session/background.err" ||
  fail "korvel-background did not leave the store alone: $(cat "$session/background.err")"

# Without a session bus nothing makes it unique: the lock keeps it off the store.
set +e
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$bin/korvel" >"$session/nobus.log" 2>&1
status=$?
set -e
[ "$status" = 1 ] || fail "a second process without a session bus ended with $status"
grep -q "korvel (process $pid) is using this profile" "$session/nobus.log" || fail "no reason given: $(cat "$session/nobus.log")"

# Closing hides the window; the process goes on and notifies.
xdotool windowactivate --sync "$wid"
xdotool key alt+F4
until_true 20 hidden "$pid" || fail "the window did not hide"
kill -0 "$pid" || fail "closing the window ended the process"
import -window root "$shots/one-process-hidden.png"
seen=$(notify_count)
until_true 90 more_notifications "$seen" || fail "no notification while hidden"

# A launch shows it again, in front.
"$bin/korvel" >>"$session/second.log" 2>&1 || fail "launch while hidden ended with $?"
until_true 20 visible "$pid" || fail "the launch did not show the window"
until_true 20 active_is "$wid" || fail "the shown window is not in front"
import -window root "$shots/one-process-shown.png"

# Ctrl+Q ends it.
xdotool windowactivate --sync "$wid"
xdotool key ctrl+q
until_true 30 gone "$pid" || fail "Ctrl+Q did not end the process"
[ -z "$(cat "$session/client.log" | grep -E 'CRITICAL|WARNING')" ] || fail "GLib warnings: $(grep -E 'CRITICAL|WARNING' "$session/client.log")"
echo "one process per profile, hidden and shown again, ended by Ctrl+Q"
