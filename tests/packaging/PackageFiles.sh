#!/usr/bin/env bash
# PackageFiles.sh <source folder> <version> <work folder>
# Checks the Debian package's own files without building the package, which takes a whole
# optimised build (scripts/package.sh does that): the desktop file and the AppStream metadata
# validate, the manual page reads without a warning, the changelog parses, the shell scripts
# the package runs parse, and the root helper built the package's way is hardened.
set -uo pipefail
source_dir=$1
version=$2
work=$3
packaging=$source_dir/packaging

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"

desktop-file-validate "$packaging/desktop/com.brinmoor.varnelle.desktop" ||
    fail "the desktop file does not validate"

# The files the package installs after CMake fills in the version.
sed "s/@PROJECT_VERSION@/$version/g" "$packaging/desktop/com.brinmoor.varnelle.metainfo.xml" \
    >"$work/com.brinmoor.varnelle.metainfo.xml"
appstreamcli validate --no-net --explain "$work/com.brinmoor.varnelle.metainfo.xml" ||
    fail "the AppStream metadata does not validate"

sed "s/@PROJECT_VERSION@/$version/g" "$packaging/desktop/varnelle.1" >"$work/varnelle.1"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$work/varnelle.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"

sed "s/@PROJECT_VERSION@/$version/g" "$packaging/debian/changelog" >"$work/changelog"
dpkg-parsechangelog -l "$work/changelog" >/dev/null || fail "the changelog does not parse"

for script in "$packaging"/debian/{postinst,prerm,postrm} "$packaging/helper/varnelle-helper-setup"; do
    head -1 "$script" | grep -qx '#!/bin/sh' || fail "$script does not start with #!/bin/sh"
    sh -n "$script" || fail "$script does not parse"
done

# The helper is optional: what only it needs is recommended, so the application installs
# without polkit, pkexec or systemd.
control_field() {
    sed -n "s/^set(CPACK_DEBIAN_PACKAGE_$1 \"\\(.*\\)\")\$/\\1/p" "$packaging/CMakeLists.txt"
}
depends=$(control_field DEPENDS)
recommends=$(control_field RECOMMENDS)
for helper_need in polkitd pkexec systemd; do
    grep -Eq "(^|, )$helper_need(,|$| )" <<<"$depends" &&
        fail "the package depends on $helper_need, which only the optional helper needs"
    grep -Eq "(^|, )$helper_need(,|$| )" <<<"$recommends" ||
        fail "the package does not recommend $helper_need"
done

# The root helper as the package builds it (a small GCC build of its own): Debian's hardening
# flags must reach it and leave their marks in the program.
build=$work/roothelper
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if cmake -S "$packaging/roothelper" -B "$build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
    -DVARNELLE_SOURCE_DIR="$source_dir" >"$work/roothelper.log" 2>&1 &&
    cmake --build "$build" --target varnelle-helper >>"$work/roothelper.log" 2>&1; then
    bash "$source_dir/scripts/check-hardening.sh" "$build/helper/varnelle-helper" ||
        fail "the packaged helper lacks some of Debian's hardening"
else
    cat "$work/roothelper.log" >&2
    fail "the packaged helper does not build"
fi

rm -rf "$work"
[ "$failures" -eq 0 ] || { echo "$failures problem(s) in the package's files" >&2; exit 1; }
echo "The package's files check out."
