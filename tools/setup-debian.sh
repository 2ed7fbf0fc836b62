#!/usr/bin/env bash
# setup-debian.sh: installs, by package name, whatever of the build and test tools is missing on a
# Debian 12 machine: make, CMake, g++ and clang (with its sanitizer and fuzzer run times and
# the LLVM tools, whose resource compiler reads scripts as the Visual Studio one does),
# valgrind, GoogleTest's sources, MinGW-w64 for 32-bit Windows, 32-bit Wine with its fonts, and
# Xvfb (with the X utilities and ImageMagick for screenshots).
set -eu

packages=(make cmake g++ clang libclang-rt-14-dev llvm-14 valgrind googletest
          g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine
          wine32:i386 fonts-wine xvfb x11-utils imagemagick)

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
