#!/usr/bin/env bash
# Resident memory (RSS and PSS from /proc/PID/smaps_rollup) of korvel 10 s
# after it signed in to the sandbox's seed data, and after opening 20 chats;
# the minimal gtkmm window's the same way. Prints kB and the differences.
#   bench/memory.sh
source "$(dirname "$0")/common.sh"
start_sandbox
store_credentials

# rss_pss PID: "RSS PSS" in kB.
rss_pss() {
  awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { print r, p }' "/proc/$1/smaps_rollup"
}

pid=$(start_client "$bin/bench_minimal_window"); client_pids+=("$pid")
sleep 10
read -r min_rss min_pss < <(rss_pss "$pid")
stop_client "$pid"

pid=$(start_client "$bin/korvel"); client_pids+=("$pid")
sleep 10  # sign-in by stored credentials and the first fetch take well under a second of it
read -r k_rss k_pss < <(rss_pss "$pid")

# Open 20 chats: click the rows of the chat list in turn and go back each time
# with the conversation's back button (top left of its title bar).
wid=$(xdotool search --onlyvisible --pid "$pid" | head -1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
opened=0
for i in $(seq 0 19); do
  row=$(( i % 8 ))
  # Rows below the title bar, about 72 px each.
  xdotool mousemove --window "$wid" $(( WIDTH / 2 )) $(( 100 + row * 72 )) click 1
  sleep 0.7
  xdotool mousemove --window "$wid" 28 28 click 1
  sleep 0.3
  opened=$(( opened + 1 ))
done
sleep 10
read -r c_rss c_pss < <(rss_pss "$pid")
stop_client "$pid"

echo "minimal window:                RSS $min_rss kB, PSS $min_pss kB"
echo "korvel, 10 s after sign-in:    RSS $k_rss kB, PSS $k_pss kB (+$(( (k_rss - min_rss) / 1024 )) MB RSS, +$(( (k_pss - min_pss) / 1024 )) MB PSS over the minimal window)"
echo "korvel, after $opened chats opened: RSS $c_rss kB, PSS $c_pss kB (+$(( (c_rss - k_rss) / 1024 )) MB RSS over sign-in)"
