#!/usr/bin/env bash
# One disk-map level of a folder of many entries against `du -d1` of the same folder: the time
# and the peak memory of each whole process: times by hyperfine, peak memory by /usr/bin/time
# (Debian's packages hyperfine and time), peak anonymous memory by bench/peak-anon.sh. Run it
# under `taskset -c N` to compare both on one core.
# usage: bench/map-level-vs-du.sh BUILD_DIR [FOLDER]   (an optimised build: -DCMAKE_BUILD_TYPE=Release)
# Without FOLDER, a folder of 200,000 files of 0 to 96 bytes is made under /tmp and removed
# afterwards. Each listed child is held as a record with its path, so the figures depend on the
# length of the folder's path: the folder made here has a path as long as a typical one in a home.
# The level is first compared with `du -a -d1` child by child: when something in a child could
# not be read, the level counts less than du does, its time is for less work, and no ratio is
# printed.
set -euo pipefail
build=${1:-build}
scan=$build/bench/varnelle-scan
folder=${2:-}
if ! command -v hyperfine >/dev/null || [ ! -x /usr/bin/time ]; then
    echo "hyperfine or /usr/bin/time is missing: apt-get install hyperfine time" \
        "(scripts/install-deps.sh)" >&2
    exit 1
fi
results=$(mktemp -d)
if [ -z "$folder" ]; then
    folder=$(mktemp -d /tmp/vm-XXXXXX)
    trap 'rm -rf "$folder" "$results"' EXIT
    python3 - "$folder" <<'PY'
import os, sys
for i in range(200000):
    with open(os.path.join(sys.argv[1], 'entry-%06d.dat' % i), 'wb') as f:
        f.write(b'x' * (i % 97))
PY
else
    trap 'rm -rf "$results"' EXIT
fi
coverage=$("$scan" --map "$folder" --quiet --du | grep '^Counted ' || true)
echo "== coverage: ${coverage:-none printed}"
if [[ -z $coverage || $coverage == *"could not be read"* ]]; then
    echo "the level is counted in part (or its coverage unknown): its time is not compared with du's" >&2
    exit 1
fi
echo "== one level of $folder ($(($(ls -f "$folder" | wc -l) - 2)) entries) against du -d1; load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores usable (cpus $(taskset -pc $$ | sed 's/.*: //'))"
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The two take turns, one run each per round, after one warming run each: five rounds.
"$scan" --map "$folder" --quiet >/dev/null
du -d1 "$folder" >/dev/null
for _ in 1 2 3 4 5; do
    hyperfine --shell=none --runs 1 --style none --export-json "$results/round.json" \
        --command-name varnelle "$scan --map $folder --quiet" \
        --command-name du "du -d1 $folder" >/dev/null
    python3 - "$results/round.json" >>"$results/times" <<'PY'
import json, sys
t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print(t["varnelle"], t["du"], t["varnelle"] / t["du"])
PY
done
for column in 1 2 3; do cut -d' ' -f$column "$results/times" >"$results/c$column"; done
printf 'time, median of 5 alternated rounds: varnelle %.3f s, du %.3f s, varnelle / du = %.2f (%.2f-%.2f)\n' \
    "$(median "$results/c1")" "$(median "$results/c2")" "$(median "$results/c3")" \
    $(sort -g "$results/c3" | sed -n '1p;$p')

# Peak memory of each whole process, in turns, five runs each: resident (/usr/bin/time) and
# anonymous (bench/peak-anon.sh), the medians and their ratios.
here=$(dirname "$0")
peak() { /usr/bin/time -f %M -o "$results/peak" "$@" >/dev/null 2>&1 && cat "$results/peak"; }
for _ in 1 2 3 4 5; do
    peak "$scan" --map "$folder" --quiet >>"$results/varnelle"
    peak du -d1 "$folder" >>"$results/du"
    "$here/peak-anon.sh" "$scan" --map "$folder" --quiet >>"$results/varnelle-anon"
    "$here/peak-anon.sh" du -d1 "$folder" >>"$results/du-anon"
done
ours=$(median "$results/varnelle") theirs=$(median "$results/du")
awk -v a="$ours" -v b="$theirs" 'BEGIN {
    printf "peak resident memory, median of 5: varnelle %d KiB, du %d KiB, varnelle / du = %.2f\n", a, b, a / b }'
ours=$(median "$results/varnelle-anon") theirs=$(median "$results/du-anon")
awk -v a="$ours" -v b="$theirs" 'BEGIN {
    printf "peak anonymous memory, median of 5: varnelle %d KiB, du %d KiB, varnelle / du = %.2f\n", a, b, a / b }'
