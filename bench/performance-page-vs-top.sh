#!/usr/bin/env bash
# The performance page's own processor use while visible, side by side with top showing the
# same machine at the same two-second period, with and without 1,000 extra sleeping processes.
# usage: performance-page-vs-top.sh PAGE_DRIVER [SECONDS] [RUNS]
set -euo pipefail
driver=$1 seconds=${2:-60} runs=${3:-1}
rounds=$((seconds / 2 + 1))
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
run() {
    farm-bench -n "$runs" --warmup 0 --timeout $(((seconds * 3 + 60) * runs)) \
        --vs "top -d 2 -b -n $rounds" -- "$driver" "$seconds"
}
echo "== without extra processes"
run
echo "== with 1,000 sleeping processes"
pids=()
for _ in $(seq 1000); do sleep 100000 & pids+=($!); done
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
run
