#!/usr/bin/env bash
# What an idle main window costs: the real application under a private Xvfb with openbox (which
# gives a new window the focus, so the window is shown and active, animations on), on a fresh
# profile (HOME and the XDG folders in a temporary directory) and a private session bus.
#
# Once the window is mapped and SETTLE seconds of start-up have passed, the process is left
# alone for SECONDS; over that window the script reads
#   - its user + system time from /proc/PID/stat, before and after (percent of one core);
#   - the interface thread's voluntary context switches from /proc/PID/status (each return
#     from a wait in its event loop is one wake-up);
#   - with perf (linux-perf) and the rights for it, every thread's sched:sched_switch count.
# With two builds, they take turns run by run (the first of the pair changing every round),
# each pinned with taskset to the same CORES, so a change of load weighs on both alike. Each
# run prints the load average before it; the end prints each build's median and spread.
#
# usage: bench/idle-window.sh APP [BASELINE_APP] [RUNS] [SECONDS]
#   environment: CORES (taskset list, default 2,3), SETTLE (default 5), EXTRA_ENV (e.g.
#   "XDG_CURRENT_DESKTOP=KDE" with REDUCE_MOTION=1 to run with Reduce Motion on), INACTIVE=1
#   (a small xmessage window beside it takes the focus once it shows: the window idles
#   visible but inactive)
# Debian packages: xvfb openbox x11-utils dbus util-linux procps (linux-perf optional).
set -euo pipefail
app=$(realpath "$1")
baseline=${2:+$(realpath "$2")}
runs=${3:-3}
seconds=${4:-60}
cores=${CORES:-2,3}
settle=${SETTLE:-5}
ticks=$(getconf CLK_TCK)
work=$(mktemp -d)
source "$(dirname "$0")/x-session.sh"
cleanup() {
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT

# Each run gets a home of its own below; this one is the window manager's.
start_x_session "$work/session"
has_perf=0
if command -v perf >/dev/null && perf stat -e sched:sched_switch -- true >/dev/null 2>&1; then
    has_perf=1
fi

# One run of APP; prints "cpu-percent main-wakeups-per-s all-switches-per-s".
one_run() {
    local bin=$1 home
    home=$(mktemp -d -p "$work")
    mkdir -p "$home/.config/varnelle" "$home/.local/share" "$home/.cache" "$home/run"
    chmod 700 "$home/run"
    echo '{"varnelle.hasSeenOnboarding": true}' >"$home/.config/varnelle/standard.json"
    if [ "${REDUCE_MOTION:-0}" = 1 ]; then
        printf '[KDE]\nAnimationDurationFactor=0\n' >"$home/.config/kdeglobals"
    fi
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run \
        dbus-run-session -- env ${EXTRA_ENV:-} sh -c 'echo $$ >"$0"; exec taskset -c "$1" "$2"' \
        "$home/pid" "$cores" "$bin" >"$home/log" 2>&1 &
    local session=$! pid=""
    for _ in $(seq 300); do
        [ -s "$home/pid" ] && pid=$(cat "$home/pid") && break
        sleep 0.1
    done
    # Shown: a mapped top-level window of that process.
    local shown=0
    for _ in $(seq 600); do
        if xwininfo -root -children 2>/dev/null | grep -q '"Varnelle'; then
            for w in $(xwininfo -root -tree 2>/dev/null | awk '/"Varnelle/ { print $1 }'); do
                xwininfo -id "$w" 2>/dev/null | grep -q 'IsViewable' && shown=1
            done
        fi
        [ $shown = 1 ] && break
        sleep 0.1
    done
    [ $shown = 1 ] || { echo "no window shown" >&2; kill "$pid" 2>/dev/null; wait "$session" || true; return 1; }
    local other=""
    if [ "${INACTIVE:-0}" = 1 ]; then
        local app_window
        app_window=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')
        xmessage -geometry 200x60+1200+820 "elsewhere" >/dev/null 2>&1 &
        other=$!
        for _ in $(seq 100); do
            [ "$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')" != "$app_window" ] && break
            sleep 0.1
        done
    fi
    sleep "$settle"
    local active
    active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')
    local before mainBefore after mainAfter switches="-"
    before=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat")
    mainBefore=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pid/status")
    if [ $has_perf = 1 ]; then
        perf stat -x, -e sched:sched_switch -p "$pid" -o "$home/perf" -- sleep "$seconds" 2>/dev/null
        switches=$(awk -F, '/sched:sched_switch/ { print $1 }' "$home/perf")
    else
        sleep "$seconds"
    fi
    after=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat")
    mainAfter=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pid/status")
    kill "$pid" $other 2>/dev/null || true
    wait "$session" $other 2>/dev/null || true
    awk -v c=$((after - before)) -v hz="$ticks" -v s="$seconds" -v m=$((mainAfter - mainBefore)) \
        -v sw="$switches" -v act="$active" 'BEGIN {
            printf "%.3f %.2f %s %s\n", c / hz / s * 100, m / s,
                   (sw == "-" ? "-" : sprintf("%.2f", sw / s)), act }'
}

echo "idle window for ${seconds} s after it shows (+${settle} s), cores $cores, $runs round(s)"
echo "columns: %-of-one-core  interface-thread-wakeups/s  all-threads-switches/s  active-window"
names=(new)
[ -n "$baseline" ] && names=(new old)
for round in $(seq "$runs"); do
    order=("${names[@]}")
    if [ -n "$baseline" ] && [ $((round % 2)) = 0 ]; then order=(old new); fi
    for name in "${order[@]}"; do
        bin=$app
        [ "$name" = old ] && bin=$baseline
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        result=$(one_run "$bin") || continue
        echo "$name $result" >>"$work/results"
        printf 'round %d %-3s load %s: %s\n' "$round" "$name" "$load" "$result"
    done
done
# The median and spread of column N of one build's rows.
stats() {
    awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/results" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR) printf "%s (%s-%s)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
[ -s "$work/results" ] || exit 1
for name in "${names[@]}"; do
    echo "$name: median $(stats "$name" 2) % of one core, interface-thread wake-ups $(stats "$name" 3)/s," \
        "all threads' switches $(stats "$name" 4)/s, $(grep -c "^$name " "$work/results") runs"
done
