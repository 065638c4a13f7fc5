#!/usr/bin/env bash
# Installs what is needed, builds an optimised Varnelle and starts its window. Arguments are
# passed to the application (`--help`, `--version`). VARNELLE_JOBS limits parallel compiles.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-tools.sh

build=${VARNELLE_BUILD_DIR:-build}
bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVARNELLE_BUILD_TESTS=OFF
cmake --build "$build" ${VARNELLE_JOBS:+-j"$VARNELLE_JOBS"}

exec "$build/src/app/varnelle" "$@"
