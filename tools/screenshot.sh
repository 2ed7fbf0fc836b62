#!/usr/bin/env bash
# screenshot.sh [FILE]: a picture of the GUI plugin's dialog while its test runs under the host
# bench, taken under Wine and Xvfb (default: docs/quillet.png).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/mingw"
out=${1:-$here/docs/quillet.png}
source "$here/tools/wine-env.sh" start "$build/wine" || exit 1
trap '"$here/tools/wine-env.sh" stop "$build/wine"' EXIT
(cd "$build/bin" && wine host_bench.exe --quiet --gui --seconds 6 Quillet.exe >/dev/null) &
bench=$!
title="Vellamy Calderix Plugin with GUI sample"
for _ in $(seq 1 100); do
    xwininfo -name "$title" >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 1.5
mkdir -p "$(dirname "$out")"
import -window "$(xwininfo -name "$title" | awk '/Window id:/ {print $4}')" "$out"
status=$?
wait $bench
[ $status -eq 0 ] && echo "wrote $out"
exit $status
