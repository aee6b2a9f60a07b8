#!/usr/bin/env bash
# Resident size of korvel while it runs hidden in the background ("Run in
# background" on, window closed) and the sandbox's bot keeps posting: RSS from
# /proc/PID/smaps_rollup right after hiding (10 s settled) and then once a
# minute for DURATION seconds. Prints the samples and the growth.
#   bench/hidden_memory.sh [DURATION_SECONDS=3600] [BOT_SECONDS=20]
source "$(dirname "$0")/common.sh"
duration=${1:-3600}
bot=${2:-20}

rss() { awk '/^Rss:/ { print $2 }' "/proc/$1/smaps_rollup"; }

openbox --sm-disable >/dev/null 2>&1 &
client_pids+=("$!")
/usr/bin/python3 -m dbusmock --session --template notification_daemon >"$session/notify.log" 2>&1 &
client_pids+=("$!")
start_sandbox --bot "$bot"
store_credentials
/usr/bin/python3 - "$XDG_CONFIG_HOME/korvel/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
settings = json.load(open(path))
settings["runInBackground"] = "1"
json.dump(settings, open(path, "w"))
PY

pid=$(start_client "$bin/korvel"); client_pids+=("$pid")
sleep 10
wid=$(xdotool search --onlyvisible --pid "$pid" | head -1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
# Open 10 chats first, as a user does before closing the window.
for i in $(seq 0 9); do
  xdotool mousemove --window "$wid" $(( WIDTH / 2 )) $(( 100 + (i % 8) * 72 )) click 1
  sleep 0.7
  xdotool mousemove --window "$wid" 28 28 click 1
  sleep 0.3
done
shown=$(rss "$pid")
xdotool windowactivate --sync "$wid"
xdotool key alt+F4
sleep 10
first=$(rss "$pid")
echo "shown, 10 chats opened: RSS $shown kB"
echo "hidden, after 10 s:     RSS $first kB"
peak=$first
for minute in $(seq 1 $(( duration / 60 ))); do
  sleep 60
  kill -0 "$pid" || { echo "korvel ended while hidden" >&2; exit 1; }
  now=$(rss "$pid")
  [ "$now" -gt "$peak" ] && peak=$now
  echo "hidden, $minute min: RSS $now kB"
done
last=$(rss "$pid")
notified=$(grep -c ' Notify ' "$session/notify.log" || true)
echo "after $duration s hidden: RSS $last kB, +$(( (last - first) / 1024 )) MB over the start of hiding (peak +$(( (peak - first) / 1024 )) MB; target ≤ 10 MB), $notified notifications"
