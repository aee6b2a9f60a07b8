#!/usr/bin/env bash
# Cold start to the first mapped window: korvel (signed in by stored
# credentials, against korvel-sandbox) next to the minimal gtkmm window,
# alternating, RUNS times each (default 15). Prints every run, the medians and
# their ratio.
#   bench/startup.sh [RUNS]
source "$(dirname "$0")/common.sh"
runs=${1:-15}
start_sandbox
store_credentials

korvel_ms=() minimal_ms=()
for i in $(seq 1 "$runs"); do
  # Alternate which one goes first, so neither always finds the caches warmer.
  if (( i % 2 )); then order=(korvel minimal); else order=(minimal korvel); fi
  for which in "${order[@]}"; do
    if [ "$which" = korvel ]; then
      ms=$("$bin/bench_map_watch" -t 30 -- "$bin/korvel" 2>>"$session/client.log"); korvel_ms+=("$ms")
    else
      ms=$("$bin/bench_map_watch" -t 30 -- "$bin/bench_minimal_window" 2>>"$session/client.log"); minimal_ms+=("$ms")
    fi
    sleep 0.5
  done
  echo "run $i: korvel ${korvel_ms[-1]} ms, minimal window ${minimal_ms[-1]} ms"
done
k=$(median "${korvel_ms[@]}")
m=$(median "${minimal_ms[@]}")
echo "median of $runs: korvel $k ms, minimal window $m ms, ratio $(awk -v k="$k" -v m="$m" 'BEGIN { printf "%.2f", k / m }')"
