#!/usr/bin/env bash
# The real program's command line where no desktop runs (no display, no Wayland, no platform
# chosen): --help and --version answer on standard output, and an option nobody knows ends it
# with one line saying which, a pointer to --help and status 2, as GNU programs do: never an
# abort with a core dump. The help names the program, not the folder it was built in.
# usage: CommandLine.sh VARNELLE
set -uo pipefail
app=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

run() { # arguments…: fills $status, $out, $err
    (unset DISPLAY WAYLAND_DISPLAY; export QT_QPA_PLATFORM=; cd "$work" && ulimit -c 0 &&
        exec "$app" "$@") >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

# option as typed | the name the error line quotes
while IFS='|' read -r typed quoted; do
    run $typed
    [ "$status" -eq 2 ] || fail "$typed: exit status $status, not 2 (stderr: $err)"
    [ -z "$out" ] || fail "$typed: printed on standard output: $out"
    expected="varnelle: unrecognized option '$quoted'
Try 'varnelle --help' for more information."
    [ "$err" = "$expected" ] || fail "$typed: standard error was:
$err"
done <<'CASES'
--bogus|--bogus
-x|-x
--bogus=1|--bogus=1
-platform offscreen --bogus|--bogus
--version --bogus|--bogus
CASES

# A toolkit option without its value is refused the same way, not handed to the toolkit.
run --platform
[ "$status" -eq 2 ] || fail "--platform without a value: exit status $status, not 2"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 2 ] || fail "--platform without a value said: $err"
case $err in varnelle:*) ;; *) fail "--platform without a value said: $err" ;; esac

for help in --help -h --help-all; do
    run $help
    [ "$status" -eq 0 ] || fail "$help: exit status $status"
    [ -z "$err" ] || fail "$help: wrote to standard error: $err"
    printf '%s\n' "$out" | head -n1 | grep -qx 'Usage: varnelle \[options\]' ||
        fail "$help: the usage line was: $(printf '%s\n' "$out" | head -n1)"
    printf '%s\n' "$out" | grep -q -- '--version' || fail "$help: --version is not listed"
    case $out in *"$(dirname "$app")"*) fail "$help: names the build folder: $out" ;; esac
    case $out in *platform*) fail "$help: lists the toolkit's own options: $out" ;; esac
done

run --version
[ "$status" -eq 0 ] || fail "--version: exit status $status"
printf '%s\n' "$out" | grep -qx 'Varnelle [0-9][0-9.]*' || fail "--version printed: $out"

ls "$work"/core* >/dev/null 2>&1 && fail "a core file was left"
[ "$failures" -eq 0 ] || exit 1
echo "command line answered without a display"
