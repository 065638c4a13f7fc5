#!/usr/bin/env bash
# The whole disk map of a home (its level, every child sized whole) against `du -s` and gdu of
# the same folder, then the whole cleanup scan of that home against du and gdu of the roots it
# reads (varnelle-scan --bench --home). Times by hyperfine, the three readers taking turns
# round after round so each round compares runs made under the same load; peak memory of each
# whole process by /usr/bin/time, peak anonymous memory by bench/peak-anon.sh.
# usage: bench/disk-map-vs-du.sh BUILD_DIR HOME… (an optimised build: -DCMAKE_BUILD_TYPE=Release)
# ROUNDS (5 by default) sets the number of rounds. Homes can be made with the benchmark data's
# make-home.py; the caches are warmed by one run of each reader first, as dropping them needs root.
set -euo pipefail
build=$1
shift
scan=$build/bench/varnelle-scan
here=$(dirname "$0")
rounds=${ROUNDS:-5}
for tool in hyperfine gdu /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: apt-get install hyperfine gdu time" >&2
        exit 1
    fi
done
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for home in "$@"; do
    entries=$(find "$home" -xdev | wc -l)
    echo "== $home: $entries entries, $(du -s -x -B1 "$home" | cut -f1) bytes by du"
    coverage=$("$scan" --map "$home" --quiet --du | grep '^Counted ' || true)
    echo "   coverage of the disk map: ${coverage:-none printed}"
    map=("$scan" --map "$home" --quiet)
    du=(du -s -x "$home")
    gdu=(gdu -n -p -s -x --no-prefix "$home")
    # Warm the caches with each reader.
    "${map[@]}" >/dev/null
    "${du[@]}" >/dev/null
    "${gdu[@]}" >/dev/null
    : >"$results/ratios"
    for round in $(seq "$rounds"); do
        hyperfine --shell=none --runs 1 --style none --export-json "$results/round.json" \
            --command-name map "${map[*]}" --command-name du "${du[*]}" \
            --command-name gdu "${gdu[*]}" >/dev/null
        python3 - "$results/round.json" "$(cut -d' ' -f1 /proc/loadavg)" >>"$results/ratios" <<'PY'
import json, sys
t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print(t["map"], t["du"], t["gdu"], t["map"] / t["du"], t["map"] / t["gdu"], sys.argv[2])
PY
    done
    for column in 1 2 3 4 5 6; do
        cut -d' ' -f$column "$results/ratios" | median >"$results/m$column"
    done
    spread() { printf '%.2f-%.2f' $(cut -d' ' -f"$1" "$results/ratios" | sort -g | sed -n '1p;$p'); }
    printf '   disk map %.3f s, du -s %.3f s, gdu %.3f s; map / du %.2f (%s), map / gdu %.2f (%s) (medians and spreads of %d rounds, alternated; load %s, %d cores)\n' \
        "$(cat "$results/m1")" "$(cat "$results/m2")" "$(cat "$results/m3")" \
        "$(cat "$results/m4")" "$(spread 4)" "$(cat "$results/m5")" "$(spread 5)" "$rounds" \
        "$(cat "$results/m6")" "$(nproc)"
    for reader in map du gdu; do
        declare -n argv=$reader
        /usr/bin/time -f %M -o "$results/peak" "${argv[@]}" >/dev/null 2>&1
        printf '   %-4s peak resident %7d KiB, peak anonymous %7d KiB\n' "$reader" \
            "$(cat "$results/peak")" "$("$here/peak-anon.sh" "${argv[@]}")"
    done
    echo "== the cleanup scan of $home"
    "$scan" --bench --home "$home" --rounds "$rounds" | sed 's/^/   /'
done
