#!/usr/bin/env bash
# host_bench_test.sh CASE BIN_DIR [RUNNER]: one run of the host bench against a real or a
# deliberately broken program, checking its exit code and what its verdict names.
set -u
case_name=$1
bin=$2
runner=${3:-}

fail() {
    echo "FAIL: $*"
    [ -n "${out:-}" ] && printf -- '--- host_bench said:\n%s\n' "$out"
    exit 1
}

# bench EXPECTED_EXIT ARGS...: runs the bench quietly; sets out.
bench() {
    local expected=$1
    shift
    out=$(cd "$bin" && $runner ./host_bench.exe "$@" 2>&1)
    local rc=$?
    [ "$rc" = "$expected" ] || fail "exit code $rc, expected $expected"
}

says() { grep -qF -- "$1" <<<"$out" || fail "no line with: $1"; }

# A path as the bench's system names it: a Windows path under Wine.
program_path() {
    if [ -n "$runner" ]; then winepath -w "$1" 2>/dev/null; else printf '%s' "$1"; fi
}

work=$(mktemp -d /tmp/cdx-hb.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT

case "$case_name" in
console_plugin_passes)
    bench 0 --quiet --cycles 2 --trace "$work/trace.csv" --plot "$work/plot.svg" plugin.exe
    says "Verdict: PASS (8 passed, 0 failed)"
    says "cycles          "
    says "cycle period"
    says "exit code       0"
    # Written in text mode: CR LF lines on Windows.
    tr -d '\r' <"$work/trace.csv" >"$work/trace.txt"
    grep -q '^[0-9]*,state,7$' "$work/trace.txt" || fail "the trace shows no state 7"
    grep -q '^[0-9]*,user1Value,"100 writes step 1"$' "$work/trace.txt" ||
        fail "the trace shows no user1Value of 100 writes"
    grep -q '<svg' "$work/plot.svg" && grep -q 'stop requested' "$work/plot.svg" ||
        fail "no timeline in the plot"
    ;;
gui_plugin_passes)
    bench 0 --quiet --gui --cycles 1 Quillet.exe
    says "PASS  final state"
    says "Verdict: PASS"
    ;;
external_program_passes)
    cp "$bin/subscript_writer.exe" "$work/"
    bench 0 --external "$(program_path "$work/subscript_writer.exe")"
    says 'SETSERIAL       "1234-shdfgdhs-GHGHG"'
    says 'SETLOG          "\Program Files\Plugin\plugin_log"'
    says "PASS  sub-script: 4 commands"
    says "Verdict: PASS"
    ;;
external_program_fails)
    cp "$bin/subscript_writer.exe" "$work/"
    mkdir "$work/cdx-script-input.txt"
    bench 1 --external "$(program_path "$work/subscript_writer.exe")"
    says "FAIL  sub-script: no "
    says "FAIL  exit code -1, not 0"
    says "Verdict: FAIL"
    ;;
broken_no_padding)
    bench 1 --quiet --cycles 1 broken_no_padding.exe
    says "FAIL  text fields"
    says 'testName "Bad" has byte 0x6C at position 4 after its zero byte'
    ;;
broken_percent)
    bench 1 --quiet --cycles 1 broken_percent.exe
    says "FAIL  text fields"
    says "holds '%' at position 3"
    ;;
broken_error_while_pending)
    bench 1 --quiet --cycles 1 --errors delay=300 broken_error_while_pending.exe
    says "FAIL  no new error while errorPending is still set"
    says "errorCount went from 1 to 2"
    ;;
broken_counter_back)
    bench 1 --quiet --cycles 1 broken_counter_back.exe
    says "FAIL  counters, cycleCount and errorCount never go back"
    says "writeCount went back from 100 to 90"
    ;;
broken_exit_code)
    bench 1 --quiet --cycles 1 broken_exit_code.exe
    says "FAIL  plugin ends with exit code 0 after the stop: exit code 3"
    says "PASS  final state"
    ;;
broken_never_ends)
    bench 1 --quiet --cycles 1 --exit-timeout 1.5 broken_never_ends.exe
    says "FAIL  plugin ends with exit code 0 after the stop: did not end within 1.5 s"
    says "(killed)"
    ;;
bad_command_line)
    bench 2 --load 101 plugin.exe
    says "--load takes a whole number from 0 to 100"
    bench 2 --errors sometimes plugin.exe
    says "--errors takes ack, never or delay=MS"
    bench 2
    says "no program given"
    ;;
*)
    fail "no case $case_name"
    ;;
esac
echo "PASS: $case_name"
