#!/usr/bin/env bash
# What a person's work leaves in memory after it ends, measured against the same process idle:
# the peer of each figure is the process's own resident memory before any work, which is what
# the work should give back to. Each round is a fresh process (varnelle-memory-after-work) that
# holds the engine the window uses (without a window, whose own memory would only dilute the
# ratio), reads its idle memory, then runs a whole scan of every
# section, a Cleanup scan, a clean of its default selection (into a private Trash) and a map of
# a home of FILES files, lets the results go as the pages showing them do, waits SETTLE seconds
# and reads its memory again. Prints each round and the median of the ratios (resident and
# anonymous, from /proc/PID/status), with the load.
# usage: bench/memory-after-work.sh BUILD_DIR [ROUNDS] [FILES] [SETTLE]
#   (an optimised build: -DCMAKE_BUILD_TYPE=Release)
set -euo pipefail
build=${1:-build-rel}
rounds=${2:-3}
files=${3:-200000}
settle=${4:-5}
driver=$build/bench/varnelle-memory-after-work
work=$(mktemp -d /tmp/vmem-XXXXXX)
trap 'rm -rf "$work"' EXIT
# A home shaped like a person's (browser and developer caches of many small files, documents,
# downloads, a Trash), small files only so that it fits on any disk. A fresh copy per round:
# each round's clean moves its cache files to the Trash.
python3 - "$work/template" "$files" <<'PY'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2])
rng = random.Random(51643625)
areas = [
    (".cache/google-chrome/Default/Cache/Cache_Data", 0.25, 1),
    (".cache/mozilla/firefox/x.default-esr/cache2/entries", 0.15, 1),
    (".cache/pip/http", 0.10, 4),
    (".npm/_cacache/content-v2/sha512", 0.15, 3),
    (".cargo/registry/cache/index", 0.05, 2),
    (".cache/thumbnails/normal", 0.05, 1),
    ("Documents/projects", 0.15, 5),
    ("Downloads", 0.05, 1),
    (".local/share/Trash/files", 0.05, 2),
]
for rel, share, depth in areas:
    base = os.path.join(root, rel)
    for i in range(int(total * share)):
        d = os.path.join(base, *[f"d{rng.randrange(16):x}" for _ in range(depth)])
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"f{i}"), "wb") as f:
            f.write(b"\0" * rng.randrange(1, 4096))
PY
echo "== memory after work, home of $files files; $(nproc) cores; settle $settle s"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for round in $(seq "$rounds"); do
    rm -rf "$work/home" "$work/data"
    cp -a "$work/template" "$work/home"
    mkdir -p "$work/data"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    out=$(XDG_DATA_HOME=$work/data "$driver" "$work/home" "$settle")
    ratio=$(sed -n 's/^ratio //p' <<<"$out")
    echo "round $round (load $load): $(grep '^idle:' <<<"$out"); $(grep '^after' <<<"$out" | sed 's/.*page: //'); ratio $ratio"
    echo "$ratio" >>"$work/ratios"
done
printf 'median of %d rounds: after / idle = %s resident, %s anonymous\n' "$rounds" \
    "$(cut -d' ' -f1 "$work/ratios" | median)" "$(cut -d' ' -f3 "$work/ratios" | median)"
