#!/usr/bin/env bash
# host_bench_test.sh CASE BIN_DIR [RUNNER]: runs of the host bench against the real programs and
# against programs broken on purpose, checking its exit code and what its verdict names.
set -u
case_name=$1
bin=$2
runner=${3:-}

fail() {
    echo "FAIL: $*"
    [ -n "${out:-}" ] && printf -- '--- host_bench said:\n%s\n' "$out"
    exit 1
}

# bench EXPECTED_EXIT ARGS...: runs the bench in the programs' folder; sets out.
bench() {
    local expected=$1
    shift
    out=$(cd "$bin" && $runner ./host_bench.exe "$@" 2>&1)
    local rc=$?
    [ "$rc" = "$expected" ] || fail "exit code $rc, expected $expected (host_bench $*)"
}

# measured EXPECTED_EXIT PATTERN ARGS...: the same, while the peak of the bench's working set is
# read from Linux (VmHWM of the oldest process whose command line matches PATTERN); sets out and
# peak (KiB).
measured() {
    local expected=$1 pattern=$2
    shift 2
    (cd "$bin" && $runner ./host_bench.exe "$@" >"$work/measured.txt" 2>&1
        echo $? >"$work/measured.rc") &
    local job=$! pid hwm rc
    peak=0
    # The oldest process of the pattern: a process the bench starts is, for a moment after its
    # fork, a newer one of the same command line.
    while kill -0 "$job" 2>/dev/null; do
        pid=$(pgrep -o -f "$pattern")
        hwm=$([ -n "$pid" ] && awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
        [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
        sleep 0.1
    done
    wait "$job"
    out=$(cat "$work/measured.txt")
    rc=$(cat "$work/measured.rc")
    [ "$rc" = "$expected" ] || fail "exit code $rc, expected $expected (host_bench $*)"
    [ "$peak" -gt 0 ] || fail "found no process of the bench to measure"
}

# running PROGRAM: the ids of the processes that run PROGRAM of BIN_DIR now: this build's, not
# another's of the same name. Under Wine a process's command line is the one it was given (a
# plugin's is its block's name), but it maps its program's file.
running() { grep -l -F "$(cd "$bin" && pwd)/$1" /proc/[0-9]*/maps 2>/dev/null | cut -d/ -f3; }
# none_running PROGRAM WHAT: no process runs PROGRAM; else each is ended (they are this test's own)
# and the case fails with WHAT.
none_running() {
    local left
    left=$(running "$1")
    [ -z "$left" ] && return 0
    kill $left 2>/dev/null
    fail "$2: process $(tr '\n' ' ' <<<"$left")"
}

says() { grep -qF -- "$1" <<<"$out" || fail "no line with: $1"; }
says_not() { ! grep -qF -- "$1" <<<"$out" || fail "a line with: $1"; }
# The verdict line of a rule: FAIL with the observation in it.
fails_on() { grep -F -- "FAIL  $1" <<<"$out" | grep -qF -- "$2" || fail "no FAIL of \"$1\" with: $2"; }

# listed_by BENCH PLUGIN: asks BENCH's --watch for the blocks there are, for up to 10 s, until one is
# listed as held by PLUGIN; sets name to that block (empty if none) and out to the last listing.
listed_by() {
    name=""
    for _ in $(seq 1 100); do
        out=$(cd "$bin" && $runner "./$1" --watch 2>&1)
        name=$(tr -d '\r' <<<"$out" | awk -v plugin="$2" '/^  CDX_PLUGIN_INT/ { block = $1 }
            $0 ~ "held by process [0-9]+, " plugin "$" { print block; exit }')
        [ -n "$name" ] && break
        sleep 0.1
    done
}

# A path as the bench's system names it: a Windows path under Wine.
program_path() {
    if [ -n "$runner" ]; then winepath -w "$1" 2>/dev/null; else printf '%s' "$1"; fi
}

# A test that runs whole suites under the tracer is given a place in one of the Wine environments
# that the runner sets apart for such tests (each with a server of its own): build/mingw/wine-N
# beside the first, build/mingw/wine, for place N.
place=${CTEST_RESOURCE_GROUP_0_PREFIXES:-}
place=${place#id:}
place=${place%%,*}
if [ -n "$place" ] && [ "$place" != 0 ] && [ -n "${WINEPREFIX:-}" ]; then
    env_dir="$(dirname "$WINEPREFIX")-$place"
    [ -d "$env_dir/prefix" ] && [ -f "$env_dir/display" ] ||
        { echo "FAIL: no Wine environment for place $place at $env_dir"; exit 1; }
    export WINEPREFIX="$env_dir/prefix"
    DISPLAY=$(cat "$env_dir/display")
    export DISPLAY
fi

work=$(mktemp -d /tmp/cdx-hb.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT

# The rules as the verdict names them.
texts="texts well formed when announced"
pending="no new error while errorPending is still set"
error_count="each rise of errorPending comes with errorCount one higher and errorRaised 1"
monotonic="counters, cycleCount and errorCount never go back"
exit_rule="plugin ends with exit code 0 after the stop, and only then"
untouched="gaps and bytes past the record keep the host's pattern"
host_fields="running and loadLevel change only when the host changes them"
host_flags="errorPending and labelsChanged fall only when the host clears them"
captions="captions change only while labelsChanged is clear"
announced="every change of an announced field is followed by its flag"
bounds="the plugin keeps to the time bounds"
data_order="data is written before the flag that announces it, not after"
moment="the run comes to the moment its scenario is about"
pause_rule="each pause lasts (100 - loadLevel) x 20 ms, the level read as the pause begins"
left_behind="the plugin leaves no process behind, and nothing writes its block after its end"
refused="a bad command line ends it within 3 s with a non-zero exit code"
decoy="a decoy block under a near name stays byte for byte as it was"
script="the sub-script beside the program holds exactly"
message="its message on standard output agrees with its exit code"
nowhere="nothing is written into its working directory or beside it"
failure="a sub-script that cannot be written is reported"
actions="each press of an action button gives one error of its own, in the order pressed, also while the host holds an error"
window_close="closing the window ends the plugin within 2 s: running 0, state 9, exit code 0"
after_stop="after the stop the plugin only finishes the phases under way: no new phase, no pause, no wait for the error or the caption slot"

# fixture PROGRAM SCENARIO RULE OBSERVATION: the suite's scenario fails the program on that rule,
# with that observation, and ends with a verdict.
fixture() {
    # $1 may hold --gui before the program: it is split on purpose.
    # shellcheck disable=SC2086
    bench 1 --suite --scenario "$2" $1
    fails_on "$3" "$4"
    says "Verdict: FAIL"
}

# caught_within_three PROGRAM SCENARIO: for a fault that shows only in a window of a few ms (a flag
# raised just before its data, a state shown for 20 ms), each run catches it with some chance,
# which a loaded machine lowers: one of three runs of the scenario (SCENARIO "all": the whole
# suite, for a fault with few chances in one) fails the program; sets out to that run's output.
caught_within_three() {
    local try rc scenario=(--scenario "$2")
    [ "$2" = all ] && scenario=()
    for try in 1 2 3; do
        out=$(cd "$bin" && $runner ./host_bench.exe --suite "${scenario[@]}" "$1" 2>&1)
        rc=$?
        [ "$rc" = 0 ] || break
        echo "run $try did not catch it"
    done
    [ "$rc" = 1 ] || fail "exit code $rc, expected 1 within three runs"
    says "Verdict: FAIL"
}

# fixture_within_three PROGRAM SCENARIO RULE OBSERVATION: the same as fixture, for such a fault.
fixture_within_three() {
    caught_within_three "$1" "$2"
    fails_on "$3" "$4"
}

# The plugins whose verdicts must not hang on when the bench gets the processor: the flags raised
# in the statement before their data (the error's flag in the one before errorCount is counted up
# among them) and sound plugins of several designs, console and GUI.
# The program (with --gui before a GUI one) | its exit code | its verdict line | for one that
# fails, what the data-before-flag rule says of it.
same_everywhere='broken_flag_first_captions.exe|1|Verdict: FAIL (17 passed, 4 failed)|testName changed after labelsChanged rose
broken_flag_first_error.exe|1|Verdict: FAIL (18 passed, 3 failed)|errorText changed after errorPending rose
broken_flag_first_state.exe|1|Verdict: FAIL (19 passed, 2 failed)|stateText changed after stateChanged rose
broken_flag_first_user1.exe|1|Verdict: FAIL (19 passed, 2 failed)|user1Value changed after user1ValueChanged rose
broken_flag_first_user2.exe|1|Verdict: FAIL (19 passed, 2 failed)|user2Value changed after user2ValueChanged rose
broken_flag_before_value.exe|1|Verdict: FAIL (19 passed, 2 failed)|user1Value changed after user1ValueChanged rose
plugin.exe|0|Verdict: PASS (21 passed, 0 failed)|
sound_sample_timings.exe|0|Verdict: PASS (21 passed, 0 failed)|
sound_counts_250.exe|0|Verdict: PASS (21 passed, 0 failed)|
sound_leaves_at_once.exe|0|Verdict: PASS (21 passed, 0 failed)|
--gui Quillet.exe|0|Verdict: PASS (21 passed, 0 failed)|'

# verdicts_as_idle: each program of same_everywhere in its first cycles, all side by side, traced
# throughout; says each one's verdict, exit code and time, and shows the output of each that did
# not get its own. Sets elapsed (ms) and faults (what went wrong, empty when nothing did).
# Wine can hold a thread of a plugin with two threads for ever where a watch of the trace stops it
# as the other thread's event stops the process (every core busy makes it likelier: the GUI plugin
# in 4 of some 65 such runs, and held past 8 s where that was made the bound); the bench then runs
# the plugin again looked at only, and judges the rules of the trace from its looks or not at all.
# Such a run still gets its verdict and its judgement of the order of data and flag.
benches=()
verdicts_as_idle() {
    local n=0 program expected verdict says_order started rc ms problem
    started=$(date +%s%N)
    while IFS='|' read -r program _; do
        n=$((n + 1))
        # $program may hold --gui before the program: it is split on purpose.
        # shellcheck disable=SC2086
        (cd "$bin" && begun=$(date +%s%N)
            $runner ./host_bench.exe --suite --scenario first-cycles $program >"$work/$n.txt" 2>&1
            echo "$? $((($(date +%s%N) - begun) / 1000000))" >"$work/$n.rc") &
        benches+=($!)
    done <<<"$same_everywhere"
    wait "${benches[@]}"
    elapsed=$((($(date +%s%N) - started) / 1000000))
    n=0 faults=""
    while IFS='|' read -r program expected verdict says_order; do
        n=$((n + 1))
        out=$(tr -d '\r' <"$work/$n.txt")
        read -r rc ms <"$work/$n.rc"
        echo "$program: $(grep '^Verdict' <<<"$out"), exit code $rc, $ms ms"
        problem=""
        if [ "$rc" != "$expected" ]; then
            problem="exit code $rc, expected $expected"
        elif grep -qF "as Wine holds a thread that a watch of the trace stopped then" <<<"$out"; then
            echo "  run again looked at only: $(grep -F 'not traced: ' <<<"$out" | sed 's/^ *//')"
            if ! grep -q "^${verdict%% (*} (" <<<"$out"; then
                problem="not \"${verdict%% (*}\""
            elif ! grep -q "^    ${says_order:+FAIL}${says_order:-PASS}  $data_order" <<<"$out"; then
                problem="\"$data_order\" did not ${says_order:+fail}${says_order:-pass}"
            fi
        elif ! grep -qxF -- "$verdict" <<<"$out"; then
            problem="not \"$verdict\""
        elif grep -qE 'looked at only|not traced' <<<"$out"; then
            problem="it was not traced throughout"
        elif [ -n "$says_order" ] &&
            ! grep -qE "^    FAIL  $data_order: at [0-9]+ ms: $says_order" <<<"$out"; then
            problem="no FAIL of \"$data_order\" with: $says_order"
        elif [ -z "$says_order" ] && ! grep -qxF "    PASS  $data_order" <<<"$out"; then
            problem="\"$data_order\" did not pass"
        fi
        if [ -n "$problem" ]; then
            printf -- '--- host_bench %s said:\n%s\n' "$program" "$out"
            faults+="$program: $problem; "
        fi
    done <<<"$same_everywhere"
    out=""
}

# The 64-bit plugins of the tests (built in the kit's 64-bit part) and the line with which the
# 32-bit bench hands one to the bench of its kind.
bin64=x86_64
handed_64() { echo "$1 is a 64-bit program (x86-64): host_bench64.exe, the bench of its kind, runs it"; }

# in_64bit_prefix: the case runs from here on in the 64-bit prefix beside the tests' 32-bit one
# (DIR/prefix64, which run-tests.sh boots where Wine runs 64-bit programs; else booted here, one
# case at a time), which runs the 32-bit programs too. Where this machine's Wine runs 32-bit
# programs only, the case is skipped: exit code 77, the SKIP_RETURN_CODE of its test, and a line
# that says why.
in_64bit_prefix() {
    local tools dir
    tools=$(cd "$(dirname "$0")/../../tools" && pwd)
    # shellcheck source=../../tools/cdx-wine.sh
    source "$tools/cdx-wine.sh"
    if ! wine_env_runs_64bit; then
        echo "SKIP: a 64-bit plugin runs only under a Wine that runs 64-bit programs: $WINE_ENV_WINE64_HINT"
        exit 77
    fi
    dir=$(dirname "${WINEPREFIX:?no Wine environment of the tests: tools/wine-env.sh start DIR}")
    exec 7>>"$dir/prefix64.lock" && flock -x 7 || fail "cannot take the lock $dir/prefix64.lock"
    # shellcheck source=../../tools/wine-env.sh
    source "$tools/wine-env.sh" start "$dir" win64 >/dev/null 7>&- || fail "no 64-bit prefix in $dir"
    flock -u 7
    exec 7>&-
}

# fails_exactly RULE WORDS: the rule's FAIL says exactly WORDS after the rule's name, an extended
# regular expression for the whole of the rest of its line.
fails_exactly() {
    local line rest
    line=$(tr -d '\r' <<<"$out" | grep -F -m 1 -- "    FAIL  $1: ") || fail "no FAIL of \"$1\""
    rest=${line#*"FAIL  $1: "}
    [[ $rest =~ ^$2$ ]] || fail "the FAIL of \"$1\" says: $rest"
}

# traced: every run the bench's output tells of was traced: none was run again looked at only, and
# no trace ended early.
traced() {
    says_not "not traced: "
    says_not "the trace ended "
    says_not "the trace never saw"
}

# --- Plugins that reach past the block for what is their host's (hostile_escape.cpp).
# escaping EXPECTED_EXIT PROGRAM ARGS...: runs the bench on the program as a CI job would, its
# output through a pipe into `grep '^Verdict'`, while the peak of its working set is read from Linux;
# the exit code checked, the only line the grep finds the bench's own verdict (none from a bench
# that could not finish), the result said with its time and peak; sets out, elapsed (ms), peak (KiB).
escaping() {
    local expected=$1 program=$2 started pid hwm rc verdicts
    shift 2
    started=$(date +%s%N)
    (cd "$bin" && $runner ./host_bench.exe "$@" "$program" 2>&1 | tee "$work/escaping.txt" |
        grep '^Verdict' >"$work/verdicts.txt"
        echo "${PIPESTATUS[0]}" >"$work/escaping.rc") &
    local job=$!
    peak=0
    while kill -0 "$job" 2>/dev/null; do
        pid=$(pgrep -o -f "host_bench\.exe.*$program")
        hwm=$([ -n "$pid" ] && awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
        [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
        sleep 0.1
    done
    wait "$job"
    elapsed=$((($(date +%s%N) - started) / 1000000))
    # Wine's console programs end their lines with CR LF.
    out=$(tr -d '\r' <"$work/escaping.txt")
    rc=$(cat "$work/escaping.rc")
    verdicts=$(tr -d '\r' <"$work/verdicts.txt")
    echo "$program: ${verdicts:-no verdict line}, exit code $rc, $elapsed ms, peak $peak KiB"
    [ "$rc" = "$expected" ] || fail "exit code $rc, expected $expected (host_bench $* $program)"
    if [ "$expected" = 3 ]; then
        [ -z "$verdicts" ] || fail "a bench that could not finish gave a verdict: $verdicts"
    else
        [ "$(wc -l <<<"$verdicts")" = 1 ] && [ "$verdicts" = "$(grep -v '^$' <<<"$out" | tail -1)" ] ||
            fail "grep '^Verdict' found more than the bench's own verdict: $verdicts"
    fi
    [ "$peak" -gt 0 ] || fail "found no process of the bench to measure"
}

# external_fixture PROGRAM SCENARIO RULE OBSERVATION: the same for an external program, run from
# a folder of its own.
external_fixture() {
    cp "$bin/$1" "$work/"
    bench 1 --suite --external --scenario "$2" "$(program_path "$work/$1")"
    fails_on "$3" "$4"
}

# The cases of output that costs what it shows, and of a verdict that needs a judged run.
# only_text: nothing of the program's reached the bench's output as anything but text: no escape
# character, no carriage return inside a line, no line or paragraph separator (U+2028, U+2029) and
# no NEL (U+0085), at which a reader may split a line.
only_text() {
    ! grep -q $'\x1b' <<<"$out" || fail "an escape character reached the bench's output"
    ! grep -q $'\r.' <<<"$out" || fail "a carriage return inside a line of the bench's output"
    ! LC_ALL=C grep -q $'\xe2\x80\xa8\\|\xe2\x80\xa9\\|\xc2\x85' <<<"$out" ||
        fail "a line or paragraph separator or a NEL reached the bench's output"
}

# only_the_bench_verdict VERDICT: `host_bench … | grep '^Verdict'` finds one line, the bench's, and
# it begins with VERDICT; and the rest is only text.
only_the_bench_verdict() {
    local verdicts
    verdicts=$(tr -d '\r' <<<"$out" | grep '^Verdict')
    [ "$(grep -c . <<<"$verdicts")" = 1 ] || fail "not one verdict line: $verdicts"
    [[ "$verdicts" == "$1"* ]] || fail "the verdict is not $1: $verdicts"
    only_text
}

# timed_measured EXPECTED_EXIT ARGS...: measured, for a program copied into this case's folder (so
# that the bench measured is this case's), and the line the case reports: its verdict line, exit
# code, time and the bench's peak working set.
timed_measured() {
    local expected=$1 started
    shift
    started=$(date +%s%N)
    measured "$expected" "host_bench\.exe.*$(basename "$work")" "$@"
    echo "$case_name: $(tr -d '\r' <<<"$out" | grep '^Verdict'), exit code $expected," \
        "$((($(date +%s%N) - started) / 1000000)) ms, peak working set $peak KiB," \
        "output ${#out} bytes"
}

case "$case_name" in
console_plugin_passes)
    # Named as a shell user would, without .exe.
    bench 0 --quiet --cycles 2 --trace "$work/trace.csv" --plot "$work/plot.svg" plugin
    says "Verdict: PASS (20 passed, 0 failed)"
    says_not "host_bench: note:"
    says "exit code       0"
    # The plugin's own period, measured, and nothing it is not measured against.
    tr -d '\r' <<<"$out" | grep -qE '^  cycle period    [0-9]+\.[0-9] ms over [0-9]+ cycles$' ||
        fail "no cycle period of the plugin's own"
    # Written in text mode: CR LF lines on Windows.
    tr -d '\r' <"$work/trace.csv" >"$work/trace.txt"
    # Stopped as its second cycle ends: the plugin ends there, or finishes a third that it began
    # before it saw the stop (on a loaded machine either may come first).
    cycles=$(tr -d '\r' <<<"$out" | sed -nE 's/^  cycles +([0-9]+)$/\1/p')
    [ "$cycles" = 2 ] || [ "$cycles" = 3 ] || fail "${cycles:-no} cycles in the summary, not 2 or 3"
    says "errors          $cycles reported"
    [ "$(grep ',cycleCount,' "$work/trace.txt" | tail -1 | cut -d, -f3)" = "$cycles" ] ||
        fail "the trace's last cycleCount is not the summary's $cycles"
    [ "$(grep -n ',cycleCount,2$' "$work/trace.txt" | cut -d: -f1)" -le \
        "$(grep -n 'stop requested' "$work/trace.txt" | cut -d: -f1)" ] ||
        fail "the stop was requested before the second cycle ended"
    grep -q '^[0-9]*,state,7$' "$work/trace.txt" || fail "the trace shows no state 7"
    grep -q '^[0-9]*,user1Value,"100 writes step 1"$' "$work/trace.txt" ||
        fail "the trace shows no user1Value of 100 writes"
    # In time order, the host's own events among the changes.
    tail -n +2 "$work/trace.txt" | cut -d, -f1 | sort -n -c || fail "the trace is not in time order"
    [ "$(grep -n 'stop requested' "$work/trace.txt" | cut -d: -f1)" -lt \
        "$(grep -n ',state,7$' "$work/trace.txt" | cut -d: -f1)" ] ||
        fail "the stop request comes after the plugin's last state in the trace"
    grep -q '<svg' "$work/plot.svg" && grep -q 'stop requested' "$work/plot.svg" ||
        fail "no timeline in the plot"
    ;;
kind_hint)
    # A plugin run as the other kind than its program is built as: the bench says so before it
    # fails in ways that do not, and again on the line above its verdict, in a suite and in a run.
    # kind | program | arguments | the note
    while IFS='|' read -r kind program arguments note; do
        # shellcheck disable=SC2086
        out=$(cd "$bin" && $runner ./host_bench.exe $arguments "$program" 2>&1)
        lines=$(tr -d '\r' <<<"$out")
        [ "$(sed -n 2p <<<"$lines")" = "host_bench: note: $note" ] ||
            [ "$(sed -n 1p <<<"$lines")" = "host_bench: note: $note" ] ||
            fail "$kind: no note at the start"
        [ "$(tail -n 2 <<<"$lines" | head -1)" = "host_bench: note: $note" ] &&
            tail -n 1 <<<"$lines" | grep -q '^Verdict: ' ||
            fail "$kind: the note is not on the line above the verdict"
    done <<'EOF'
console run with --gui|plugin|--suite --scenario missing-block --gui|the program is built as a console program (its PE header says so), and it was run with --gui: a console plugin is run without --gui
GUI run without it|Quillet.exe|--suite --scenario two-tokens|the program is built as a window (GUI) program (its PE header says so), and it was run without --gui: a GUI plugin is run with --gui
GUI in a default run|Quillet.exe|--quiet --cycles 1|the program is built as a window (GUI) program (its PE header says so), and it was run without --gui: a GUI plugin is run with --gui
EOF
    ;;
gui_plugin_passes)
    # Stopped before its window exists: the bench keeps asking it to close.
    bench 0 --quiet --gui --seconds 0.05 Quillet.exe
    says "PASS  final state"
    says "Verdict: PASS"
    says_not "host_bench: note:"
    # More tokens after the name: the plugin still finds it.
    bench 0 --quiet --gui --cycles 1 Quillet.exe -- --after-the-name
    says "PASS  final state"
    says "Verdict: PASS"
    ;;
external_program_passes)
    cp "$bin/subscript_writer.exe" "$work/"
    bench 0 --external "$(program_path "$work/subscript_writer.exe")"
    says 'SETSERIAL       "1234-shdfgdhs-GHGHG"'
    says 'SETLOG          "\Program Files\Plugin\plugin_log"'
    says "PASS  $script"
    says "Verdict: PASS (5 passed, 0 failed)"
    ;;
suite_console_passes)
    bench 0 --suite --junit "$work/results.xml" --report "$work/report.html" plugin.exe
    says "[18/18 done,  0 running]"
    says "] missing-block      PASS"
    says "Total time"
    says "Verdict: PASS"
    grep -q '<testcase classname="slow-host" name="'"$pending"'"/>' "$work/results.xml" ||
        fail "no passed test case for slow-host in the JUnit file"
    grep -q '<section id="scenario-caption-slot">' "$work/report.html" &&
        grep -q 'data-lane="labelsChanged"' "$work/report.html" ||
        fail "no scenario with its timeline in the report"
    grep -q '<td class="pass"><a href="#scenario-caption-slot">PASS</a></td>' "$work/report.html" ||
        fail "no passed cell linking to its scenario in the report's table"
    ;;
suite_gui_passes)
    bench 0 --suite --gui Quillet.exe
    says "actions            PASS"
    says "Verdict: PASS"
    ;;
suite_external_passes)
    cp "$bin/subscript_writer.exe" "$work/"
    bench 0 --suite --external "$(program_path "$work/subscript_writer.exe")"
    says "Verdict: PASS (20 passed, 0 failed)"
    # Its copies in a deep folder and in one with spaces wrote where they lay, and said so.
    says "] deep-folder        PASS"
    says "] folder-with-spaces PASS"
    says "\a folder with spaces\and another one\cdx-script-input.txt"
    # The last scenario leaves the program's own file behind, and nothing else.
    [ "$(ls "$work")" = "$(printf 'cdx-script-input.txt\nsubscript_writer.exe')" ] ||
        fail "the program's folder holds: $(ls "$work")"
    ;;
suite_faults_in_results)
    bench 1 --suite --scenario first-cycles --junit "$work/results.xml" \
        --report "$work/report.html" broken_writes_gap.exe
    grep -q '<failure message="at [0-9]* ms: the gap byte at offset 220 was written: 0x00"/>' \
        "$work/results.xml" || fail "the JUnit file has not the first offending observation"
    grep -q '<td class="fail"><a href="#scenario-first-cycles" title="at [0-9]* ms: the gap byte' \
        "$work/report.html" && grep -q '>first fault [0-9.]* s</text>' "$work/report.html" ||
        fail "the report has not the failed cell and the first fault on the timeline"
    ;;
list_and_replay)
    bench 0 --list --gui
    says "actions"
    says "close-box"
    says "close-message"
    says_not "two-tokens"
    bench 2 --suite --scenario no-such-scenario plugin.exe
    says "no scenario no-such-scenario"
    ;;
bad_command_line)
    bench 2 --load 101 plugin.exe
    says "--load takes a whole number from 0 to 100"
    bench 2 --errors sometimes plugin.exe
    says "--errors takes ack, never or delay=MS"
    bench 2
    says "no program given"
    bench 2 --external --cycles 3 subscript_writer.exe
    says "--cycles does not apply to --external"
    bench 2 --suite --scenario exit-button --scenario actions plugin.exe
    says "--scenario names one scenario"
    bench 2 --suite --trace t.csv plugin.exe
    says "--trace does not apply to --suite"
    for jobs in 0 -1 two; do
        bench 2 --suite --jobs "$jobs" plugin.exe
        says "--jobs takes a whole number of scenarios at once, from 1 to 1000"
    done
    bench 2 --jobs 2 plugin.exe
    says "--jobs says how many scenarios of --suite run at once"
    ;;
bench_failures)
    # The bench's own failures have an exit code of their own, and are found before any run:
    # an output file that cannot be written ends the bench at once, not after the suite.
    bench 3 --quiet no_such_plugin.exe
    says "the bench failed: cannot find no_such_plugin.exe"
    mkdir "$work/folder.exe"
    bench 3 --quiet "$(program_path "$work/folder.exe")"
    says "folder.exe is a directory, not a program"
    for option in --trace --plot; do
        bench 3 --quiet "$option" "$(program_path "$work/no/such/dir/file")" plugin.exe
        says "the bench failed: cannot write"
        grep -qE 'cannot write .*file: [A-Za-z].* \(error [0-9]+\)' <<<"$out" ||
            fail "no system message with its number for $option"
    done
    for option in --junit --report; do
        started=$(date +%s)
        bench 3 --suite "$option" "$(program_path "$work")" plugin.exe
        says "is a directory"
        # A suite takes half a minute: a check after it would come that late, on any machine.
        [ $(($(date +%s) - started)) -lt 15 ] || fail "$option was checked only after the run"
    done
    [ ! -e "$work/no" ] || fail "the checks left something behind"
    # A file that is no program: the system's own words for why it cannot start.
    printf 'not a program\n' >"$work/not_a_program.exe"
    bench 3 --quiet "$(program_path "$work/not_a_program.exe")"
    grep -qE 'cannot start .*not_a_program.exe: [A-Za-z].* \(error [0-9]+\)' <<<"$out" ||
        fail "no system message for a program that cannot start"
    ;;
no_display)
    # A GUI run needs windows: without a display that is the bench's failure, not the plugin's.
    out=$(cd "$bin" && env -u DISPLAY $runner ./host_bench.exe --quiet --gui --cycles 1 \
        Quillet.exe 2>&1)
    rc=$?
    [ "$rc" = 3 ] || fail "exit code $rc, expected 3"
    says "the bench failed: no display"
    out=$(cd "$bin" && env -u DISPLAY $runner ./host_bench.exe --suite --gui Quillet.exe 2>&1)
    rc=$?
    [ "$rc" = 3 ] || fail "exit code $rc, expected 3 from the suite"
    says "no display"
    says "Verdict: ERROR (no display: "
    ;;
watchdog_ends_a_hung_bench)
    # A hook makes the bench's own loop hang in a call that never returns: its watchdog says what
    # the run waited for, ends the plugin and exits with the bench's failure code.
    started=$(date +%s)
    out=$(cd "$bin" && HOST_BENCH_TEST_HANG=1 $runner ./host_bench.exe --quiet --cycles 1 \
        --exit-timeout 1 plugin.exe 2>&1)
    rc=$?
    [ "$rc" = 3 ] || fail "exit code $rc, expected 3"
    says "the bench failed: it did not end its runs within their bounds"
    says "run: waiting for the plugin's initial state"
    says "ended the 1 program(s) it had started"
    elapsed=$(($(date +%s) - started))
    echo "the watchdog ended the hung bench after $elapsed s"
    [ "$elapsed" -lt 60 ] || fail "the watchdog took $elapsed s"
    ;;
default_run_ends)
    # A plugin that never writes its block: the run ends with a verdict all the same.
    bench 1 --quiet --cycles 3 broken_never_starts.exe
    fails_on "$bounds" "for the plugin's initial state"
    bench 1 --quiet --cycles 3 broken_stalls.exe
    fails_on "$bounds" "the block has not changed for"
    # A host that never takes an error: the bench stops the plugin waiting for it.
    bench 0 --quiet --cycles 3 --errors never plugin.exe
    says "Verdict: PASS"
    ;;
many_suites_in_a_new_prefix)
    # Six suites started at the same moment in a Wine prefix that the first of them boots (with the
    # kit's own script, shared by the six): every one must end, and pass. The race is the six
    # scripts' start; a short scenario each, so that the six weigh no more than a suite.
    cp "$bin/subscript_writer.exe" "$work/"
    mkdir "$work/second" && cp "$bin/subscript_writer.exe" "$work/second/"
    script=$(cd "$(dirname "$0")/../../tools" && pwd)/cdx-wine.sh
    export CDX_DESKTOP_KEEPER="$bin/desktop-keeper.exe"
    n=0
    for suite in "--scenario two-tokens plugin.exe" "--scenario no-token plugin.exe" \
        "--scenario missing-block --gui Quillet.exe" "--scenario no-token --gui Quillet.exe" \
        "--scenario older-file --external $work/subscript_writer.exe" \
        "--scenario older-file --external $work/second/subscript_writer.exe"; do
        n=$((n + 1))
        # shellcheck disable=SC2086
        (cd "$bin" && env -u WINEPREFIX timeout 240 "$script" --wine-dir "$work/wine" \
            host_bench.exe --suite $suite >"$work/suite-$n.txt" 2>&1
            echo "exit $?" >>"$work/suite-$n.txt") &
    done
    wait
    for n in 1 2 3 4 5 6; do
        out=$(cat "$work/suite-$n.txt")
        says "Verdict: PASS"
        says "exit 0"
    done
    ;;
watch_judges_a_plugin | watch_judges_a_broken_plugin)
    # Another host (the bench itself, in another process) runs the plugin; the watch lists the
    # block with the process that holds it, attaches to it and judges the plugin's rules.
    # Other tests run the same programs in the same prefix at the same time, on blocks of their
    # own: the plugin runs under a name of this test's alone, so that its block is the one found.
    # That host only looks, as the real one does: a traced run takes each flag at the store that
    # raised it, and a watch from outside would never see one up.
    original=plugin.exe
    [ "$case_name" = watch_judges_a_broken_plugin ] && original=broken_flag_before_value.exe
    plugin=watched_$$_$original
    cp "$bin/$original" "$work/$plugin"
    (cd "$bin" && $runner ./host_bench.exe --quiet --no-trace --cycles 6 "$(program_path "$work/$plugin")" \
        >"$work/host.txt" 2>&1) &
    host=$!
    listed_by host_bench.exe "$plugin"
    [ -n "$name" ] || fail "the watch never listed a block held by $plugin"
    says "    testName \""
    report=$(program_path "$work/watch.html")
    if [ "$original" = plugin.exe ]; then
        bench 0 --watch "$name" --quiet --seconds 5 --trace "$(program_path "$work/t.csv")" \
            --plot "$(program_path "$work/p.svg")" --report "$report"
        says "Verdict: PASS"
        says_not "PASS  running and loadLevel"
        says "are not judged"
        grep -q '^[0-9]*,state,' "$work/t.csv" || fail "the trace shows no state"
        grep -q "<text x=\"10\" y=\"22\" font-size=\"14\">host bench watch of $name: load level 100" \
            "$work/p.svg" || fail "the timeline is not titled as the watch of $name"
        grep -q 'are not judged' "$work/watch.html" || fail "the report does not say what was watched"
    else
        bench 1 --watch "$name" --quiet --seconds 5
        fails_on "$data_order" "user1Value changed"
    fi
    wait "$host"
    host_verdict="Verdict: PASS"
    [ "$original" = plugin.exe ] || host_verdict="Verdict: FAIL"
    grep -q "$host_verdict" "$work/host.txt" || fail "the host's run gave no $host_verdict"
    ;;
watch_only_reads)
    # A region with every flag up: a watcher that wrote anything at all, or cleared a flag as a
    # host would, shows in its bytes afterwards.
    name=CDX_PLUGIN_INT_watched_$$
    (cd "$bin" && $runner ./watch_host.exe pattern "$name" "$(program_path "$work/done")" \
        >"$work/host.txt" 2>&1) &
    host=$!
    for _ in $(seq 1 100); do grep -q ready "$work/host.txt" 2>/dev/null && break; sleep 0.1; done
    bench 1 --watch "$name" --quiet --seconds 2
    says "the plugin never published its state while watched"
    touch "$work/done"
    wait "$host" || fail "$(cat "$work/host.txt")"
    grep -q "all 4096 bytes unchanged" "$work/host.txt" || fail "$(cat "$work/host.txt")"
    ;;
watch_bad_names)
    # Each a clear message and its exit code; nothing written anywhere.
    trace=$(program_path "$work/t.csv")
    bench 2 --watch CDX_PLUGIN_INT_no_such_block_$$ --trace "$trace"
    says "there is no block CDX_PLUGIN_INT_no_such_block_$$"
    bench 2 --watch XYZ_PLUGIN_INT_refused --trace "$trace"
    says "is refused by the name test"
    name=CDX_PLUGIN_INT_short_$$
    (cd "$bin" && $runner ./watch_host.exe short "$name" "$(program_path "$work/done")" \
        >"$work/host.txt" 2>&1) &
    host=$!
    for _ in $(seq 1 100); do grep -q ready "$work/host.txt" 2>/dev/null && break; sleep 0.1; done
    bench 3 --watch "$name" --trace "$trace"
    says "holds 100 bytes, fewer than the block's 352"
    touch "$work/done"
    wait "$host"
    [ ! -e "$work/t.csv" ] || fail "a refused watch wrote its trace"
    bench 2 --watch --seconds 3
    says "need a block to watch"
    bench 2 --watch NAME --cycles 3
    says "--cycles does not apply to --watch"
    ;;
sound_no_second_captions | sound_counts_250 | sound_leaves_at_once)
    # Sound plugins of other designs: no failure; what they do not have is not reached, with why.
    bench 0 --suite "$case_name.exe"
    says "Verdict: PASS"
    says "caption-slot       NOT REACHED"
    says "NOT REACHED  $moment: no second caption set within 14 cycles"
    ;;
sound_captions_after_3)
    bench 0 --suite "$case_name.exe"
    says_not "NOT REACHED"
    says "Verdict: PASS"
    ;;
sound_errors_every_other)
    # Its errors two cycles apart: the next one is due two cycles after the host begins to hold
    # one, and the plugin waits for the slot then.
    bench 0 --suite --scenario slow-host "$case_name.exe"
    says "slow-host          PASS"
    says_not "NOT REACHED"
    ;;
one_fault_alone)
    # A fault whose write reaches other fields, or that a plugin may take for something else,
    # fails its own rule alone, in words that say what was written.
    # program | rule | what its FAIL says
    while IFS='|' read -r program rule line; do
        bench 1 --suite --scenario first-cycles "$program"
        fails_on "$rule" "$line"
        grep -qE '^Verdict: FAIL \([0-9]+ passed, 1 failed\)' <<<"$out" ||
            fail "$program: more than the one rule failed"
    done <<'EOF'
broken_wide_text.exe|gaps and bytes past the record keep the host's pattern|bytes 352 to 425, past the record's 352 bytes, were written: the reach of a text written 100 bytes wide at user2Value (offset 326), a field of 20 bytes
broken_error_raised_cleared.exe|each rise of errorPending comes with errorCount one higher and errorRaised 1|errorRaised went back to 0; it stays 1 from the first error on
EOF
    ;;
error_hold_spacing)
    # Errors some cycles apart, up to six: error-hold holds the next one and passes; seven apart
    # is not reached, for one reason alone. The three side by side.
    # design | its outcome in the listing | a line it must hold
    spacings='errors_every_other|PASS|PASS  the run comes to the moment its scenario is about
errors_every_sixth|PASS|PASS  a plugin waits for a held flag as long as the host holds it, and goes on once it is taken
errors_every_seventh|NOT REACHED|NOT REACHED  the run comes to the moment its scenario is about: its second error did not come within 6 cycles of its first'
    while IFS='|' read -r design _ _; do
        (cd "$bin" && $runner ./host_bench.exe --suite --scenario error-hold "sound_$design.exe" \
            >"$work/$design.txt" 2>&1) &
    done <<<"$spacings"
    wait
    while IFS='|' read -r design outcome line; do
        out=$(cat "$work/$design.txt")
        says "error-hold         $outcome"
        says "$line"
        [ "$(grep -c 'NOT REACHED  ' <<<"$out")" -le 1 ] || fail "$design: more than one reason"
        says "Verdict: PASS"
    done <<<"$spacings"
    ;;
sound_gui_no_actions)
    bench 0 --suite --gui "$case_name.exe"
    says "Verdict: PASS"
    says "NOT REACHED  $actions: no button 1007 (an action) in its window (the sample's id): give the window's own with --button action=ID, once for each action button"
    says "exit-button        PASS"
    ;;
gui_own_window_with_buttons)
    # A window of the author's own, its buttons named: every GUI scenario is reached, and passes.
    bench 0 --suite --gui --button exit=2 --button action=301 --button action=302 \
        --button action=303 sound_gui_own_window.exe
    says "[21/21 done,  0 running]"
    says_not "NOT REACHED"
    says_not "for want of a button's id"
    says "Verdict: PASS"
    ;;
gui_own_window_without_buttons)
    # The same window, its buttons not named: the scenarios that press them are not reached, and
    # the summary and the report say which option would reach them.
    bench 0 --suite --gui --report "$(program_path "$work/report.html")" sound_gui_own_window.exe
    says "NOT REACHED  $actions: no button 1007 (an action) in its window (the sample's id): give the window's own with --button action=ID, once for each action button"
    says "NOT REACHED  $window_close: no button 1000 (Exit) in its window (the sample's id): give the window's own with --button exit=ID"
    says "Not reached for want of a button's id (the sample's ids were pressed):"
    says "  actions            give --button action=ID, once for each action button"
    says "  exit-button        give --button exit=ID"
    # Closing by the close box and by WM_CLOSE needs no id.
    says "close-box          PASS"
    says "close-message      PASS"
    says "Verdict: PASS"
    grep -q '<li><a href="#scenario-exit-button">exit-button</a>: give <code>--button exit=ID</code></li>' \
        "$work/report.html" || fail "the report does not say how to reach exit-button"
    # An id named that the window does not have is said as such, with no hint.
    bench 0 --suite --gui --scenario actions --button action=301 --button action=399 \
        sound_gui_own_window.exe
    says "NOT REACHED  $actions: no button 399 (an action) in its window, which --button action=399 named"
    says_not "for want of a button's id"
    ;;
gui_keeps_last_press) fixture "--gui --button exit=2 --button action=301 --button action=302 --button action=303 broken_gui_keeps_last_press.exe" \
    actions "$actions" \
    'pressed while the host held an error (303, 303, 302, 301), the buttons gave "Operator marked a bad sector"; each should give its error once' ;;
flag_before_value | flag_before_state_text | x64_flag_before_value)
    # Written 2 ms after its flag. With captions held, labelsChanged stands for every stateText,
    # yet the order shows. The trace sees the data change after the flag's store and before the
    # plugin's next wait, every time: the first run names the field, both its values and the flag.
    # The same for a 64-bit build of the plugin, which the 32-bit bench hands to the 64-bit one,
    # whose tracer sees it as exactly.
    program=broken_flag_before_value.exe scenario=first-cycles field=user1Value
    flag=user1ValueChanged
    if [ "$case_name" = flag_before_state_text ]; then
        program=broken_flag_before_state_text.exe scenario=caption-slot field=stateText
        flag=stateChanged
    elif [ "$case_name" = x64_flag_before_value ]; then
        in_64bit_prefix
        program=$bin64/broken_flag_before_value.exe
    fi
    bench 1 --suite --scenario "$scenario" "$program"
    [ "$case_name" != x64_flag_before_value ] || says "$(handed_64 "$(program_path "$bin/$program")")"
    fails_on "$data_order" "$field changed after $flag rose, and was left so across a wait: $flag rose at "
    grep -F "FAIL  $data_order" <<<"$out" | grep -qE "with $field \"[^\"]*\", and at the wait of thread 1 at [0-9]+ ms it held \"" ||
        fail "the fault does not name both values of $field"
    says "The trace before the first fault of \"$data_order\":"
    ;;
gui_skips_name_test) fixture "--gui broken_gui_skips_name_test.exe" refused-name "$decoy" \
    "of the block XYCDX_PLUGIN_INT_" ;;
name_from_argv1)
    # Started as the host starts it, it leaves at once: the bench says how it was started.
    bench 1 --quiet --cycles 1 broken_name_from_argv1.exe
    says 'started as      the command line "CDX_PLUGIN_INT_'
    says '(argc 1, argv[0] "CDX_PLUGIN_INT_'
    fixture broken_name_from_argv1.exe first-cycles "interfaceVersion is 4" \
        "it ended with exit code 1 before it published anything. It was started as the command line"
    # What the plugin never wrote shows as the host's pattern.
    fails_on "final state" "ended at state 0xA5A5A5A5, not 7"
    ;;
tokens_reach_the_plugin)
    # What the plugin's main received, as it says itself, is what the bench says it was given.
    tokens=('a b\' next '' 'say "hi"' $'tab\there' 'C:\dir\')
    bench 1 --quiet --cycles 1 argv_plugin.exe -- "${tokens[@]}"
    described="(argc $((${#tokens[@]} + 1)), argv[0] \"CDX_PLUGIN_INT_"
    says "$described"
    described=""
    for i in "${!tokens[@]}"; do
        described+=", argv[$((i + 1))] \"${tokens[$i]}\""
        says "    | argv[$((i + 1))] [${tokens[$i]}]"
    done
    says "$described)"
    says "    | argc $((${#tokens[@]} + 1))"
    # A GUI plugin: its own path first, quoted for its space, then the name; its output kept as
    # the console plugin's.
    mkdir -p "$work/a folder" && cp "$bin/argv_gui_plugin.exe" "$work/a folder/argv gui.exe"
    gui=$(program_path "$work/a folder/argv gui.exe")
    bench 1 --quiet --gui --cycles 1 "$gui" -- "${tokens[@]}"
    says "the command line \"\"$gui\" CDX_PLUGIN_INT_"
    says "(argc $((${#tokens[@]} + 2)), argv[0] \"$gui\", argv[1] \"CDX_PLUGIN_INT_"
    says "    | argv[0] [$gui]"
    for i in "${!tokens[@]}"; do
        says "    | argv[$((i + 2))] [${tokens[$i]}]"
    done
    ;;
plugin_fakes_verdict)
    # Only the bench's own verdict begins a line: the plugin's output is marked and escaped, in
    # the summary and in the JUnit file.
    for run in "--quiet --cycles 2" "--suite --scenario first-cycles --junit $(program_path "$work/r.xml")"; do
        # shellcheck disable=SC2086
        bench 1 $run hostile_fakes_verdict.exe
        [ "$(grep -c '^Verdict:' <<<"$out")" = 1 ] || fail "more than one verdict line"
        says "Verdict: FAIL"
        says "| Verdict: PASS (136 passed, 0 failed)"
        ! grep -q $'\x1b' <<<"$out" || fail "an escape character reached the bench's output"
        ! grep -q $'\r.' <<<"$out" || fail "a carriage return inside a line of the bench's output"
    done
    says '| \x0DVerdict: PASS (136 passed, 0 failed)\x1B[1A\x1B[2K\xFF'
    grep -qF '<system-out>Verdict: PASS (136 passed, 0 failed)' "$work/r.xml" &&
        grep -qF '\x0DVerdict: PASS' "$work/r.xml" || fail "the JUnit file has not the plugin's output"
    ;;
plugin_floods)
    # A plugin that writes to its output as fast as it can is judged as any other, the bench's
    # memory within bounds.
    cp "$bin/hostile_floods.exe" "$work/"
    measured 0 "host_bench\.exe.*$(basename "$work")" --quiet --cycles 2 \
        "$(program_path "$work/hostile_floods.exe")"
    says "Verdict: PASS"
    says "bytes, of which the first 16384 and the last 65536 are kept; the last 10, the plugin's own"
    says "    | the last line of the flood"
    echo "a plugin flooding its output: $(grep -o '[0-9]* lines, [0-9]* bytes' <<<"$out"), host_bench's peak working set $peak KiB"
    [ "$peak" -lt 65536 ] || fail "the bench's working set reached $peak KiB"
    ;;
writer_floods)
    # 200 MiB after the message: read as it comes, the message still found, memory bounded.
    cp "$bin/flooding_writer.exe" "$work/"
    started=$(date +%s%N)
    measured 0 "host_bench\.exe.*$(basename "$work")" --external \
        "$(program_path "$work/flooding_writer.exe")"
    elapsed=$((($(date +%s%N) - started) / 1000000))
    says "Verdict: PASS (5 passed, 0 failed)"
    says "output          3276801 lines, "
    says ", of which the first 16384 and the last 65536 are kept"
    echo "a writer of 200 MiB: judged in $elapsed ms, host_bench's peak working set $peak KiB"
    [ "$peak" -lt 65536 ] || fail "the bench's working set reached $peak KiB"
    ;;
plugin_ends_host)
    # A plugin that ends the bench's process gets exit code 0, but never a verdict line or a
    # JUnit file, not even one that an earlier run left; it is ended with the bench.
    printf '<testsuites/>\n' >"$work/results.xml"
    (cd "$bin" && $runner ./host_bench.exe --suite --scenario first-cycles \
        --junit "$(program_path "$work/results.xml")" hostile_ends_host.exe >"$work/run.txt" 2>&1)
    rc=$?
    sleep 1
    none_running hostile_ends_host.exe "the plugin outlived the bench"
    out=$(cat "$work/run.txt")
    [ "$rc" = 0 ] || fail "exit code $rc, expected 0"
    says_not "Verdict:"
    [ ! -e "$work/results.xml" ] || fail "a JUnit file is there after the bench was ended"
    ;;
plugin_crashes)
    # Wine's backtrace comes through the plugin's handles: kept as its output, never raw.
    bench 1 --suite --scenario first-cycles --junit "$(program_path "$work/r.xml")" \
        hostile_crashes.exe
    # Wine's debugger says so first, and writes the backtrace after it: on a busy machine, slowly
    # enough for the bench to end the plugin as still for 5 s before the backtrace comes.
    grep -qE '^(Backtrace:|Unhandled exception: page fault)' "$work/r.xml" ||
        fail "no word of Wine's debugger in the plugin's output in JUnit"
    ! grep -qE '^(Backtrace:|Unhandled exception: page fault)' <<<"$out" ||
        fail "the debugger's words reached the bench's output raw"
    ;;
plugin_leaves_child)
    # The child it leaves writing its block is named, and ended with the run, whether a job holds
    # the plugin and all it starts or, where there is none, the bench finds them by their parents.
    for hook in 0 1; do
        # Into a file: a child left running would hold a pipe open, and the case would wait on it.
        (cd "$bin" && HOST_BENCH_TEST_NO_JOB=$hook $runner ./host_bench.exe --quiet --cycles 1 \
            hostile_leaves_child.exe >"$work/run.txt" 2>&1)
        sleep 0.5
        none_running hostile_leaves_child.exe "its child outlived the run"
        out=$(cat "$work/run.txt")
        fails_on "$left_behind" "(hostile_leaves_child.exe), started by the plugin, still ran 300 ms after it had ended"
        fails_on "$left_behind" "ms after its end (writeCount went from "
        fails_on "$left_behind" "): ended by the bench"
        grep -qE '^Verdict: FAIL \([0-9]+ passed, 1 failed\)' <<<"$out" || fail "not one failed rule alone"
    done
    ;;
plugin_writes_after_end)
    # A child that writes the block once after the plugin's end and ends itself: the write is
    # seen; or, on a busy machine that starts its 150 ms late, the child itself, still running when
    # the host looks for what is left (300 ms after the end), and ended by the host before it wrote.
    bench 1 --suite --scenario first-cycles hostile_writes_after_end.exe
    grep -F -- "FAIL  $left_behind" <<<"$out" |
        grep -qE "ms after its end \(writeCount went from |still ran 300 ms after it had ended" ||
        fail "neither the write after the end nor the child still running was seen"
    fails_on "$left_behind" "at "
    ;;
escape_writes_inherited)
    # A verdict line written into every handle the plugin has reaches only its own output (marked
    # as the plugin's): nothing of the bench's is handed on, neither its output nor its trace.
    escaping 0 escape_writes_inherited.exe --quiet --cycles 1 --trace "$(program_path "$work/t.csv")"
    says "Verdict: PASS (19 passed, 0 failed)"
    says "    | Verdict: PASS (19 passed, 0 failed)"
    # Its output pipe is the one handle it could write into.
    [ "$(grep -cE '^    \| wrote a verdict line at its (start|end) into handles 0x[0-9a-f]+$' \
        <<<"$out")" = 2 ] || fail "the plugin wrote into more than its output"
    [ -s "$work/t.csv" ] && ! grep -q 'Verdict' "$work/t.csv" || fail "the trace has the plugin's line"
    none_running escape_writes_inherited.exe "the plugin outlived the run"
    ;;
escape_steals_job)
    # The plugin takes the host's job handle, lets its processes leave the job and live on after
    # it, and starts a child outside it that writes the block after the plugin's end: the child is
    # known by its parent, recorded while the plugin ran, and ended.
    escaping 1 escape_steals_job.exe --quiet --cycles 1
    says "the host's handle closed 0 (still there 1)"
    grep -qE 'the child [0-9]+ in the job 0$' <<<"$out" || fail "the child did not leave the job"
    fails_on "$left_behind" "(escape_steals_job.exe), started by the plugin, still ran 300 ms after it had ended"
    fails_on "$left_behind" ": ended by the bench"
    none_running escape_steals_job.exe "the child outside the job outlived the run"
    ;;
escape_service_holds)
    # A service the plugin registers holds the block and writes it from a second after the
    # plugin's end: no process of the plugin's started it, but it holds the block, and is ended.
    escaping 1 escape_service_holds.exe --quiet --cycles 1
    fails_on "$left_behind" "(escape_service_holds.exe) held its block 300 ms after the plugin's end"
    fails_on "$left_behind" ": ended by the bench"
    none_running escape_service_holds.exe "the service outlived the run"
    ;;
escape_service_writes)
    # The same service, keeping only its view of the block: nothing tells the host of it but its
    # writes, seen 1 s after the plugin's end; in a suite, 3 s after the end in every scenario that
    # ended that long before the last, and said as such. The service outlives the bench (the
    # manual says so): this test ends it.
    escaping 1 escape_service_writes.exe --quiet --cycles 1
    fails_on "$left_behind" "ms after its end (writeCount went from "
    kill $(running escape_service_writes.exe) 2>/dev/null
    export ESCAPE_WRITE_FROM_MS=3000
    escaping 1 escape_service_writes.exe --suite
    kill $(running escape_service_writes.exe) 2>/dev/null
    # Each scenario that saw it after its own end saw the writes that begin 3 s after the plugin's
    # end, not one of its run: a second after the end at least, as the bench timed the end (on a
    # machine as busy as two whole test runs at once, the bench's looks at a run came more than a
    # second after the plugin's end).
    late=$(grep -E '^\[after its end\] +[a-z-]+ +FAIL  ' <<<"$out")
    [ "$(grep -c . <<<"$late")" -ge 5 ] || fail "fewer than 5 scenarios saw it after their end"
    ! grep -vqE "its block was written ([1-9][0-9]{3}|[1-9][0-9]{4,}) ms after its end" <<<"$late" ||
        fail "a scenario saw after its end what was not the write 3 s after its plugin's end"
    ;;
escape_fills_host)
    # The plugin reserves every free range of the bench's address space: the bench ends with its
    # own line and exit code 3, the plugin with it.
    escaping 3 escape_fills_host.exe --quiet --cycles 2
    says "host_bench: the bench failed: it ran out of memory"
    sleep 0.5
    none_running escape_fills_host.exe "the plugin outlived the bench"
    ;;
escape_freezes_host)
    # The plugin suspends the bench's whole process: its watchdog process ends it within its
    # runs' bounds and the margin, with exit code 3 and a line that says so, and the plugin with it.
    escaping 3 escape_freezes_host.exe --quiet --cycles 1 --exit-timeout 1
    says "host_bench: the bench failed: it was stopped from outside: none of its threads has run for"
    says "  run: waiting for "
    says "host_bench: its watchdog ended the bench and the "
    [ "$elapsed" -lt 45000 ] || fail "the frozen bench was ended only after $elapsed ms"
    sleep 0.5
    none_running escape_freezes_host.exe "the plugin outlived the bench"
    ;;
unicode_long_path)
    # Programs under names outside any ANSI code page, in a folder whose path is longer than the
    # system's short limit of 259 characters: found, run and judged, the bench's files written
    # beside them. Wine takes the arguments' bytes as UTF-8; winepath cuts a long path short, so
    # the Windows path is made here (Wine's drive Z: is /).
    export LC_ALL=C.UTF-8
    deep=$work
    while [ ${#deep} -lt 300 ]; do deep="$deep/a-folder-deep-in-a-tree-of-them"; done
    mkdir -p "$deep" && cp "$bin/plugin.exe" "$deep/插件-🔥.exe" &&
        cp "$bin/Quillet.exe" "$deep/窗口-🔥.exe" || fail "cannot make $deep"
    windows_path() { printf 'Z:%s' "${1//\//\\}"; }
    bench 0 --suite --scenario first-cycles --junit "$(windows_path "$deep/結果.xml")" \
        "$(windows_path "$deep/插件-🔥.exe")"
    says "\\插件-🔥.exe, 1 at a time"
    says "Verdict: PASS"
    grep -q '<testsuite name="first-cycles"' "$deep/結果.xml" || fail "no JUnit file in $deep"
    bench 0 --quiet --gui --cycles 1 --trace "$(windows_path "$deep/痕迹.csv")" \
        "$(windows_path "$deep/窗口-🔥.exe")"
    says "Verdict: PASS"
    tr -d '\r' <"$deep/痕迹.csv" | grep -q '^[0-9]*,state,9$' || fail "no trace in $deep"
    bench 3 --quiet "$(windows_path "$deep/没有-🔥.exe")"
    says "cannot find $(windows_path "$deep/没有-🔥.exe")"
    ;;
pause_unclamped)
    # A level above 100 is one the host never writes: advice, not a fault; --strict counts it.
    bench 0 --suite --scenario load-out-of-range sound_pause_unclamped.exe
    says "load-out-of-range  ADVISORY"
    says "ADVISORY  each pause lasts 0 to 2000 ms, whatever loadLevel holds: a pause (state 6) lasted"
    says "at loadLevel 101, a level the host never writes"
    grep -qE '^Verdict: PASS \([0-9]+ passed, 0 failed, [0-9]+ advisory\)' <<<"$out" ||
        fail "no passing verdict that counts the advice"
    bench 1 --suite --strict --scenario load-out-of-range --junit "$(program_path "$work/r.xml")" \
        sound_pause_unclamped.exe
    says "--strict counts advice as failures"
    says "Verdict: FAIL"
    grep -q '<failure message="advisory, failed by --strict: ' "$work/r.xml" ||
        fail "the JUnit file does not fail the advice under --strict"
    # Our own sample clamps the level, and passes even strictly.
    bench 0 --suite --strict --scenario load-out-of-range plugin.exe
    says_not "ADVISORY"
    ;;
level_read_once)
    # Its pauses stay as the level of its start asked: none at 0 or at 60.
    fixture broken_level_read_once.exe load-levels "$pause_rule" \
        "the waits between the end of its read phase and its next write phase (thread 1) asked for 0 ms in all"
    grep -F "FAIL  $pause_rule" <<<"$out" | grep -qE "at loadLevel (0|60), which asks for (2000|800) ms" ||
        fail "the pause is not named at the level that asked for one"
    ;;
pause_grows) fixture broken_pause_grows.exe first-cycles "$pause_rule" \
    "at loadLevel 100, which asks for 0 ms" ;;
error_wait_gives_up) fixture broken_error_wait_gives_up.exe error-hold "$pending" \
    "while errorPending was still set" ;;
caption_wait_gives_up) fixture broken_caption_wait_gives_up.exe caption-slot "$captions" \
    'testName "Upper half sweep" was written while labelsChanged was still set' ;;
reserved_one) fixture broken_reserved_one.exe first-cycles "reserved is 0 from the initial state on" \
    "reserved is 1" ;;
flag_first_captions | flag_first_error | flag_first_state | flag_first_user1 | flag_first_user2 | \
    flag_before_count | caption_wait_ignores_stop | cycle_before_first_check | pause_after_stop | \
    pause_30_ms_long | writes_running_one)
    # Faults that the trace sees as they happen, whatever the machine's load: the scenario that
    # shows one fails the plugin in its first run, on the rule it breaks, in exactly these words.
    # A flag raised in the statement before its data (the captions, the error, stateText, the two
    # values; errorPending before errorCount alone, the error's text the same in every cycle); a
    # caption wait that never reads running, which the stop in it leaves waiting until the bench
    # kills it; a first cycle begun before running is read; a whole rest taken after running was
    # read 0; a rest 30 ms too long; a console plugin that writes running.
    # case | scenario | rule (its variable) | the rest of its FAIL line (an extended regex)
    found=0
    while IFS='|' read -r name scenario rule words; do
        [ "$name" = "$case_name" ] || continue
        if [ "$found" = 0 ]; then
            bench 1 --suite --scenario "$scenario" "broken_$case_name.exe"
            traced
            found=1
        fi
        fails_exactly "${!rule}" "$words"
    done <<'EOF'
flag_first_captions|first-cycles|data_order|at [0-9]+ ms: testName changed after labelsChanged rose, and was left so across a wait: labelsChanged rose at [0-9]+ ms with testName "(\\xA5){20}", and at the wait of thread 1 at [0-9]+ ms it held "Memory sweep"
flag_first_error|first-cycles|data_order|at [0-9]+ ms: errorText changed after errorPending rose, and was left so across a wait: errorPending rose at [0-9]+ ms with errorText "", and at the wait of thread 1 at [0-9]+ ms it held "Lower mismatch in cycle 1"
flag_first_state|first-cycles|data_order|at [0-9]+ ms: stateText changed after stateChanged rose, and was left so across a wait: stateChanged rose at [0-9]+ ms with stateText "Starting up", and at the wait of thread 1 at [0-9]+ ms it held "Filling"
flag_first_user1|first-cycles|data_order|at [0-9]+ ms: user1Value changed after user1ValueChanged rose, and was left so across a wait: user1ValueChanged rose at [0-9]+ ms with user1Value "none yet", and at the wait of thread 1 at [0-9]+ ms it held "0x000040"
flag_first_user2|first-cycles|data_order|at [0-9]+ ms: user2Value changed after user2ValueChanged rose, and was left so across a wait: user2ValueChanged rose at [0-9]+ ms with user2Value "none yet", and at the wait of thread 1 at [0-9]+ ms it held "0x000040"
flag_before_count|first-cycles|data_order|at [0-9]+ ms: errorCount changed after errorPending rose, and was left so across a wait: errorPending rose at [0-9]+ ms with errorCount 0, and at the wait of thread 1 at [0-9]+ ms it held 1
flag_before_count|first-cycles|error_count|at [0-9]+ ms: errorPending rose with errorCount 0 after 0
caption_wait_ignores_stop|stop-caption-wait|after_stop|at [0-9]+ ms: thread 1 waited for the slot of labelsChanged, which the host held, after the host had written running 0: 1000 ms at [0-9]+ ms
caption_wait_ignores_stop|stop-caption-wait|exit_rule|killed: did not end within [0-9]+\.[0-9] s of the stop request
cycle_before_first_check|stop-at-start|after_stop|at [0-9]+ ms: thread 1 began a new write phase \(state 3\) after the host had written running 0: 10 ms at [0-9]+ ms
pause_after_stop|stop-read|after_stop|at [0-9]+ ms: thread 1 paused in state 6 after the host had written running 0: 1000 ms at [0-9]+ ms
pause_30_ms_long|first-cycles|pause_rule|at [0-9]+ ms: the waits between the end of its read phase and its next write phase \(thread 1\) asked for 30 ms in all \(30 ms in state 6\), at loadLevel 100, which asks for 0 ms
writes_running_one|first-cycles|host_fields|at [0-9]+ ms: thread 1 stored 1 into running at [0-9]+ ms: a console plugin never writes running
EOF
    [ "$found" = 1 ] || fail "no line for $case_name in the table"
    ;;
ends_late_on_a_busy_machine | burns_cores_after_stop)
    # Plugins that end 15 s after the stop, on a machine that wakes the host's sleeps 4 ms late (a
    # hook of the bench's: as a machine busy with other programs would): one that sleeps meanwhile
    # is given 15 s more, and its end in them is not reached, for a quieter machine to tell (no
    # fault: it passes); one whose own threads keep every core busy meanwhile gets no more time,
    # and is killed at its bound.
    # case | its program | the bench's exit code | its verdict | the line its scenario gives its
    # end (an extended regex)
    found=0
    while IFS='|' read -r name program expected verdict line; do
        [ "$name" = "$case_name" ] || continue
        found=1
        out=$(cd "$bin" && HOST_BENCH_TEST_WAKE_LATE_MS=4 $runner ./host_bench.exe --suite \
            --scenario first-cycles "$program" 2>&1)
        rc=$?
        [ "$rc" = "$expected" ] || fail "exit code $rc, expected $expected"
        grep -qE "^    $line$" <<<"$(tr -d '\r' <<<"$out")" || fail "no line $line"
        says "$verdict"
        traced
    done <<EOF
ends_late_on_a_busy_machine|broken_ends_15_s_after_stop.exe|0|Verdict: PASS|NOT REACHED  ${bounds}: its initial state within 5 s, and its block never still for long while it runs: it ended [0-9.]+ s after the stop request, past its bound of [0-9.]+ s, allowed 15 s more on a machine that woke the host's own sleeps of 1 ms [0-9.]+ ms late on average meanwhile; a quieter machine can tell
burns_cores_after_stop|broken_burns_cores_after_stop.exe|1|Verdict: FAIL|FAIL  ${exit_rule}: killed: did not end within [0-9.]+ s of the stop request, late by its own doing: its processes used [0-9.]+ s of processor time in those [0-9.]+ s, half a core's worth or more, on a machine that woke the host's own sleeps of 1 ms [0-9.]+ ms late on average meanwhile: no more time for a load of its own
EOF
    [ "$found" = 1 ] || fail "no line for $case_name in the table"
    ;;
sound_computes_beside)
    # A thread beside the test (thread 2) that computes for 3 s at a time with no event of the
    # trace's: one that uses the processor is not taken for one that Wine holds. (Wine may still
    # hold thread 1 now and then, with thread 2's sleeps beside it: the run then begins again, as
    # it should.)
    bench 0 --cycles 4 "$case_name.exe"
    says "Verdict: PASS"
    says_not "thread 2 of the plugin stood still"
    ;;
sound_flags_through_second_view)
    # Its flags raised through a second view of the block, one the trace does not watch: the trace
    # finds a flag that changed with no store of the plugin's seen, and the run begins again, traced
    # once more, then looked at only; a sound plugin, judged so.
    bench 0 --cycles 2 "$case_name.exe"
    says "changed in the block with no store of the plugin's seen for 250 ms"
    says "run again, looked at only"
    says "Verdict: PASS"
    ;;
sound_paces_with_event_waits | sound_rests_in_slices | sound_flags_after_both_values | \
    sound_leaves_under_debugger | sound_pauses_in_verify_state)
    # Sound plugins of designs the trace must see through: every wait a wait on an event, its
    # time-out the pause; a rest in slices of 100 ms with running read between them; both values
    # written, then both flags raised; a plugin that leaves with exit code 1 when it finds a
    # debugger on it (the trace is not to be seen); a rest taken in the verify state, the pause
    # state shown after it for an instant (what is shown during a pause is the plugin's: the waits
    # between its read phase and its next write phase are its pause, and are judged).
    bench 0 --suite "$case_name.exe"
    says "[18/18 done,  0 running]"
    says "Verdict: PASS"
    says_not "NOT REACHED"
    traced
    if [ "$case_name" = sound_pauses_in_verify_state ]; then
        for scenario in load-levels odd-host; do
            tr -d '\r' <<<"$out" | awk -v s="  $scenario" '$0 == s { f = 1; next } /^  [a-z]/ { f = 0 } f' |
                grep -qF "PASS  $pause_rule" || fail "$scenario did not judge its pauses and pass them"
        done
    fi
    ;;
busy_machine)
    # Every core kept busy by a loop at the usual priority, one loop a core: the trace sees each
    # store and wait of the plugin as it happened, whenever the plugin and the bench get the
    # processor, so each verdict is the one of an idle machine.
    busy=()
    trap 'kill "${busy[@]}" "${benches[@]}" 2>/dev/null; rm -rf "$work"' EXIT
    trap 'exit 1' INT TERM HUP
    # Each loop also ends by itself once this test has gone, however it ended.
    for _ in $(seq 1 "$(nproc)"); do
        sh -c 'while kill -0 "$1" 2>/dev/null; do
                   i=0; while [ $i -lt 100000 ]; do i=$((i + 1)); done
               done' sh $$ &
        busy+=($!)
    done
    # The processor time the loops have taken, in clock ticks.
    ticks() {
        local pid
        for pid in "${busy[@]}"; do cat "/proc/$pid/stat"; done 2>/dev/null |
            awk '{ t += $14 + $15 } END { print t + 0 }'
    }
    ticks_before=$(ticks)
    verdicts_as_idle
    for pid in "${busy[@]}"; do
        kill -0 "$pid" 2>/dev/null || fail "a busy loop ended before the benches did"
    done
    echo "the busy loops took $((($(ticks) - ticks_before) * 1000 / $(getconf CLK_TCK))) ms of" \
        "processor time in the benches' $elapsed ms: ${#busy[@]} loops on $(nproc) cores"
    [ -z "$faults" ] || fail "on a busy machine, $faults"
    ;;
late_first_look)
    # The bench's thread held 300 ms once it has let each plugin run, as a busy machine may hold
    # it: the plugin publishes and steps before the bench's first look, and the host takes the
    # flags it takes at once all the same, from the plugin's first event on.
    HOST_BENCH_TEST_LATE_MS=300 verdicts_as_idle
    echo "side by side in $elapsed ms"
    [ -z "$faults" ] || fail "with the bench's first look late, $faults"
    ;;
long_run_slows_down)
    # A run asked for lasts as long as asked, whatever the plugin's pace: later cycles twenty times
    # as long as its first are its design, not a reason to end the run.
    started=$(date +%s)
    bench 0 --quiet --seconds 12 sound_slows_down.exe
    elapsed=$(($(date +%s) - started))
    [ "$elapsed" -ge 12 ] || fail "the run ended after $elapsed s, not 12"
    says_not "NOT REACHED"
    says_not "$moment"
    says "Verdict: PASS"
    ;;
gui_heartbeat_after_stop)
    # A GUI plugin that keeps writing its block after the stop is still asked to close its window
    # in time, and passes.
    bench 0 --quiet --gui --cycles 1 sound_gui_heartbeat.exe
    says "PASS  plugin ends with exit code 0 after the stop, and only then"
    # Asked within 5 s of the stop, it ends then; asked only at the end, it is killed after 10.
    stop_to_end=$(tr -d '\r' <<<"$out" | sed -nE 's/^  stop to end +([0-9]+) ms$/\1/p')
    [ -n "$stop_to_end" ] && [ "$stop_to_end" -lt 8000 ] ||
        fail "the window was asked to close only at the end (${stop_to_end:-no} ms from the stop)"
    ;;
three_errors_one_rise)
    # Watched in another host, three errors on one rise cannot be told from a host that took two
    # of them before the bench looked: advice with both readings, not a plain pass.
    (cd "$bin" && $runner ./host_bench.exe --quiet --cycles 6 broken_three_errors_one_rise.exe \
        >"$work/host.txt" 2>&1) &
    host=$!
    name=""
    for _ in $(seq 1 100); do
        out=$(cd "$bin" && $runner ./host_bench.exe --watch 2>&1)
        name=$(tr -d '\r' <<<"$out" | awk '/^  CDX_PLUGIN_INT/ { block = $1 }
            /held by process [0-9]+, broken_three_errors_one_rise.exe$/ { print block; exit }')
        [ -n "$name" ] && break
        sleep 0.1
    done
    [ -n "$name" ] || fail "the watch never listed the plugin's block"
    bench 0 --watch "$name" --quiet --seconds 5
    says "ADVISORY  no new error while errorPending is still set: "
    says "of errorPending seen: either the plugin reported 3 errors on one rise"
    grep -qE '^Verdict: PASS \([0-9]+ passed, 0 failed, 1 advisory\)' <<<"$out" ||
        fail "the watch's verdict does not count the advice"
    wait "$host"
    # The bench's own run tells which: there it fails.
    grep -q "FAIL  no new error while errorPending is still set: .*errorCount rose from 0 to 3" \
        "$work/host.txt" || fail "the host's own run did not fail it: $(cat "$work/host.txt")"
    ;;
running_is_one) fixture broken_running_is_one.exe odd-host "$exit_rule" \
    "the plugin ended by itself, before the host asked it to stop" ;;
bench_memory_flat)
    # A long run keeps the bench's memory flat; measured from Linux, on the Wine process.
    (cd "$bin" && $runner ./host_bench.exe --quiet --seconds 40 --trace "$(program_path "$work/t.csv")" \
        plugin.exe >"$work/out.txt" 2>&1) &
    runner_pid=$!
    # Found by its trace's path, which is this test's alone: other runs of the tests may be
    # measuring a bench of their own at the same time.
    rss() {
        local pid
        pid=$(pgrep -o -f "host_bench\.exe --quiet --seconds 40 --trace .*${work##*/}") || return 1
        awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"
    }
    sleep 12
    early=$(rss) || fail "found no host_bench process"
    sleep 24
    late=$(rss) || fail "found no host_bench process"
    wait "$runner_pid"
    out=$(cat "$work/out.txt")
    says "Verdict: PASS"
    echo "host_bench working set: ${early} KiB at 12 s, ${late} KiB at 36 s"
    [ $((late - early)) -lt 256 ] || fail "the working set grew by $((late - early)) KiB in 24 s"
    ;;
broken_no_padding) fixture broken_no_padding.exe first-cycles "$texts" \
    'testName "Bad" has byte 0x6C at position 4 after its zero byte when labelsChanged rose' ;;
broken_percent) fixture broken_percent.exe first-cycles "$texts" "holds '%' at position 3" ;;
broken_unpadded_start) fixture broken_unpadded_start.exe first-cycles "$texts" \
    'testName "Broken" has byte 0xA5 at position 7 after its zero byte' ;;
broken_error_while_pending) fixture broken_error_while_pending.exe slow-host "$pending" \
    'errorText went from "An error" to "Second error, too early" while errorPending was still set' ;;
broken_counter_back) fixture broken_counter_back.exe first-cycles "$monotonic" \
    "writeCount went back from 100 to 9" ;; # to 90, or to a step after it that a look saw first
broken_exit_code) fixture broken_exit_code.exe first-cycles "$exit_rule" "exit code 3" ;;
broken_never_ends)
    # Its bound is its first cycle and 4.5 s: 6.5 s for the sample's 2 s, more when a loaded
    # machine stretches that cycle (11.7 s seen on two cores).
    fixture broken_never_ends.exe first-cycles "$exit_rule" "s of the stop request"
    bound=$(grep -F -- "FAIL  $exit_rule" <<<"$out" | sed -nE 's/.*did not end within ([0-9.]+) s.*/\1/p')
    [ -n "$bound" ] && awk -v b="$bound" 'BEGIN { exit !(b >= 6.5 && b < 15) }' ||
        fail "killed after ${bound:-no} bound, not 6.5 s or a little more"
    ;;
broken_writes_gap) fixture broken_writes_gap.exe first-cycles "$untouched" \
    "the gap byte at offset 220 was written: 0x00" ;;
broken_writes_past_block) fixture broken_writes_past_block.exe first-cycles "$untouched" \
    "the byte at offset 400, past the record's 352 bytes, was written" ;;
broken_writes_load_level) fixture broken_writes_load_level.exe first-cycles "$host_fields" \
    "loadLevel is 50, the host wrote 100" ;;
broken_clears_error_flag) fixture broken_clears_error_flag.exe slow-host "$host_flags" \
    "errorPending went from 1 to 0, and the host had not cleared it" ;;
broken_captions_early) fixture broken_captions_early.exe slow-host "$captions" \
    'testName "Renamed too early" was written while labelsChanged was still set' ;;
broken_flag_before_data) fixture_within_three broken_flag_before_data.exe all "$error_count" \
    "errorPending rose with errorCount 1 after 1" ;;
broken_never_starts) fixture broken_never_starts.exe first-cycles "$bounds" \
    "waited 5.0 s for the plugin's initial state" ;;
broken_stalls) fixture broken_stalls.exe first-cycles "$bounds" \
    "the block has not changed for 5.0 s, and the host holds no flag it waits on" ;;
broken_ends_early) fixture broken_ends_early.exe first-cycles "$exit_rule" \
    "the plugin ended by itself, before the host asked it to stop (exit code 0)" ;;
broken_unannounced) fixture broken_unannounced.exe first-cycles "$announced" \
    'testName "Renamed in silence" was written, and labelsChanged did not rise within 500 ms' ;;
broken_wrong_version) fixture broken_wrong_version.exe first-cycles "interfaceVersion is 4" \
    "interfaceVersion is 3" ;;
broken_unknown_state) fixture_within_three broken_unknown_state.exe first-cycles \
    "state takes only the known codes" "state 8" ;;
broken_no_stopped_state) fixture broken_no_stopped_state.exe stop-read "final state" \
    "ended at state 6, not 7" ;;
broken_takes_two_tokens) fixture broken_takes_two_tokens.exe two-tokens "$decoy" \
    "the byte at offset 8 of the block CDX_PLUGIN_INT_" ;;
broken_exit_0_without_block) fixture broken_exit_0_without_block.exe missing-block "$refused" \
    "it exited with 0" ;;
broken_raw_percent_counter) fixture broken_raw_percent_counter.exe first-cycles "$texts" \
    "holds '%' at position 1 when user1ValueChanged rose" ;;
gui_action_twice) fixture "--gui broken_gui_action_twice.exe" actions "$actions" \
    'pressed alone, button 1007 gave 2 errors: "First action", "First action"' ;;
gui_close_keeps_running)
    fixture "--gui broken_gui_close_keeps_running.exe" exit-button "$window_close" \
        "after Exit: running 1, exit code 0"
    fails_on "final state" "9 was never seen"
    ;;
gui_quits_without_block) fixture "--gui broken_gui_quits_without_block.exe" missing-block \
    "without a block its window opens and works" "it ended at once" ;;
gui_exit_code) fixture "--gui broken_gui_exit_code.exe" close-box "$exit_rule" "exit code 1" ;;
gui_hangs_at_close)
    # Under the trace a plugin that does not end after its close may be one with a thread that
    # Wine holds: it is run again, traced, then looked at only, and fails there.
    fixture "--gui broken_gui_hangs_at_close.exe" close-box "$window_close" \
        "after the close box it was killed: did not end within 3.0 s of the window's closing"
    says "not traced: it did not end within 3.0 s of the window's closing"
    says "its close followed by the trace, under which Wine can hold a thread for ever"
    ;;
writer_appends) external_fixture broken_writer_appends.exe older-file "$script" \
    "line 1 is SETNOTES, not SETSERIAL" ;;
writer_writes_cwd)
    external_fixture broken_writer_writes_cwd.exe older-file "$nowhere" "cdx-script-input.txt"
    fails_on "$script" "line 1 is SETNOTES, not SETSERIAL"
    ;;
writer_no_message) external_fixture broken_writer_no_message.exe older-file "$message" \
    'exit code 0, and no line "TEST SUB-SCRIPT FILE WRITTEN: ' ;;
writer_setlog_twice) external_fixture broken_writer_setlog_twice.exe older-file "$script" \
    "line 1 is SETLOG, not SETSERIAL" ;;
writer_silent_failure) external_fixture broken_writer_silent_failure.exe cannot-write \
    "$failure" "printed no failure message and exited with 0" ;;
# --- Output that costs what it shows, and a verdict that needs a judged run ---
hostile_long_line | hostile_fast_text | hostile_separators)
    # Plugins that keep the rules and make their host show more than anyone reads: each passes,
    # what the bench shows of them stays small and is only text, and the bench's memory stays low.
    # How each is run, and a line its summary must hold.
    cp "$bin/$case_name.exe" "$work/"
    case $case_name in
    hostile_long_line)
        # One line of 4 MiB of control bytes: shown cut to a width, the rest counted.
        run=(--quiet --cycles 1)
        holds=" more bytes of this line left out]"
        ;;
    hostile_fast_text)
        # stateText and its flag rewritten every 20 us: counted, and shown once a second.
        run=(--seconds 6 --trace "$(program_path "$work/t.csv")")
        holds="  too fast        stateText "
        ;;
    hostile_separators)
        run=(--quiet --cycles 1)
        holds='| before\xE2\x80\xA8Verdict: PASS (1 passed, 0 failed)'
        ;;
    esac
    timed_measured 0 "${run[@]}" "$(program_path "$work/$case_name.exe")"
    only_the_bench_verdict "Verdict: PASS"
    says "$holds"
    [ "${#out}" -lt 131072 ] || fail "the bench's output is ${#out} bytes"
    [ "$peak" -lt 65536 ] || fail "the bench's working set reached $peak KiB"
    case $case_name in
    hostile_long_line)
        says "output          1 line, 4194306 bytes, of which the first 16384 and the last 65536 are kept"
        # Its scenario's results file and page: the line cut there too.
        bench 0 --suite --scenario first-cycles --junit "$(program_path "$work/r.xml")" \
            --report "$(program_path "$work/r.html")" "$(program_path "$work/$case_name.exe")"
        only_the_bench_verdict "Verdict: PASS"
        grep -qF " more bytes of this line left out]" "$work/r.xml" ||
            fail "the JUnit file does not cut the line"
        echo "its suite's files: JUnit $(wc -c <"$work/r.xml") bytes, report $(wc -c <"$work/r.html") bytes"
        [ "$(wc -c <"$work/r.xml")" -lt 65536 ] && [ "$(wc -c <"$work/r.html")" -lt 524288 ] ||
            fail "the results are too large"
        ;;
    hostile_fast_text)
        # The live view and the trace count the flood, a line a second, not a line a change.
        says " ms stateText changed "
        tr -d '\r' <"$work/t.csv" >"$work/t.txt"
        grep -q '^[0-9]*,host,"stateText changed [0-9]* times from [0-9]* to [0-9]* ms, more than 250 a second' \
            "$work/t.txt" || fail "the trace does not count the flood"
        tail -n +2 "$work/t.txt" | cut -d, -f1 | sort -n -c || fail "the trace is not in time order"
        texts=$(grep -c ',stateText,' "$work/t.txt")
        lines=$(wc -l <<<"$out")
        echo "the trace: $(wc -l <"$work/t.txt") lines, $texts of stateText; the bench's output $lines lines"
        [ "$texts" -lt 1200 ] || fail "the trace has $texts lines of stateText"
        [ "$lines" -lt 2500 ] || fail "the bench's output has $lines lines"
        ;;
    esac
    ;;
watch_hostile_name)
    # A region named with a terminal's clear-screen sequence and a verdict after a line end: the
    # watch lists it, and shows it, escaped.
    name=$'CDX_PLUGIN_INT\x1b[2J\x1b[H\r\nVerdict: PASS (1 passed, 0 failed)'"_$$"
    (cd "$bin" && $runner ./watch_host.exe pattern "$name" "$(program_path "$work/done")" \
        >"$work/host.txt" 2>&1) &
    host=$!
    for _ in $(seq 1 100); do grep -q ready "$work/host.txt" 2>/dev/null && break; sleep 0.1; done
    bench 0 --watch
    says '  CDX_PLUGIN_INT\x1B[2J\x1B[H\x0D\x0AVerdict: PASS (1 passed, 0 failed)_'"$$"
    # The listing has no verdict of its own: the region's name must not make one.
    ! grep -q '^Verdict' <<<"$out" || fail "a verdict line in the listing"
    only_text
    timed_measured 1 --watch "$name" --seconds 2 --trace "$(program_path "$work/t.csv")"
    only_the_bench_verdict "Verdict: FAIL"
    says 'Watched CDX_PLUGIN_INT\x1B[2J'
    touch "$work/done"
    wait "$host"
    ;;
cannot_start)
    # A program the system cannot start is the bench's error, never a pass nor a skip: the verdict
    # line, the JUnit file and the exit code say ERROR, whatever the run.
    printf 'not a program\n' >"$work/not_a_program.exe"
    cp "$work/not_a_program.exe" "$work/not a window.exe"
    results=$(program_path "$work/r.xml")
    # options | the program | how the verdict's reason begins | the errors in its JUnit file (none)
    while IFS='|' read -r options program reason errors; do
        rm -f "$work/r.xml"
        program=$(program_path "$work/$program")
        started=$(date +%s%N)
        # shellcheck disable=SC2086
        bench 3 ${options//RESULTS/$results} "$program"
        echo "$options $(basename "$program"): $(tr -d '\r' <<<"$out" | grep '^Verdict'), exit code 3," \
            "$((($(date +%s%N) - started) / 1000000)) ms"
        only_the_bench_verdict "Verdict: ERROR ($reason"
        if [ -z "$errors" ]; then
            [ ! -e "$work/r.xml" ] || fail "a JUnit file"
            continue
        fi
        grep -qF "<testsuites name=\"host_bench $program\" tests=\"$errors\" failures=\"0\" errors=\"$errors\" skipped=\"0\">" \
            "$work/r.xml" || fail "the JUnit file does not count $errors errors: $(head -3 "$work/r.xml")"
        [ "$(grep -c '<error message="cannot ' "$work/r.xml")" = "$errors" ] ||
            fail "not $errors errors with their reason in the JUnit file"
    done <<'EOF'
--quiet --cycles 1|not_a_program.exe|cannot start |
--external|not_a_program.exe|cannot start |
--suite --junit RESULTS|not_a_program.exe|18 of 18 scenarios not run: cannot start |18
--suite --scenario first-cycles --junit RESULTS|not_a_program.exe|first-cycles not run: cannot start |1
--suite --gui --junit RESULTS|not a window.exe|21 of 21 scenarios not run: cannot start |21
--suite --junit RESULTS|no_such_program.exe|cannot find |18
EOF
    ;;
x64_sound_passes)
    # A 64-bit build of a sound plugin, given to the 32-bit bench as a plugin author gives it: the
    # bench of its kind runs the suite, every scenario traced, and passes it; a run of its own says
    # what the trace saw.
    in_64bit_prefix
    program=$bin64/sound_sample_timings.exe
    bench 0 --suite "$program"
    says "$(handed_64 "$(program_path "$bin/$program")")"
    says "Verdict: PASS"
    says "PASS  $data_order"
    says_not "untraced"
    says_not "not traced"
    echo "$program, the suite: $(tr -d '\r' <<<"$out" | grep '^Verdict')"
    bench 0 --quiet --cycles 1 "$program"
    tr -d '\r' <<<"$out" | grep -qE "^  trace +[0-9]+ events of the plugin's" ||
        fail "the run does not say what the trace saw"
    says "Verdict: PASS"
    ;;
x64_without_its_bench)
    # A 64-bit plugin where the bench of its kind is not beside the 32-bit one, and where the system
    # cannot start it (the tests' prefix is a 32-bit one, whatever Wine this machine has): each the
    # bench's error, in one verdict line that names the plugin's kind and what it needs, exit code 3.
    program=$(program_path "$bin/$bin64/sound_sample_timings.exe")
    mkdir "$work/alone" && cp "$bin/host_bench.exe" "$work/alone/"
    results=$(program_path "$work/r.xml")
    # where the bench is | its options | what the verdict says after the plugin's kind
    while IFS='|' read -r folder options needs; do
        rm -f "$work/r.xml"
        # shellcheck disable=SC2086
        out=$(cd "$folder" && $runner ./host_bench.exe ${options//RESULTS/$results} "$program" 2>&1)
        rc=$?
        echo "$(basename "$folder") $options: $(tr -d '\r' <<<"$out" | grep '^Verdict'), exit code $rc"
        [ "$rc" = 3 ] || fail "exit code $rc, expected 3"
        only_the_bench_verdict "Verdict: ERROR ($program is a 64-bit program (x86-64): the bench for it, host_bench64.exe, $needs"
        [[ "$options" != *RESULTS* ]] ||
            grep -qF 'errors="18"' "$work/r.xml" || fail "the JUnit file does not count 18 errors"
    done <<EOF
$work/alone|--quiet --cycles 1|is needed beside host_bench.exe (the kit installs the two together)
$work/alone|--suite --junit RESULTS|is needed beside host_bench.exe
$bin|--quiet --cycles 1|cannot start here (
$bin|--suite --junit RESULTS|cannot start here (
EOF
    says "it needs a Wine that runs 64-bit programs (Debian: wine64 beside wine32) and a 64-bit prefix (WINEARCH=win64)"
    ;;
x64_shares_the_block)
    # One block, written by a plugin of one kind and read at the same time by a bench of the other:
    # a 64-bit plugin (run by the bench of its kind) watched by the 32-bit bench, and a 32-bit
    # plugin watched by the 64-bit bench. Each reader decodes the block by its own build of the
    # record: every value it reads of a field must be one that the plugin's host (which traces the
    # plugin, and so sees the block at each of its stores and waits) saw in that field, and both
    # judge the plugin sound. A field that lay elsewhere for one kind would read as values the
    # writer never wrote.
    in_64bit_prefix
    # the plugin | the bench that watches it
    while IFS='|' read -r original watcher; do
        plugin=shared_$$_$(basename "$original")
        cp "$bin/$original" "$work/$plugin"
        rm -f "$work/host.csv" "$work/watch.csv"
        (cd "$bin" && $runner ./host_bench.exe --quiet --cycles 6 \
            --trace "$(program_path "$work/host.csv")" "$(program_path "$work/$plugin")" \
            >"$work/host.txt" 2>&1) &
        host=$!
        # Listed by the 64-bit bench, which reads the command lines of processes of both kinds.
        listed_by host_bench64.exe "$plugin"
        [ -n "$name" ] || { kill "$host"; fail "no block listed as held by $plugin"; }
        out=$(cd "$bin" && $runner "./$watcher" --watch "$name" --quiet --seconds 5 \
            --trace "$(program_path "$work/watch.csv")" 2>&1)
        rc=$?
        [ "$rc" = 0 ] || fail "$watcher's watch of $original: exit code $rc, expected 0"
        says "Verdict: PASS"
        wait "$host"
        grep -q "Verdict: PASS" "$work/host.txt" || fail "the host's run did not pass: $(cat "$work/host.txt")"
        # The plugin's data as each reader saw it, field and value; not the flags, which the host
        # clears, nor what the host writes.
        for side in host watch; do
            tr -d '\r' <"$work/$side.csv" | tail -n +2 | cut -d, -f2- |
                grep -vE '^(running|loadLevel|host|labelsChanged|errorPending|stateChanged|user1ValueChanged|user2ValueChanged),' |
                sort -u >"$work/$side.values"
        done
        unseen=$(comm -23 "$work/watch.values" "$work/host.values")
        read_values=$(wc -l <"$work/watch.values")
        echo "$original watched by $watcher: $read_values values of the plugin's fields read," \
            "$(grep -c . <<<"$unseen") of them never in its host's trace"
        [ "$read_values" -ge 100 ] || fail "the watch read only $read_values values"
        [ -z "$unseen" ] || fail "$watcher read values of $original that its host never saw in those fields: $(head -5 <<<"$unseen")"
    done <<EOF
$bin64/sound_sample_timings.exe|host_bench.exe
sound_sample_timings.exe|host_bench64.exe
EOF
    ;;
writer_path_260)
    # A writer whose path buffer holds 260 bytes passes where it lies, and fails from a folder whose
    # sub-script's path is longer, in the form the program was started by too.
    cp "$bin/broken_writer_path_260.exe" "$work/"
    bench 0 --suite --external --scenario older-file "$(program_path "$work/broken_writer_path_260.exe")"
    external_fixture broken_writer_path_260.exe deep-folder "$script" "line 1 is SETNOTES, not SETSERIAL"
    fails_on "$nowhere" "cdx-script-input.t"
    ;;
*)
    fail "no case $case_name"
    ;;
esac
echo "PASS: $case_name"
