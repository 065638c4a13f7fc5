#!/usr/bin/env bash
# Starts the real application under its own Xvfb, with the openbox window manager, and session
# bus with a temporary home, finds its window, takes screenshots in both palettes, opens the
# palette with its shortcut, runs "Run Halvorn Scan" from it, checks that a second start hands
# over to the first, and quits.
# usage: EndToEnd.sh VARNELLE XDRIVE SHOTS_DIR
set -euo pipefail
app=$1 xdrive=$2 shots=$3
mkdir -p "$shots"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=HeadlessDesktop.sh
. "$here/HeadlessDesktop.sh"
start_desktop 90 140 1400x900x24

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

# A first launch on a fresh profile: the introduction comes above its window, last in the
# stacking order, and Ctrl+Q pressed in it quits, counting the introduction as skipped.
first_launch() {
    local home=$work/home-first
    mkdir -p "$home"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache dbus-run-session -- bash -c '
        set -euo pipefail
        app=$1 xdrive=$2 shots=$3
        "$app" & pid=$!
        main=
        for _ in $(seq 150); do
            n=$("$xdrive" windows | grep -c "Varnelle" || true)
            [ "$n" -eq 1 ] && [ -z "$main" ] && main=$("$xdrive" windows | grep "Varnelle" | cut -f1)
            [ "$n" -ge 2 ] && break
            sleep 0.2
        done
        [ "$("$xdrive" windows | grep -c "Varnelle")" -ge 2 ] || { echo "no introduction" >&2; exit 1; }
        top=$("$xdrive" windows | grep "Varnelle" | tail -1 | cut -f1)
        if [ -n "$main" ] && [ "$top" = "$main" ]; then
            echo "the introduction is under its window" >&2; exit 1
        fi
        sleep 1
        "$xdrive" grab "$shots/first-launch.png"
        # The keyboard goes to the introduction (a click on an empty corner of it, which does
        # nothing there); a busy machine may miss the first shortcut, so ask again.
        geometry=$("$xdrive" windows | grep "^$top" | cut -f3)
        x=$(echo "$geometry" | sed -E "s/^[0-9]+x[0-9]+\+(-?[0-9]+)\+(-?[0-9]+)$/\1/")
        y=$(echo "$geometry" | sed -E "s/^[0-9]+x[0-9]+\+(-?[0-9]+)\+(-?[0-9]+)$/\2/")
        for _ in $(seq 3); do
            "$xdrive" click $((x + 24)) $((y + 24)) || true
            sleep 0.5
            "$xdrive" key ctrl+q || true
            for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
            kill -0 $pid 2>/dev/null || break
        done
        if kill -0 $pid 2>/dev/null; then echo "Quit did not end the application" >&2; kill $pid; exit 1; fi
        wait $pid
    ' _ "$app" "$xdrive" "$shots"
    grep -q '"varnelle.hasSeenOnboarding": *true' "$home/.config/varnelle/standard.json" ||
        { echo "the introduction did not count as skipped" >&2; exit 1; }
}

# --version and --help answer without a display.
(unset DISPLAY WAYLAND_DISPLAY; export QT_QPA_PLATFORM=; "$app" --version | grep -q "Varnelle")
(unset DISPLAY WAYLAND_DISPLAY; export QT_QPA_PLATFORM=; "$app" --help | grep -q -- "--version")

first_launch
run_in_palette dark
run_in_palette light
echo "screenshots in $shots"
