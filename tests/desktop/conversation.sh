#!/usr/bin/env bash
# A conversation with Orca on GNOME Shell, by keys only: the newest message is
# read as its sentence, a file message names its file, a picture message says
# it is a picture with its file name, and Tab from the text field reaches
# Attach files and Send, each spoken by what it does.
# Screenshots: BUILD_DIR/screenshots/desktop-conversation-*.png.
#   tests/desktop/conversation.sh BUILD_DIR
desktop_options=(--orca)
source "$(dirname "$0")/common.sh"

start_sandbox
store_credentials
orca_mark
start_korvel
orca_wait_focus "SPEECH OUTPUT: '[^']+, [^']+ push button" 60
# The group chat through the quick switcher; the text field has the focus.
"$desktop" key ctrl+k
"$desktop" type Disposition
orca_mark
"$desktop" key Return
orca_wait_focus "SPEECH OUTPUT: 'Message text"
shot opened
# Shift+Tab: the newest message, read as sender, text and time.
orca_mark
"$desktop" key shift+Tab
orca_wait_focus "SPEECH OUTPUT: '[^']+, [^']+, [0-9]{1,2}:[0-9]{2} [AP]M"
shot message
# Up through the older messages: the file and the picture are named.
orca_mark
spoken() { tail -n +"$orca_from" "$orca_log" | grep -c "SPEECH OUTPUT" || true; }
spoken_more_than() { [ "$(spoken)" -gt "$1" ]; }
for _ in $(seq 1 40); do
  # What Orca spoke, not its debug lines, which name rows as they are built.
  orca_said "SPEECH OUTPUT: .*File: Protokoll_Touren\.pdf" >/dev/null &&
    orca_said "SPEECH OUTPUT: .*Picture: [^,']+\.(png|jpg)" >/dev/null && break
  before=$(spoken)
  "$desktop" key Up
  # One row a key: the next one is read before the key after it.
  wait_for 10 spoken_more_than "$before" || true
done
orca_wait "SPEECH OUTPUT: 'Anna Schmidt, Protokoll der Tourenbesprechung im Anhang., File: Protokoll_Touren.pdf, "
orca_wait "SPEECH OUTPUT: 'Clara Wagner, Hier das Foto vom neuen Rampenplan., Picture: [^,']+, "
shot file-message
# Back to the text field, then its buttons.
"$desktop" key Tab
orca_mark
"$desktop" key Tab
orca_wait_focus "SPEECH OUTPUT: 'Attach files push button"
shot attach
orca_mark
"$desktop" key Tab
orca_wait_focus "SPEECH OUTPUT: 'Send push button"
shot composer-buttons
stop_korvel
no_glib_warnings
echo "desktop conversation: ok"
