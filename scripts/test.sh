#!/usr/bin/env bash
# Installs what is needed, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs all the tests, and runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's name and how long it took, printed at the end (also when a step fails).
steps=()
step_name=
step_start=
finish_step() {
    if [ -n "$step_name" ]; then
        steps+=("$(printf '%6ss  %s' "$((SECONDS - step_start))" "$step_name")")
    fi
    step_name=
}
step() {
    finish_step
    step_name=$1
    step_start=$SECONDS
    echo "==> $*"
}
summary() {
    local status=$?
    # A step that failed while npm was still downloading leaves no download running behind.
    if [ -n "${npm_job:-}" ]; then kill "$npm_job" 2>/dev/null || true; fi
    finish_step
    echo "==> Time of each step (${SECONDS}s in all):"
    printf '    %s\n' "${steps[@]}"
    return $status
}
trap summary EXIT

step "Checking the Debian packages Varnelle needs"
bash scripts/install-deps.sh
bash scripts/check-tools.sh

# One tree holds the programs, the tests and the fuzz targets. The benchmarks are left out:
# they are measured in optimised builds (bench/), and linking their ten programs with the
# checkers took a twentieth of this run on two processors. Its links go through
# gold, which fails a program in which one name has two different definitions: such a program
# links without a word and crashes later, in whichever code gets the other's copy.
build=${VARNELLE_TEST_BUILD_DIR:-build-asan}
step "Building everything with the address and undefined-behaviour checkers in $build"
bash scripts/configure.sh "$build" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVARNELLE_SANITIZE=ON -DVARNELLE_PCH=ON \
    -DVARNELLE_ODR_CHECK=ON -DVARNELLE_BUILD_BENCH=OFF -DVARNELLE_FUZZ=ON -DVARNELLE_UNITY=ON \
    -DVARNELLE_TEST_SUITES=ON

# The account tests run against the hosted-auth emulator of npm's firebase-tools, one pinned
# version kept in the build folder (nothing is installed for the whole machine). It downloads
# while the build compiles.
firebase_tools=13.35.1
tools=$(cd "$build" && pwd)/firebase-tools
installed=$(node -p "require('$tools/node_modules/firebase-tools/package.json').version" 2>/dev/null || true)
npm_job=
if [ "$installed" != "$firebase_tools" ]; then
    echo "    installing npm's firebase-tools $firebase_tools into $tools alongside the build"
    mkdir -p "$tools"
    npm install --prefix "$tools" --no-audit --no-fund --loglevel=error \
        "firebase-tools@$firebase_tools" >"$build/firebase-tools.log" 2>&1 &
    npm_job=$!
fi
cmake --build "$build"
if [ -n "$npm_job" ] && ! wait "$npm_job"; then
    cat "$build/firebase-tools.log" >&2
    echo "npm could not install firebase-tools $firebase_tools (the lines above say why)." >&2
    exit 1
fi
# The account flow test fails, rather than skips, when the emulator is missing.
export VARNELLE_REQUIRE_AUTH_EMULATOR=1

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
step "Running every test of $build"
# Two more tests than processors: the window tests spend part of their time waiting for the
# state they check, and the processors would idle meanwhile.
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) + 2))"

# Every reader of outside input, fuzzed for a few seconds from its seed corpus: keeps the
# targets working and replays the kept crash inputs. A longer run: scripts/fuzz.sh with
# VARNELLE_FUZZ_SECONDS set.
step "Running each fuzz target of $build for a few seconds"
VARNELLE_FUZZ_BUILD_DIR=$build bash scripts/fuzz.sh
