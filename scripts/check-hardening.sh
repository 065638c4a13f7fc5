#!/usr/bin/env bash
# check-hardening.sh <program>
# Says what Debian's hardening flags left no trace of in a program: immediate binding and
# full RELRO, position independence, the stack protector and fortified libc calls.
set -uo pipefail
program=$1
problems=0
fail() { echo "FAILED: $program $*" >&2; problems=$((problems + 1)); }

readelf -d -W "$program" | grep -q 'BIND_NOW' || fail "is not linked with -z now"
readelf -l -W "$program" | grep -q 'GNU_RELRO' || fail "has no RELRO segment"
readelf -h "$program" | grep -q 'DYN' || fail "is not position-independent"
symbols=$(readelf --dyn-syms -W "$program")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "has no stack protector"
# __stack_chk_fail is the stack protector's; the fortified calls are the other __*_chk.
grep -v '__stack_chk_fail' <<<"$symbols" | grep -Eq '__[a-z_]+_chk@' ||
    fail "calls no fortified libc function"
[ "$problems" -eq 0 ]
