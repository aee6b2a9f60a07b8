#!/usr/bin/env bash
# The real program driven by the keyboard alone (xdotool key events, no
# pointer): sign in, open the third chat with the arrows, send a message,
# reply to a message through its menu, go back, switch to the events tab, open
# a chat through the quick switcher by part of its name, open the shortcuts
# window. What was sent is checked in the account's file; a screenshot of each
# step is left in BUILD_DIR/screenshots/keyboard-only-*.png.
#   tests/program/keyboard-only.sh BUILD_DIR
source "$(dirname "$0")/common.sh"

start_sandbox
pid=$(start_client "$bin/korvel")
client_pids+=("$pid")
wid=$(xdotool search --onlyvisible --pid "$pid" | head -1)
xdotool windowfocus --sync "$wid"
# What the keys go to, shown (no window manager: the window sits at 0,0).
wait_shown 240 600 193B52  # the login screen
step=0
shoot() { step=$((step + 1)); import -window "$wid" "$shots/keyboard-only-$(printf %02d $step)-$1.png"; }
keys() { xdotool key --delay 120 "$@"; sleep 0.6; }
type() { xdotool type --delay 40 "$1"; sleep 0.3; }
sql() {
  python3 - "$@" <<'PY'
import json, sqlite3, sys, glob
db = sqlite3.connect(glob.glob(sys.argv[1])[0])
print(json.dumps(db.execute(sys.argv[2]).fetchall()))
PY
}
db="$XDG_DATA_HOME/korvel/account-*.db"

# Sign in: the name field has the focus; Enter moves to the password, Enter signs in.
type demo; keys Return; type korvel-demo; keys Return
wait_shown 33 140 11539E 60; shoot signed-in  # the chat list, "Disposition Nord" first
ls $db >/dev/null 2>&1 || fail "not signed in"
# The third chat: the search field above the list may hold the focus; Down
# enters the list, Home goes to its first row, Down moves on.
keys Down Home Down Down; shoot third-row
keys Return; wait_shown 438 700 048EE9; shoot chat-open  # the conversation, with its send button
# The composer has the focus: Ctrl+Enter sends.
type "Sent with the keyboard"; keys ctrl+Return; sleep 1.5; shoot sent
# Shift+Tab reaches the newest message, Up the one before; the menu key opens its menu.
keys shift+Tab Up; shoot message-focused
keys Menu; shoot message-menu
keys Return; shoot replying
type "A reply by keyboard"; keys ctrl+Return; sleep 1.5; shoot replied
# Back to the list, then the events tab.
keys Escape; shoot back
keys ctrl+2; shoot events
# The quick switcher opens a chat by part of its name.
keys ctrl+k; type ann; shoot switcher
keys Return; sleep 1.5; shoot switched
# The shortcuts window.
keys ctrl+question
shortcuts=
for _ in $(seq 1 100); do
  shortcuts=$(xdotool search --onlyvisible --pid "$pid" | grep -v "^$wid$" | head -1 || true)
  [ -z "$shortcuts" ] || break
  sleep 0.1
done
[ -n "$shortcuts" ] || fail "no shortcuts window"
import -window "$shortcuts" "$shots/keyboard-only-$(printf %02d $((step + 1)))-shortcuts.png"
keys Escape
sleep 1.5  # the newest messages and the opened chats reach the file

result=$(python3 - $db <<'PY'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
sent = {}
for chat, data in db.execute("SELECT chat_id, json FROM messages"):
    m = json.loads(data)
    if m.get("text") in ("Sent with the keyboard", "A reply by keyboard"):
        sent[m["text"]] = (chat, m)
plain, reply = sent.get("Sent with the keyboard"), sent.get("A reply by keyboard")
if not plain or not reply:
    sys.exit("sent: %s" % sorted(sent))
if plain[0] != reply[0]:
    sys.exit("the two messages went to chats %d and %d" % (plain[0], reply[0]))
if not reply[1].get("quotedMessage"):
    sys.exit("the reply has no quote")
names = {i: d for i, d in db.execute("SELECT id, json FROM entities")}
if "Project Fjord" not in names.get(plain[0], ""):
    sys.exit("sent to chat %d, not the third one" % plain[0])
opened = [c for c, in db.execute("SELECT chat_id FROM opened_chats ORDER BY seq")]
if not opened or opened[-1] == plain[0]:
    sys.exit("the quick switcher opened no other chat: %s" % opened)
print("ok")
PY
) || fail "$result"
grep -E "CRITICAL|WARNING" "$session/client.log" && fail "GLib warnings"
echo "signed in, sent, replied with a quote, switched chats and opened the shortcuts by keyboard alone"
