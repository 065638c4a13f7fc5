# shellcheck shell=bash
# Sourced (not run) by the scripts that start the real application on a display of their own
# (EndToEnd.sh, ScreenReader.sh, OrcaTranscript.sh): a skip that CTest reads, the search for the
# accessibility bus and for a python that reads it, and a private X server with openbox on it.
# The sourcing script sets `xdrive` (the varnelle-xdrive program) before start_desktop.

# Ends the script as skipped (CTest's SKIP_RETURN_CODE), naming what is missing.
skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

# Skips unless every program named is installed.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}

# Sets `launcher` to the accessibility bus's launcher, or skips.
find_bus_launcher() {
    launcher=
    local candidate
    for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [ -x "$candidate" ] && launcher=$candidate && break
    done
    [ -n "$launcher" ] || skip "the accessibility bus (at-spi2-core) is not installed"
}

# Sets `python` to the system's python, whose gi module the Debian packages fill, or skips.
find_atspi_python() {
    python=
    local candidate
    for candidate in /usr/bin/python3 python3; do
        if "$candidate" -c 'import gi; gi.require_version("Atspi", "2.0")' >/dev/null 2>&1; then
            python=$candidate
            break
        fi
    done
    [ -n "$python" ] ||
        skip "python3 with gi's Atspi (python3-gi, gir1.2-atspi-2.0) is not installed"
}

# Whether a process is there and not yet ended (a child that ended but was not waited for
# is still listed, as a zombie).
still_running() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# end_started GRACE PID...: ends processes this script started, never waiting without a bound:
# each is asked to end (TERM), and whatever is still running GRACE seconds later is killed.
end_started() {
    local grace=$1 pid
    shift
    for pid in "$@"; do
        [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    done
    local deadline=$((SECONDS + grace))
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        while still_running "$pid" && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
        if still_running "$pid"; then
            echo "process $pid did not end within ${grace} s of being asked: killed" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
    done
}

stop_desktop() {
    end_started 10 "${wm:-}" "${xvfb:-}"
    if [ -n "${work:-}" ]; then rm -rf "$work"; fi
}

# start_desktop FIRST LAST SIZE: makes `work`, a temporary folder, and starts Xvfb at SIZE
# (WxHxDEPTH) on the first display number from FIRST to LAST that nobody uses (each script has
# its own range, so they can run side by side), then openbox on it; exports DISPLAY and the
# application's X settings. All of it goes when the script ends.
start_desktop() {
    work=$(mktemp -d)
    trap stop_desktop EXIT
    # A server that ends at once lost its display number to another starting beside it: the
    # next free number is tried. One that lives is waited for as long as a loaded machine needs
    # (its keymaps compile first), not a fixed few seconds.
    local n display= ready=
    for n in $(seq "$1" "$2"); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        display=:$n
        Xvfb "$display" -screen 0 "$3" -nolisten tcp >/dev/null 2>&1 &
        xvfb=$!
        export DISPLAY=$display
        # The server that answers must be ours: when another script started one on the same
        # number a moment earlier, that one answers while ours is still finding out that it
        # lost. The lock file names the server that holds the number.
        for _ in $(seq 600); do
            if "$xdrive" windows >/dev/null 2>&1; then
                [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb" ] && ready=1
                break
            fi
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$ready" ] && break
        kill "$xvfb" 2>/dev/null || true
        xvfb=
    done
    [ -n "$ready" ] || { echo "no X server could be started on a display from $1 to $2" >&2; exit 1; }

    # A small window manager, as every desktop has one: it gives a new window the keyboard,
    # stacks a sheet above its window and frames each window as a person sees it. (Under a bare
    # X server the first click after a window appears is sometimes lost.)
    mkdir -p "$work/wm"
    HOME=$work/wm XDG_CONFIG_HOME=$work/wm/.config XDG_CACHE_HOME=$work/wm/.cache \
        openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 600); do
        "$xdrive" wm >/dev/null 2>&1 && break
        kill -0 "$wm" 2>/dev/null || break
        sleep 0.1
    done
    "$xdrive" wm >/dev/null || {
        echo "openbox did not start:" >&2
        cat "$work/openbox.log" >&2
        exit 1
    }

    export QT_QPA_PLATFORM=xcb
    # libxkbcommon-x11 reads past a keymap name with strndup when Qt connects to an X server;
    # the strict string check stops the process there, in the system library, before any of
    # ours runs.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0
}
