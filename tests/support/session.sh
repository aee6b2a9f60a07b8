#!/usr/bin/env bash
# Inside a private session bus: an unlocked keyring with its own data dir, a
# notification daemon that logs every call, and a private system bus with a
# mock logind (for suspend and resume), then the test program.
set -u
state=$(mktemp -d /tmp/korvel-session-XXXXXX)
export XDG_DATA_HOME="$state/data" KORVEL_TEST_KEEP_DATA_HOME=1
mkdir -p "$XDG_DATA_HOME"
export KORVEL_NOTIFY_LOG="$state/notify.log"
# wait_for_name --session|--system NAME: up to 5 s until NAME has an owner.
wait_for_name() {
  for _ in $(seq 1 50); do
    dbus-send "$1" --dest=org.freedesktop.DBus --type=method_call --print-reply \
      /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null \
      | grep -q 'boolean true' && return 0
    sleep 0.1
  done
}
echo -n korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
/usr/bin/python3 -m dbusmock --session --template notification_daemon >"$KORVEL_NOTIFY_LOG" 2>&1 &
mock=$!
wait_for_name --session org.freedesktop.Notifications
system_bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null)
export DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p <<<"$system_bus")
system_bus_pid=$(sed -n 2p <<<"$system_bus")
/usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>&1 &
logind=$!
wait_for_name --system org.freedesktop.login1
"$@"
status=$?
kill "$mock" "$logind" 2>/dev/null
kill "$system_bus_pid" 2>/dev/null
rm -rf "$state"
exit $status
