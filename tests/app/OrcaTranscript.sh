#!/usr/bin/env bash
# Runs the real application under the real Orca screen reader, headless: its own Xvfb and
# openbox, a session bus and the accessibility bus, speech-dispatcher's silent "dummy" voice
# played through libao's null output, and Orca's debug log, whose "SPEECH OUTPUT" lines are what
# Orca says. OrcaTranscript.py drives a first launch, a page change, a scan with its end, a
# section's scan long enough to need its progress told, and a review, prints what Orca said at
# each step, and checks what can be stated (see there). Exits 77 (skipped), naming the reason,
# where Orca or what it needs is not installed: `apt-get install --no-install-recommends orca
# speech-dispatcher` brings them.
# usage: OrcaTranscript.sh VARNELLE XDRIVE
set -euo pipefail
app=$1 xdrive=$2
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=HeadlessDesktop.sh
. "$here/HeadlessDesktop.sh"
require_tools Xvfb openbox dbus-run-session orca speech-dispatcher
[ -x /usr/lib/speech-dispatcher-modules/sd_dummy ] ||
    skip "speech-dispatcher's dummy voice (sd_dummy) is not installed"
compgen -G "/usr/lib/*/speech-dispatcher/spd_libao.so" >/dev/null ||
    skip "speech-dispatcher's libao output (spd_libao.so) is not installed"
find_bus_launcher
find_atspi_python

start_desktop 191 240 1366x768x24

# A home with something safe to clean (so the scan ends in a review), a hundred folders of a
# thousand files each. Each of those folders opens slowly (the walk is slowed by
# varnelle-slow-folders, built beside the driver), so the scan still runs while keys are
# pressed after its start is heard, however quick the machine (the driver checks it is).
slow_folders=$(dirname "$xdrive")/libvarnelle-slow-folders.so
[ -f "$slow_folders" ] || { echo "$slow_folders is not built" >&2; exit 1; }
home=$work/home
mkdir -p "$home/.config/speech-dispatcher" "$home/.cache/varnelle-sample"
# The speech server plays what it says through libao's null output: a machine without sound
# (no PulseAudio, no sound card) starts it all the same, and nothing is heard.
cat >"$home/.config/speech-dispatcher/speechd.conf" <<'CONF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "libao"
CONF
printf 'default_driver=null\n' >"$home/.libao"
"$python" - "$home/.cache/varnelle-sample" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    folder = os.path.join(root, "part%03d" % d)
    os.makedirs(folder)
    for f in range(1000):
        with open(os.path.join(folder, "entry%03d.bin" % f), "wb") as out:
            out.write(b"\0" * 64)
PY
# Orca's own start, read as a module and run with three of its parts left out: it would refuse
# to start beside another Orca of this user and, told to replace one, end it; and it names its
# process "orca", which an Orca started later would refuse to start beside. This one runs on
# its own display and session bus, beside any other, ends none and keeps its own name. Its log
# is opened line by line, so the driver reads what was said as it is said.
cat >"$work/own-orca.py" <<'PY'
import builtins, sys
log = sys.argv[1]
real = builtins.open
def opened(file, mode="r", *args, **kwargs):
    if file == log and "w" in mode:
        return real(file, mode, 1)
    return real(file, mode, *args, **kwargs)
builtins.open = opened
launcher = {"__name__": "own_orca", "__file__": "/usr/bin/orca"}
with real("/usr/bin/orca", encoding="utf-8") as source:
    exec(compile(source.read(), "/usr/bin/orca", "exec"), launcher)
launcher["otherOrcas"] = lambda: []
launcher["cleanup"] = lambda sigval: None
launcher["setProcessName"] = lambda name: None
sys.argv = ["own-orca", "--debug-file=" + log]
sys.exit(launcher["main"]())
PY
mkdir -p -m 700 "$work/run"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export VARNELLE_SLOW_FOLDERS=$home/.cache/varnelle-sample VARNELLE_SLOW_FOLDER_MS=80
# What the session starts is ended when it is done, each within a bound (a process that does
# not answer its TERM, as Orca may not once the application is cut off from the bus, is
# killed), and the driver itself has a bound, so the script cannot hang.
export -f still_running end_started
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$work/run dbus-run-session -- bash -c '
    set -euo pipefail
    app=$1 xdrive=$2 python=$3 driver=$4 launcher=$5 log=$6 preload=$7
    "$launcher" --launch-immediately >/dev/null 2>&1 &
    bus=$!
    "$python" "$(dirname "$log")/own-orca.py" "$log" >/dev/null 2>&1 &
    orca=$!
    status=0
    app_pid=$(dirname "$log")/app.pid
    timeout --kill-after=20 900 "$python" "$driver" "$xdrive" "$app" "$log" "$preload" \
        "$app_pid" || status=$?
    [ "$status" -ne 124 ] && [ "$status" -ne 137 ] ||
        echo "the driver did not end within its bound" >&2
    # The application, started by the driver, is still there only if the driver was cut short.
    if [ -s "$app_pid" ]; then end_started 30 "$(cat "$app_pid")"; fi
    end_started 10 "$orca" "$bus"
    exit $status
' bash "$app" "$xdrive" "$python" "$here/OrcaTranscript.py" "$launcher" "$work/orca.log" \
    "$slow_folders"
