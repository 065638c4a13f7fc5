#!/usr/bin/env bash
# The network page against nethogs -t -d 2, several runs of varnelle-network-bench (both
# sides at once in each, with the steady connections and the churn), all on the same cores,
# first as the machine is, then with 1,000 more processes (sleepers this script starts and
# ends), since finding which process holds each socket is the part of the page's work that
# grows with the number of processes. The page is a window on a private X server with a window
# manager (bench/x-session.sh), shown and active: each repaint goes out as on a desktop.
# Prints each run with the load, and the median of the per-run ratios with their spread.
#
# usage: bench/network/network-page-vs-nethogs.sh BENCH [SECONDS] [RUNS] [CORES]
#        (an optimised build; run as root for nethogs; CORES as taskset takes them, 2,3 by
#        default)
#   environment: SLEEPERS (how many processes the second round adds, 1000 by default; 0 for
#   no second round), BENCH_DISPLAY (the X display to start Xvfb on, e.g. :28; a free one from
#   :150 on by default)
# Debian packages: nethogs iftop xvfb openbox x11-utils util-linux.
set -euo pipefail
bench=$(realpath "$1") seconds=${2:-60} runs=${3:-3} cores=${4:-2,3}
count=${SLEEPERS:-1000}
work=$(mktemp -d)
sleepers=()
source "$(dirname "$0")/../x-session.sh"
cleanup() {
    for pid in "${sleepers[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT
start_x_session "$work/home"

# How many processes run on the machine now.
processes() { find /proc -mindepth 1 -maxdepth 1 -name '[0-9]*' 2>/dev/null | wc -l; }

measure() {
    local ratios=() run out page peer ratio
    echo "cores $cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    for run in $(seq "$runs"); do
        out=$(taskset -c "$cores" "$bench" "$seconds")
        page=$(awk '/^network page/ { print $3 }' <<<"$out")
        peer=$(awk '/^nethogs/ { print $3 }' <<<"$out")
        if [[ -z $page || -z $peer ]]; then
            echo "run $run: no figure" >&2
            echo "$out" >&2
            exit 1
        fi
        ratio=$(awk -v p="$page" -v n="$peer" 'BEGIN { printf "%.2f", (n > 0 ? p / n : 0) }')
        ratios+=("$ratio")
        echo "run $run: page $page s, nethogs $peer s, ratio $ratio  (load $(cut -d' ' -f1 /proc/loadavg))"
        awk '/^socket holders/' <<<"$out" | sed 's/^/       /'
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "page/nethogs: median of %d per-run ratios %.2f (spread %.2f-%.2f)\n", NR, m, v[1], v[NR] }'
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

echo "== as the machine is ($(processes) processes)"
measure
if [ "$count" -gt 0 ]; then
    for _ in $(seq "$count"); do
        sleep 100000 &
        sleepers+=($!)
    done
    echo "== with $count more sleeping processes ($(processes) processes)"
    measure
fi
