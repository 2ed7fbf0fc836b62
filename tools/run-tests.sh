#!/usr/bin/env bash
# run-tests.sh [--build-native]: every test of every build: the cross build under Wine (and Xvfb
# for the GUI), and the native builds (plain, with sanitizers, with clang and the fuzzer). Ends
# with one line that adds up all of them.
#
# The Wine tests spend most of their time waiting on the plugins' pace, not on the processor, so
# the native builds run beside them: with --build-native each native preset is configured and
# built on the processor time the tests leave (and at the usual priority once they have ended),
# and its tests follow. Without it, the native
# builds that exist are tested. The Wine tests' output shows as it comes; the native builds' after
# it, each in one piece.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here" || exit 1

build_native=false
case "${1:-}" in
--build-native) build_native=true ;;
"") ;;
*)
    echo "usage: run-tests.sh [--build-native]" >&2
    exit 2
    ;;
esac

started=$(date +%s)
jobs=$(nproc 2>/dev/null || echo 2)
# The Wine tests wait more than they compute: more of them at a time than there are cores, from 8
# (for two cores) to 16.
wine_jobs=$((jobs + 1))
[ "$wine_jobs" -ge 8 ] || wine_jobs=8
[ "$wine_jobs" -le 16 ] || wine_jobs=16
natives=(native native-asan native-clang)
passed=0
failed=0
status=0
second_run=()

# test_preset NAME: runs one test preset into its log, build/NAME/ctest.log.
test_preset() {
    ctest --preset "$1" >"$here/build/$1/ctest.log" 2>&1
}

# What runs a command on the processor time the tests leave: the system's idle class where it has
# one, else the lowest priority.
if chrt --idle 0 true 2>/dev/null; then
    idle=(chrt --idle 0)
else
    idle=(nice -n 19)
fi

# configure_and_build NAME: configures and builds one native preset, into build/NAME/build.log.
configure_and_build() {
    cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"
}

# build_and_test NAME: configures and builds one native preset on the time the tests leave, in a
# process group of its own (build/NAME/build.pid), then runs its tests. A machine that is never
# idle would leave such a build waiting for ever: once the Wine tests have ended, the build still
# going is stopped (stop_builds) and made at the usual priority from where it was.
# build/NAME/build.failed marks a build that failed.
build_and_test() {
    local dir="$here/build/$1" pid rc
    mkdir -p "$dir"
    setsid "${idle[@]}" bash -c "$(declare -f configure_and_build); jobs=$jobs; configure_and_build $1" \
        >"$dir/build.log" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/build.pid"
    wait "$pid"
    rc=$?
    if [ "$rc" -ne 0 ] && [ -f "$dir/build.stopped" ]; then
        configure_and_build "$1" >>"$dir/build.log" 2>&1
        rc=$?
    fi
    rm -f "$dir/build.pid"
    if [ "$rc" -ne 0 ]; then
        touch "$dir/build.failed"
        return 1
    fi
    test_preset "$1"
}

# stop_builds [MARK]: stops the native builds still going on idle time; with MARK, for
# build_and_test to make them at the usual priority.
stop_builds() {
    local preset pid
    for preset in "${natives[@]}"; do
        pid=$(cat "$here/build/$preset/build.pid" 2>/dev/null) || continue
        [ -z "${1:-}" ] || touch "$here/build/$preset/build.stopped"
        kill -TERM -- "-$pid" 2>/dev/null
    done
}
# Builds in a session of their own do not get the terminal's interrupt: they end with the run.
trap 'stop_builds; "$here/tools/wine-env.sh" stop "$here/build/mingw/wine"; exit 130' INT TERM

# add_up NAME: adds up the summary of one preset's test log, and the tests that passed only on
# their second run.
add_up() {
    local log="$here/build/$1/ctest.log"
    local line total bad
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" 2>/dev/null | tail -1)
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
    [ "$bad" -eq 0 ] || status=1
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

native_pids=()
for preset in "${natives[@]}"; do
    rm -f "$here/build/$preset/ctest.log" "$here/build/$preset/build.failed" \
        "$here/build/$preset/build.stopped"
    if $build_native; then
        build_and_test "$preset" &
        native_pids+=($!)
    elif [ -d "$here/build/$preset" ]; then
        test_preset "$preset" &
        native_pids+=($!)
    fi
done

# shellcheck source=wine-env.sh
if source "$here/tools/wine-env.sh" start "$here/build/mingw/wine"; then
    echo "== tests of the mingw build"
    ctest --preset mingw -j "$wine_jobs" 2>&1 | tee "$here/build/mingw/ctest.log"
    rc=${PIPESTATUS[0]}
    "$here/tools/wine-env.sh" stop "$here/build/mingw/wine"
    add_up mingw
    [ "$rc" -eq 0 ] || status=1
else
    echo "run-tests: no Wine environment for the mingw tests" >&2
    failed=$((failed + 1))
    status=1
fi

stop_builds mark
for pid in "${native_pids[@]}"; do
    wait "$pid"
done
for preset in "${natives[@]}"; do
    dir="$here/build/$preset"
    if [ -f "$dir/build.failed" ]; then
        echo "== the $preset build failed:"
        tail -n 40 "$dir/build.log"
        failed=$((failed + 1))
        status=1
    elif [ -f "$dir/ctest.log" ]; then
        echo "== tests of the $preset build"
        cat "$dir/ctest.log"
        add_up "$preset"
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
