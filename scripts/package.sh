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
# The package is for anyone to install: readable by all, whatever the umask above.
chmod 0644 "$build"/varnelle_*.deb "$build"/varnelle-dbgsym_*.ddeb 2>/dev/null || true

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
# The entries of a `dpkg-deb -c` listing whose mode a package should not have: folders other
# than 0755, files other than 0644 or 0755.
odd_modes() {
    awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") ||
         ($1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x") {print $1, $NF}' <<<"$1"
}

# CPack writes the control file itself, so the source-package checks do not apply.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors in $deb"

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
odd=$(odd_modes "$listing")
[ -z "$odd" ] || fail "entries with the wrong mode: $odd"

for program in usr/bin/varnelle usr/libexec/varnelle/varnelle-helper; do
    [ -x "$unpacked/$program" ] || { fail "/$program is missing"; continue; }
    file -b "$unpacked/$program" | grep -q ', stripped' || fail "/$program is not stripped"
done
bash scripts/check-hardening.sh "$unpacked/usr/libexec/varnelle/varnelle-helper" ||
    fail "the helper lacks some of Debian's hardening"

# The debug information of both programs, by build id, in the separate debug package.
ddeb=$(echo "$build"/varnelle-dbgsym_*.ddeb)
if [ -f "$ddeb" ]; then
    lintian --fail-on error --tag-display-limit 0 "$ddeb" || fail "lintian reports errors in $ddeb"
    debug_listing=$(dpkg-deb -c "$ddeb")
    debug_files=$(grep -c '/usr/lib/debug/\.build-id/.*\.debug$' <<<"$debug_listing")
    [ "$debug_files" -eq 2 ] || fail "the debug package holds $debug_files debug files, not 2"
    odd=$(odd_modes "$debug_listing")
    [ -z "$odd" ] || fail "entries of the debug package with the wrong mode: $odd"
    grep '\.debug$' <<<"$debug_listing" | grep -qv '^-rw-r--r--' &&
        fail "debug files that are not 0644"
else
    fail "no separate debug package"
fi

if [ "$failures" -gt 0 ]; then
    echo "The package $deb has $failures problem(s); see above." >&2
    exit 1
fi
echo "The package $deb passes lintian and its desktop checks."
