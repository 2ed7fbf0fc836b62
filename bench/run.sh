#!/usr/bin/env bash
# run.sh: the deliverables' sizes against their budgets and against an empty program built the same
# way, then the cycle benchmark under Wine (with the build's own prefix) and in the native build.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cross="$here/build/mingw"
native="$here/build/native"

echo "== sizes of the stripped release programs"
for record in "$cross"/deliverables/*.txt; do
    read -r file budget _ <"$record"
    [ "$budget" != none ] || continue
    size=$(stat -c %s "$cross/bin/$file")
    verdict=met
    [ "$size" -le "$budget" ] || verdict=MISSED
    printf '  %-22s %7d bytes   budget %7d: %s\n' "$file" "$size" "$budget" "$verdict"
done
printf '  %-22s %7d bytes   (the floor: a program that does nothing)\n' empty_program.exe \
    "$(stat -c %s "$cross/bin/empty_program.exe")"

# Both measured programs share one core, so that neither is favoured by where it runs.
pin=()
if command -v taskset >/dev/null; then
    pin=(taskset -c 0)
fi

echo
echo "== cycle benchmark under Wine"
source "$here/tools/wine-env.sh" start "$cross/wine"
trap '"$here/tools/wine-env.sh" stop "$cross/wine"' EXIT
"${pin[@]}" wine "$cross/bin/cycle_bench.exe"

echo
echo "== cycle benchmark of the native build"
"${pin[@]}" "$native/bin/cycle_bench"
