#!/usr/bin/env bash
# The client against a large account: korvel-sandbox --scale with 10,000
# chats and 5,000 notifications, then with one chat of 50,000 messages;
# bench_scale_fetch measures against each (see scale_fetch.cpp).
#   bench/scale.sh [benchmark options...]
source "$(dirname "$0")/common.sh"
[ -x "$bin/bench_scale_fetch" ] || { echo "missing $bin/bench_scale_fetch: ninja -C build bench_scale_fetch" >&2; exit 1; }

start_sandbox --scale chats=10000,messages=1,notifications=5000
"$bin/bench_scale_fetch" --benchmark_filter='SignIn|AllChats|AllNotifications' "$@"
kill "$sandbox_pid"; wait "$sandbox_pid" 2>/dev/null || true

start_sandbox --scale chats=1,messages=50000
"$bin/bench_scale_fetch" --benchmark_filter='LargeChat' "$@"
