#!/usr/bin/env bash
# wine-env.sh: a Wine prefix and an X display of the build's own, for running the Windows programs.
#
#   source tools/wine-env.sh start DIR   # exports WINEPREFIX, DISPLAY, WINEDEBUG
#   tools/wine-env.sh stop DIR
#
# The environment is the one that cdx-wine.sh (installed with the kit) sets up around a single
# program, made of the same functions, but held from the start to the stop: a persistent
# wineserver, the prefix booted under the display the GUI tests use, Wine told not to wait for a
# window manager, and the desktop held open by the desktop keeper (see cdx-wine.sh for why each
# matters). It always runs an Xvfb of its own, so that the tests never open windows elsewhere.
#
# The keeper is $CDX_DESKTOP_KEEPER, else the build's own when DIR is the build's wine/ folder
# (BUILD/bin/desktop-keeper.exe), else built into DIR from its source with the cross compiler.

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

case "${1:-}" in
start)
    wine_env_dir=$(mkdir -p "${2:?wine-env.sh start DIR}" && cd "$2" && pwd) &&
        WINE_ENV_KEEPER=$(wine_env_keeper "$wine_env_dir") &&
        wine_env_start "$wine_env_dir" "$WINE_ENV_KEEPER" own
    ;;
stop) wine_env_stop "${2:?wine-env.sh stop DIR}" ;;
*) echo "usage: wine-env.sh start|stop DIR" >&2; false ;;
esac
