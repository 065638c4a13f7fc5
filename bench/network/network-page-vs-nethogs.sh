#!/usr/bin/env bash
# The network page against nethogs -t -d 2, several runs of varnelle-network-bench (both
# sides at once in each, with the steady connections and the churn), all on the same cores.
# Prints each run and the median of the per-run ratios with their spread, with the load.
#
# usage: bench/network/network-page-vs-nethogs.sh BENCH [SECONDS] [RUNS] [CORES]
#        (an optimised build; run as root for nethogs; CORES as taskset takes them, 2,3 by
#        default)
set -euo pipefail
bench=$1 seconds=${2:-60} runs=${3:-3} cores=${4:-2,3}
ratios=()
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
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "page/nethogs: median of %d per-run ratios %.2f (spread %.2f-%.2f)\n", NR, m, v[1], v[NR] }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
