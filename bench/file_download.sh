#!/usr/bin/env bash
# korvel's own download of a 200 MB file from korvel-sandbox: resident memory
# before, after and at the peak, and the main loop's longest stall, once
# streamed to disk as korvel does and once read whole into memory (a plain
# exchange) for comparison; each in a process of its own. The sandbox runs
# apart, so its copy of the file is not counted.
#   bench/file_download.sh [MEGABYTES] [--file-redirect]
# Needs `ninja -C build korvel-sandbox bench_tool_file_download` (and what common.sh checks).
source "$(dirname "$0")/common.sh"
megabytes=${1:-200}
shift || true
token=korvel-bench-control
start_sandbox --control-token "$token" "$@"
host=$(sed -n 's/^host=//p' "$XDG_CONFIG_HOME/korvel/service.ini")
ca=$(sed -n 's/^caFile=//p' "$XDG_CONFIG_HOME/korvel/service.ini")
control() { curl -s --max-time 120 --cacert "$ca" -H "X-Control-Token: $token" -d "$2" "https://$host/control/$1"; }

demo=$(control state '{}' | python3 -c 'import json, sys; print(next(u["id"] for u in json.load(sys.stdin)["users"] if u["login"] == "demo"))')
chat=$(control act "{\"as\":\"demo\",\"method\":\"GET\",\"path\":\"/users/$demo/conversations\",\"params\":{\"limit\":\"100\"}}" |
  python3 -c '
import json, sys
chats = json.load(sys.stdin)["answer"]["conversations"]
print(next(c["id"] for c in chats if c.get("name") == "Disposition Nord"))')
hash=$(control postFile "{\"as\":\"demo\",\"chat\":$chat,\"filename\":\"Grossdatei.bin\",\"bytes\":$((megabytes * 1000 * 1000))}" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["hash"])')
[ -n "$hash" ] || { echo "no file posted" >&2; exit 1; }

for mode in stream memory; do
  rm -rf "$session/downloads"
  mkdir -p "$session/downloads"
  "$bin/bench_tool_file_download" "$mode" "$hash" "$session/downloads"
done
