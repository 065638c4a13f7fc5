# A private X server with a window manager for a bench to show real windows on, sourced by the
# page benches: each repaint of a window shown there is sent to the X server as the desktop's
# would be, which Qt's offscreen platform never does, so a page pays what a window costs.
#
#   source bench/x-session.sh
#   start_x_session "$work"   # Xvfb on a free display (BENCH_DISPLAY, e.g. :28, when set),
#                             # openbox on it, HOME and XDG in $work
#   ...                       # programs started now show their windows there (DISPLAY,
#                             # QT_QPA_PLATFORM=xcb); openbox gives a new window the focus
#   stop_x_session            # ends the window manager and the server it started, and only those
#
# Debian packages: xvfb openbox x11-utils.

x_session_server="" x_session_wm=""

start_x_session() { # folder for the private home
    local home=$1 n display=${BENCH_DISPLAY:-}
    [ -n "$display" ] || for n in $(seq 150 190); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=:$n; break; }
    done
    if [ -z "$display" ]; then
        echo "no free X display between :150 and :190" >&2
        return 1
    fi
    Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
    x_session_server=$!
    export DISPLAY=$display QT_QPA_PLATFORM=xcb
    for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
    openbox --sm-disable >/dev/null 2>&1 &
    x_session_wm=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/run"
    chmod 700 "$home/run"
    export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run
}

stop_x_session() {
    [ -n "$x_session_wm" ] && kill "$x_session_wm" 2>/dev/null || true
    [ -n "$x_session_server" ] && kill "$x_session_server" 2>/dev/null || true
    x_session_wm="" x_session_server=""
}
