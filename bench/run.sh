#!/usr/bin/env bash
# run.sh: builds and runs the cycle benchmark under Wine, with the build's own prefix.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/mingw"
source "$here/tools/wine-env.sh" start "$build/wine"
trap '"$here/tools/wine-env.sh" stop "$build/wine"' EXIT
wine "$build/bin/cycle_bench.exe"
