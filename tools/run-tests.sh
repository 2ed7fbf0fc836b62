#!/usr/bin/env bash
# run-tests.sh: runs every test of the cross build under Wine (and Xvfb for the GUI), with a Wine
# prefix and display of the build's own that it starts first and stops at the end.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/mingw"

# shellcheck source=wine-env.sh
source "$here/tools/wine-env.sh" start "$build/wine" || exit 1
trap '"$here/tools/wine-env.sh" stop "$build/wine"' EXIT

cd "$here" && ctest --preset mingw
