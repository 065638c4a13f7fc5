#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Varnelle needs.
set -euo pipefail

packages=(
    cmake ninja-build clang libclang-rt-14-dev pkg-config binutils
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qcoro-qt6-dev
    nlohmann-json3-dev libssl-dev libicu-dev libsystemd-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    dbus dbus-daemon dbus-x11 xvfb xauth fonts-dejavu-core libgl-dev
    qt6-qpa-plugins libxcb1-dev libxcb-xtest0-dev
    gdu jdupes rmlint fio nethogs iftop
    desktop-file-utils shared-mime-info
    libsecret-1-dev curl openssl time
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
