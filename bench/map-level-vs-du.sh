#!/usr/bin/env bash
# One disk-map level of a folder of many entries against `du -d1` of the same folder: the time
# and the peak memory of each whole process, paired run by run with farm-bench.
# usage: bench/map-level-vs-du.sh BUILD_DIR [FOLDER]   (an optimised build: -DCMAKE_BUILD_TYPE=Release)
# Without FOLDER, a folder of 200,000 files of 0 to 96 bytes is made under /tmp and removed
# afterwards. Each listed child is held as a record with its path, so the figures depend on the
# length of the folder's path: the folder made here has a path as long as a typical one in a home.
set -euo pipefail
build=${1:-build}
scan=$build/bench/varnelle-scan
folder=${2:-}
if [ -z "$folder" ]; then
    folder=$(mktemp -d /tmp/vm-XXXXXX)
    trap 'rm -rf "$folder"' EXIT
    python3 - "$folder" <<'PY'
import os, sys
for i in range(200000):
    with open(os.path.join(sys.argv[1], 'entry-%06d.dat' % i), 'wb') as f:
        f.write(b'x' * (i % 97))
PY
fi
echo "== one level of $folder ($(($(ls -f "$folder" | wc -l) - 2)) entries) against du -d1; load $(cut -d' ' -f1-3 /proc/loadavg)"
farm-bench -n 5 --warmup 1 --timeout 900 --vs "du -d1 $folder" -- "$scan" --map "$folder" --quiet
