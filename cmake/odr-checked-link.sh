#!/usr/bin/env bash
# odr-checked-link.sh <link command...>
# Runs one link by gold with --detect-odr-violations and fails it when gold warned about
# anything, so a name with two different definitions stops the build. The one warning let
# through is the address sanitizer's: its runtime lists hidden helpers of its own (the
# register-checking thunks and their spill area) among the symbols a program exports, and gold
# says on every link that it cannot export them. --fatal-warnings would fail every sanitized
# link on those; this fails on everything else.
set -uo pipefail

log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$@" 2>"$log"
status=$?

runtime="ld\.gold: warning: Cannot export local symbol '__asan_(check_(load|store)_add_(1|2|4|8|16)_R(AX|BX|CX|DX|SI|DI|BP|8|9|12|13|14|15)|extra_spill_area)'$"
grep -vE "$runtime" "$log" >&2
[ $status -ne 0 ] && exit $status

if grep -vE "$runtime" "$log" | grep -qE "ld\.gold: warning:"; then
    echo "error: the linker warned about the program above; a name defined twice (possible ODR" \
         "violation) means two different definitions under one name: rename one of them." >&2
    # Leave no program behind that the next build would take as up to date.
    previous=
    for arg in "$@"; do
        [ "$previous" = "-o" ] && rm -f -- "$arg"
        previous=$arg
    done
    exit 1
fi
exit 0
