#!/usr/bin/env bash
# Typing into a 2,000 character draft, spell checking on: korvel's composer
# (bench_ui_typing) and the plain GtkTextView + gspell floor
# (bench_typing_floor) in turn, RUNS times each on one virtual display, with
# private HOME/XDG dirs; then the stat-like system calls per key of each, from
# strace runs with and without the keys. Prints the medians and the ratio.
# KORVEL_BENCH_BEFORE_BIN names another build's bin/ whose bench_ui_typing
# joins the turns, for before and after in one sitting.
#   bench/typing.sh [RUNS] [KEYS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${KORVEL_BENCH_BIN:-$root/build-release/bin}
runs=${1:-7}
keys=${2:-200}
for program in bench_ui_typing bench_typing_floor; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program: ninja -C build-release $program" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
session=$(mktemp -d /tmp/korvel-typing-XXXXXX)
trap 'rm -rf "$session"' EXIT
export HOME=$session/home XDG_CONFIG_HOME=$session/config XDG_DATA_HOME=$session/data XDG_CACHE_HOME=$session/cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 KORVEL_BENCH_REEXEC=1

before=${KORVEL_BENCH_BEFORE_BIN:-}
# One line of figures: "what: keys=N cpu_per_key_ms=X key_to_frame_median_ms=Y ..."
figures() { KORVEL_BENCH_KEYS=$keys "$1" 2>/dev/null | grep 'cpu_per_key_ms='; }
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$session/korvel" && : >"$session/floor" && : >"$session/before"
for ((i = 1; i <= runs; i++)); do
  [ -z "$before" ] || figures "$before/bench_ui_typing" | sed 's/^korvel composer/before/' | tee -a "$session/before"
  figures "$bin/bench_ui_typing" | tee -a "$session/korvel"
  figures "$bin/bench_typing_floor" | tee -a "$session/floor"
done
echo
floor=$(field cpu_per_key_ms <"$session/floor" | median)
printf '%-28s %10s %10s %8s\n' "medians of $runs" "CPU/key" "key→frame" "÷ floor"
for who in before korvel floor; do
  [ -s "$session/$who" ] || continue
  cpu=$(field cpu_per_key_ms <"$session/$who" | median)
  printf '%-28s %7.2f ms %7.2f ms %7.2f×\n' "$who" "$cpu" "$(field key_to_frame_median_ms <"$session/$who" | median)" \
    "$(awk -v a="$cpu" -v b="$floor" 'BEGIN { print a / b }')"
done

# The stat family (newfstatat, which glibc's stat() is, and the rest; strace's
# %stat class alone misses newfstatat): per key, the run with keys less the one without.
statCalls=stat,lstat,fstat,newfstatat,statx
stats() { KORVEL_BENCH_KEYS=$2 strace -f -c -e trace=$statCalls -o "$session/strace" "$1" >/dev/null 2>&1
  awk '$NF == "total" { print $4 }' "$session/strace"; }
echo
for program in ${before:+$before/bench_ui_typing} $bin/bench_ui_typing $bin/bench_typing_floor; do
  with=$(stats "$program" "$keys"); without=$(stats "$program" 0)
  awk -v p="${program#$root/}" -v a="$with" -v b="$without" -v k="$keys" 'BEGIN { printf "%-40s %6.1f stat calls per key\n", p, (a - b) / k }'
done
if [ -n "${KORVEL_BENCH_STAT_PATHS:-}" ]; then
  # Which paths korvel's typing stats, most often first.
  KORVEL_BENCH_KEYS=$keys strace -f -e trace=$statCalls -o "$session/paths" "$bin/bench_ui_typing" >/dev/null 2>&1
  grep -o '"[^"]*"' "$session/paths" | sort | uniq -c | sort -rn | head -8
fi
