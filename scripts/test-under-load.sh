#!/usr/bin/env bash
# test-under-load.sh [build folder] [ctest arguments...]
# Runs a built tree's tests the way a loaded CI machine would: every processor kept busy by
# busy loops, a few new loopback connections a second moving bytes beside them, and each test
# repeated until it fails, three times at most. A test that fails here leans on its share of the
# processor or on what other programs do. Prints the load it ran under; everything it starts
# ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
shift || true
[ -d "$build" ] || { echo "No build folder $build: build it first (scripts/test.sh)." >&2; exit 1; }

pids=()
finish() {
    [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap finish EXIT

for _ in $(seq "$(nproc)"); do
    nice -n 0 bash -c 'while :; do :; done' &
    pids+=($!)
done

# Loopback traffic of another program: a listener, and a client that opens about five
# connections a second and sends each a little.
python3 - <<'PY' &
import socket, threading, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(64)
port = server.getsockname()[1]
def drain(conn):
    with conn:
        while conn.recv(1 << 16):
            pass
def serve():
    while True:
        conn, _ = server.accept()
        threading.Thread(target=drain, args=(conn,), daemon=True).start()
threading.Thread(target=serve, daemon=True).start()
payload = b"x" * 200_000
while True:
    try:
        with socket.create_connection(("127.0.0.1", port)) as c:
            c.sendall(payload)
    except OSError:
        pass
    time.sleep(0.2)
PY
pids+=($!)

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "==> Running every test of $build three times, with $(nproc) busy loops and loopback churn"
status=0
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) + 2))" --repeat until-fail:3 "$@" ||
    status=$?
echo "==> Load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
