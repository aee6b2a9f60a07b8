#!/usr/bin/env bash
# Scrolling back through a long conversation, korvel against its floor:
# `bench_listbox_floor` and `bench_ui_conversation`'s BM_ScrollBack in turn,
# RUNS times each, at GDK_SCALE 1 and 2; prints each run and the medians.
#   bench/conversation.sh [RUNS]    (KORVEL_BENCH_BIN: another build's bin/)
set -euo pipefail
runs=${1:-7}
bin=${KORVEL_BENCH_BIN:-$(dirname "$0")/../build-release/bin}
floor=${KORVEL_FLOOR_BIN:-$bin}
out=$(mktemp -d /tmp/korvel-conversation-XXXXXX)
for scale in 1 2; do
  for run in $(seq 1 "$runs"); do
    GDK_SCALE=$scale GDK_GL=disable xvfb-run -a -s "-screen 0 1280x1024x24" "$floor/bench_listbox_floor" 450 |
      grep "cpu/step" | sed "s/^/scale $scale: /" | tee -a "$out/runs"
    GDK_SCALE=$scale GDK_GL=disable "$bin/bench_ui_conversation" --benchmark_filter=BM_ScrollBack 2>/dev/null |
      grep "^korvel:" | sed "s/^/scale $scale: /" | tee -a "$out/runs"
  done
done
python3 - "$out/runs" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    m = re.match(r"scale (\d): (.+?): steps \d+, cpu/step ([\d.]+) ms \(first third ([\d.]+), last third ([\d.]+)\), "
                 r"worst step ([\d.]+) ms, steps over 16.7 ms (\d+), longest turn ([\d.]+) ms, resident ([\d.]+) -> ([\d.]+) MB", line)
    if not m:
        continue
    key = (m[1], m[2])
    v = [float(x) for x in m.groups()[2:]]
    rows.setdefault(key, []).append(v[:6] + [v[7] - v[6]])
names = ["cpu/step", "first third", "last third", "worst step", "over 16.7", "longest turn", "resident growth MB"]
for (scale, who), values in sorted(rows.items()):
    med = [statistics.median(col) for col in zip(*values)]
    print(f"scale {scale} {who:14} medians of {len(values)}: " + ", ".join(f"{n} {x:.2f}" for n, x in zip(names, med)))
PY
