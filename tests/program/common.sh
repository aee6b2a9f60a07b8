# Shared by the program tests (sourced with the build dir as $1): the bench
# session (virtual display, private bus, keyring and dirs), a folder for
# screenshots and fail, which leaves one of the whole screen.
export KORVEL_BENCH_BIN=${1:?build dir}/bin
source "$(dirname "${BASH_SOURCE[0]}")/../../bench/common.sh"
shots=${1}/screenshots
mkdir -p "$shots"
fail() { echo "FAIL: $*" >&2; import -window root "$shots/$(basename "$0" .sh)-failure.png" || true; exit 1; }

# wait_shown X Y COLOUR [SECONDS]: until the screen shows COLOUR (hex, as
# ImageMagick prints it) at X,Y. A click aimed at what is drawn there, or a
# look at it, waits for the frame that lays it out and paints it, however long
# the machine takes; a pause of fixed length is too short on a slow machine.
wait_shown() {
  local deadline=$((SECONDS + ${4:-30}))
  until [ "$(convert x:root -crop "1x1+$1+$2" -depth 8 -format '%[hex:p{0,0}]' info: 2>/dev/null)" = "$3" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $3 at $1,$2 within ${4:-30} s"
    sleep 0.1
  done
}
