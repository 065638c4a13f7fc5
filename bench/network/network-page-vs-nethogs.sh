#!/usr/bin/env bash
# The network page against nethogs -a -t -d 2, several runs of varnelle-network-bench (both
# sides at once in each, with the steady connections and the churn), all on the same cores,
# first as the machine is, then with 1,000 more processes (sleepers this script starts and
# ends), since finding which process holds each socket is the part of the page's work that
# grows with the number of processes. The page is a window on a private X server with a window
# manager (bench/x-session.sh), shown and active: each repaint goes out as on a desktop.
# Prints each run with the load, and the median of the per-run ratios with their spread.
#
# nethogs is a fair peer: like the page it gives each process its share of the traffic, finding
# which process holds each socket in /proc, at the same two-second period. It watches the
# bench's traffic because it is told -a: by default it leaves loopback out, and every
# connection of the bench is on 127.0.0.1 (without -a it would be measured watching nothing).
#
# usage: bench/network/network-page-vs-nethogs.sh BENCH [SECONDS] [RUNS] [CORES]
#        (an optimised build; run as root for nethogs; CORES as taskset takes them, 2,3 by
#        default)
#   environment: SLEEPERS (how many processes the second round adds, 1000 by default; 0 for
#   no second round), BASELINE (an earlier build of the bench: each run of BENCH is paired with
#   one of it, the two taking turns at going first, and the ratio of the two pages is given
#   too), ONLY_SLEEPERS (1: the second round alone), BENCH_DISPLAY (the X display to start Xvfb on, e.g. :28; a free one from
#   :150 on by default)
# Debian packages: nethogs iftop xvfb openbox x11-utils util-linux.
set -euo pipefail
bench=$(realpath "$1") seconds=${2:-60} runs=${3:-3} cores=${4:-2,3}
baseline=${BASELINE:+$(realpath "$BASELINE")}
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

# One run of a bench: "page nethogs" in seconds of processor time.
one_run() {
    local out page peer
    out=$(taskset -c "$cores" "$1" "$seconds")
    page=$(awk '/^network page/ { print $3 }' <<<"$out")
    peer=$(awk '/^nethogs/ { print $3 }' <<<"$out")
    if [[ -z $page || -z $peer ]]; then
        echo "no figure" >&2
        echo "$out" >&2
        exit 1
    fi
    echo "$page $peer"
    awk '/^socket holders/' <<<"$out" | sed 's/^/       /' >&2
}

# The median of the numbers on standard input, with their lowest and highest.
median_of() {
    sort -g | awk -v label="$1" '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%s: median of %d per-run ratios %.2f (spread %.2f-%.2f)\n", label, NR, m, v[1], v[NR] }'
}

ratio() { awk -v p="$1" -v n="$2" 'BEGIN { printf "%.2f", (n > 0 ? p / n : 0) }'; }

measure() {
    local ratios=() baseRatios=() pageRatios=() run page peer base basePeer
    page="" base=""
    echo "cores $cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    for run in $(seq "$runs"); do
        if [[ -n $baseline ]] && ((run % 2 == 0)); then
            read -r base basePeer < <(one_run "$baseline")
            read -r page peer < <(one_run "$bench")
        else
            read -r page peer < <(one_run "$bench")
            [[ -z $baseline ]] || read -r base basePeer < <(one_run "$baseline")
        fi
        # A run that gave no figure said why on standard error.
        [[ -n ${page:-} && ( -z $baseline || -n ${base:-} ) ]] || exit 1
        ratios+=("$(ratio "$page" "$peer")")
        echo "run $run: page $page s, nethogs $peer s, ratio ${ratios[-1]}  (load $(cut -d' ' -f1 /proc/loadavg))"
        if [[ -n $baseline ]]; then
            baseRatios+=("$(ratio "$base" "$basePeer")")
            pageRatios+=("$(ratio "$page" "$base")")
            echo "       baseline: page $base s, nethogs $basePeer s, ratio ${baseRatios[-1]}; page/baseline ${pageRatios[-1]}"
        fi
    done
    printf '%s\n' "${ratios[@]}" | median_of "page/nethogs"
    if [[ -n $baseline ]]; then
        printf '%s\n' "${baseRatios[@]}" | median_of "baseline/nethogs"
        printf '%s\n' "${pageRatios[@]}" | median_of "page/baseline"
    fi
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

if [[ ${ONLY_SLEEPERS:-0} != 1 ]]; then
    echo "== as the machine is ($(processes) processes)"
    measure
fi
if [ "$count" -gt 0 ]; then
    for _ in $(seq "$count"); do
        sleep 100000 &
        sleepers+=($!)
    done
    echo "== with $count more sleeping processes ($(processes) processes)"
    measure
fi
