#!/usr/bin/env bash
# The real program, killed with SIGKILL a moment after the user typed a reply:
# the draft and its quote are in the account's file, and after a restart the
# chat list and the composer show them again.
#   tests/program/draft-after-kill.sh BUILD_DIR
# Only the pointer and the keyboard drive it (xdotool), on a 480x720 window.
source "$(dirname "$0")/common.sh"

start_sandbox
store_credentials  # signed in once: the account's store exists
text="Entwurf nach dem Absturz"

pid=$(start_client "$bin/korvel")
client_pids+=("$pid")
sleep 3
xdotool mousemove 240 140 click 1     # the first chat row
sleep 2
xdotool mousemove 326 645 click 3    # beside the newest message's time: its menu
sleep 1
xdotool key Return                   # Reply
sleep 0.5
xdotool mousemove 200 692 click 1    # the composer
xdotool type --delay 20 "$text"
sleep 1.6
import -window root "$shots/draft-after-kill-typed.png"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true

db=$(ls "$XDG_DATA_HOME"/korvel/account-*.db)
row=$(python3 - "$db" <<'PY'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for text, quote in db.execute("SELECT text, quote FROM drafts"):
    print(text + "|" + (json.loads(quote).get("text", "") if quote else ""))
PY
)
[ "$row" = "$text|Bin gleich wieder da, kurz in der Werkstatt." ] || fail "draft on disk after kill -9: '$row'"

pid=$(start_client "$bin/korvel")
client_pids+=("$pid")
sleep 2
import -window root "$shots/draft-after-kill-list.png"
xdotool mousemove 240 140 click 1
sleep 2
import -window root "$shots/draft-after-kill-chat.png"
xdotool mousemove 200 692 click 1 key ctrl+a key ctrl+c
sleep 0.3
shown=$(xclip -o -selection clipboard 2>/dev/null || true)
[ "$shown" = "$text" ] || fail "composer after the restart: '$shown'"
echo "draft and quote kept across kill -9"
