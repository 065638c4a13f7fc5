#!/usr/bin/env bash
# package.sh [build folder]
# Builds the Debian package optimised (with debug information, which goes into the separate
# -dbgsym package), then checks it as a packager would: lintian reports no error, the desktop
# file and the AppStream metadata validate, folders are 0755, programs are stripped, the root
# helper carries the hardening flags and nothing lands under /usr/local.
# VARNELLE_JOBS limits parallel compiles.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-package}
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
bash scripts/configure.sh "$build" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVARNELLE_PACKAGE=ON \
    -DVARNELLE_BUILD_TESTS=OFF -DVARNELLE_BUILD_BENCH=OFF
cmake --build "$build" ${VARNELLE_JOBS:+-j"$VARNELLE_JOBS"}
rm -f "$build"/varnelle_*.deb "$build"/varnelle-dbgsym_*.ddeb
# Whatever the umask of whoever builds it.
(cd "$build" && umask 0027 && cpack -G DEB >cpack.log 2>&1) || {
    cat "$build/cpack.log" >&2
    echo "cpack could not make the package." >&2
    exit 1
}
deb=$(echo "$build"/varnelle_*.deb)
[ -f "$deb" ] || { echo "cpack made no varnelle_*.deb in $build" >&2; exit 1; }

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# CPack writes the control file itself, so the source-package checks do not apply.
lintian --fail-on error --no-tag-display-limit "$deb" || fail "lintian reports errors in $deb"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

desktop-file-validate "$unpacked/usr/share/applications/com.brinmoor.varnelle.desktop" ||
    fail "the desktop file does not validate"
appstreamcli validate --no-net --explain \
    "$unpacked/usr/share/metainfo/com.brinmoor.varnelle.metainfo.xml" ||
    fail "the AppStream metadata does not validate"

listing=$(dpkg-deb -c "$deb")
if grep -q ' \./usr/local' <<<"$listing"; then fail "the package installs under /usr/local"; fi
bad_dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $1, $NF}' <<<"$listing")
[ -z "$bad_dirs" ] || fail "folders that are not 0755: $bad_dirs"

for program in usr/bin/varnelle usr/libexec/varnelle/varnelle-helper; do
    [ -x "$unpacked/$program" ] || { fail "/$program is missing"; continue; }
    file -b "$unpacked/$program" | grep -q ', stripped' || fail "/$program is not stripped"
done
helper=$unpacked/usr/libexec/varnelle/varnelle-helper
dynamic=$(readelf -d -W "$helper")
grep -q 'BIND_NOW' <<<"$dynamic" || fail "the helper is not linked with -z now"
readelf -l -W "$helper" | grep -q GNU_RELRO || fail "the helper has no RELRO segment"
readelf -h "$helper" | grep -q 'DYN' || fail "the helper is not position-independent"
symbols=$(readelf --dyn-syms -W "$helper")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "the helper has no stack protector"
grep -q '_chk@' <<<"$symbols" || fail "the helper's libc calls are not fortified"

ls "$build"/varnelle-dbgsym_*.ddeb >/dev/null 2>&1 || fail "no separate debug package"

if [ "$failures" -gt 0 ]; then
    echo "The package $deb has $failures problem(s); see above." >&2
    exit 1
fi
echo "The package $deb passes lintian and its desktop checks."
