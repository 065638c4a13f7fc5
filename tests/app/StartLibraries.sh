#!/usr/bin/env bash
# The libraries the loader brings in at every start: the keyring's library and GIO (with the
# dozen libraries they pull in) and OpenSSL's libcrypto are opened only when first used, so a
# start that never reads the keyring or GNOME's settings, nor hashes a file or signs in, does
# not load and relocate them before the window's first frame. They must not creep back in
# through a new link. Nor may the program's thread-local storage grow large, which every thread
# started pays for.
# usage: StartLibraries.sh VARNELLE
set -uo pipefail
app=$1
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$app") || { echo "FAIL: the loader could not list $app's libraries" >&2; exit 1; }
grep -q 'libQt6Core\.so' <<<"$loaded" || { echo "FAIL: no Qt in the list, so it was not read right:
$loaded" >&2; exit 1; }
failures=0
for library in libsecret-1 libgio-2.0 libgobject-2.0 libmount libcrypto; do
    if grep -q "$library\.so" <<<"$loaded"; then
        echo "FAIL: $library is loaded at every start:" >&2
        grep "$library\.so" <<<"$loaded" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "none of the keyring's, GIO's or OpenSSL's libraries loaded at start"

# The program's thread-local block is made, and zeroed page by page, for every thread started
# (by the thread that starts it: at start, the interface thread, for each worker and Qt thread
# it starts beside the first frame). Large per-thread buffers belong on the heap, made at their
# first use.
tls=$(readelf -lW "$app" | awk '$1 == "TLS" { print $6 }')
if [ -n "$tls" ]; then tls=$((tls)); fi # readelf prints it in hexadecimal, 0x…
if [ -z "$tls" ]; then
    echo "FAIL: readelf printed no thread-local segment for $app" >&2
    failures=$((failures + 1))
elif [ "$tls" -gt 4096 ]; then
    echo "FAIL: every thread started zeroes $tls bytes of the program's thread-local storage:" >&2
    readelf -sW --demangle "$app" | awk '$4 == "TLS" && $3 >= 1024' >&2
    failures=$((failures + 1))
else
    echo "the program's thread-local storage is $tls bytes"
fi
exit "$failures"
