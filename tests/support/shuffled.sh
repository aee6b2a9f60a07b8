#!/usr/bin/env bash
# shuffled.sh NAME PROGRAM: one test program whole, in one process, in a
# shuffled order (CTest's test NAME, label shuffle). What one test leaves
# behind (a singleton's state, files in the shared temp dirs, the session's
# keyring, the environment, sources left on the main loop) reaches the tests
# after it, which a process per test never shows. The seed is KORVEL_TEST_SEED
# or a random one; either is printed with the commands that run the same order again.
set -u
name=$1
program=$2
shift 2
# gtest takes 1..99999 (0 would pick one from the clock, unprinted).
seed=${KORVEL_TEST_SEED:-$(((RANDOM * 32768 + RANDOM) % 99999 + 1))}
again="$program --gtest_shuffle --gtest_random_seed=$seed"
echo "shuffled with seed $seed; the same order again: $again"
"$program" --gtest_shuffle --gtest_random_seed="$seed" "$@"
status=$?
if [ $status -ne 0 ]; then
  echo "failed in the order of seed $seed; the same order again:"
  echo "  $again"
  echo "  KORVEL_TEST_SEED=$seed ./scripts/test -R '^$name\$'"
fi
exit $status
