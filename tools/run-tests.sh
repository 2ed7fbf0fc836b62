#!/usr/bin/env bash
# run-tests.sh: every test of every build: the cross build under Wine (and Xvfb for the GUI), then
# the native builds (plain, with sanitizers, with clang and the fuzzer). Ends with one line that
# adds up all of them.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here" || exit 1

started=$(date +%s)
passed=0
failed=0
status=0
second_run=()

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
    local name
    while read -r name; do
        second_run+=("$1: $name")
    done < <(passed_on_second_run "$log")
}

# passed_on_second_run LOG: the tests that a retrying ctest run shows first failing, then passing.
passed_on_second_run() {
    awk '/Test +#[0-9]+: / {
            name = $0
            sub(/.*Test +#[0-9]+: /, "", name)
            sub(/ \.+.*$/, "", name)
            if ($0 ~ /\*\*\*/) failed_once[name] = 1
            else if ($0 ~ / Passed / && (name in failed_once)) print name
         }' "$1"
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
if [ ${#second_run[@]} -gt 0 ]; then
    echo "passed only on their second run (an intermittent fault to look into):"
    printf '  %s\n' "${second_run[@]}"
fi
minutes() { echo "$(($1 / 60)) min $(($1 % 60)) s"; }
now=$(date +%s)
if [ -n "${CDX_MAKE_STARTED:-}" ]; then
    echo "wall time: $(minutes $((now - CDX_MAKE_STARTED))) for make test, $(minutes $((now - started))) of it the tests"
else
    echo "wall time of the tests: $(minutes $((now - started)))"
fi
echo "all builds: $passed passed, $failed failed"
exit $status
