#!/usr/bin/env bash
# How long the applications page keeps its window from answering beside many processes: the
# driver (varnelle-apps-page-stall) starts SLEEPERS sleeping processes of its own, opens the
# page in a window on a private X server with a window manager (bench/x-session.sh) and times
# the gaps between turns of the window's event loop: the longest while the page opens, then
# the longest of each two-second stretch. A window that answers at once has gaps of its 5 ms
# beat; there is no peer, the floor being that beat.
#
# With a BASELINE_DRIVER (an earlier build) both run round by round, alternating which goes
# first, under the same load.
#
# usage: bench/apps-page-stall.sh DRIVER [RUNS] [SLEEPERS] [SECONDS] [BASELINE_DRIVER]
#   environment: BENCH_DISPLAY (the X display to start Xvfb on, e.g. :28; a free one from :150
#   on by default), CORES (a taskset list, 2,3 by default)
# Debian packages: xvfb openbox x11-utils util-linux.
set -euo pipefail
driver=$(realpath "$1") runs=${2:-3} sleepers=${3:-3000} seconds=${4:-20}
baseline=${5:+$(realpath "$5")}
cores=${CORES:-2,3}
work=$(mktemp -d)
source "$(dirname "$0")/x-session.sh"
cleanup() {
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT
start_x_session "$work/home"

one() { # label driver
    local out
    out=$(taskset -c "$cores" "$2" "$sleepers" "$seconds")
    echo "  $1 (load $(cut -d' ' -f1 /proc/loadavg)):"
    grep -E '^(list held|opening|every 2 s|after opening)' <<<"$out" | sed 's/^/    /'
}

echo "cores $cores, $sleepers sleepers, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
    echo "round $run"
    if [[ -z $baseline ]]; then
        one page "$driver"
    elif ((run % 2)); then
        one page "$driver"
        one baseline "$baseline"
    else
        one baseline "$baseline"
        one page "$driver"
    fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
