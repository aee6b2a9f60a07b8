#!/usr/bin/env bash
# A hostile round against sending: the real program sends MESSAGES messages,
# typed into a chat's composer by key events, while faults are thrown at it
# at random (seeded): POST faults (connection dropped before or after the call,
# empty answer, answer cut or stalled mid-body, HTTP 500, broken JSON), faults
# on the chat's message look-ups that the copy check makes, kill -9 and
# restarts, and the service frozen (SIGSTOP) for a while. At the end, with the
# outbox empty, the service must hold every message once, in the order typed.
#   bench/hostile_send.sh [MESSAGES [SEED]]
# Exits non-zero on a loss, a double, a reordering or an outbox that does not
# drain. Logs of the round are kept in build/hostile-<seed>/.
source "$(dirname "$0")/common.sh"

messages=${1:-120}
seed=${2:-$((($(date +%s%N) / 1000) % 1000000))}
RANDOM=$seed
limit_seconds=${HOSTILE_LIMIT_SECONDS:-1500}
logs=$bench_root/build/hostile-$seed
started=$SECONDS
echo "hostile round: $messages messages, seed $seed"

token=hostile-control-token
export G_MESSAGES_DEBUG=korvel  # fault hits are counted from the sandbox's log
frozen_until=0
hostile_exit() {
  [ -n "$sandbox_pid" ] && kill -CONT "$sandbox_pid" 2>/dev/null
  mkdir -p "$logs"
  cp "$session"/*.log "$logs/" 2>/dev/null || true
  bench_cleanup
}
trap hostile_exit EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$logs-failure.png" 2>/dev/null || true
  exit 1
}

start_sandbox --control-token "$token"
store_credentials
host=$(sed -n 's/^host=//p' "$XDG_CONFIG_HOME/korvel/service.ini")
ca=$(sed -n 's/^caFile=//p' "$XDG_CONFIG_HOME/korvel/service.ini")
db_glob="$XDG_DATA_HOME/korvel/account-*.db"
control() { curl -s --max-time 5 --cacert "$ca" -H "X-Control-Token: $token" -d "$2" "https://$host/control/$1"; }
sql() {
  python3 - "$db_glob" "$@" <<'PY'
import glob, sqlite3, sys
db = sqlite3.connect(glob.glob(sys.argv[1])[0], timeout=5)
for row in db.execute(sys.argv[2], sys.argv[3:]):
    print("|".join(str(c) for c in row))
PY
}
pending() { control state '{}' | python3 -c 'import json, sys; print(json.load(sys.stdin)["pendingFaults"])' 2>/dev/null || echo ?; }
thawed() { [ "$SECONDS" -ge "$frozen_until" ]; }
# on_service: the round's messages on the service, in the chat's order, one index a line.
on_service() {
  control act "{\"as\":\"demo\",\"method\":\"GET\",\"path\":\"/conversations/$chat/messages\",\"params\":{\"limit\":\"500\"}}" |
    python3 -c '
import json, sys
messages = json.load(sys.stdin)["answer"]["messages"]
prefix = sys.argv[1]
for m in sorted(messages, key=lambda m: m["id"]):
    if m.get("text", "").startswith(prefix):
        print(m["text"][len(prefix):].split(" ")[0])' "hostile $seed #"
}
text_of() { echo "hostile $seed #$1 $(printf '%05d' $((RANDOM % 100000)))"; }

# open_chat: the first chat ("Disposition Nord") shown, the composer focused.
open_chat() {
  local deadline=$((SECONDS + 60)) at
  while :; do
    at=$(convert x:root -crop "1x1+438+700" -depth 8 -format '%[hex:p{0,0}]' info: 2>/dev/null)
    [ "$at" = 048EE9 ] && break  # the send button: the chat is open
    at=$(convert x:root -crop "1x1+33+140" -depth 8 -format '%[hex:p{0,0}]' info: 2>/dev/null)
    [ "$at" = 11539E ] && xdotool mousemove 240 140 click 1  # the first chat row
    [ "$SECONDS" -lt "$deadline" ] || fail "the chat did not open"
    sleep 0.2
  done
  xdotool mousemove 200 692 click 1  # the composer
}
start_korvel() {
  pid=$(start_client "$bin/korvel")
  [ -n "$pid" ] || fail "korvel did not start"
  client_pids+=("$pid")
  open_chat
}

post_kinds=(dropUnread dropConnection emptyBody closeMidBody stallMidBody http500 malformedJson)
lookup_kinds=(dropUnread dropConnection emptyBody closeMidBody stallMidBody malformedJson)
long_stalls=0 armed=0
# arm METHOD PATH KIND: one fault on the next matching call.
arm() {
  local delay=0
  if [ "$3" = stallMidBody ]; then
    delay=$((2000 + RANDOM % 10000))
    # A few past the whole-answer limit (60 s): only that limit ends them.
    if [ "$1" = POST ] && [ "$long_stalls" -lt 2 ] && [ $((RANDOM % 12)) = 0 ]; then
      delay=90000
      long_stalls=$((long_stalls + 1))
    fi
  fi
  armed=$((armed + 1))
  control fault "{\"kind\":\"$3\",\"method\":\"$1\",\"path\":\"$2\",\"delayMs\":$delay}" >/dev/null
}

# The chat written to: the first row of the list, "Disposition Nord".
demo=$(control state '{}' | python3 -c 'import json, sys; print(next(u["id"] for u in json.load(sys.stdin)["users"] if u["login"] == "demo"))')
chat=$(control act "{\"as\":\"demo\",\"method\":\"GET\",\"path\":\"/users/$demo/conversations\",\"params\":{\"limit\":\"100\"}}" |
  python3 -c '
import json, sys
chats = json.load(sys.stdin)["answer"]["conversations"]
print(next(c["id"] for c in chats if c.get("name") == "Disposition Nord"))')
[ -n "$chat" ] || fail "no chat to write to"
start_korvel
xdotool type --delay 10 "$(text_of 1)"
xdotool key ctrl+Return
kills=0 freezes=0
for i in $(seq 2 "$messages"); do
  [ $((SECONDS - started)) -lt "$limit_seconds" ] || fail "out of time after $((i - 1)) messages"
  # A fault armed hits the next matching call: wait (a while) until the last one was met.
  for _ in $(seq 1 40); do
    thawed || break
    [ "$(pending)" = 0 ] && break
    sleep 0.5
  done
  if thawed && [ "$(pending)" = 0 ] && [ $((RANDOM % 100)) -lt 50 ]; then
    arm POST "/conversations/$chat/messages" "${post_kinds[RANDOM % ${#post_kinds[@]}]}"
    # The copy check that follows an unknown outcome looks at the chat's newer messages.
    [ $((RANDOM % 100)) -lt 35 ] && arm GET "/conversations/$chat/messages" "${lookup_kinds[RANDOM % ${#lookup_kinds[@]}]}"
  fi
  text=$(text_of "$i")
  xdotool type --delay 10 "$text"
  xdotool key ctrl+Return
  # Handed over once it is in the outbox (or already sent).
  taken=
  for _ in $(seq 1 150); do
    [ -n "$(sql "SELECT id FROM outbox WHERE text = ?" "$text")" ] && { taken=1; break; }
    thawed && on_service | grep -qx "$i" && { taken=1; break; }
    sleep 0.1
  done
  [ -n "$taken" ] || fail "message $i was not taken: '$(xdotool getactivewindow getwindowname 2>/dev/null)'"
  roll=$((RANDOM % 100))
  if [ "$roll" -lt 15 ]; then
    # kill -9 at a random moment of what follows, then a restart.
    sleep "$((RANDOM % 3)).$((RANDOM % 10))"
    kill -9 "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kills=$((kills + 1))
    start_korvel
  elif [ "$roll" -lt 19 ] && thawed; then
    length=$((3 + RANDOM % 23))
    kill -STOP "$sandbox_pid"
    (sleep "$length"; kill -CONT "$sandbox_pid") &
    frozen_until=$((SECONDS + length + 1))
    freezes=$((freezes + 1))
  fi
done

until thawed; do sleep 0.5; done
echo "faults armed: $armed, not met: $(pending)"
control clearFaults '{}' >/dev/null
deadline=$((SECONDS + 300))
until [ -z "$(sql "SELECT id FROM outbox LIMIT 1")" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the outbox did not drain: $(sql "SELECT id, state, reason, text FROM outbox" | tr '\n' ';')"
  sleep 0.5
done
draft=$(sql "SELECT text FROM drafts WHERE chat_id = ?" "$chat")
[ -z "$draft" ] || fail "left as a draft: '$draft'"

post_faults=$(grep -c "sandbox: fault [a-zA-Z0-9]* on POST /conversations/$chat/messages" "$session/sandbox.log" || true)
lookup_faults=$(grep -c "sandbox: fault [a-zA-Z0-9]* on GET /conversations/$chat/messages" "$session/sandbox.log" || true)
arrived=$(on_service)
python3 - "$messages" "$arrived" <<'PY' || fail "not every message arrived exactly once, in order"
import sys
n, arrived = int(sys.argv[1]), [int(x) for x in sys.argv[2].split()]
missing = sorted(set(range(1, n + 1)) - set(arrived))
doubled = sorted({i for i in arrived if arrived.count(i) > 1})
if missing: print("missing:", missing)
if doubled: print("doubled:", doubled)
if not missing and not doubled and arrived != list(range(1, n + 1)): print("out of order:", arrived)
sys.exit(0 if arrived == list(range(1, n + 1)) else 1)
PY
echo "$messages of $messages exactly once, in order; $post_faults POST faults, $lookup_faults look-up faults, $kills kills, $freezes freezes ($((SECONDS - started)) s, seed $seed)"
