#!/usr/bin/env bash
# The CTest fixture around the hosted-auth emulator (npm's firebase-tools, which scripts/test.sh
# installs into the build folder): "start" serves it on 127.0.0.1 for a demo project and writes
# its "host:port" to STATE/address; "stop" ends it. Without firebase-tools or node, "start" says
# so and leaves no address, and the account flow test skips (or fails where it is required).
# usage: AuthEmulator.sh start|stop STATE_DIR FIREBASE_TOOLS_DIR
set -euo pipefail
action=$1 state=$2 tools=$3
here=$(cd "$(dirname "$0")" && pwd)

stop() {
    [ -f "$state/pid" ] || return 0
    local pid
    pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$state/pid" "$state/address"
}

case $action in
start)
    stop
    mkdir -p "$state/home"
    if ! command -v node >/dev/null || [ ! -d "$tools/node_modules/firebase-tools" ]; then
        echo "The auth emulator is not installed in $tools (scripts/test.sh installs it)."
        exit 0
    fi
    # Its own home: the library keeps nothing of the person's and reads none of their settings.
    HOME=$state/home XDG_CONFIG_HOME=$state/home/.config \
        node "$here/auth-emulator.js" "$tools" demo-varnelle "$state/address" \
        >"$state/emulator.log" 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 600); do
        [ -s "$state/address" ] && { cat "$state/emulator.log"; exit 0; }
        kill -0 "$(cat "$state/pid")" 2>/dev/null || break
        sleep 0.1
    done
    echo "The auth emulator did not start:" >&2
    cat "$state/emulator.log" >&2
    stop
    exit 1
    ;;
stop) stop ;;
*)
    echo "usage: AuthEmulator.sh start|stop STATE_DIR FIREBASE_TOOLS_DIR" >&2
    exit 2
    ;;
esac
