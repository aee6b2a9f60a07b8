# Shared by startup.sh, memory.sh and idle.sh (sourced, not run).
# Runs the calling script inside a virtual display and a private session bus
# with an unlocked keyring, gives it private HOME/XDG dirs, and starts
# korvel-sandbox with a client config; korvel then signs in by the stored
# credentials of the demo account, as it does for a user who signed in before.
set -euo pipefail
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${KORVEL_BENCH_BIN:-$bench_root/build/bin}

for program in korvel korvel-sandbox bench_minimal_window bench_map_watch; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program: ninja -C build korvel korvel-sandbox bench_minimal_window bench_map_watch" >&2; exit 1; }
done

if [ -z "${KORVEL_BENCH_SESSION:-}" ]; then
  export KORVEL_BENCH_SESSION=$(mktemp -d /tmp/korvel-bench-XXXXXX)
  # The desktop's document portal, started on demand by the session bus, may
  # leave a FUSE mount in the private dirs: unmount before removing them.
  bench_remove_session() {
    local mount
    for mount in $(awk -v dir="$KORVEL_BENCH_SESSION/" 'index($2, dir) == 1 { print $2 }' /proc/mounts); do
      fusermount -uz "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    done
    rm -rf "$KORVEL_BENCH_SESSION" || true
  }
  trap bench_remove_session EXIT
  # The keyring lives in the private data dir: set it up before the bus starts.
  export HOME=$KORVEL_BENCH_SESSION/home XDG_CONFIG_HOME=$KORVEL_BENCH_SESSION/config
  export XDG_DATA_HOME=$KORVEL_BENCH_SESSION/data XDG_CACHE_HOME=$KORVEL_BENCH_SESSION/cache
  export XDG_STATE_HOME=$KORVEL_BENCH_SESSION/state
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/korvel" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  # What the bus's on-demand services say stays in the session's own log.
  KORVEL_BUS_LOG=$KORVEL_BENCH_SESSION/bus.log xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session --dbus-daemon="$bench_root/tests/support/session-bus.sh" -- bash "$0" "$@"
  exit $?
fi

export NO_AT_BRIDGE=1 GDK_BACKEND=x11
echo -n korvel-bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
session=$KORVEL_BENCH_SESSION
sandbox_pid=
client_pids=()
bench_cleanup() {
  for pid in "${client_pids[@]}" $sandbox_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap bench_cleanup EXIT

# start_sandbox [korvel-sandbox options...]: serves on loopback, writes service.ini.
start_sandbox() {
  rm -f "$XDG_CONFIG_HOME/korvel/service.ini"
  "$bin/korvel-sandbox" --state "$session/sandbox" --client-config "$XDG_CONFIG_HOME/korvel" "$@" \
    >"$session/sandbox.log" 2>&1 &
  sandbox_pid=$!
  for _ in $(seq 1 600); do
    [ -s "$XDG_CONFIG_HOME/korvel/service.ini" ] && return 0
    kill -0 "$sandbox_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$session/sandbox.log" >&2
  echo "korvel-sandbox did not start" >&2
  exit 1
}

# store_credentials: the demo account as a returning user has it. The password
# goes into preferences.json once; the first start moves it to the keyring.
store_credentials() {
  printf '{"username":"demo","password":"korvel-demo"}\n' >"$XDG_CONFIG_HOME/korvel/preferences.json"
  chmod 600 "$XDG_CONFIG_HOME/korvel/preferences.json"
  local pid
  pid=$(start_client "$bin/korvel")
  for _ in $(seq 1 100); do
    grep -q '"password"' "$XDG_CONFIG_HOME/korvel/preferences.json" || break
    sleep 0.1
  done
  sleep 3  # the first fetch and the desktop entry
  stop_client "$pid"
  if grep -q '"password"' "$XDG_CONFIG_HOME/korvel/preferences.json"; then
    echo "the password did not move to the keyring" >&2
    exit 1
  fi
}

# start_client PROGRAM...: starts it, waits for its window, prints its pid.
start_client() {
  local line
  line=$("$bin/bench_map_watch" -t 30 -k -- "$@" 2>>"$session/client.log")
  echo "${line#* }"
}

stop_client() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}

# median VALUES...: the median of numbers.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
