#!/usr/bin/env bash
# Cold start of a returning user whose local store holds 10,000 chats: the
# time to the first frame that shows chat rows (and to korvel's first map),
# next to the minimal gtkmm window's first map, alternating RUNS times each
# (default 11), and next to a plain gtkmm window that shows the same first
# screen's widgets with no logic behind them (bench_content_window: the floor
# for any GTK 3 program showing that content); then korvel's resident size at start with that store, with
# one of 150 chats (what a start reads) and with an empty one.
# Every answer of the sandbox is held back during the runs, so the rows can
# only have come from the store.
#   bench/cached_start.sh [RUNS]
source "$(dirname "$0")/common.sh"
runs=${1:-11}
chats=${KORVEL_BENCH_CACHED_CHATS:-10000}
# KORVEL_BENCH_LONG_LAST_MESSAGE=N: the newest chat's last message is one word of N characters.
long_last=${KORVEL_BENCH_LONG_LAST_MESSAGE:-}
for program in bench_tool_fill_store bench_content_window; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program: ninja -C build $program" >&2; exit 1; }
done
token=korvel-bench-control
start_sandbox --control-token "$token"
store_credentials  # signs in once: the account's local store exists from now on
"$bin/bench_tool_fill_store" demo "$chats" $long_last

ini=$XDG_CONFIG_HOME/korvel/service.ini
host=$(sed -n 's/^host=//p' "$ini")
ca=$(sed -n 's/^caFile=//p' "$ini")
hold_answers() {
  curl -sS --fail --cacert "$ca" -H "X-Control-Token: $token" \
    -d '{"kind":"headDelay","path":"*","count":1000000,"delayMs":60000}' "https://$host/control/fault" >/dev/null
}
hold_answers

korvel_ms=() map_ms=() minimal_ms=() content_ms=()
for i in $(seq 1 "$runs"); do
  if (( i % 2 )); then order=(korvel minimal content map); else order=(minimal content map korvel); fi
  for which in "${order[@]}"; do
    if [ "$which" = korvel ]; then
      ms=$(G_MESSAGES_DEBUG=korvel "$bin/bench_map_watch" -t 30 -w "chat list: first frame" -- "$bin/korvel" 2>>"$session/client.log")
      korvel_ms+=("$ms")
    elif [ "$which" = content ]; then
      ms=$("$bin/bench_map_watch" -t 30 -w "content window: first frame" -- "$bin/bench_content_window" 2>>"$session/client.log")
      content_ms+=("$ms")
    elif [ "$which" = map ]; then
      ms=$("$bin/bench_map_watch" -t 30 -- "$bin/korvel" 2>>"$session/client.log"); map_ms+=("$ms")
    else
      ms=$("$bin/bench_map_watch" -t 30 -- "$bin/bench_minimal_window" 2>>"$session/client.log"); minimal_ms+=("$ms")
    fi
    sleep 0.5
  done
  echo "run $i: korvel first rows ${korvel_ms[-1]} ms (mapped ${map_ms[-1]} ms), minimal window mapped ${minimal_ms[-1]} ms, content window first frame ${content_ms[-1]} ms"
done
grep -m1 -o 'chat list: first frame with [0-9]* rows' "$session/client.log" || true
k=$(median "${korvel_ms[@]}")
m=$(median "${minimal_ms[@]}")
km=$(median "${map_ms[@]}")
c=$(median "${content_ms[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "median of $runs: korvel first rows $k ms (mapped $km ms), minimal window $m ms, ratio $(ratio "$k" "$m")"
echo "  content window first frame $c ms: $(ratio "$c" "$m") of the minimal window; korvel $(ratio "$k" "$c") of the content window"

# rss_at_start: korvel's resident size 3 s after its window mapped (answers held).
rss_at_start() {
  local pid rss
  pid=$(start_client "$bin/korvel")
  client_pids+=("$pid")
  sleep 3
  rss=$(awk '/^Rss:/ { print $2 }' "/proc/$pid/smaps_rollup")
  stop_client "$pid"
  echo "$rss"
}
with_store=$(rss_at_start)
"$bin/bench_tool_fill_store" demo 150 $long_last >/dev/null
small_store=$(rss_at_start)
mv "$XDG_DATA_HOME/korvel" "$XDG_DATA_HOME/korvel.kept"
empty_store=$(rss_at_start)
rm -rf "$XDG_DATA_HOME/korvel" && mv "$XDG_DATA_HOME/korvel.kept" "$XDG_DATA_HOME/korvel"
echo "RSS at start: $with_store kB with $chats cached chats, $small_store kB with 150, $empty_store kB with an empty store"
echo "  $chats over empty: $(( with_store - empty_store )) kB; $chats over 150: $(( with_store - small_store )) kB"
