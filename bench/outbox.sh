#!/usr/bin/env bash
# 100 messages queued while the service was out of reach, sent after the
# reconnect: the longest main-loop stall and the time to an empty queue (see
# scale_outbox.cpp), against korvel-sandbox in its own process.
#   bench/outbox.sh [benchmark options...]
source "$(dirname "$0")/common.sh"
[ -x "$bin/bench_scale_outbox" ] || { echo "missing $bin/bench_scale_outbox: ninja -C build bench_scale_outbox" >&2; exit 1; }

start_sandbox
"$bin/bench_scale_outbox" "$@"
