#!/usr/bin/env bash
# The bus daemon of a test session (dbus-run-session --dbus-daemon=this).
# The desktop services it starts on demand (the portals and their back ends,
# the shell's calendar server) complain about what a test session lacks:
# PipeWire, RealtimeKit, a data server. Their output and the daemon's own go
# to KORVEL_BUS_LOG (nowhere without it), not into the tests' output, which
# stays the program's own.
exec dbus-daemon "$@" 2>>"${KORVEL_BUS_LOG:-/dev/null}"
