#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks it the way a
# distribution would: the desktop file and AppStream metadata validate, the
# icons have their sizes, the program runs from the installed tree (and signs
# in to a local korvel-sandbox), and the Debian package builds, lists the same
# files and passes lintian without errors.
#   check-install.sh BUILD_DIR APPLICATION_ID VERSION [tree|package]
set -euo pipefail
build=$(cd "$1" && pwd)
id=$2
version=$3
part=${4:-tree}
work=$(mktemp -d /tmp/korvel-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check_tree() {
  local root=$1   # the installed /usr
  local f
  for f in bin/korvel bin/korvel-background lib/korvel/libkorvel_app.so \
           share/korvel/lib/Resources/isrgrootx1.pem share/korvel/lib/Resources/logo_login.png \
           share/korvel/lib/Resources/app_icon_128.png \
           "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
           "share/dbus-1/services/$id.service" \
           "share/icons/hicolor/scalable/apps/$id.svg"; do
    [ -e "$root/$f" ] || fail "missing $f"
  done
  [ ! -e "$root/bin/korvel-sandbox" ] || fail "the stand-in service is installed"
  ! find "$root" -name 'libkorvel_app.so' -not -path "*/lib/korvel/*" | grep -q . || fail "library outside lib/korvel"
  desktop-file-validate "$root/share/applications/$id.desktop"
  grep -qx 'Exec=korvel' "$root/share/applications/$id.desktop" || fail "Exec is not the bare program name"
  grep -qx 'DBusActivatable=true' "$root/share/applications/$id.desktop" || fail "not D-Bus activatable"
  grep -qx "Name=$id" "$root/share/dbus-1/services/$id.service" || fail "the D-Bus service file names another id"
  grep -q '^Exec=/.*/bin/korvel --gapplication-service$' "$root/share/dbus-1/services/$id.service" ||
    fail "the D-Bus service file does not start korvel as a service"
  appstreamcli validate --no-net --explain "$root/share/metainfo/$id.metainfo.xml"
  local size
  for size in 48 128 256; do
    local png="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
  done
  grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"
  # The programs find the private library through their RUNPATH alone.
  readelf -d "$root/bin/korvel" | grep -q 'RUNPATH.*\$ORIGIN/\.\./lib/korvel' || fail "korvel has no relative RUNPATH"
  ! env -u LD_LIBRARY_PATH ldd "$root/bin/korvel" | grep -q 'not found' || fail "korvel misses a library"
  [ "$(env -u LD_LIBRARY_PATH "$root/bin/korvel" --version)" = "korvel $version" ] || fail "--version"
  "$root/bin/korvel" --help | grep -q -- '--version' || fail "--help does not list --version"
}

# Runs the installed korvel under Xvfb with a private profile, signs in to the
# build tree's korvel-sandbox with the demo account, and waits for the
# client's listen call to be held by the sandbox: signed in and polling.
sign_in() {
  local korvel=$1
  local profile=$work/profile token=install-check-token
  mkdir -p "$profile/config/korvel" "$profile/data" "$profile/cache" "$profile/state"
  "$build/bin/korvel-sandbox" --state "$profile/sandbox" --client-config "$profile/config/korvel" \
    --control-token "$token" --address 127.0.0.1 >"$profile/sandbox.log" 2>&1 &
  local sandbox=$!
  for _ in $(seq 1 100); do [ -s "$profile/config/korvel/service.ini" ] && break; sleep 0.1; done
  [ -s "$profile/config/korvel/service.ini" ] || { kill $sandbox; cat "$profile/sandbox.log"; fail "sandbox did not start"; }
  local host
  host=$(sed -n 's/^host=//p' "$profile/config/korvel/service.ini")
  local status=0
  XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache" XDG_STATE_HOME="$profile/state" \
  XDG_DATA_HOME="$profile/data" NO_AT_BRIDGE=1 KORVEL_BIN="$korvel" HOST="$host" TOKEN="$token" \
  CA="$profile/sandbox/ca.pem" KORVEL_BUS_LOG="$profile/bus.log" \
  xvfb-run -a -s "-screen 0 1024x768x24" \
    dbus-run-session --dbus-daemon="$(dirname "$(readlink -f "$0")")/../support/session-bus.sh" -- bash -c '
    set -u
    echo -n install-check | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    "$KORVEL_BIN" >"$XDG_STATE_HOME/korvel.log" 2>&1 &
    pid=$!
    wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1) || wid=
    [ -n "$wid" ] || { echo "no window"; cat "$XDG_STATE_HOME/korvel.log"; kill $pid; exit 1; }
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    sleep 1
    xdotool type --delay 20 demo; xdotool key Return
    xdotool type --delay 20 korvel-demo; xdotool key Return
    held=0
    for _ in $(seq 1 60); do
      held=$(curl -s --cacert "$CA" -H "X-Control-Token: $TOKEN" -d "{}" "https://$HOST/control/state" |
             sed -n "s/.*\"heldListenCalls\":\([0-9]*\).*/\1/p")
      [ "${held:-0}" -gt 0 ] && break
      sleep 0.5
    done
    kill $pid 2>/dev/null; wait $pid 2>/dev/null
    [ "${held:-0}" -gt 0 ] || { echo "not signed in"; cat "$XDG_STATE_HOME/korvel.log"; exit 1; }
  ' || status=$?
  kill $sandbox 2>/dev/null || true
  wait $sandbox 2>/dev/null || true
  [ $status -eq 0 ] || fail "the installed program did not sign in"
}

case "$part" in
tree)
  DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >/dev/null
  check_tree "$work/dest/usr"
  sign_in "$work/dest/usr/bin/korvel"
  ;;
package)
  (cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
  deb=$(ls "$work"/pkg/*.deb)
  dpkg-deb -c "$deb" > "$work/contents"
  dpkg-deb -I "$deb" > "$work/info"
  grep -q "^ Version: $version" "$work/info" || fail "package version"
  grep -q '^ Depends: .*libgtkmm-3.0' "$work/info" || fail "dependencies not computed from the binaries"
  grep -q '^ Maintainer: ' "$work/info" || fail "no maintainer"
  mkdir "$work/root"
  dpkg-deb -x "$deb" "$work/root"
  check_tree "$work/root/usr"
  [ -e "$work/root/usr/share/doc/korvel/copyright" ] || fail "no copyright file"
  # Errors fail; warnings kept on purpose are overridden in the package, with reasons.
  lintian --fail-on error --no-tag-display-limit "$deb"
  ;;
*) fail "unknown part $part" ;;
esac
echo "install check ($part): ok"
