#!/usr/bin/env bash
# The main window's start-up and its idle cost, under a private Xvfb and session bus with a
# temporary home.
#  1. process start to the first painted frame of Varnelle's window, against a bare QWidget
#     window started the same way (the floor), timed by hyperfine (Debian's package), the two
#     alternating run by run; the median of the per-round ratios is given with its spread.
#     Each ends itself at once when its first frame has been handed to the X server, neither
#     tearing its window down: the time is start-up's alone;
#  2. the idle window's own processor use over 60 s, with and without Reduce Motion, shown and
#     active under openbox (which gives a new window the focus; the run is refused when another
#     window has it), and its frames a second, counted in the process (varnelle-frame-counter,
#     loaded with LD_PRELOAD, counts each flush of a window to the X server);
#  3. the idle window against the floor of what its look costs: a bare window of ours
#     (varnelle-bare-window --repaint) repainting a 200-point square at the frame rate counted
#     in the window just before it, each frame copying that square of a backdrop image it keeps
#     and laying one glow image, drawn once, over it at a changing opacity: the least a plain
#     program does to show a glow breathing over a backdrop, so the ratio is what the window's
#     look costs beyond it. The two alternate run by run, IDLE_ROUNDS rounds; each round's
#     ratio is printed with the load, then their median with its spread.
# Every program it starts runs on the same CORES (taskset), and only the process it started is
# measured and ended, so other copies of Varnelle on the machine are left alone.
# usage: bench/startup/StartupBench.sh BUILD_DIR [all|start|idle|floor]
#        (an optimised build: cmake -DCMAKE_BUILD_TYPE=Release)
#   environment: CORES (taskset list, default 2,3), IDLE_ROUNDS (default 3), BENCH_DISPLAY
#   (the X display to start Xvfb on, e.g. :28; a free one from :150 on by default)
# Debian packages: hyperfine xvfb openbox x11-utils dbus util-linux.
set -euo pipefail
build=${1:-build}
what=${2:-all}
cores=${CORES:-2,3}
if [ "$what" = all ] || [ "$what" = start ] && ! command -v hyperfine >/dev/null; then
    echo "hyperfine is not installed: apt-get install hyperfine (scripts/install-deps.sh)" >&2
    exit 1
fi
app=$build/src/app/varnelle
bare=$build/bench/varnelle-bare-window
counter=$(realpath "$build/bench/libvarnelle-frame-counter.so")
work=$(mktemp -d)
xvfb="" wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
display=${BENCH_DISPLAY:-}
[ -n "$display" ] || for n in $(seq 150 190); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share XDG_CACHE_HOME=$work/.cache
mkdir -p "$XDG_CONFIG_HOME/varnelle"
echo '{"varnelle.hasSeenOnboarding": true}' >"$XDG_CONFIG_HOME/varnelle/standard.json"

if [ "$what" = all ] || [ "$what" = start ]; then
    echo "== start to first frame: varnelle against a bare QWidget window"
    echo "   (load before: $(cut -d' ' -f1-3 /proc/loadavg), both pinned to cores $cores)"
    # The two take turns, one run each per round and the first of the pair changing every
    # round, so a change of load on the machine weighs on both alike; each round's ratio is
    # kept and their median is given with its spread.
    export VARNELLE_EXIT_AFTER_FIRST_FRAME=1
    taskset -c "$cores" dbus-run-session -- sh -c 'for c in "$@"; do "$c"; "$c"; done' sh \
        "$app" "$bare" >/dev/null 2>&1 # warm-up, two of each
    for round in $(seq 15); do
        if [ $((round % 2)) = 1 ]; then order="varnelle bare-window"; else order="bare-window varnelle"; fi
        for name in $order; do
            if [ "$name" = varnelle ]; then cmd=$app; else cmd=$bare; fi
            taskset -c "$cores" dbus-run-session -- hyperfine --shell=none --runs 1 --style none \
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

# The idle window is measured as a person leaves it: shown and active. openbox gives a new
# window the focus.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# The process id that owns the active window, if any.
activePid() {
    local window
    window=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')
    case $window in 0x0 | "" | *found*) return 0 ;; esac
    xprop -id "$window" _NET_WM_PID 2>/dev/null | awk '/=/ { print $NF }'
}

# One idle run of a program: shown and active for 60 s after 8 s of start-up; prints
# "percent-of-a-core frames-per-second wake-ups-per-second load active-at-the-end", or nothing
# when its window did not become the active one.
idle() { # program [its arguments], environment in IDLE_ENV
    # The shell writes its own pid and becomes the program: that pid is the one measured and
    # ended, whatever else runs on the machine.
    rm -f "$work/pid" "$work/frames"
    dbus-run-session -- env ${IDLE_ENV:-} LD_PRELOAD="$counter" VARNELLE_FRAME_COUNTER="$work/frames" \
        sh -c 'echo $$ >"$0"; cores=$1; shift; exec taskset -c "$cores" "$@"' \
        "$work/pid" "$cores" "$@" >/dev/null 2>&1 &
    local session=$! pid=""
    for _ in $(seq 300); do
        [ -s "$work/pid" ] && pid=$(cat "$work/pid") && break
        sleep 0.1
    done
    [ -n "$pid" ] || { echo "no process" >&2; return; }
    local active=""
    for _ in $(seq 300); do
        [ "$(activePid)" = "$pid" ] && active=1 && break
        sleep 0.1
    done
    if [ -z "$active" ]; then
        echo "its window did not become the active one: not measured" >&2
        kill "$pid" 2>/dev/null || true
        wait "$session" 2>/dev/null || true
        return
    fi
    sleep 8 # start-up work settles
    local hz; hz=$(getconf CLK_TCK)
    # Wake-ups: the interface thread's voluntary context switches (each return from a wait in
    # its event loop is one; workers that come and go would make a sum over threads wrong).
    wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "$1" 2>/dev/null || echo 0; }
    # The process's own user and system time, read after its name (which may hold spaces).
    ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1"; }
    frames() { od -An -t u8 -N8 "$work/frames" 2>/dev/null | tr -d ' ' || echo 0; }
    local load; load=$(cut -d' ' -f1 /proc/loadavg)
    local before mainBefore framesBefore
    before=$(ticks /proc/$pid/stat)
    mainBefore=$(wakeups /proc/$pid/status)
    framesBefore=$(frames)
    sleep 60
    local after mainAfter framesAfter
    after=$(ticks /proc/$pid/stat)
    mainAfter=$(wakeups /proc/$pid/status)
    framesAfter=$(frames)
    local stillActive=yes
    [ "$(activePid)" = "$pid" ] || stillActive=no
    kill "$pid"; wait "$session" 2>/dev/null || true
    awk -v a="$after" -v b="$before" -v hz="$hz" -v f=$((${framesAfter:-0} - ${framesBefore:-0})) \
        -v m=$((mainAfter - mainBefore)) -v load="$load" -v act="$stillActive" \
        'BEGIN { printf "%.3f %.2f %.2f %s %s\n", (a - b) / hz / 60 * 100, f / 60, m / 60, load, act }'
}

# Prints one idle run of the application as a person reads it.
idle_report() {
    local result; result=$(idle "$app")
    [ -n "$result" ] || return 0
    read -r percent fps wake load act <<<"$result"
    echo "   (load before: $load, cores $cores, window active at the end: $act)"
    echo "$percent % of one core over 60 s, $fps frames a second"
    echo "wake-ups of the interface thread: $wake/s"
}

if [ "$what" = all ] || [ "$what" = idle ]; then
    echo "== idle window, animations as the desktop has them"
    idle_report
    echo "== idle window, Reduce Motion"
    printf '[KDE]\nAnimationDurationFactor=0\n' >"$XDG_CONFIG_HOME/kdeglobals"
    IDLE_ENV=XDG_CURRENT_DESKTOP=KDE idle_report
    rm -f "$XDG_CONFIG_HOME/kdeglobals"
fi
[ "$what" = all ] || [ "$what" = floor ] || exit 0

echo "== idle window against a bare window repainting at its frame rate, cores $cores"
fps=""
rows=()
for round in $(seq "${IDLE_ROUNDS:-3}"); do
    # The window goes first in odd rounds; in even ones the bare window does, at the rate
    # counted in the window's last run.
    if [ $((round % 2)) = 1 ] || [ -z "$fps" ]; then order="varnelle bare"; else order="bare varnelle"; fi
    declare -A got=()
    for name in $order; do
        if [ "$name" = varnelle ]; then
            result=$(idle "$app")
        else
            result=$(idle "$bare" --repaint "$fps")
        fi
        [ -n "$result" ] || continue
        read -r percent rate wake load act <<<"$result"
        [ "$name" = varnelle ] && fps=$rate
        got[$name]=$percent
        printf 'round %d %-8s load %s: %s %% of one core, %s frames a second, %s wake-ups/s, active at the end: %s\n' \
            "$round" "$name" "$load" "$percent" "$rate" "$wake" "$act"
    done
    if [ -n "${got[varnelle]:-}" ] && [ -n "${got[bare]:-}" ]; then
        rows+=("$(awk -v a="${got[varnelle]}" -v b="${got[bare]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
        echo "round $round varnelle/bare: ${rows[-1]}"
    fi
    unset got
done
[ ${#rows[@]} -gt 0 ] || { echo "no round measured both"; exit 1; }
printf '%s\n' "${rows[@]}" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "varnelle/bare window at the same frame rate: median of %d per-round ratios %.2f (spread %.2f-%.2f)\n", NR, m, v[1], v[NR] }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
