#!/usr/bin/env bash
# setup-debian.sh [--wine64]: installs, by package name, whatever of the build and test tools is
# missing on a Debian 12 machine: make, CMake, g++ and clang (with its sanitizer and fuzzer run
# times and the LLVM tools, whose resource compiler reads scripts as the Visual Studio one does),
# valgrind, GoogleTest's sources, MinGW-w64 for 32-bit and for 64-bit Windows (the kit's 64-bit
# library and example), 32-bit Wine with its fonts, and Xvfb (with the X utilities and ImageMagick
# for screenshots).
#
# --wine64, a step of its own that nothing else runs: adds Debian's wine64, which runs 64-bit
# Windows programs (the kit's 64-bit example, a 64-bit plugin) in a 64-bit prefix beside the
# 32-bit one. Installing it makes /usr/bin/wineserver the 64-bit server for every prefix on the
# machine, the 32-bit prefixes of other users and builds too: take it on a machine of your own.
set -eu

packages=(make cmake g++ clang libclang-rt-14-dev llvm-14 valgrind googletest
          g++-mingw-w64-i686-posix binutils-mingw-w64-i686
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine
          wine32:i386 fonts-wine xvfb x11-utils imagemagick)
if [ "${1:-}" = --wine64 ]; then
    packages+=(wine64)
elif [ $# -gt 0 ]; then
    echo "usage: setup-debian.sh [--wine64]" >&2
    exit 2
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
