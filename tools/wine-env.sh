#!/usr/bin/env bash
# wine-env.sh: a Wine prefix and an X display of the build's own, for running the Windows programs.
#
#   source tools/wine-env.sh start DIR   # exports WINEPREFIX, DISPLAY, WINEDEBUG
#   tools/wine-env.sh stop DIR
#
# A persistent wineserver is started with its output detached: without it every Windows process
# takes seconds to end, and test runners wait on pipes that Wine's helpers hold open. The prefix
# is booted under the same display the GUI tests use, and Wine is told not to wait for a window
# manager (there is none under Xvfb) whenever a window closes. A small program of ours holds the
# desktop open from the start to the stop (see desktop-keeper.c), so that GUI programs started
# together or one after another never wait for it to start or close.

wine_env_start() {
    local dir
    dir=$(mkdir -p "$1" && cd "$1" && pwd) || return 1
    export WINEPREFIX="$dir/prefix"
    export WINEDEBUG=-all
    export WINEARCH=win32

    local display=""
    if [ -f "$dir/display" ] && kill -0 "$(cat "$dir/xvfb.pid" 2>/dev/null)" 2>/dev/null; then
        display=$(cat "$dir/display")
    else
        local n i
        for n in $(seq 91 140); do
            [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
            setsid Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
            local pid=$!
            # Up when its socket appears; gone at once when another server holds the number.
            for i in $(seq 1 100); do
                [ -e "/tmp/.X11-unix/X$n" ] && break
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.05
            done
            if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null; then
                display=":$n"
                echo "$pid" >"$dir/xvfb.pid"
                echo "$display" >"$dir/display"
                break
            fi
            kill "$pid" 2>/dev/null
        done
        [ -n "$display" ] || { echo "wine-env: no X display could be started" >&2; return 1; }
    fi
    export DISPLAY="$display"

    # Already running is fine: it answers with a non-zero status then.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    if [ ! -f "$WINEPREFIX/.booted" ]; then
        wine wineboot --init </dev/null >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
        touch "$WINEPREFIX/.booted"
    else
        wine wineboot </dev/null >/dev/null 2>&1 || true
    fi
    wine_env_keep_desktop "$dir"
}

# wine_env_keep_desktop DIR: starts the desktop keeper unless it runs, and waits until the desktop
# is up. Built from its source the first time, with the cross compiler the build uses.
wine_env_keep_desktop() {
    local dir=$1 here keeper
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    keeper="$dir/desktop-keeper.exe"
    if [ ! -f "$keeper" ] || [ "$here/desktop-keeper.c" -nt "$keeper" ]; then
        i686-w64-mingw32-gcc-posix -Os -s -o "$keeper" "$here/desktop-keeper.c" || return 1
    fi
    pgrep -f -- "$keeper" >/dev/null 2>&1 && return 0
    rm -f "$dir/desktop-ready"
    setsid wine "$keeper" "Z:$dir/desktop-ready" </dev/null >/dev/null 2>&1 &
    local i
    for i in $(seq 1 300); do
        [ -f "$dir/desktop-ready" ] && return 0
        sleep 0.1
    done
    echo "wine-env: the Wine desktop did not come up within 30 s" >&2
    return 1
}

wine_env_stop() {
    local dir
    dir=$(cd "$1" 2>/dev/null && pwd) || return 0
    WINEPREFIX="$dir/prefix" wineserver -k </dev/null >/dev/null 2>&1
    rm -f "$dir/desktop-ready"
    if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
        rm -f "$dir/xvfb.pid" "$dir/display"
    fi
    return 0
}

case "${1:-}" in
start) wine_env_start "${2:?wine-env.sh start DIR}" ;;
stop) wine_env_stop "${2:?wine-env.sh stop DIR}" ;;
*) echo "usage: wine-env.sh start|stop DIR" >&2; false ;;
esac
