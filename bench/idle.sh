#!/usr/bin/env bash
# Idle cost: CPU time (utime + stime from /proc/PID/stat) of a signed-in korvel
# over SECONDS (default 60) with nothing happening: the listen call open, the
# periodic timers running. The minimal window is measured alongside.
#   bench/idle.sh [SECONDS]
source "$(dirname "$0")/common.sh"
seconds=${1:-60}
start_sandbox --hold 25
store_credentials

# cpu_ms PID: utime + stime so far, in milliseconds.
cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) * 1000 / hz }' "/proc/$1/stat"
}

pid=$(start_client "$bin/korvel"); client_pids+=("$pid")
min=$(start_client "$bin/bench_minimal_window"); client_pids+=("$min")
sleep 10  # sign-in and the first fetch settle
k0=$(cpu_ms "$pid"); m0=$(cpu_ms "$min")
sleep "$seconds"
k1=$(cpu_ms "$pid"); m1=$(cpu_ms "$min")
echo "idle ${seconds} s: korvel $(( ${k1%.*} - ${k0%.*} )) ms CPU, minimal window $(( ${m1%.*} - ${m0%.*} )) ms CPU (clock tick $(( 1000 / $(getconf CLK_TCK) )) ms)"
