#!/usr/bin/env bash
# Starts the real application under its own Xvfb and openbox, with a session bus and the
# accessibility bus, on a fresh profile (so the introduction shows), and reads it with
# ScreenReaderWalk.py as a screen reader's client does. Exits 77 (skipped) where the machine
# lacks what the bus needs.
# usage: ScreenReader.sh VARNELLE XDRIVE
set -euo pipefail
app=$1 xdrive=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}
for tool in Xvfb openbox dbus-run-session; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || skip "the accessibility bus (at-spi2-core) is not installed"
# The system's python, whose gi module the Debian packages fill.
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import gi; gi.require_version("Atspi", "2.0")' >/dev/null 2>&1; then
        python=$candidate
        break
    fi
done
[ -n "$python" ] || skip "python3 with gi's Atspi (python3-gi, gir1.2-atspi-2.0) is not installed"

work=$(mktemp -d)
cleanup() {
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 141 190); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do "$xdrive" windows >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -p "$work/wm"
HOME=$work/wm XDG_CONFIG_HOME=$work/wm/.config XDG_CACHE_HOME=$work/wm/.cache \
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 50); do "$xdrive" wm >/dev/null 2>&1 && break; sleep 0.1; done
"$xdrive" wm >/dev/null || { echo "openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
# Qt speaks on the bus whether or not the desktop says a reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0
home=$work/home
mkdir -p "$home"
# A folder holding a folder, for the disk map to open and leave by keyboard.
mkdir -p "$home/Projects/alpha"
head -c 300000 /dev/urandom >"$home/Projects/alpha/notes.bin"
mkdir -p -m 700 "$work/run"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$work/run dbus-run-session -- bash -c '
    set -euo pipefail
    app=$1 xdrive=$2 python=$3 walk=$4 launcher=$5
    # The accessibility bus, as a desktop session starts it; its registry comes on demand.
    "$launcher" --launch-immediately >/dev/null 2>&1 &
    "$app" & pid=$!
    status=0
    "$python" "$walk" "$xdrive" || status=$?
    kill -0 $pid 2>/dev/null || { echo "the application ended during the walk" >&2; status=1; }
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    exit $status
' bash "$app" "$xdrive" "$python" "$here/ScreenReaderWalk.py" "$launcher"
