#!/usr/bin/env bash
# run-tests.sh [--build-native]: every test of every build: the cross build under Wine (and Xvfb
# for the GUI), and the native builds (plain, with sanitizers, with clang and the fuzzer). Ends
# with one line that adds up all of them.
#
# The Wine tests spend most of their time waiting on the plugins' pace, not on the processor, so
# the native builds run beside them: with --build-native each native preset is configured and
# built on the processor time the tests leave (and at the usual priority once they have ended),
# and its tests follow once the Wine tests have ended. Without it, the native builds that exist
# are tested, after the Wine tests as well. The Wine tests' output shows as it comes; the native
# builds' after it, each in one piece.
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
# (for two cores, where 4 take half as long again) to 16; CDX_WINE_JOBS for another number.
wine_jobs=$((jobs + 1))
[ "$wine_jobs" -ge 8 ] || wine_jobs=8
[ "$wine_jobs" -le 16 ] || wine_jobs=16
wine_jobs=${CDX_WINE_JOBS:-$wine_jobs}
# The tests that run whole suites time the plugins they run, and a suite keeps about a third of a
# core busy (10 s of processor time in a suite of 32 s): three of them a core (six on two cores),
# however many other tests run. The Wine tests alone leave two cores half idle at five; at six
# and seven, while the native builds still took half the processor (see build_and_test), GUI
# plugins missed their start bound, which they no longer do at six.
suites=$((jobs * 3))
[ "$suites" -ge 6 ] || suites=6
# A suite run under the tracer keeps a fifth to a quarter of a core busy in Wine's server, which
# serves every program of its prefix on one thread: a prefix with more than two such suites at
# once slows them all, and the plugins' waits with them. The tests that run whole suites take one
# of two places in one of several prefixes (each booted once, with its own server and display),
# the others share the first.
prefixes=$((jobs / 4 + 1))
[ "$prefixes" -le 4 ] || prefixes=4
[ "$prefixes" -ge 2 ] || prefixes=2
resources="$here/build/mingw/resources.json"
natives=(native native-asan native-clang)
passed=0
failed=0
status=0
second_run=()

# test_preset NAME: runs one test preset into its log, build/NAME/ctest.log.
test_preset() {
    ctest --preset "$1" >"$here/build/$1/ctest.log" 2>&1
}

# test_preset_after_wine NAME: the same once the Wine tests have ended. The native tests keep the
# processor busy at the usual priority, eight at a time: beside the Wine tests they would upset
# those tests' timing on a small machine.
test_preset_after_wine() {
    while [ ! -f "$wine_tests_ended" ]; do
        kill -0 "$$" 2>/dev/null || return 1 # the run was ended
        sleep 1
    done
    test_preset "$1"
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
# Where the system shares the processor between sessions first (Linux's autogroup), the build's
# session of its own would take its half whatever its class: on two cores that made every Wine
# test twice as long while the builds went on. The session is given the lowest weight too.
build_and_test() {
    local dir="$here/build/$1" pid rc
    mkdir -p "$dir"
    setsid "${idle[@]}" bash -c "echo 19 2>/dev/null >/proc/self/autogroup
        $(declare -f configure_and_build); jobs=$jobs; configure_and_build $1" \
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
    test_preset_after_wine "$1"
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
on_interrupt() {
    stop_builds
    stop_wine_envs
    exit 130
}

# The Wine environments of the tests: build/mingw/wine, and build/mingw/wine-N beside it.
wine_env_dir() {
    if [ "$1" = 0 ]; then echo "$here/build/mingw/wine"; else echo "$here/build/mingw/wine-$1"; fi
}
stop_wine_envs() {
    local n
    for n in $(seq 0 $((prefixes - 1))); do
        "$here/tools/wine-env.sh" stop "$(wine_env_dir "$n")"
    done
}
# start_wine_envs: the others than the first, booted side by side; false when one could not be.
# Where Wine runs 64-bit programs, the first's 64-bit prefix too, for the tests of 64-bit plugins
# (which boot it themselves where it is not there, one at a time).
start_wine_envs() {
    local n pids=() status=0 prefix64=""
    for n in $(seq 1 $((prefixes - 1))); do
        (source "$here/tools/wine-env.sh" start "$(wine_env_dir "$n")" >/dev/null) &
        pids+=($!)
    done
    if wine_env_runs_64bit; then
        (source "$here/tools/wine-env.sh" start "$(wine_env_dir 0)" win64 >/dev/null) &
        prefix64=$!
    fi
    for n in "${pids[@]}"; do
        wait "$n" || status=1
    done
    [ -z "$prefix64" ] || wait "$prefix64" ||
        echo "run-tests: the 64-bit prefix could not be booted; its tests boot it again" >&2
    return $status
}
trap on_interrupt INT TERM

# add_up NAME [RECOVERED]: adds up the summary of one preset's test log, less the RECOVERED
# failures that passed when run again.
add_up() {
    local log="$here/build/$1/ctest.log" recovered=${2:-0}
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
    bad=$((bad - recovered))
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    [ "$bad" -eq 0 ] || status=1
}

# crashed_after_passing LOG: the numbers of the tests that Wine itself ended with SIGSEGV after
# the program had reported its tests passed, or after the bench had said its result (ctest shows
# the output of each failed test after its line).
crashed_after_passing() {
    awk 'function flush() { if (crashed && passed && !failed) print number }
         /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || /^ +Start +[0-9]+: / {
            flush()
            crashed = passed = said = failed = 0
            number = $0
            sub(/.*Test +#/, "", number)
            sub(/:.*/, "", number)
         }
         /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*\*\*\*Exception: SegFault/ { crashed = 1 }
         crashed && /^\[  PASSED  \] / { passed = 1 }
         # A test of the bench that saw it killed by the signal (exit code 139) after it had
         # said what it had to, unless that was a failure of its own.
         /^FAIL: exit code 139, expected [0-9]+ \(host_bench / { crashed = 1 }
         crashed && said && NF > 0 { passed = 1 }
         crashed && /^--- host_bench said:$/ { said = 1 }
         said && /^host_bench: the bench failed/ { failed = 1 }
         END { flush() }' "$1"
}

# retry_wine_crashes: Wine, as a process ends, has been seen to crash in its own code: the
# process had called NtTerminateProcess, and a thread that took a signal then found no thread data
# (SIGSEGV in pthread_getspecific under NtCurrentTeb, in Wine's ntdll.so). A fault in a program's
# own code is a Windows exception that Wine turns into an exit code; a process killed by the
# signal itself died in Wine. Only such a test, whose program had reported its tests passed (or
# whose bench had said its result, not a failure of its own), is run a second time; each is named
# with its first run's output, and the backtrace where the system left a core file and gdb is
# there. Sets recovered to the number that passed then.
recovered=0
retry_wine_crashes() {
    local log="$here/build/mingw/ctest.log" numbers number name core loader
    numbers=$(crashed_after_passing "$log")
    [ -n "$numbers" ] || return 0
    echo
    echo "== Wine crashed as these tests' processes ended, after they had passed; run again:"
    for number in $numbers; do
        awk -v n="$number" '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || /^ +Start +[0-9]+: / {
                                show = ($0 ~ "Test +#" n ": ")
                            }
                            show' "$log"
    done
    while read -r core; do
        # The core names the program that dumped it: Wine's loader.
        loader=$(file -b "$core" 2>/dev/null | sed -nE "s/.*execfn: '([^']+)'.*/\1/p")
        if command -v gdb >/dev/null 2>&1 && [ -x "$loader" ]; then
            echo "-- the backtrace in $core:"
            gdb -batch -nx -ex "thread apply all bt 12" "$loader" "$core" 2>/dev/null |
                grep -E '^(Core was|Program terminated|Thread |#)'
            rm -f "$core"
        else
            echo "-- $core: its backtrace needs gdb and file"
        fi
    done < <(find "$here/build/mingw" \( -name core -o -name 'core.[0-9]*' \) -type f \
        -newer "$here/build/mingw/ctest.started" 2>/dev/null)
    ctest --preset mingw --resource-spec-file "$resources" -I "0,0,0,$(tr '\n' ',' <<<"$numbers" | sed 's/,$//')" \
        >"$here/build/mingw/ctest-again.log" 2>&1
    echo "-- run again:"
    for number in $numbers; do
        name=$(grep -E "Test +#$number: " "$here/build/mingw/ctest-again.log" | tail -1)
        echo "${name:-test $number was not run again}"
        if grep -q ' Passed ' <<<"$name"; then
            recovered=$((recovered + 1))
            name=${name#*: }
            second_run+=("mingw: ${name%% *}")
        fi
    done
}

native_pids=()
wine_tests_ended="$here/build/mingw/ctest.ended"
rm -f "$wine_tests_ended"
for preset in "${natives[@]}"; do
    rm -f "$here/build/$preset/ctest.log" "$here/build/$preset/build.failed" \
        "$here/build/$preset/build.stopped"
    if $build_native; then
        build_and_test "$preset" &
        native_pids+=($!)
    elif [ -d "$here/build/$preset" ]; then
        test_preset_after_wine "$preset" &
        native_pids+=($!)
    fi
done

# shellcheck source=wine-env.sh
if source "$here/tools/wine-env.sh" start "$here/build/mingw/wine" && start_wine_envs; then
    echo "== tests of the mingw build"
    touch "$here/build/mingw/ctest.started"
    places=""
    for n in $(seq 0 $((prefixes - 1))); do
        places="$places${places:+, }{\"id\": \"$n\", \"slots\": 2}"
    done
    printf '{"version": {"major": 1, "minor": 0},\n "local": [{"suites": [{"id": "0", "slots": %d}],\n  "prefixes": [%s]}]}\n' \
        "$suites" "$places" >"$resources"
    (
        # Core files, for the backtrace of a crash of Wine's own (retry_wine_crashes).
        ulimit -c unlimited 2>/dev/null
        ctest --preset mingw -j "$wine_jobs" --resource-spec-file "$resources"
    ) 2>&1 | tee "$here/build/mingw/ctest.log"
    retry_wine_crashes
    stop_wine_envs
    add_up mingw "$recovered"
else
    echo "run-tests: no Wine environment for the mingw tests" >&2
    failed=$((failed + 1))
    status=1
fi
mkdir -p "$here/build/mingw" && touch "$wine_tests_ended"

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
    echo "passed only on their second run, after Wine crashed as their process ended:"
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
