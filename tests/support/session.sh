#!/usr/bin/env bash
# Inside a private session bus: an unlocked keyring with its own data dir and a
# notification daemon that logs every call, then the test program.
set -u
state=$(mktemp -d /tmp/korvel-session-XXXXXX)
export XDG_DATA_HOME="$state/data" KORVEL_TEST_KEEP_DATA_HOME=1
mkdir -p "$XDG_DATA_HOME"
export KORVEL_NOTIFY_LOG="$state/notify.log"
echo -n korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
/usr/bin/python3 -m dbusmock --session --template notification_daemon >"$KORVEL_NOTIFY_LOG" 2>&1 &
mock=$!
for _ in $(seq 1 50); do
  dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null \
    | grep -q 'boolean true' && break
  sleep 0.1
done
"$@"
status=$?
kill "$mock" 2>/dev/null
rm -rf "$state"
exit $status
