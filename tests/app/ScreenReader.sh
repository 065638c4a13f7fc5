#!/usr/bin/env bash
# Starts the real application under its own Xvfb and openbox, with a session bus and the
# accessibility bus, on a fresh profile (so the introduction shows), and reads it with
# ScreenReaderWalk.py as a screen reader's client does. Exits 77 (skipped) where the machine
# lacks what the bus needs.
# usage: ScreenReader.sh VARNELLE XDRIVE
set -euo pipefail
app=$1 xdrive=$2
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=HeadlessDesktop.sh
. "$here/HeadlessDesktop.sh"
require_tools Xvfb openbox dbus-run-session
find_bus_launcher
find_atspi_python

start_desktop 141 190 1366x768x24
# Qt speaks on the bus whether or not the desktop says a reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
home=$work/home
mkdir -p "$home"
# A folder holding a folder, for the disk map to open and leave by keyboard.
mkdir -p "$home/Projects/alpha"
head -c 300000 /dev/urandom >"$home/Projects/alpha/notes.bin"
# A program's cache, for the cleanup to find, review and move to the Trash by keyboard.
mkdir -p "$home/.cache/example-viewer"
head -c 200000 /dev/urandom >"$home/.cache/example-viewer/tiles.bin"
# A cache of a dozen folders, each opened slowly (varnelle-slow-folders, built beside the
# driver, is loaded into the application), so every scan lasts long enough for its progress to
# be told at its pace, however quick the machine.
mkdir -p "$home/.cache/slow-sample"
for n in $(seq -w 12); do
    mkdir -p "$home/.cache/slow-sample/part$n"
    head -c 4096 /dev/zero >"$home/.cache/slow-sample/part$n/entry.bin"
done
export VARNELLE_SLOW_FOLDERS=$home/.cache/slow-sample VARNELLE_SLOW_FOLDER_MS=600
export VARNELLE_APP_PRELOAD=$(dirname "$xdrive")/libvarnelle-slow-folders.so
# A file in the Trash, for Empty Trash to be confirmed by keyboard.
mkdir -p "$home/.local/share/Trash/files" "$home/.local/share/Trash/info"
head -c 100000 /dev/urandom >"$home/.local/share/Trash/files/old-notes.bin"
printf '[Trash Info]\nPath=/tmp/old-notes.bin\nDeletionDate=2026-01-01T00:00:00\n' \
    >"$home/.local/share/Trash/info/old-notes.bin.trashinfo"
mkdir -p -m 700 "$work/run"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$work/run dbus-run-session -- bash -c '
    set -euo pipefail
    app=$1 xdrive=$2 python=$3 walk=$4 launcher=$5
    # The accessibility bus, as a desktop session starts it; its registry comes on demand.
    "$launcher" --launch-immediately >/dev/null 2>&1 &
    LD_PRELOAD=$VARNELLE_APP_PRELOAD "$app" & pid=$!
    status=0
    "$python" "$walk" "$xdrive" || status=$?
    kill -0 $pid 2>/dev/null || { echo "the application ended during the walk" >&2; status=1; }
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    exit $status
' bash "$app" "$xdrive" "$python" "$here/ScreenReaderWalk.py" "$launcher"
