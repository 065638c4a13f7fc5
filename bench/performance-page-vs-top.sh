#!/usr/bin/env bash
# The performance page's own processor use while visible, side by side with top showing the
# same machine at the same two-second period, with and without 1,000 extra sleeping processes.
# The page is a window on a private X server with a window manager (bench/x-session.sh), shown
# and active: every repaint goes to the server as on a desktop, as top's every screen goes out.
#
# Both run at once. Each one's processor time is read from the kernel's clock of that process
# (to the nanosecond, every thread it ran counted; /proc's clock ticks would round each side by
# 10 ms of a quiet total of a few tens) once both show
# their readings (the page: once its first sample is on screen, which the driver announces
# with a line "visible"; top: once it has printed its first screen), at the same moment, and
# again SECONDS later; the difference is its cost over the same window while visible, without
# the start-up of either process.
#
# The ratio given is the median of the runs' own ratios, with their spread: each run's sides
# share one window and one load, which a ratio of two medians from different runs would not.
#
# With a BASELINE_DRIVER (an earlier build of the page) that one runs at the same time as well,
# so a change is measured side by side with what it changes, under the same load.
#
# Every side runs pinned to the same CORES (a taskset list, 2,3 by default), so a change of load
# elsewhere on the machine weighs on all of them alike.
#
# usage: performance-page-vs-top.sh PAGE_DRIVER [SECONDS] [RUNS] [BASELINE_DRIVER]
#   environment: CORES, BENCH_DISPLAY (the X display to start Xvfb on, e.g. :28; a free one
#   from :150 on by default)
# Debian packages: xvfb openbox x11-utils procps util-linux python3.
set -euo pipefail
driver=$(realpath "$1") seconds=${2:-60} runs=${3:-1} baseline=${4:+$(realpath "$4")}
cores=${CORES:-2,3}
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
work=$(mktemp -d)
sleepers=()
children=()
source "$(dirname "$0")/x-session.sh"
cleanup() {
    for pid in "${children[@]}" "${sleepers[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT
start_x_session "$work/home"

# The processor time of a running process in seconds, from its process clock (the clock id
# the kernel gives a pid: clock_getcpuclockid).
cpu_seconds() { python3 -c 'import sys, time; print(time.clock_gettime(((~int(sys.argv[1])) << 3) | 2))' "$1"; }

# Waits until FILE has a line matching PATTERN (at most 60 s).
wait_for() {
    local file=$1 pattern=$2
    for _ in $(seq 600); do
        grep -q -- "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing matched '$pattern' in $file" >&2
    return 1
}

one_run() {
    : >"$work/page.out" && : >"$work/top.out" && : >"$work/base.out"
    taskset -c "$cores" "$driver" $((seconds + 120)) >"$work/page.out" 2>&1 &
    local page=$!
    local base=""
    if [[ -n $baseline ]]; then
        taskset -c "$cores" "$baseline" $((seconds + 120)) >"$work/base.out" 2>&1 &
        base=$!
    fi
    taskset -c "$cores" top -d 2 -b >"$work/top.out" 2>&1 &
    local top=$!
    children=("$page" "$top" $base)
    wait_for "$work/top.out" '^top - '
    local topStart pageStart baseStart=0
    wait_for "$work/page.out" '^visible'
    [[ -n $base ]] && wait_for "$work/base.out" '^visible'
    # Every clock starts together, once all show their readings, so all are read over the
    # same window: a baseline that became visible later would otherwise be measured over a
    # shorter one.
    pageStart=$(cpu_seconds "$page")
    topStart=$(cpu_seconds "$top")
    [[ -n $base ]] && baseStart=$(cpu_seconds "$base")
    sleep "$seconds"
    local pageEnd topEnd baseEnd=0
    pageEnd=$(cpu_seconds "$page")
    topEnd=$(cpu_seconds "$top")
    [[ -n $base ]] && baseEnd=$(cpu_seconds "$base")
    kill "$page" "$top" $base 2>/dev/null || true
    wait "$page" "$top" $base 2>/dev/null || true
    children=()
    awk -v p="$pageStart" -v P="$pageEnd" -v t="$topStart" -v T="$topEnd" -v b="$baseStart" \
        -v B="$baseEnd" 'BEGIN { printf "%.4f %.4f %.4f\n", P - p, T - t, B - b }'
}

# The median of column N of the rows.
median() {
    printf '%s\n' "${rows[@]}" | sort -n -k"$1" | awk -v n="$runs" -v c="$1" \
        '{ v[NR] = $c } END { print v[int((n + 1) / 2)] }'
}

measure() {
    rows=()
    for run in $(seq "$runs"); do
        rows+=("$(one_run)")
        read -r p t b <<<"${rows[-1]}"
        if [[ -n $baseline ]]; then
            echo "  run $run: page $p s, baseline $b s, top $t s  (load $(cut -d" " -f1 /proc/loadavg))"
        else
            echo "  run $run: page $p s, top $t s  (load $(cut -d" " -f1 /proc/loadavg))"
        fi
    done
    awk -v p="$(median 1)" -v t="$(median 2)" -v s="$seconds" \
        'BEGIN { printf "  median over %d s visible: page %.3f s, top %.3f s\n", s, p, t }'
    # Each run's sides shared one window and one load, so the ratio is taken run by run and
    # its median given with the spread of the runs.
    printf '%s\n' "${rows[@]}" | ratio_of 1 2 "page/top"
    if [[ -n $baseline ]]; then
        awk -v b="$(median 3)" 'BEGIN { printf "  median baseline %.3f s\n", b }'
        printf '%s\n' "${rows[@]}" | ratio_of 3 2 "baseline/top"
        printf '%s\n' "${rows[@]}" | ratio_of 1 3 "page/baseline"
    fi
}

# The median of the per-run ratios of column A to column B of the rows on standard input,
# with their lowest and highest.
ratio_of() {
    awk -v a="$1" -v b="$2" '$b > 0 { print $a / $b }' | sort -g | awk -v label="$3" \
        '{ v[NR] = $1 } END {
            if (NR == 0) { printf "  %s: no run to compare\n", label; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "  %s: median of %d per-run ratios %.2f (spread %.2f-%.2f)\n", label, NR, m, v[1], v[NR] }'
}

echo "cores $cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== without extra processes"
measure
echo "== with 1,000 sleeping processes"
for _ in $(seq 1000); do
    sleep 100000 &
    sleepers+=($!)
done
measure
