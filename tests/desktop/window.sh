#!/usr/bin/env bash
# korvel on GNOME Shell: a returning user's start signs in by the keyring, on
# Wayland and on Xwayland, each window focused by the shell, with no GLib
# warning. Screenshots: BUILD_DIR/screenshots/desktop-window-*.png.
#   tests/desktop/window.sh BUILD_DIR
desktop_options=()
source "$(dirname "$0")/common.sh"

password_moved() { ! grep -q '"password"' "$XDG_CONFIG_HOME/korvel/preferences.json"; }

start_sandbox
store_credentials
for backend in wayland x11; do
  start_korvel GDK_BACKEND=$backend
  wait_for 60 account_file || fail "not signed in on $backend"
  # The password moved from the preferences into the keyring (a keyring call
  # or two after the account file appeared).
  wait_for 20 password_moved || fail "password left in the preferences"
  wait_for 20 sh -c "'$desktop' eval 'String(global.display.focus_window?.get_pid())' | grep -qx $korvel_pid" ||
    fail "the $backend window did not get the focus: $(window_json)"
  [ "$(window_json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["x11"])')" = \
    "$([ $backend = x11 ] && echo True || echo False)" ] || fail "not a $backend window: $(window_json)"
  shot "$backend"
  stop_korvel
done
no_glib_warnings
echo "desktop window: ok"
