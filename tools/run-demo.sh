#!/usr/bin/env bash
# run-demo.sh: the console plugin under the host bench for a few cycles, the block's fields
# printed as they change, then the summary and the verdict.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/mingw"
source "$here/tools/wine-env.sh" start "$build/wine" || exit 1
trap '"$here/tools/wine-env.sh" stop "$build/wine"' EXIT
cd "$build/bin" && wine host_bench.exe --cycles 3 --load 90 --plot "$build/demo.svg" plugin.exe
status=$?
echo "A timeline of this run: build/mingw/demo.svg"
exit $status
