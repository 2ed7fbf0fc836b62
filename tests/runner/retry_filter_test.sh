#!/usr/bin/env bash
# retry_filter_test.sh RUN_TESTS: which failed tests of a ctest log run-tests.sh runs a second time.
# Only a test that Wine itself ended with SIGSEGV after the program had reported its tests passed,
# or after the bench had said its result (not a failure of its own), is; every other failure
# counts.
set -u
script=$1
# The function alone, from the script that uses it.
eval "$(sed -n '/^crashed_after_passing() {/,/^}/p' "$script")"
declare -F crashed_after_passing >/dev/null || { echo "FAIL: no crashed_after_passing in $script"; exit 1; }

work=$(mktemp -d /tmp/cdx-retry.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# expect_retried NAME EXPECTED: the log on standard input gives EXPECTED (the numbers, space-separated).
expect_retried() {
    cat >"$work/log"
    local got
    got=$(crashed_after_passing "$work/log" | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" = "$2" ]; then
        echo "ok: $1"
    else
        echo "FAIL: $1: got [$got], expected [$2]"
        failures=$((failures + 1))
    fi
}

expect_retried "a test program that passed, then died of the signal" 12 <<'LOG'
        Start  12: Quillet.Resources
 10/20 Test  #12: Quillet.Resources ...........***Exception: SegFault  0.19 sec
[ RUN      ] Quillet.Resources
[       OK ] Quillet.Resources (10 ms)
[  PASSED  ] 1 test.

        Start  13: Other
 11/20 Test  #13: Other ........................   Passed    0.10 sec
LOG

expect_retried "a test program that died of the signal before it passed" "" <<'LOG'
 10/20 Test  #12: Quillet.Resources ...........***Exception: SegFault  0.19 sec
[ RUN      ] Quillet.Resources
        Start  13: Other
LOG

expect_retried "the bench killed by the signal after it had said its result" 115 <<'LOG'
116/201 Test #115: host_bench.list_and_replay ......***Failed    0.54 sec
FAIL: exit code 139, expected 2 (host_bench --suite --scenario no-such-scenario plugin.exe)
--- host_bench said:
host_bench: no scenario no-such-scenario for a console plugin
Try host_bench --list.

        Start 116: host_bench.bad_command_line
LOG

expect_retried "the bench killed by the signal after a failure of its own" "" <<'LOG'
107/198 Test #109: host_bench.suite_gui_passes ......***Failed   32.40 sec
FAIL: exit code 139, expected 0 (host_bench --suite --gui Quillet.exe)
--- host_bench said:
host_bench --suite: 18 scenarios for the GUI plugin Quillet.exe, 18 at a time
host_bench: the bench failed: it did not end its runs within their bounds (its own fault, not the program's). Unfinished:
        Start 104: WideText.ALongPathGetsThePrefixThatLiftsTheLimit
LOG

expect_retried "the bench killed by the signal before it said anything" "" <<'LOG'
 50/201 Test #70: host_bench.console_plugin_passes ......***Failed    3.10 sec
FAIL: exit code 139, expected 0 (host_bench --quiet plugin.exe)
--- host_bench said:

        Start 71: host_bench.kind_hint
LOG

expect_retried "failures of other kinds, one after the other" "" <<'LOG'
189/201 Test #157: host_bench.flag_first_state ......***Failed   95.20 sec
run 1 did not catch it
FAIL: exit code 0, expected 1 within three runs
--- host_bench said:
Verdict: PASS (234 passed, 0 failed)
190/201 Test #158: host_bench.exit_code ......***Failed    1.20 sec
FAIL: exit code 3, expected 0 (host_bench --quiet plugin.exe)
--- host_bench said:
host_bench: exit code 3
LOG

[ "$failures" -eq 0 ] || exit 1
echo "PASS: the retry takes only Wine's own crashes"
