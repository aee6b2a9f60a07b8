#!/usr/bin/env bash
# The real program sends a message while the service is down: it waits in the
# account's file. Killed with SIGKILL, started again with the service back, it
# sends the message, once. Then it sends one while the service answers, and is
# killed while the request is out (its answer stalls halfway): the message was
# in the outbox before the request went out, it comes back neither as a draft
# nor twice, and the composer is empty after the restart.
#   tests/program/outbox-after-kill.sh BUILD_DIR
source "$(dirname "$0")/common.sh"

token=outbox-test-control-token
start_sandbox --control-token "$token"
store_credentials
text="Abgeschickt im Funkloch"
db_glob="$XDG_DATA_HOME/korvel/account-*.db"
sql() {
  python3 - "$@" <<'PY'
import glob, sqlite3, sys
db = sqlite3.connect(glob.glob(sys.argv[1])[0])
for row in db.execute(sys.argv[2]):
    print("|".join(str(c) for c in row))
PY
}
# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq 1 $((limit * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

pid=$(start_client "$bin/korvel")
client_pids+=("$pid")
wid=$(xdotool search --onlyvisible --pid "$pid" | head -1)
wait_for 30 sql "$db_glob" "SELECT 1 FROM entities LIMIT 1" >/dev/null || fail "no chats stored"
# Each click waits until the screen shows what it aims at (no window manager:
# the window sits at 0,0).
wait_shown 33 140 11539E              # "Disposition Nord", the first chat row
xdotool mousemove 240 140 click 1     # the first chat row
wait_shown 21 636 296E2C              # its newest message shown, the composer below it
port=$(sed -n 's/^host=.*://p' "$XDG_CONFIG_HOME/korvel/service.ini")
kill "$sandbox_pid"; wait "$sandbox_pid" 2>/dev/null || true
xdotool mousemove 200 692 click 1    # the composer
xdotool type --delay 20 "$text"
xdotool mousemove 452 692 click 1    # the send button
queued() { [ "$(sql "$db_glob" "SELECT text FROM outbox")" = "$text" ]; }
wait_for 30 queued || fail "not queued: '$(sql "$db_glob" "SELECT text FROM outbox")'"
import -window root "$shots/outbox-after-kill-waiting.png"
chat=$(sql "$db_glob" "SELECT chat_id FROM outbox")
kill -9 "$pid"
wait "$pid" 2>/dev/null || true

# The same address: the account's file is that of the host and user.
start_sandbox --control-token "$token" --port "$port"
pid=$(start_client "$bin/korvel")
client_pids+=("$pid")
empty() { [ -z "$(sql "$db_glob" "SELECT id FROM outbox")" ]; }
wait_for 60 empty || fail "still queued after the restart"
host=$(sed -n 's/^host=//p' "$XDG_CONFIG_HOME/korvel/service.ini")
ca=$(sed -n 's/^caFile=//p' "$XDG_CONFIG_HOME/korvel/service.ini")
control() { curl -s --cacert "$ca" -H "X-Control-Token: $token" -d "$2" "https://$host/control/$1"; }
# copies TEXT: how often the chat on the service holds it.
copies() {
  control act "{\"as\":\"demo\",\"method\":\"GET\",\"path\":\"/conversations/$chat/messages\",\"params\":{\"limit\":\"20\"}}" |
    python3 -c '
import json, sys
answer = json.load(sys.stdin)["answer"]
print(sum(1 for m in answer["messages"] if m.get("text") == sys.argv[1]))' "$1"
}
copies=$(copies "$text")
[ "$copies" = 1 ] || fail "copies on the service: $copies"
echo "queued across kill -9, sent once after the restart"

# Killed during a send to a service that answers, its answer stalled halfway.
text="Gesendet kurz vor dem Absturz"
sleep 2
xdotool mousemove 240 140 click 1     # the first chat row: the one written to
sleep 2
control fault '{"kind":"stallMidBody","method":"POST","path":"/conversations/*/messages"}' >/dev/null
# What the client fetches meanwhile stalls too: no fetch shows it the copy before the kill.
control fault '{"kind":"stallMidBody","method":"GET","path":"*","count":100000}' >/dev/null
xdotool mousemove 200 692 click 1    # the composer
xdotool type --delay 20 "$text"
xdotool mousemove 452 692 click 1    # the send button
wait_for 30 queued || fail "not in the outbox while it is sent: '$(sql "$db_glob" "SELECT text FROM outbox")'"
[ "$(sql "$db_glob" "SELECT chat_id FROM outbox")" = "$chat" ] || fail "sent to another chat"
on_service() { [ "$(copies "$text")" = 1 ]; }
wait_for 30 on_service || fail "the service did not get it: $(copies "$text") copies"
sleep 1.5                            # longer than the composer's wait before it keeps a draft
import -window root "$shots/outbox-after-kill-sending.png"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
draft=$(sql "$db_glob" "SELECT text FROM drafts WHERE chat_id = $chat")
[ -z "$draft" ] || fail "kept as a draft: '$draft'"
control clearFaults '{}' >/dev/null

pid=$(start_client "$bin/korvel")
client_pids+=("$pid")
wait_for 60 empty || fail "still queued after the restart"
copies=$(copies "$text")
[ "$copies" = 1 ] || fail "copies on the service after the restart: $copies"
sleep 1
xdotool mousemove 240 140 click 1
sleep 2
import -window root "$shots/outbox-after-kill-sent.png"
xdotool mousemove 200 692 click 1 key ctrl+a key ctrl+c
sleep 0.3
shown=$(xclip -o -selection clipboard 2>/dev/null || true)
[ -z "$shown" ] || fail "composer after the restart: '$shown'"
echo "sent while the service answered, killed during the request: once on the service, no draft"
