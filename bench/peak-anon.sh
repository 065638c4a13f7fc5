#!/usr/bin/env bash
# Runs a command and prints the most anonymous memory (RssAnon, KiB) it held, read from
# /proc every few milliseconds while it runs: the heap and stacks a program uses for its work,
# without the pages of the program and its libraries, which a Qt-linked program maps in large
# number and which cost no memory of their own.
# usage: bench/peak-anon.sh COMMAND [ARGUMENT…]
set -uo pipefail
"$@" >/dev/null 2>&1 &
pid=$!
peak=0
while kill -0 "$pid" 2>/dev/null; do
    while read -r key value _; do
        if [[ $key == RssAnon: ]]; then
            ((value > peak)) && peak=$value
            break
        fi
    done 2>/dev/null <"/proc/$pid/status"
    sleep 0.002
done
wait "$pid"
echo "$peak"
