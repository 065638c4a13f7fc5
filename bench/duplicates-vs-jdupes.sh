#!/usr/bin/env bash
# The duplicate search of one folder against `jdupes -r`, timed by hyperfine with the two
# taking turns run by run on the same cores (warm cache: each is run twice before timing).
# Prints each side's median wall time and the median of the per-round ratios with its spread.
#
# usage: bench/duplicates-vs-jdupes.sh VARNELLE_DUPES DIR [ROUNDS] [CORES]
#        (an optimised build's bench/varnelle-dupes; DIR as /work/shared/bench-data/make-dups.py
#        or any folder makes it; CORES as taskset takes them, all of this process's by default)
set -euo pipefail
dupes=$1 dir=$2 rounds=${3:-9} cores=${4:-$(taskset -pc $$ | sed 's/.*: //')}
command -v jdupes >/dev/null || { echo "jdupes is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "cores $cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$cores" "$dupes" "$dir"
for _ in 1 2; do
    taskset -c "$cores" "$dupes" "$dir" >/dev/null
    taskset -c "$cores" jdupes -r -q "$dir" >/dev/null
done
for round in $(seq "$rounds"); do
    if ((round % 2)); then order="varnelle jdupes"; else order="jdupes varnelle"; fi
    for name in $order; do
        if [[ $name == varnelle ]]; then cmd=("$dupes" "$dir"); else cmd=(jdupes -r -q "$dir"); fi
        hyperfine --shell=none --runs 1 --style none --export-json "$work/$name-$round.json" \
            --command-name "$name" "taskset -c $cores ${cmd[*]}" >/dev/null
    done
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
def run(name, r):
    with open(f"{work}/{name}-{r}.json") as f:
        result = json.load(f)["results"][0]
    return result["times"][0], result["user"] + result["system"]
sides = {name: [run(name, r) for r in range(1, rounds + 1)] for name in ("varnelle", "jdupes")}
for name, runs in sides.items():
    wall = [w for w, _ in runs]
    cpu = [c for _, c in runs]
    print(f"{name:9} wall median {statistics.median(wall):.3f} s "
          f"(spread {min(wall):.3f}-{max(wall):.3f}), cpu median {statistics.median(cpu):.3f} s")
ratios = sorted(v[0] / j[0] for v, j in zip(sides["varnelle"], sides["jdupes"]))
print(f"varnelle/jdupes wall: median of {rounds} per-round ratios "
      f"{statistics.median(ratios):.2f} (spread {ratios[0]:.2f}-{ratios[-1]:.2f})")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
