#!/usr/bin/env bash
# Refreshes the seed corpora from korvel-sandbox's real answers: the login, the
# chat list, every message page of the demo chats, notifications, events and a
# user search, plus the message texts for the link detection. Needs a built
# build/bin/korvel-sandbox; the files are small and checked in.
#   tests/fuzz/make-corpus.sh
set -euo pipefail
cd "$(dirname "$0")"
fuzz=$PWD
root=$(cd ../.. && pwd)
tmp=$(mktemp -d /tmp/korvel-corpus-XXXXXX)
"$root/build/bin/korvel-sandbox" --state "$tmp/state" --client-config "$tmp" >"$tmp/log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 1 100); do [ -s "$tmp/service.ini" ] && break; sleep 0.1; done
host=$(sed -n 's/^host *= *//p' "$tmp/service.ini")
key=$(sed -n 's/^apiKey *= *//p' "$tmp/service.ini")
base=https://$host/v3
call() {  # METHOD PATH [form fields...]
  local method=$1 path=$2; shift 2
  local args=(-s --cacert "$tmp/state/ca.pem" -H "X-KV-API-KEY: $key" -H "X-XSRF-TOKEN: 1" -H "Cookie: XSRF-TOKEN=1")
  [ -n "${sid:-}" ] && args+=(-H "X-KV-SESSION: $sid")
  if [ "$method" = GET ]; then
    curl "${args[@]}" -G "$base$path" --data-urlencode markupMode=none "$@"
  else
    curl "${args[@]}" -X "$method" "$base$path" --data-urlencode markupMode=none "$@"
  fi
}
rm -rf corpus/response corpus/entities corpus/links
mkdir -p corpus/response corpus/entities corpus/links
save() { tee "corpus/response/$1.json" >"corpus/entities/$1.json"; }

call POST /login --data-urlencode username=demo --data-urlencode password=korvel-demo | save login
sid=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["login"]["sid"])' corpus/entities/login.json)
me=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["login"]["user"]["id"])' corpus/entities/login.json)
call GET "/users/$me/conversations" -d typeIn=1,2 -d useChatSortDate=1 -d limit=20 | save conversations
call GET "/users/$me/notifications" -d projectRelated=1 -d includeTasks=1 -d limit=40 | save notifications
call GET "/users/$me/events" | save events
call GET /users -d search=a -d limit=50 | save users
call POST /login --data-urlencode username=demo --data-urlencode password=wrong >corpus/response/refused.json
for chat in $(python3 -c 'import json,sys; print(" ".join(str(c["id"]) for c in json.load(open(sys.argv[1]))["conversations"]))' \
                corpus/entities/conversations.json); do
  call GET "/conversations/$chat/messages" -d orderByMessageDate=1 -d includeUsersLastOnline=1 -d limit=20 | save "messages-$chat"
done
# Message texts, one per file, for the link detection.
python3 - "$fuzz/corpus" <<'PY'
import glob, hashlib, json, os, sys
out = os.path.join(sys.argv[1], "links")
texts = set()
for f in glob.glob(os.path.join(sys.argv[1], "entities", "messages-*.json")):
    for m in json.load(open(f)).get("messages", []):
        if m.get("text"): texts.add(m["text"])
for t in sorted(texts):
    name = hashlib.sha1(t.encode()).hexdigest()[:12]
    open(os.path.join(out, name), "w").write(t)
print(len(texts), "texts")
PY
du -sh corpus/*
