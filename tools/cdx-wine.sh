#!/usr/bin/env bash
# cdx-wine.sh: runs a Windows program of the kit (the host bench, a plugin) under Wine on Linux,
# in a Wine environment of its own that it sets up before and takes down after.
#
#   cdx-wine.sh [--wine-dir DIR] [--xvfb] PROGRAM.exe [ARGUMENT...]
#   e.g.  cdx-wine.sh host_bench.exe --suite my_plugin.exe
#
# The environment: a 32-bit Wine prefix in DIR/prefix (DIR from --wine-dir, else $CDX_WINE_DIR,
# else ~/.local/share/calderix-plugin/wine), Wine's debug output off, an X display (the one in
# $DISPLAY when it answers, otherwise an Xvfb of its own), and three things that runs under Wine
# need, a GUI plugin's most of all:
# - a persistent wineserver: without it every Windows process takes seconds to end, and whoever
#   reads the program's output waits on pipes that Wine's helpers hold open;
# - the prefix booted under the display that the programs use, and Wine told not to wait for a
#   window manager whenever a window closes (X11 Driver, Managed = N): under Xvfb there is none,
#   and every close of a window would take two seconds;
# - the Wine desktop held open from the start to the end by desktop-keeper.exe (beside this
#   script): Wine otherwise starts its desktop for the first window and closes it seconds after
#   the last, and a program that opens a window while it starts or closes can wait ten seconds.
# The exit code is the program's; 2 for a bad command line, 3 when the program is not there or is
# no Windows program (said before Wine is asked) or the environment could not be set up. Where
# the output is not a terminal, the programs' CR LF line ends reach it as LF. Runs with the same
# DIR wait for each other.
#
# Sourced, the script only defines its functions, for a script of the caller's own to use.

# wine_env_say TEXT: a message on standard error, under the name of the script that runs.
wine_env_say() {
    echo "${wine_env_who:-wine-env}: $*" >&2
}

# wine_env_start DIR KEEPER [any]: the environment in DIR, exported as WINEPREFIX, DISPLAY and
# WINEDEBUG. With "any", a display that $DISPLAY names and that answers is used as it is;
# otherwise DIR's own Xvfb (started unless it runs).
wine_env_start() {
    local dir keeper=$2 display_mode=${3:-own}
    dir=$(mkdir -p "$1" && cd "$1" && pwd) || return 1
    local tool
    for tool in wine wineserver; do
        command -v "$tool" >/dev/null 2>&1 ||
            { wine_env_say "$tool is not installed (32-bit Wine is needed)"; return 1; }
    done
    export WINEPREFIX="$dir/prefix"
    export WINEDEBUG=-all
    export WINEARCH=win32

    if [ "$display_mode" != any ] || ! wine_env_display_answers; then
        wine_env_own_display "$dir" || return 1
    fi

    # The server runs in the prefix's directory, so a new prefix gets its (empty) directory first:
    # without it the server does not start here, and the first program starts one that ends with
    # the last program. Already running is fine: it answers with a non-zero status then.
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1 || true
    if [ ! -f "$WINEPREFIX/.booted" ]; then
        # The first program in a new prefix makes Wine boot it, once, before that program runs.
        # An explicit `wineboot --init` would be that first program and boot it a second time: a
        # second service manager then starts its own copies of the drivers and services, one
        # every ten seconds, for about a minute, beside the programs under test.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 ||
            { wine_env_say "Wine could not create the prefix $WINEPREFIX"; return 1; }
        touch "$WINEPREFIX/.booted"
    else
        wine wineboot </dev/null >/dev/null 2>&1 || true
    fi
    # A program that crashes here gets Wine's debugger, which shows a crash dialog on the display
    # and holds the program, and every pipe the program shares with its runner, open until someone
    # closes it: under Xvfb nobody does. Without the dialog the debugger writes the backtrace to
    # the program's standard error and the program ends.
    if [ ! -f "$WINEPREFIX/.no-crash-dialog" ]; then
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            </dev/null >/dev/null 2>&1 && touch "$WINEPREFIX/.no-crash-dialog"
    fi
    wine_env_keep_desktop "$dir" "$keeper"
}

# wine_env_display_answers: whether $DISPLAY names an X server that takes a connection (or, without
# xdpyinfo, a local server whose socket is there).
wine_env_display_answers() {
    [ -n "${DISPLAY:-}" ] || return 1
    if command -v xdpyinfo >/dev/null 2>&1; then
        xdpyinfo </dev/null >/dev/null 2>&1
        return
    fi
    case $DISPLAY in
    :*) local n=${DISPLAY#:} && [ -S "/tmp/.X11-unix/X${n%%.*}" ] ;;
    *) return 0 ;;
    esac
}

# wine_env_own_display DIR: exports DISPLAY as DIR's Xvfb, which is started on a free display
# number unless it runs already. Xvfb takes the number itself and says which once it listens
# (-displayfd): two environments started at the same moment never share one, as they could when a
# number that looked free was tried by both.
wine_env_own_display() {
    local dir=$1
    if [ -f "$dir/display" ] && kill -0 "$(cat "$dir/xvfb.pid" 2>/dev/null)" 2>/dev/null; then
        export DISPLAY
        DISPLAY=$(cat "$dir/display")
        return 0
    fi
    command -v Xvfb >/dev/null 2>&1 ||
        { wine_env_say "there is no X display, and Xvfb is not installed"; return 1; }
    local pid n=""
    rm -f "$dir/display.taken"
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 \
        3>"$dir/display.taken" &
    pid=$!
    # Up when it has written its number, a line of its own.
    for _ in $(seq 1 200); do
        n=$(sed -n 's/^\([0-9][0-9]*\)$/\1/p' "$dir/display.taken" 2>/dev/null)
        [ -n "$n" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$dir/display.taken"
    if [ -n "$n" ] && kill -0 "$pid" 2>/dev/null; then
        echo "$pid" >"$dir/xvfb.pid"
        echo ":$n" >"$dir/display"
        export DISPLAY=":$n"
        return 0
    fi
    kill "$pid" 2>/dev/null
    wine_env_say "no X display could be started"
    return 1
}

# wine_env_keep_desktop DIR KEEPER: starts the desktop keeper for DIR unless one runs, and waits
# until the desktop is up. The keeper is told DIR's own file to create, which also tells its
# process apart from those of other environments that run the same program.
wine_env_keep_desktop() {
    local dir=$1 keeper=$2
    local ready="$dir/desktop-ready" pattern
    [ -f "$keeper" ] || { wine_env_say "no desktop keeper at $keeper"; return 1; }
    pattern=$(printf '%s' "Z:$ready" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
    [ -f "$ready" ] && pgrep -f -- "$pattern" >/dev/null 2>&1 && return 0
    rm -f "$ready"
    setsid wine "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
        [ -f "$ready" ] && return 0
        sleep 0.1
    done
    wine_env_say "the Wine desktop did not come up within 30 s"
    return 1
}

# wine_env_stop DIR: ends the environment's Wine server (and with it the keeper and every program
# still running in the prefix) and its Xvfb, if it started one.
wine_env_stop() {
    local dir
    [ -n "$1" ] && dir=$(cd "$1" 2>/dev/null && pwd) || return 0
    WINEPREFIX="$dir/prefix" wineserver -k </dev/null >/dev/null 2>&1
    rm -f "$dir/desktop-ready"
    if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
        rm -f "$dir/xvfb.pid" "$dir/display"
    fi
    return 0
}

cdx_wine_usage() {
    cat <<'EOF'
usage: cdx-wine.sh [--wine-dir DIR] [--xvfb] PROGRAM.exe [ARGUMENT...]
       e.g. cdx-wine.sh host_bench.exe --suite my_plugin.exe

Runs a Windows program under Wine in an environment of its own: a 32-bit prefix in DIR/prefix,
Wine's debug output off, the X display in $DISPLAY or an Xvfb of its own when there is none,
Wine's desktop held open while the program runs; all of it is stopped afterwards.

  --wine-dir DIR   where the environment lives (default: $CDX_WINE_DIR, else
                   ~/.local/share/calderix-plugin/wine); made on the first run
  --xvfb           an Xvfb of its own even when $DISPLAY names a display
  --help           this text

PROGRAM is a Windows program file (".exe" may be left out); one that is not found from the
current directory is taken from the script's own folder, so host_bench.exe needs no path. Where
the output is not a terminal (a pipe, a file), the program's CR LF line ends come out as LF.
Exit code: the program's; 2 for a bad command line; 3 when PROGRAM is not there or is not a
Windows program, or the environment could not be set up.
EOF
}

cdx_wine_main() {
    local here dir display_mode=any
    wine_env_who=cdx-wine
    here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
    dir=${CDX_WINE_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/calderix-plugin/wine}
    while [ $# -gt 0 ]; do
        case $1 in
        --wine-dir) [ $# -ge 2 ] || { cdx_wine_usage >&2; return 2; }; dir=$2; shift 2 ;;
        --xvfb) display_mode=own; shift ;;
        --help) cdx_wine_usage; return 0 ;;
        -*) echo "cdx-wine: unknown option $1" >&2; cdx_wine_usage >&2; return 2 ;;
        *) break ;;
        esac
    done
    [ $# -ge 1 ] || { cdx_wine_usage >&2; return 2; }
    local program
    program=$(cdx_wine_find_program "$1" "$here") || return 3
    shift
    mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || return 3

    # Runs in one DIR share its environment (a watch must see the blocks of the run it watches).
    # Setting it up and stopping it go one at a time, under DIR's set-up lock; each run holds the
    # users' lock shared while its program runs, and the last one to end, the only one that can
    # then hold it alone, stops the environment. This shell alone holds the locks: everything it
    # starts runs with their descriptors closed, so a Wine server or an Xvfb that outlives a
    # killed run cannot keep them.
    cdx_wine_locked=""
    if command -v flock >/dev/null 2>&1; then
        exec 8>>"$dir/setup.lock" 9>>"$dir/users.lock" || return 3
        if ! flock -n -x 8; then
            echo "cdx-wine: another run is setting up or stopping $dir; waiting for it" >&2
            flock -x 8 || return 3
        fi
        cdx_wine_locked=yes
    fi
    # The trap runs after this function has returned, when its locals are gone.
    cdx_wine_dir=$dir
    cdx_wine_program=""
    trap 'cdx_wine_end' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    wine_env_start "$dir" "${CDX_DESKTOP_KEEPER:-$here/desktop-keeper.exe}" "$display_mode" \
        8>&- 9>&- || return 3
    if [ -n "$cdx_wine_locked" ]; then
        flock -s 9 && flock -u 8
    fi
    cdx_wine_run "$program" "$@" 8>&- 9>&-
}

# cdx_wine_find_program NAME HERE: prints the Windows program that NAME stands for: the file as
# given, or with .exe added, from the current folder; a bare name not found there is taken from
# HERE, the script's own folder. A name that is no file, or a file that is no Windows program, ends
# with a message (Wine would only say that it could not start it, with an exit code that reads as
# the program's own).
cdx_wine_find_program() {
    local name=$1 here=$2 candidate found=""
    local candidates=("$name" "$name.exe")
    if [ "${name#*/}" = "$name" ]; then
        candidates+=("$here/$name" "$here/$name.exe")
    fi
    for candidate in "${candidates[@]}"; do
        if [ -f "$candidate" ]; then
            found=$candidate
            break
        fi
    done
    if [ -z "$found" ]; then
        if [ -d "$name" ]; then
            echo "cdx-wine: $name is a directory, not a program" >&2
        elif [ "${name#*/}" = "$name" ]; then
            echo "cdx-wine: cannot find $name, neither in the current folder nor in $here" >&2
        else
            echo "cdx-wine: cannot find $name" >&2
        fi
        return 1
    fi
    if [ ! -r "$found" ]; then
        echo "cdx-wine: cannot read $found" >&2
        return 1
    fi
    if ! cdx_wine_is_windows_program "$found"; then
        echo "cdx-wine: $found is not a Windows program (it has no executable header for Windows)" >&2
        return 1
    fi
    printf '%s\n' "$found"
}

# cdx_wine_is_windows_program FILE: whether FILE starts as a Windows program does: "MZ", and at the
# offset that its bytes 60..63 give, the signature "PE" and two zero bytes.
cdx_wine_is_windows_program() {
    local file=$1 offset
    [ "$(head -c 2 "$file" 2>/dev/null)" = MZ ] || return 1
    offset=$(od -An -tu4 -j60 -N4 "$file" 2>/dev/null | tr -d ' ')
    [ -n "$offset" ] || return 1
    [ "$(od -An -tx1 -j"$offset" -N4 "$file" 2>/dev/null | tr -d ' \n')" = 50450000 ]
}

# cdx_wine_end: this run's program ended (or is ended, on a signal); the environment is stopped
# when no other run shares it.
cdx_wine_end() {
    [ -n "$cdx_wine_program" ] && kill "$cdx_wine_program" 2>/dev/null
    [ -n "${cdx_wine_fifos:-}" ] && rm -rf "$cdx_wine_fifos"
    if [ -z "$cdx_wine_locked" ]; then
        wine_env_stop "$cdx_wine_dir"
        return
    fi
    flock -x 8
    flock -u 9
    if flock -n -x 9; then
        wine_env_stop "$cdx_wine_dir"
    fi
}

# cdx_wine_run PROGRAM [ARGUMENT...]: the program, in the background while the shell waits for
# it, so that a signal to the script is handled at once (its trap ends the program), not once the
# program has ended. Its standard output and error keep the program's CR LF line ends on a
# terminal; anywhere else (a pipe, a file) each goes through a filter that makes them LF, as a
# Linux tool reading them expects. The exit code is the program's.
cdx_wine_run() {
    local filters=() status
    cdx_wine_fifos=$(mktemp -d "${TMPDIR:-/tmp}/cdx-wine.XXXXXX") || return 3
    exec 6>&1 7>&2
    if [ ! -t 1 ]; then
        mkfifo "$cdx_wine_fifos/out" || return 3
        cdx_wine_lf <"$cdx_wine_fifos/out" >&6 7>&- &
        filters+=($!)
        exec 6>"$cdx_wine_fifos/out"
    fi
    if [ ! -t 2 ]; then
        mkfifo "$cdx_wine_fifos/err" || return 3
        cdx_wine_lf <"$cdx_wine_fifos/err" >&7 6>&- &
        filters+=($!)
        exec 7>"$cdx_wine_fifos/err"
    fi
    wine "$@" <&0 >&6 2>&7 6>&- 7>&- &
    cdx_wine_program=$!
    # Only the program holds the filters' pipes now: they end when its output ends.
    exec 6>&- 7>&-
    wait "$cdx_wine_program"
    status=$?
    cdx_wine_program=""
    [ ${#filters[@]} -eq 0 ] || wait "${filters[@]}"
    return $status
}

# cdx_wine_lf: copies its input line by line as it comes, a CR before each LF taken out.
cdx_wine_lf() {
    sed -u 's/\r$//'
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    cdx_wine_main "$@"
    exit
fi
