#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing, packaging and running Varnelle needs.
# Says what it is about to install and why before asking for the administrator's password;
# without sudo it prints the exact line for an administrator and stops.
set -euo pipefail

packages=(
    cmake ninja-build clang libclang-rt-14-dev pkg-config binutils
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qcoro-qt6-dev
    nlohmann-json3-dev libssl-dev libicu-dev libsystemd-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    dbus dbus-daemon dbus-x11 xvfb xauth openbox fonts-dejavu-core libgl-dev
    qt6-qpa-plugins libxcb1-dev libxcb-res0-dev libxcb-xtest0-dev
    gdu jdupes rmlint fio nethogs iftop
    desktop-file-utils shared-mime-info appstream
    dpkg-dev file lintian man-db g++
    libsecret-1-dev curl openssl time hyperfine python3
    at-spi2-core python3-gi gir1.2-atspi-2.0
)

# node and npm fetch and run the auth emulator the account tests use. NodeSource's nodejs brings
# its own npm (and cannot sit beside Debian's): Debian's two packages only where neither runs.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Varnelle needs these Debian packages to build, test and package it, and they are missing:"
echo "    ${missing[*]}"
line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif ! command -v sudo >/dev/null 2>&1; then
    echo "sudo is not installed here, so they cannot be installed for you." >&2
    echo "Ask an administrator to run, as root:" >&2
    echo "    $line" >&2
    exit 1
elif ! sudo -n true 2>/dev/null && ! sudo -l apt-get >/dev/null 2>&1; then
    echo "Your account is not allowed to install packages with sudo." >&2
    echo "Ask an administrator to run, as root:" >&2
    echo "    $line" >&2
    exit 1
else
    echo "Installing them with apt-get through sudo (it may ask for your password)."
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
