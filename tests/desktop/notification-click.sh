#!/usr/bin/env bash
# A click on korvel's notification banner brings the window to the front on
# GNOME Shell, on Wayland and on Xwayland, also from minimized, with no second
# banner ("“korvel” is ready"), and opens the chat. On Xwayland the
# notification goes through the unique application, which the shell activates
# over D-Bus with the startup id "_TIME0" (Mutter grants an X11 client a
# present with it). On Wayland GTK hands that id to xdg-activation, where
# Mutter knows no such token: there the notification has no default action,
# so the shell raises the window itself, and closes the notification as
# dismissed, which korvel pairs with its window becoming active.
# Screenshots: BUILD_DIR/screenshots/desktop-notification-click-*.png.
#   tests/desktop/notification-click.sh BUILD_DIR [BACKENDS=wayland x11]
desktop_options=()
source "$(dirname "$0")/common.sh"

token=notification-click-token
start_sandbox --control-token "$token"
store_credentials
host=$(sed -n 's/^host=//p' "$XDG_CONFIG_HOME/korvel/service.ini")
control() {
  curl -sf --cacert "$GNOME_HARNESS_STATE/sandbox/ca.pem" -H "X-Control-Token: $token" -d "$2" \
    "https://$host/control/$1"
}
listening() { control state '{}' | grep -q '"heldListenCalls":[1-9]'; }
# The shell's notification sources as JSON; "app" is the application id of
# those sent through GApplication (none for libnotify's).
korvel_notifications() {
  "$desktop" eval 'JSON.stringify(Main.messageTray.getSources().map(s => ({app: s._appId ?? null,
    notifications: s.notifications.map(n => ({title: n.title, body: n.bannerBodyText}))})))'
}
# The chat was opened: korvel marked it read on the service.
chat_read() {
  control act "{\"as\": \"demo\", \"method\": \"GET\", \"path\": \"/users/$demo/conversations\", \"params\": {\"limit\": \"5\"}}" |
    /usr/bin/python3 -c 'import json, sys; c = [c for c in json.load(sys.stdin)["answer"]["conversations"] if c["id"] == int(sys.argv[1])]; sys.exit(0 if c and c[0]["unreadNotificationsCount"] == 0 else 1)' "$1"
}
in_front() {
  window_json | /usr/bin/python3 -c 'import json, sys; w = json.load(sys.stdin); sys.exit(0 if w and w["focus"] and not w["minimized"] else 1)'
}
demo=$(control state '{}' | /usr/bin/python3 -c 'import json, sys; print(next(u["id"] for u in json.load(sys.stdin)["users"] if u["login"] == "demo"))')

text=1
for backend in ${2:-wayland x11}; do
  start_korvel GDK_BACKEND=$backend
  wait_for 60 listening || fail "not signed in on $backend"
  chat=$(control act "{\"as\": \"demo\", \"method\": \"GET\", \"path\": \"/users/$demo/conversations\", \"params\": {\"limit\": \"1\"}}" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["answer"]["conversations"][0]["id"])')
  "$desktop" eval "global.get_window_actors().map(a => a.meta_window).find(w => w.get_pid() === $korvel_pid).minimize(); 'ok'" >/dev/null
  wait_for 10 sh -c "'$desktop' eval 'String(global.display.focus_window?.get_pid())' | grep -vqx $korvel_pid" ||
    fail "still focused after minimizing on $backend"
  "$desktop" eval 'Main.messageTray.getSources().forEach(s => s.destroy()); "ok"' >/dev/null
  control postMessage "{\"as\": \"anna\", \"chat\": $chat, \"text\": \"Kurze Frage $text\"}" >/dev/null || fail "message not posted"
  text=$((text + 1))
  "$desktop" banner 60 >/dev/null || fail "no banner on $backend"
  shown=$(korvel_notifications)
  app=$(basename "$(ls "$XDG_DATA_HOME"/applications/*.desktop | head -1)" .desktop)
  if [ "$backend" = x11 ]; then
    echo "$shown" | grep -qF '"app":"'"$app"'"' ||
      fail "the banner is not the application's notification: $shown"
  fi
  shot "$backend-banner"
  "$desktop" banner 10 click >/dev/null || fail "banner gone before the click on $backend"
  wait_for 20 in_front || fail "the click did not bring korvel forward on $backend: $(window_json)"
  wait_for 20 chat_read "$chat" || fail "the click did not open the chat on $backend"
  shot "$backend-clicked"
  ! korvel_notifications | grep -q 'is ready' || fail "a second banner on $backend: $(korvel_notifications)"
  stop_korvel
done
no_glib_warnings
echo "desktop notification click: ok"
