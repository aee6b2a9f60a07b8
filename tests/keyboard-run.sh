#!/usr/bin/env bash
# A keyboard-only run of the real program against korvel-sandbox on a virtual
# display: key events only (xdotool), no pointer. Signs in, opens the third
# chat with the arrows, sends a message, replies to a message through its menu,
# goes back, switches to the events tab, opens a chat through the quick
# switcher and opens the shortcuts window. Saves a screenshot after each step
# under build/screenshots/keyboard-run-*.png for a look by eye; fails when the
# program shows no window or no shortcuts window, or logs a GLib warning.
# Needs a built tree: ninja -C build korvel korvel-sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ -x build/bin/korvel ] && [ -x build/bin/korvel-sandbox ] || { echo "build korvel and korvel-sandbox first" >&2; exit 2; }

profile=$(mktemp -d /tmp/korvel-keys-XXXXXX)
mkdir -p "$profile/config/korvel" "$profile/cache" "$profile/state" build/screenshots
export XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache" XDG_STATE_HOME="$profile/state"
sandbox_pid=
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  rm -rf "$profile"
}
trap cleanup EXIT
build/bin/korvel-sandbox --state "$profile/sandbox" --client-config "$profile/config/korvel" >"$profile/sandbox.log" 2>&1 &
sandbox_pid=$!
for _ in $(seq 1 100); do
  [ -s "$profile/config/korvel/service.ini" ] && break
  kill -0 "$sandbox_pid" 2>/dev/null || { cat "$profile/sandbox.log" >&2; exit 1; }
  sleep 0.1
done

export KORVEL_SHOTS="$root/build/screenshots/keyboard-run" PROFILE="$profile" NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
  set -eu
  export XDG_DATA_HOME="$PROFILE/data"; mkdir -p "$XDG_DATA_HOME"
  echo -n korvel-keys | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  build/bin/korvel >"$PROFILE/korvel.log" 2>&1 &
  pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  xdotool windowfocus --sync "$wid"
  sleep 2
  step=0
  shoot() { step=$((step + 1)); import -window "$wid" "$KORVEL_SHOTS-$(printf %02d $step)-$1.png"; }
  keys() { xdotool key --delay 120 "$@"; sleep 0.6; }
  type() { xdotool type --delay 40 "$1"; sleep 0.3; }

  # Sign in: the name field has the focus; Enter moves to the password, Enter signs in.
  type demo; keys Return; type korvel-demo; keys Return
  sleep 5; shoot signed-in
  # The third chat: Home enters the list on its first row (or goes there), Down moves on.
  keys Home Home Down Down; shoot third-row
  keys Return; sleep 1; shoot chat-open
  # The composer has the focus: type and send (Ctrl+Enter; Enter alone only with "Send on enter").
  type "Sent with the keyboard"; keys ctrl+Return; sleep 1; shoot sent
  # Shift+Tab reaches the newest message, Up the one before; the menu key opens its menu.
  keys shift+Tab Up; shoot message-focused
  keys Menu; shoot message-menu
  keys Return; shoot replying
  type "A reply by keyboard"; keys ctrl+Return; sleep 1; shoot replied
  # Back to the list, then the events tab.
  keys Escape; shoot back
  keys ctrl+2; shoot events
  # The quick switcher opens a chat by part of its name.
  keys ctrl+k; type ann; shoot switcher
  keys Return; sleep 1; shoot switched
  # The shortcuts window.
  keys ctrl+question; sleep 1
  shortcuts=$(xdotool search --onlyvisible --pid "$pid" | grep -v "^$wid$" | head -1 || true)
  if [ -n "$shortcuts" ]; then import -window "$shortcuts" "$KORVEL_SHOTS-$(printf %02d $((step + 1)))-shortcuts.png"; else echo "no shortcuts window" >&2; exit 1; fi
  grep -E "CRITICAL|WARNING" "$PROFILE/korvel.log" && { echo "GLib warnings in korvel.log" >&2; exit 1; } || true
'
echo "screenshots: build/screenshots/keyboard-run-*.png"
