#!/usr/bin/env bash
# The libraries the loader brings in at every start: the keyring's library and GIO (with the
# dozen libraries they pull in) are opened only when first used, so a start that never reads
# the keyring or GNOME's settings does not load and relocate them before the window's first
# frame. They must not creep back in through a new link.
# usage: StartLibraries.sh VARNELLE
set -uo pipefail
app=$1
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$app") || { echo "FAIL: the loader could not list $app's libraries" >&2; exit 1; }
grep -q 'libQt6Core\.so' <<<"$loaded" || { echo "FAIL: no Qt in the list, so it was not read right:
$loaded" >&2; exit 1; }
failures=0
for library in libsecret-1 libgio-2.0 libgobject-2.0 libmount; do
    if grep -q "$library\.so" <<<"$loaded"; then
        echo "FAIL: $library is loaded at every start:" >&2
        grep "$library\.so" <<<"$loaded" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "none of the keyring's or GIO's libraries loaded at start"
exit "$failures"
