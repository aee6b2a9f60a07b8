#!/usr/bin/env bash
# Cold start of a returning user whose local store holds 10,000 chats: the
# time to the first frame that shows chat rows (and to korvel's first map),
# at the first start's 480 × 720 and at a remembered wide size in two panes
# (KORVEL_BENCH_WIDE_SIZE, default 1200x900: the virtual screen is 1280 wide),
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

# remember_size W H: the window size a previous run left in the preferences.
wide=${KORVEL_BENCH_WIDE_SIZE:-1200x900}
remember_size() {
  /usr/bin/python3 - "$XDG_CONFIG_HOME/korvel/preferences.json" "$1" "$2" <<'PY'
import json, sys
path, width, height = sys.argv[1:]
prefs = json.load(open(path))
prefs.update(windowWidth=width, windowHeight=height, windowMaximized="0")
json.dump(prefs, open(path, "w"))
PY
}

# Each figure is "wall-ms cpu-ms": the time, and the CPU time the program's
# threads had used by then (steadier than the time on a loaded machine).
declare -A wall cpu
watch() {  # watch NAME bench_map_watch-args...
  local name=$1 out
  shift
  out=$("$bin/bench_map_watch" -c -t 30 "$@" 2>>"$session/client.log")
  wall[$name]+=" ${out% *}" cpu[$name]+=" ${out#* }"
  last=$out
}
for i in $(seq 1 "$runs"); do
  if (( i % 2 )); then order=(korvel minimal wide content map); else order=(minimal content wide map korvel); fi
  line="run $i:"
  for which in "${order[@]}"; do
    case $which in
      korvel)
        remember_size 480 720
        G_MESSAGES_DEBUG=korvel watch korvel -w "chat list: first frame" -- "$bin/korvel" ;;
      wide)
        remember_size "${wide%x*}" "${wide#*x}"
        G_MESSAGES_DEBUG=korvel watch wide -w "chat list: first frame" -- "$bin/korvel" ;;
      content) watch content -w "content window: first frame" -- "$bin/bench_content_window" ;;
      map)
        remember_size 480 720
        watch map -- "$bin/korvel" ;;
      minimal) watch minimal -- "$bin/bench_minimal_window" ;;
    esac
    line+=" $which ${last% *} ms (cpu ${last#* })"
    sleep 0.5
  done
  echo "$line"
done
# One count of rows for each window size.
grep -o 'chat list: first frame with [0-9]* rows' "$session/client.log" | sort | uniq -c || true
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for kind in wall cpu; do
  declare -n figures=$kind
  # shellcheck disable=SC2086
  k=$(median ${figures[korvel]}) km=$(median ${figures[map]}) m=$(median ${figures[minimal]}) c=$(median ${figures[content]})
  echo "median of $runs ($kind): korvel first rows $k ms (mapped $km ms), minimal window $m ms, ratio $(ratio "$k" "$m");" \
    "content window first frame $c ms, $(ratio "$c" "$m") of the minimal window; korvel $(ratio "$k" "$c") of the content window"
  w=$(median ${figures[wide]})
  echo "median of $runs ($kind): korvel first rows at a remembered $wide $w ms, $(ratio "$w" "$k") of those at 480x720"
done
remember_size 480 720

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
