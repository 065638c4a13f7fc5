#!/usr/bin/env bash
# Starts the real application under its own Xvfb, with the openbox window manager, and session
# bus with a temporary home, finds its window, takes screenshots in both palettes, opens the
# palette with its shortcut, runs "Run Halvorn Scan" from it, checks that a second start hands
# over to the first, and quits.
# usage: EndToEnd.sh VARNELLE XDRIVE SHOTS_DIR
set -euo pipefail
app=$1 xdrive=$2 shots=$3
mkdir -p "$shots"
work=$(mktemp -d)
cleanup() {
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
for n in $(seq 90 140); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do "$xdrive" windows >/dev/null 2>&1 && break; sleep 0.1; done

# A small window manager, as every desktop has one: it gives a new window the keyboard, stacks
# a sheet above its window and frames each window as a person sees it. (Under a bare X server
# the first click after a window appears is sometimes lost.)
mkdir -p "$work/wm"
HOME=$work/wm XDG_CONFIG_HOME=$work/wm/.config XDG_CACHE_HOME=$work/wm/.cache \
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 50); do "$xdrive" wm >/dev/null 2>&1 && break; sleep 0.1; done
"$xdrive" wm >/dev/null || { echo "openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 reads past a keymap name with strndup when Qt connects to an X server; the
# strict string check stops the process there, in the system library, before any of ours runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0

wait_for() { # condition, tries of 0.2 s
    for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.2; done
    echo "timed out waiting for: $1" >&2
    return 1
}
window_count() { "$xdrive" windows | grep -c . || true; }

run_in_palette() { # theme
    local home=$work/home-$1
    mkdir -p "$home/.config/varnelle"
    printf '{"varnelle.appTheme": "%s", "varnelle.hasSeenOnboarding": true}\n' "$1" \
        >"$home/.config/varnelle/standard.json"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache dbus-run-session -- bash -c '
        set -euo pipefail
        app=$1 xdrive=$2 shots=$3 theme=$4
        "$app" & pid=$!
        for _ in $(seq 150); do "$xdrive" windows | grep -q "Varnelle" && break; sleep 0.2; done
        "$xdrive" windows | grep -q "Varnelle" || { echo "no window" >&2; exit 1; }
        sleep 2
        "$xdrive" grab "$shots/shell-$theme.png"

        # A second start hands over to the first and ends.
        timeout 20 "$app"
        kill -0 $pid

        # The palette is the window that was not there before the shortcut; it is done once
        # that window is gone (the scan it starts may open a sheet of its own).
        ids() { "$xdrive" windows | cut -f1; }
        before=$(ids)
        opened() { ids | grep -vxF "$before" | tail -n 1 || true; }
        palette=
        # On a busy machine the window can take a while to accept focus: ask again (only while
        # the palette is not open, since the shortcut also closes it).
        for _ in $(seq 5); do
            "$xdrive" focus Varnelle
            sleep 0.5
            "$xdrive" key ctrl+k
            for _ in $(seq 25); do palette=$(opened); [ -n "$palette" ] && break; sleep 0.2; done
            [ -n "$palette" ] && break
        done
        [ -n "$palette" ] || { echo "the palette did not open" >&2; exit 1; }
        "$xdrive" type "run halvorn"
        sleep 0.5
        "$xdrive" grab "$shots/palette-$theme.png"
        gone() { ! ids | grep -qx "$palette"; }
        for _ in $(seq 3); do
            "$xdrive" key return
            for _ in $(seq 50); do gone && break; sleep 0.2; done
            gone && break
        done
        gone || { echo "the palette stayed open:" >&2; "$xdrive" windows >&2; exit 1; }

        # Quit may first stop the guided scan the palette started; a busy machine can also miss
        # the first shortcut, so ask again while the application runs.
        for _ in $(seq 3); do
            "$xdrive" focus Varnelle || true
            sleep 0.5
            "$xdrive" key ctrl+q || true
            for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
            kill -0 $pid 2>/dev/null || break
        done
        if kill -0 $pid 2>/dev/null; then echo "Quit did not end the application" >&2; kill $pid; exit 1; fi
        wait $pid
    ' _ "$app" "$xdrive" "$shots" "$1"
}

run_in_palette dark
run_in_palette light
echo "screenshots in $shots"
