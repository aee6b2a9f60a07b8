#!/usr/bin/env bash
# The real program, killed with SIGKILL a moment after the user typed a reply:
# the draft and its quote are in the account's file, and after a restart the
# chat list and the composer show them again.
#   tests/program/draft-after-kill.sh BUILD_DIR
# Only the pointer and the keyboard drive it (xdotool), on a 480x720 window;
# each click waits until the screen shows what it aims at.
source "$(dirname "$0")/common.sh"
# Where things are drawn on the window (no window manager: it sits at 0,0).
first_row_avatar="33 140 11539E"   # "Disposition Nord", the first chat
newest_sender="21 636 296E2C"      # Ben Krüger's avatar beside the newest message
newest_bubble="60 650 F5F5F5"      # that message's bubble, below its text
quote_bar="400 625 EEEEEE"         # the quote above the composer

start_sandbox
store_credentials  # signed in once: the account's store exists
text="Entwurf nach dem Absturz"

pid=$(start_client "$bin/korvel")
client_pids+=("$pid")
wait_shown $first_row_avatar
xdotool mousemove 240 140 click 1     # the first chat row
wait_shown $newest_sender
wait_shown $newest_bubble
xdotool mousemove 326 645 click 3    # beside the newest message's time: its menu
xdotool key Return                   # Reply: the menu has the focus as it opens
wait_shown $quote_bar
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
wait_shown $first_row_avatar
import -window root "$shots/draft-after-kill-list.png"
xdotool mousemove 240 140 click 1
wait_shown $quote_bar
import -window root "$shots/draft-after-kill-chat.png"
xdotool mousemove 200 692 click 1 key ctrl+a key ctrl+c
# The copy is the client's once it has taken the keys.
copied() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$text" ]; }
for _ in $(seq 1 100); do copied && break; sleep 0.1; done
shown=$(xclip -o -selection clipboard 2>/dev/null || true)
[ "$shown" = "$text" ] || fail "composer after the restart: '$shown'"
echo "draft and quote kept across kill -9"
