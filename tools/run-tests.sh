#!/usr/bin/env bash
# run-tests.sh: every test of every build: the cross build under Wine (and Xvfb for the GUI), then
# the native builds (plain, with sanitizers, with clang and the fuzzer). Ends with one line that
# adds up all of them.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here" || exit 1

passed=0
failed=0
status=0

# run_preset NAME: runs one test preset, shows its output, and adds up its summary.
run_preset() {
    local log="$here/build/$1/ctest.log"
    echo "== tests of the $1 build"
    ctest --preset "$1" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line total bad
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    if [ -z "$line" ]; then
        echo "run-tests: the $1 tests printed no summary" >&2
        failed=$((failed + 1))
        status=1
        return
    fi
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    [ "$rc" -eq 0 ] || status=1
}

# shellcheck source=wine-env.sh
source "$here/tools/wine-env.sh" start "$here/build/mingw/wine" || exit 1
run_preset mingw
"$here/tools/wine-env.sh" stop "$here/build/mingw/wine"

for preset in native native-asan native-clang; do
    if [ -d "$here/build/$preset" ]; then
        run_preset "$preset"
    fi
done

echo
echo "all builds: $passed passed, $failed failed"
exit $status
