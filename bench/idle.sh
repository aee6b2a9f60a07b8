#!/usr/bin/env bash
# Idle cost: CPU time (utime + stime from /proc/PID/stat) of a signed-in korvel
# over SECONDS (default 60) with nothing happening: the listen call open, the
# periodic timers running. The minimal window is measured alongside.
#   bench/idle.sh [SECONDS [HOLD]]   HOLD: the listen call's longest wait (default 25 s)
source "$(dirname "$0")/common.sh"
seconds=${1:-60}
start_sandbox --hold "${2:-25}"
store_credentials

# cpu_ms PID: utime + stime so far, in milliseconds (clock ticks).
cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) * 1000 / hz }' "/proc/$1/stat"
}
# run_us PID: time on a CPU so far, in microseconds, summed over the threads
# (the scheduler's nanosecond count: finer than the clock ticks above).
run_us() {
  cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d\n", s / 1000 }'
}

pid=$(start_client "$bin/korvel"); client_pids+=("$pid")
min=$(start_client "$bin/bench_minimal_window"); client_pids+=("$min")
sleep 10  # sign-in and the first fetch settle
k0=$(cpu_ms "$pid"); m0=$(cpu_ms "$min"); ks0=$(run_us "$pid"); ms0=$(run_us "$min")
sleep "$seconds"
k1=$(cpu_ms "$pid"); m1=$(cpu_ms "$min"); ks1=$(run_us "$pid"); ms1=$(run_us "$min")
echo "idle ${seconds} s: korvel $(( ${k1%.*} - ${k0%.*} )) ms CPU, minimal window $(( ${m1%.*} - ${m0%.*} )) ms CPU (clock tick $(( 1000 / $(getconf CLK_TCK) )) ms)"
echo "idle ${seconds} s, on a CPU (schedstat, all threads): korvel $(( (ks1 - ks0) / 1000 )) ms, minimal window $(( (ms1 - ms0) / 1000 )) ms"
