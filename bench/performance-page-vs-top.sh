#!/usr/bin/env bash
# The performance page's own processor use while visible, side by side with top showing the
# same machine at the same two-second period, with and without 1,000 extra sleeping processes.
#
# Both run at once. Each one's user + system time is read from /proc/<pid>/stat when it first
# shows its readings (the page: once its first sample is on screen, which the driver announces
# with a line "visible"; top: once it has printed its first screen) and again SECONDS later;
# the difference is its cost while visible, without the start-up of either process.
#
# usage: performance-page-vs-top.sh PAGE_DRIVER [SECONDS] [RUNS]
set -euo pipefail
driver=$1 seconds=${2:-60} runs=${3:-1}
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
ticks=$(getconf CLK_TCK)
work=$(mktemp -d)
sleepers=()
children=()
cleanup() {
    for pid in "${children[@]}" "${sleepers[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# User + system clock ticks of a running process.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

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
    : >"$work/page.out" && : >"$work/top.out"
    "$driver" $((seconds + 120)) >"$work/page.out" 2>&1 &
    local page=$!
    top -d 2 -b >"$work/top.out" 2>&1 &
    local top=$!
    children=("$page" "$top")
    wait_for "$work/top.out" '^top - '
    local topStart pageStart
    topStart=$(cpu_ticks "$top")
    wait_for "$work/page.out" '^visible'
    pageStart=$(cpu_ticks "$page")
    sleep "$seconds"
    local pageEnd topEnd
    pageEnd=$(cpu_ticks "$page")
    # top started first, so it is read over a window of the same length.
    topEnd=$(cpu_ticks "$top")
    kill "$page" "$top" 2>/dev/null || true
    wait "$page" "$top" 2>/dev/null || true
    children=()
    awk -v p=$((pageEnd - pageStart)) -v t=$((topEnd - topStart)) -v hz="$ticks" \
        'BEGIN { printf "%.2f %.2f\n", p / hz, t / hz }'
}

measure() {
    local rows=()
    for run in $(seq "$runs"); do
        rows+=("$(one_run)")
        echo "  run $run: page ${rows[-1]% *} s, top ${rows[-1]#* } s"
    done
    printf '%s\n' "${rows[@]}" | sort -n -k1 | awk -v n="$runs" '{ p[NR] = $1 } END { print p[int((n + 1) / 2)] }' >"$work/page.median"
    printf '%s\n' "${rows[@]}" | sort -n -k2 | awk -v n="$runs" '{ t[NR] = $2 } END { print t[int((n + 1) / 2)] }' >"$work/top.median"
    awk -v p="$(cat "$work/page.median")" -v t="$(cat "$work/top.median")" -v s="$seconds" \
        'BEGIN { printf "  median over %d s visible: page %.2f s, top %.2f s, page/top %.2f\n", s, p, t, (t > 0 ? p / t : 0) }'
}

echo "== without extra processes"
measure
echo "== with 1,000 sleeping processes"
for _ in $(seq 1000); do
    sleep 100000 &
    sleepers+=($!)
done
measure
