# Shared by the desktop flows (sourced with the build dir as $1). A flow re-runs
# itself inside a headless GNOME Shell session (session.sh); set
# desktop_options=(--orca ...) before sourcing to pass session options.
# Inside: the sandbox on loopback, korvel with the session's private HOME, and
# helpers that wait on what the desktop and Orca report, never on time alone.
set -euo pipefail
desktop_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(readlink -f "${1:?build dir}")
bin=$build/bin
flow=$(basename "$0" .sh)

if [ -z "${GNOME_HARNESS_ID:-}" ]; then
  exec bash "$desktop_dir/session.sh" run "${desktop_options[@]}" -- bash "$0" "$@"
fi

desktop=$GNOME_HARNESS
logs=$GNOME_HARNESS_LOGS
shots=$build/screenshots
mkdir -p "$shots" "$XDG_CONFIG_HOME/korvel"
sandbox_pid=
korvel_pid=

desktop_cleanup() {
  local pid
  for pid in $korvel_pid $sandbox_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap desktop_cleanup EXIT

# shot NAME: the whole screen as the user sees it, kept in the build dir.
shot() { "$desktop" shot "$shots/desktop-$flow-$1.png" >/dev/null; }

fail() {
  echo "FAIL: $*" >&2
  shot failure || true
  [ -f "$logs/korvel.log" ] && tail -n 30 "$logs/korvel.log" >&2
  exit 1
}

# wait_for SECONDS COMMAND...: until COMMAND succeeds; a generous bound, for
# the machine may be loaded.
wait_for() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# start_sandbox [korvel-sandbox options...]: serves on loopback, writes service.ini.
start_sandbox() {
  rm -f "$XDG_CONFIG_HOME/korvel/service.ini"
  "$bin/korvel-sandbox" --state "$GNOME_HARNESS_STATE/sandbox" --client-config "$XDG_CONFIG_HOME/korvel" "$@" \
    >"$logs/sandbox.log" 2>&1 &
  sandbox_pid=$!
  wait_for 60 test -s "$XDG_CONFIG_HOME/korvel/service.ini" || fail "korvel-sandbox did not start"
}

# store_credentials: the demo account's credentials as a first start
# takes them over (the password then moves to the keyring).
store_credentials() {
  printf '{"username":"demo","password":"korvel-demo"}\n' >"$XDG_CONFIG_HOME/korvel/preferences.json"
  chmod 600 "$XDG_CONFIG_HOME/korvel/preferences.json"
}

# start_korvel [ENV=VALUE...]: starts the client (Wayland unless told
# GDK_BACKEND=x11) and waits for its window.
start_korvel() {
  env "$@" "$bin/korvel" >>"$logs/korvel.log" 2>&1 &
  korvel_pid=$!
  "$desktop" wait-window "$korvel_pid" 60 >/dev/null || fail "no window of korvel"
}

stop_korvel() {
  [ -n "$korvel_pid" ] || return 0
  kill "$korvel_pid" 2>/dev/null || true
  wait "$korvel_pid" 2>/dev/null || true
  korvel_pid=
}

# window_json: the shell's record of korvel's window (title, focus, minimized, x11, rect).
window_json() {
  "$desktop" eval "JSON.stringify(global.get_window_actors().map(a => a.meta_window)
    .filter(w => w.get_pid() === $korvel_pid).map(w => ({title: w.get_title(), focus: w.has_focus(),
      minimized: w.minimized, x11: w.get_client_type() === 1}))[0] ?? null)"
}

account_file() { ls "$XDG_DATA_HOME"/korvel/account-*.db 2>/dev/null | head -1; }

# Orca's debug log: orca_mark remembers where it ends now; orca_wait PATTERN
# [SECONDS] waits until a line after the mark matches the extended regex.
orca_log=$logs/orca-debug.out
orca_from=1
orca_mark() { orca_from=$(($(wc -l <"$orca_log") + 1)); }
orca_said() { tail -n +"$orca_from" "$orca_log" | grep -E "$1"; }
orca_wait() {
  wait_for "${2:-20}" orca_said "$1" || fail "Orca did not say /$1/; it said: $(tail -n +"$orca_from" "$orca_log" | grep -E 'SPEECH OUTPUT' | tail -n 8)"
}

# orca_wait_focus PATTERN [SECONDS]: like orca_wait for what Orca says as the
# focus lands; when it said nothing of it, asks Orca where the focus is
# (KP_Enter, where-am-I), which reads the focused object again, and waits
# once more. On a loaded machine Orca 43 may drop a focus event that comes
# while it is still handling the key that caused it.
orca_wait_focus() {
  wait_for "${2:-20}" orca_said "$1" && return 0
  "$desktop" key KP_Enter
  orca_wait "$1" "${2:-20}"
}

# no_glib_warnings: korvel's output holds no GLib warning or critical.
no_glib_warnings() {
  if grep -E -- '-(CRITICAL|WARNING) \*\*' "$logs/korvel.log"; then fail "GLib warnings in korvel's output"; fi
}
