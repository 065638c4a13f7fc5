#!/usr/bin/env bash
# Names each build tool that is missing with the Debian package that brings it, so a newcomer
# reads "install ninja-build" instead of a CMake error about generators.
set -uo pipefail

missing=()
check() { command -v "$1" >/dev/null 2>&1 || missing+=("$1 (Debian package $2)"); }
check cmake cmake
check ninja ninja-build
check clang++ clang
check pkg-config pkg-config
if [ ${#missing[@]} -gt 0 ]; then
    echo "Varnelle cannot be built yet; these tools are missing:" >&2
    for m in "${missing[@]}"; do echo "    $m" >&2; done
    echo "Run scripts/install-deps.sh, or ask an administrator to install those packages." >&2
    exit 1
fi
