# Shared by the program tests (sourced with the build dir as $1): the bench
# session (virtual display, private bus, keyring and dirs), a folder for
# screenshots and fail, which leaves one of the whole screen.
export KORVEL_BENCH_BIN=${1:?build dir}/bin
source "$(dirname "${BASH_SOURCE[0]}")/../../bench/common.sh"
shots=${1}/screenshots
mkdir -p "$shots"
fail() { echo "FAIL: $*" >&2; import -window root "$shots/$(basename "$0" .sh)-failure.png" || true; exit 1; }
