#!/usr/bin/env bash
# The main window's start-up and its idle cost, under a private Xvfb and session bus with a
# temporary home.
#  1. process start to the first painted frame of Varnelle's window, against a bare QWidget
#     window started the same way (the floor), timed by hyperfine (Debian's package), the two
#     alternating run by run; the median of the per-round ratios is given with its spread;
#  2. the idle window's own processor use over 60 s, with and without Reduce Motion.
# usage: bench/startup/StartupBench.sh BUILD_DIR [all|start|idle]
#        (an optimised build: cmake -DCMAKE_BUILD_TYPE=Release)
set -euo pipefail
build=${1:-build}
what=${2:-all}
if [ "$what" != idle ] && ! command -v hyperfine >/dev/null; then
    echo "hyperfine is not installed: apt-get install hyperfine (scripts/install-deps.sh)" >&2
    exit 1
fi
app=$build/src/app/varnelle
bare=$build/bench/varnelle-bare-window
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for n in $(seq 150 190); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share XDG_CACHE_HOME=$work/.cache
mkdir -p "$XDG_CONFIG_HOME/varnelle"
echo '{"varnelle.hasSeenOnboarding": true}' >"$XDG_CONFIG_HOME/varnelle/standard.json"

if [ "$what" != idle ]; then
    echo "== start to first frame: varnelle against a bare QWidget window"
    echo "   (load before: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(taskset -pc $$ | sed 's/.*: //'))"
    # The two take turns, one run each per round and the first of the pair changing every
    # round, so a change of load on the machine weighs on both alike; each round's ratio is
    # kept and their median is given with its spread.
    export VARNELLE_EXIT_AFTER_FIRST_FRAME=1
    dbus-run-session -- sh -c 'for c in "$@"; do "$c"; "$c"; done' sh "$app" "$bare" \
        >/dev/null 2>&1 # warm-up, two of each
    for round in $(seq 15); do
        if [ $((round % 2)) = 1 ]; then order="varnelle bare-window"; else order="bare-window varnelle"; fi
        for name in $order; do
            if [ "$name" = varnelle ]; then cmd=$app; else cmd=$bare; fi
            dbus-run-session -- hyperfine --shell=none --runs 1 --style none \
                --export-json "$work/$name-$round.json" --command-name "$name" "$cmd" >/dev/null
        done
    done
    python3 - "$work" <<'PY'
import json, statistics, sys
work = sys.argv[1]
def seconds(name, r):
    with open(f"{work}/{name}-{r}.json") as f:
        return json.load(f)["results"][0]["times"][0]
rounds = range(1, 16)
app = [seconds("varnelle", r) for r in rounds]
bare = [seconds("bare-window", r) for r in rounds]
ratios = sorted(a / b for a, b in zip(app, bare))
for name, times in (("varnelle", app), ("bare-window", bare)):
    print(f"{name:12} median {statistics.median(times) * 1000:7.1f} ms "
          f"(spread {min(times) * 1000:.1f}-{max(times) * 1000:.1f} ms, {len(times)} runs)")
print(f"varnelle/bare-window: median of {len(ratios)} per-round ratios "
      f"{statistics.median(ratios):.2f} (spread {ratios[0]:.2f}-{ratios[-1]:.2f})")
PY
    unset VARNELLE_EXIT_AFTER_FIRST_FRAME
fi
[ "$what" != start ] || exit 0

idle() { # label, extra environment
    dbus-run-session -- env "$@" "$app" >/dev/null 2>&1 &
    local session=$!
    sleep 8
    local pid
    pid=$(pgrep -n -f "^$app" || true)
    [ -n "$pid" ] || { echo "no process"; return; }
    local hz; hz=$(getconf CLK_TCK)
    # Wake-ups: the interface thread's voluntary context switches (each return from a wait in
    # its event loop is one; workers that come and go would make a sum over threads wrong).
    wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "$1" 2>/dev/null || echo 0; }
    local before; before=$(awk '{print $14+$15}' /proc/$pid/stat)
    local mainBefore; mainBefore=$(wakeups /proc/$pid/status)
    sleep 60
    local after; after=$(awk '{print $14+$15}' /proc/$pid/stat)
    local mainAfter; mainAfter=$(wakeups /proc/$pid/status)
    kill "$pid"; wait "$session" 2>/dev/null || true
    awk -v a="$after" -v b="$before" -v hz="$hz" \
        'BEGIN { printf "%.3f %% of one core over 60 s\n", (a - b) / hz / 60 * 100 }'
    awk -v m=$((mainAfter - mainBefore)) \
        'BEGIN { printf "wake-ups of the interface thread: %.2f/s\n", m / 60 }'
}
echo "== idle window, animations as the desktop has them"
idle X=1
echo "== idle window, Reduce Motion"
printf '[KDE]\nAnimationDurationFactor=0\n' >"$XDG_CONFIG_HOME/kdeglobals"
idle XDG_CURRENT_DESKTOP=KDE
