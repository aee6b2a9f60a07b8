#!/usr/bin/env bash
# Sign-in by the keyboard with Orca on GNOME Shell: Tab goes from the login
# name to the password and the Login button, each spoken by its name; after
# the sign-in, and after a later start that signs in by the keyring, the chat
# list has the focus: Orca speaks its row and Down moves on at once.
# Screenshots: BUILD_DIR/screenshots/desktop-keyboard-sign-in-*.png.
#   tests/desktop/keyboard-sign-in.sh BUILD_DIR
desktop_options=(--orca)
source "$(dirname "$0")/common.sh"

start_sandbox
orca_mark
start_korvel
orca_wait_focus "SPEECH OUTPUT: 'Email text"
shot login
"$desktop" type demo
orca_mark
"$desktop" key Tab
orca_wait_focus "SPEECH OUTPUT: 'Password password text"
"$desktop" type korvel-demo
orca_mark
"$desktop" key Tab
orca_wait_focus "SPEECH OUTPUT: 'Login push button"
orca_mark
"$desktop" key Return
wait_for 60 account_file || fail "not signed in"
# The focus is on the list's first row: a chat read as its sentence.
orca_wait_focus "SPEECH OUTPUT: '[^']+, [^']+ push button" 60
shot signed-in
stop_korvel

# A returning user: signed in by the keyring, the list has the focus at once.
orca_mark
start_korvel
orca_wait_focus "SPEECH OUTPUT: '[^']+, [^']+ push button" 60
first=$(orca_said "SPEECH OUTPUT: '[^']+, [^']+ push button" | tail -1)
orca_mark
"$desktop" key Down
orca_wait_focus "SPEECH OUTPUT: '[^']+, [^']+ push button"
[ "$(orca_said "push button" | tail -1)" != "$first" ] || fail "Down did not move to another row"
shot returning
stop_korvel
no_glib_warnings
echo "desktop keyboard sign-in: ok"
