#!/usr/bin/env bash
# wine-env.sh: a Wine prefix and an X display of the build's own, for running the Windows programs.
#
#   source tools/wine-env.sh start DIR [win64]  # exports WINEPREFIX, WINEARCH, DISPLAY, WINEDEBUG
#   tools/wine-env.sh stop DIR
#   tools/wine-env.sh PROGRAM.exe [ARGUMENT...]  # in a started environment: wine PROGRAM.exe ...
#
# The environment is the one that cdx-wine.sh (installed with the kit) sets up around a single
# program, made of the same functions, but held from the start to the stop: a persistent
# wineserver, the prefix booted under the display the GUI tests use, Wine told not to wait for a
# window manager, and the desktop held open by the desktop keeper (see cdx-wine.sh for why each
# matters). It always runs an Xvfb of its own, so that the tests never open windows elsewhere.
#
# The keeper is $CDX_DESKTOP_KEEPER, else the build's own when DIR is the build's wine/ folder
# (BUILD/bin/desktop-keeper.exe), else built into DIR from its source with the cross compiler.
#
# The prefix is a 32-bit one (DIR/prefix), or with win64 a 64-bit one (DIR/prefix64), which needs
# a Wine that runs 64-bit programs (Debian's wine64 beside wine32:i386). Run as a program runner
# (the 64-bit build's emulator), the script runs the program with wine after it has checked that
# the started environment's prefix can run it and the programs among its arguments: a 64-bit
# program in a 32-bit prefix, or without a 64-bit Wine, is refused with a line that says so and
# exit code 3, where Wine would say "Bad EXE format".

wine_env_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=cdx-wine.sh
source "$wine_env_here/cdx-wine.sh"

# wine_env_keeper DIR: the desktop keeper's path, built first when it has to be.
wine_env_keeper() {
    local dir=$1 built
    if [ -n "${CDX_DESKTOP_KEEPER:-}" ]; then
        echo "$CDX_DESKTOP_KEEPER"
        return 0
    fi
    built="$(dirname "$dir")/bin/desktop-keeper.exe"
    if [ -f "$built" ]; then
        echo "$built"
        return 0
    fi
    built="$dir/desktop-keeper.exe"
    if [ ! -f "$built" ] || [ "$wine_env_here/desktop-keeper.c" -nt "$built" ]; then
        i686-w64-mingw32-gcc-posix -Os -s -o "$built" "$wine_env_here/desktop-keeper.c" >&2 ||
            return 1
    fi
    echo "$built"
}

# wine_env_prefix_arch PREFIX: win32 or win64, as the prefix's registry records it; win32 for
# a prefix not yet made.
wine_env_prefix_arch() {
    if grep -qx '#arch=win64' "$1/system.reg" 2>/dev/null; then echo win64; else echo win32; fi
}

# wine_env_run PROGRAM [ARGUMENT...]: PROGRAM under wine in the started environment, once it and
# the programs among its arguments are found to be of a kind its prefix runs.
wine_env_run() {
    local arch file kind why
    arch=${WINEARCH:-$(wine_env_prefix_arch "${WINEPREFIX:-$HOME/.wine}")}
    for file in "$@"; do
        case $file in
        *.[eE][xX][eE]) [ -f "$file" ] || continue ;;
        *) continue ;;
        esac
        kind=$(wine_env_machine "$file") || continue
        why=$(wine_env_refusal "$file" "$kind" "$arch")
        [ -z "$why" ] || { wine_env_say "$why"; return 3; }
    done
    exec wine "$@"
}

case "${1:-}" in
start)
    wine_env_dir=$(mkdir -p "${2:?wine-env.sh start DIR}" && cd "$2" && pwd) &&
        WINE_ENV_KEEPER=$(wine_env_keeper "$wine_env_dir") &&
        wine_env_start "$wine_env_dir" "$WINE_ENV_KEEPER" own "${3:-win32}"
    ;;
stop) wine_env_stop "${2:?wine-env.sh stop DIR}" ;;
*.[eE][xX][eE] | */*) wine_env_run "$@" ;;
*) echo "usage: wine-env.sh start DIR [win64] | stop DIR | PROGRAM.exe [ARGUMENT...]" >&2; false ;;
esac
