#!/usr/bin/env bash
# The disk speed tester's sequential write and read beside fio's (psync, direct=1, 8 MiB
# blocks, the same 1,006,632,960-byte file written then read back) on one folder of the
# machine's disk, in alternating turns, ROUNDS rounds. Prints every round, then each side's
# median with quartiles and range, and the median of the round-by-round ratio tester / fio.
# Each round also says how many requests the block device completed for each side and their
# average size: both send the same 8 MiB O_DIRECT transfers, one at a time, so the device is
# asked for the same I/O (see the driver's header).
# usage: disk-speed-vs-fio.sh DRIVER [FOLDER] [ROUNDS]
#   DRIVER  build-rel/bench/varnelle-diskspeed-bench (an optimised build)
#   FOLDER  on the disk to measure; /var/tmp by default, since /tmp may be in memory
set -euo pipefail
driver=$1 folder=${2:-/var/tmp} rounds=${3:-20}
if ! command -v fio >/dev/null; then
    echo "fio is not installed: apt-get install fio" >&2
    exit 1
fi
case $(stat -f -c %T "$folder") in
tmpfs | ramfs)
    echo "$folder is kept in memory, so neither side would measure a disk; name a folder on one" >&2
    exit 1
    ;;
esac
work=$(mktemp -d "$folder/varnelle-diskspeed-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
uname -r
findmnt -n -o SOURCE,FSTYPE,OPTIONS --target "$folder" || true
fio --version
"$driver" "$work" $((120 * 8 * 1024 * 1024)) "$rounds"
