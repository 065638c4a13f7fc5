#!/usr/bin/env bash
# Installs what is needed, builds an optimised Varnelle and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${VARNELLE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVARNELLE_BUILD_TESTS=OFF
cmake --build "$build"

if [ -x "$build/src/app/varnelle" ]; then
    exec "$build/src/app/varnelle" "$@"
elif [ -x "$build/bench/varnelle-scan" ]; then
    exec "$build/bench/varnelle-scan" "$@"
else
    echo "Varnelle's foundation is built; the scan driver and the window come with later work."
fi
