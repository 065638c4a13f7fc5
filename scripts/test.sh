#!/usr/bin/env bash
# Installs what is needed, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs all the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "==> $*"; }

step "Checking the Debian packages Varnelle needs"
bash scripts/install-deps.sh
bash scripts/check-tools.sh

build=${VARNELLE_TEST_BUILD_DIR:-build-asan}
# The benchmarks are measured in optimised builds, never here: they are built (and checked
# for clashing definitions) in the gold tree below.
step "Building the programs and tests with the address and undefined-behaviour checkers in $build"
bash scripts/configure.sh "$build" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVARNELLE_SANITIZE=ON -DVARNELLE_PCH=ON \
    -DVARNELLE_BUILD_BENCH=OFF
cmake --build "$build"

# One name with two different definitions links without a word and crashes later, in
# whichever code gets the other's copy: a plain debug build linked by gold refuses it.
odr=${VARNELLE_ODR_BUILD_DIR:-build-odr}
step "Building everything once more in $odr, where the linker refuses a name defined twice"
bash scripts/configure.sh "$odr" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVARNELLE_ODR_CHECK=ON -DVARNELLE_PCH=ON
cmake --build "$odr"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
step "Running every test of $build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# Every reader of outside input, fuzzed for a few seconds from its seed corpus: keeps the
# targets building and replays the kept crash inputs. A longer run: scripts/fuzz.sh with
# VARNELLE_FUZZ_SECONDS set.
step "Building the fuzz targets in ${VARNELLE_FUZZ_BUILD_DIR:-build-fuzz} and running each for a few seconds"
bash scripts/fuzz.sh
