#!/usr/bin/env bash
# configure.sh <build folder> <cmake arguments...>
# Configures a build folder. A folder whose last configure failed has a cache CMake will not
# recompute (the compiler checks among it), so the next run fails with an unrelated message;
# such a folder is configured afresh instead of being reused.
set -euo pipefail
dir=$1
shift
if [ -f "$dir/CMakeCache.txt" ] && [ ! -f "$dir/build.ninja" ]; then
    echo "    $dir was left by a configure that failed; configuring it afresh"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
mkdir -p "$dir"
if ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    # Leave nothing half-made for the next run to trip over.
    rm -f "$dir/CMakeCache.txt" "$dir/build.ninja"
    echo "Configuring $dir failed; the lines above say why." >&2
    exit 1
fi
