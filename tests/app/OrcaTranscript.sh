#!/usr/bin/env bash
# Runs the real application under the real Orca screen reader, headless: its own Xvfb and
# openbox, a session bus and the accessibility bus, speech-dispatcher's silent "dummy" voice,
# and Orca's debug log, whose "SPEECH OUTPUT" lines are what Orca says. OrcaTranscript.py drives
# a first launch, a page change, a scan with its end and a review, prints what Orca said at
# each step, and checks what can be stated (see there). Exits 77 (skipped), naming the reason,
# where Orca or what it needs is not installed: `apt-get install --no-install-recommends orca
# speech-dispatcher` brings them.
# usage: OrcaTranscript.sh VARNELLE XDRIVE
set -euo pipefail
app=$1 xdrive=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}
for tool in Xvfb openbox dbus-run-session orca speech-dispatcher; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -x /usr/lib/speech-dispatcher-modules/sd_dummy ] ||
    skip "speech-dispatcher's dummy voice (sd_dummy) is not installed"
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || skip "the accessibility bus (at-spi2-core) is not installed"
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

for n in $(seq 191 240); do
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

# A home with something safe to clean (so the scan ends in a review) and enough files that the
# scan takes a moment (so a key can be pressed while it runs).
home=$work/home
mkdir -p "$home/.config/speech-dispatcher" "$home/.cache/varnelle-sample"
cat >"$home/.config/speech-dispatcher/speechd.conf" <<'CONF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
CONF
"$python" - "$home/.cache/varnelle-sample" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(40):
    folder = os.path.join(root, "part%02d" % d)
    os.makedirs(folder)
    for f in range(150):
        with open(os.path.join(folder, "entry%03d.bin" % f), "wb") as out:
            out.write(b"\0" * 4096)
PY
mkdir -p -m 700 "$work/run"

export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$work/run dbus-run-session -- bash -c '
    set -euo pipefail
    app=$1 xdrive=$2 python=$3 driver=$4 launcher=$5 log=$6
    "$launcher" --launch-immediately >/dev/null 2>&1 &
    # Orca writes its log through a buffer: opened line by line here, so the driver reads
    # what was said as it is said.
    "$python" -c "
import builtins, runpy, sys
log = sys.argv[1]
real = builtins.open
def opened(file, mode=\"r\", *args, **kwargs):
    if file == log and \"w\" in mode:
        return real(file, mode, 1)
    return real(file, mode, *args, **kwargs)
builtins.open = opened
sys.argv = [\"orca\", \"--replace\", \"--debug-file=\" + log]
runpy.run_path(\"/usr/bin/orca\", run_name=\"__main__\")
" "$log" >/dev/null 2>&1 &
    orca=$!
    status=0
    "$python" "$driver" "$xdrive" "$app" "$log" || status=$?
    kill $orca 2>/dev/null || true
    wait $orca 2>/dev/null || true
    exit $status
' bash "$app" "$xdrive" "$python" "$here/OrcaTranscript.py" "$launcher" "$work/orca.log"
