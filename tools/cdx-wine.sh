#!/usr/bin/env bash
# cdx-wine.sh: runs a Windows program of the kit (the host bench, a plugin) under Wine on Linux,
# in a Wine environment of its own that it sets up before and takes down after.
#
#   cdx-wine.sh [--wine-dir DIR] [--xvfb] [--win64] PROGRAM.exe [ARGUMENT...]
#   e.g.  cdx-wine.sh host_bench.exe --suite my_plugin.exe
#
# The environment: a 32-bit Wine prefix in DIR/prefix (DIR from --wine-dir, else $CDX_WINE_DIR,
# else ~/.local/share/calderix-plugin/wine), or a 64-bit one in DIR/prefix64 for a run that has a
# 64-bit program in it (the program, or a program named among its arguments, such as the plugin
# that the host bench is to run; --win64 asks for it always); a 64-bit prefix runs the 32-bit
# programs too, and needs a Wine with 64-bit support (Debian's wine64 beside wine32:i386).
# Without that, a 64-bit program is refused with a line that says so, and nothing else differs.
# Wine's debug output off, an X display (the one in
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
# The exit code is the program's; 2 for a bad command line, 3 when the program is not there, is no
# Windows program or is one this machine's Wine cannot run (said before Wine is asked), or the
# environment could not be set up. Where
# the output is not a terminal, the programs' CR LF line ends reach it as LF. Runs with the same
# DIR wait for each other.
#
# Sourced, the script only defines its functions, for a script of the caller's own to use.

# wine_env_say TEXT: a message on standard error, under the name of the script that runs.
wine_env_say() {
    echo "${wine_env_who:-wine-env}: $*" >&2
}

# wine_env_start DIR KEEPER [any|own] [win32|win64]: the environment in DIR, exported as
# WINEPREFIX, WINEARCH, DISPLAY and WINEDEBUG. With "any", a display that $DISPLAY names and that
# answers is used as it is; otherwise DIR's own Xvfb (started unless it runs). The prefix is
# DIR/prefix, a 32-bit one, or with win64 DIR/prefix64, a 64-bit one, which needs a Wine that runs
# 64-bit programs. The two share DIR's display.
wine_env_start() {
    local dir keeper=$2 display_mode=${3:-own} arch=${4:-win32}
    dir=$(mkdir -p "$1" && cd "$1" && pwd) || return 1
    local tool
    for tool in wine wineserver; do
        command -v "$tool" >/dev/null 2>&1 ||
            { wine_env_say "$tool is not installed (32-bit Wine is needed)"; return 1; }
    done
    if [ "$arch" = win64 ] && ! wine_env_runs_64bit; then
        wine_env_say "a 64-bit prefix needs a Wine that runs 64-bit programs: $WINE_ENV_WINE64_HINT"
        return 1
    fi
    export WINEPREFIX="$dir/$(wine_env_prefix_name "$arch")"
    export WINEDEBUG=-all
    export WINEARCH=$arch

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

# What a machine needs for 64-bit Windows programs under Wine.
WINE_ENV_WINE64_HINT="install Debian's wine64 beside wine32:i386 (apt-get install wine64)"

# wine_env_prefix_name ARCH: the folder of DIR that holds the prefix of that architecture.
wine_env_prefix_name() {
    if [ "$1" = win64 ]; then echo prefix64; else echo prefix; fi
}

# wine_env_runs_64bit: whether this machine's Wine runs 64-bit programs: its 64-bit loader is
# installed (Debian's wine64 package, or a wine64 on the PATH).
wine_env_runs_64bit() {
    [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1
}

# wine_env_machine FILE: what kind of Windows program FILE is, from the Machine field of its PE
# header (the two bytes after the "PE" signature): "32-bit (x86)", "64-bit (x86-64)", or the
# field's value for another processor; nothing, and false, for a file that is no Windows program.
wine_env_machine() {
    local file=$1 offset machine
    [ "$(head -c 2 "$file" 2>/dev/null)" = MZ ] || return 1
    offset=$(od -An -tu4 -j60 -N4 "$file" 2>/dev/null | tr -d ' ')
    [ -n "$offset" ] || return 1
    [ "$(od -An -tx1 -j"$offset" -N4 "$file" 2>/dev/null | tr -d ' \n')" = 50450000 ] || return 1
    machine=$(od -An -tx1 -j$((offset + 4)) -N2 "$file" 2>/dev/null | tr -d ' \n')
    # Little-endian: the low byte first.
    machine=${machine:2:2}${machine:0:2}
    case $machine in
    014c) echo "32-bit (x86)" ;;
    8664) echo "64-bit (x86-64)" ;;
    aa64) echo "for ARM64 (machine 0xaa64)" ;;
    01c4) echo "for 32-bit ARM (machine 0x01c4)" ;;
    "" | ?) return 1 ;;
    *) echo "for another processor (machine 0x$machine)" ;;
    esac
}

# wine_env_refusal FILE KIND ARCH: why a Windows program of KIND (from wine_env_machine) cannot run
# in a prefix of ARCH on this machine, or nothing when it can.
wine_env_refusal() {
    local file=$1 kind=$2 arch=$3
    case $kind in
    "32-bit (x86)") ;;
    "64-bit (x86-64)")
        if ! wine_env_runs_64bit; then
            echo "$file is a 64-bit Windows program (x86-64), and this machine's Wine runs 32-bit" \
                "programs only: $WINE_ENV_WINE64_HINT"
        elif [ "$arch" != win64 ]; then
            echo "$file is a 64-bit Windows program (x86-64), and the prefix is a 32-bit one" \
                "(a 64-bit prefix runs both)"
        fi
        ;;
    *) echo "$file is a Windows program $kind, and Wine here runs x86 programs only (32-bit, and" \
        "64-bit with wine64)" ;;
    esac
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
    # The 64-bit prefix's desktop has a keeper of its own.
    [ "${WINEPREFIX:-}" = "$dir/prefix64" ] && ready="$dir/desktop-ready-win64"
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

# wine_env_stop DIR: ends the environment's Wine servers (and with them the keepers and every
# program still running in the prefixes) and its Xvfb, if it started one.
wine_env_stop() {
    local dir
    [ -n "$1" ] && dir=$(cd "$1" 2>/dev/null && pwd) || return 0
    WINEPREFIX="$dir/prefix" wineserver -k </dev/null >/dev/null 2>&1
    if [ -d "$dir/prefix64" ]; then
        WINEPREFIX="$dir/prefix64" wineserver -k </dev/null >/dev/null 2>&1
    fi
    rm -f "$dir/desktop-ready" "$dir/desktop-ready-win64"
    if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
        rm -f "$dir/xvfb.pid" "$dir/display"
    fi
    return 0
}

cdx_wine_usage() {
    cat <<'EOF'
usage: cdx-wine.sh [--wine-dir DIR] [--xvfb] [--win64] PROGRAM.exe [ARGUMENT...]
       e.g. cdx-wine.sh host_bench.exe --suite my_plugin.exe

Runs a Windows program under Wine in an environment of its own: a 32-bit prefix in DIR/prefix,
or a 64-bit one in DIR/prefix64 when the program or a program among its arguments is 64-bit
(a 64-bit prefix runs the 32-bit programs too, and needs Debian's wine64 beside wine32:i386),
Wine's debug output off, the X display in $DISPLAY or an Xvfb of its own when there is none,
Wine's desktop held open while the program runs; all of it is stopped afterwards.

  --wine-dir DIR   where the environment lives (default: $CDX_WINE_DIR, else
                   ~/.local/share/calderix-plugin/wine); made on the first run
  --xvfb           an Xvfb of its own even when $DISPLAY names a display
  --win64          the 64-bit prefix whatever the programs are (a watch of a 64-bit plugin's run)
  --help           this text

PROGRAM is a Windows program file (".exe" may be left out); one that is not found from the
current directory is taken from the script's own folder, so host_bench.exe needs no path. Where
the output is not a terminal (a pipe, a file), the program's CR LF line ends come out as LF.
Exit code: the program's; 2 for a bad command line; 3 when PROGRAM is not there, is not a
Windows program or is one this machine's Wine cannot run (a 64-bit one without wine64), or the
environment could not be set up.
EOF
}

cdx_wine_main() {
    local here dir display_mode=any arch=win32
    wine_env_who=cdx-wine
    here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
    dir=${CDX_WINE_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/calderix-plugin/wine}
    while [ $# -gt 0 ]; do
        case $1 in
        --wine-dir) [ $# -ge 2 ] || { cdx_wine_usage >&2; return 2; }; dir=$2; shift 2 ;;
        --xvfb) display_mode=own; shift ;;
        --win64) arch=win64; shift ;;
        --help) cdx_wine_usage; return 0 ;;
        -*) echo "cdx-wine: unknown option $1" >&2; cdx_wine_usage >&2; return 2 ;;
        *) break ;;
        esac
    done
    [ $# -ge 1 ] || { cdx_wine_usage >&2; return 2; }
    local program
    program=$(cdx_wine_find_program "$1" "$here") || return 3
    shift
    # The prefix the run needs, from the program and the programs named among its arguments;
    # each must be one that prefix can run.
    local file kind why files=("$program")
    for file in "$@"; do
        case $file in
        *.[eE][xX][eE]) [ -f "$file" ] && files+=("$file") ;;
        esac
    done
    for file in "${files[@]}"; do
        kind=$(wine_env_machine "$file") || continue
        [ "$kind" = "64-bit (x86-64)" ] && wine_env_runs_64bit && arch=win64
    done
    for file in "${files[@]}"; do
        kind=$(wine_env_machine "$file") || continue
        why=$(wine_env_refusal "$file" "$kind" "$arch")
        [ -z "$why" ] || { echo "cdx-wine: $why" >&2; return 3; }
    done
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
        "$arch" 8>&- 9>&- || return 3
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
    if ! wine_env_machine "$found" >/dev/null; then
        echo "cdx-wine: $found is not a Windows program (it has no executable header for Windows)" >&2
        return 1
    fi
    printf '%s\n' "$found"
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
