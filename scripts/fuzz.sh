#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) in their own tree and runs each one over its seed
# corpus for a fixed time. Arguments name targets (default: all of them).
#   VARNELLE_FUZZ_SECONDS  time per target (default 5, what scripts/test.sh runs)
#   VARNELLE_FUZZ_BUILD_DIR  build tree (default build-fuzz); a tree configured with the fuzz
#                            targets already (the one scripts/test.sh builds) is used as it is
# New inputs the fuzzers find go to <build>/fuzz-corpus/<target>, crashes to
# <build>/fuzz-artifacts/<target>; the seeds in the repository are only read. The fuzzers
# run with HOME, XDG_* and TMPDIR pointing into a fresh temporary folder, removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VARNELLE_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VARNELLE_FUZZ_SECONDS:-5}

if [ ! -f "$build/build.ninja" ] || ! grep -qx 'VARNELLE_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
    bash scripts/configure.sh "$build" \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVARNELLE_FUZZ=ON \
        -DVARNELLE_BUILD_TESTS=OFF -DVARNELLE_BUILD_BENCH=OFF
fi
cmake --build "$build" --target varnelle-fuzzers

if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < <(ls fuzz/corpus); fi

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/tmp"
export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/home/.config XDG_DATA_HOME=$sandbox/home/.local/share
export XDG_CACHE_HOME=$sandbox/home/.cache TMPDIR=$sandbox/tmp
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The targets run side by side, as many at once as there are processors; each one's output
# is printed whole once it ends, and any target that fails fails the run.
run_one() {
    local name=$1
    local found=$build/fuzz-corpus/$name
    local artifacts=$build/fuzz-artifacts/$name/
    mkdir -p "$found" "$artifacts"
    # -timeout: one input taking longer than this is a hang, reported like a crash.
    "$build/fuzz/fuzz-$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" \
        "$found" "fuzz/corpus/$name"
}
mkdir -p "$sandbox/logs"
slots=$(nproc)
failed=()
pids=()
names=()
reap() {
    local i=$1
    if wait "${pids[$i]}"; then
        echo "fuzz-${names[$i]}: ${seconds}s, passed"
    else
        echo "fuzz-${names[$i]}: ${seconds}s, FAILED"
        cat "$sandbox/logs/${names[$i]}"
        failed+=("${names[$i]}")
    fi
}
next=0
for name in "${targets[@]}"; do
    if [ "${#pids[@]}" -ge $((next + slots)) ]; then
        reap "$next"
        next=$((next + 1))
    fi
    run_one "$name" >"$sandbox/logs/$name" 2>&1 &
    pids+=("$!")
    names+=("$name")
done
while [ "$next" -lt "${#pids[@]}" ]; do
    reap "$next"
    next=$((next + 1))
done
if [ "${#failed[@]}" -gt 0 ]; then
    echo "These fuzz targets failed: ${failed[*]} (their output is above)." >&2
    exit 1
fi
