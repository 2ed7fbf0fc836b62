#!/usr/bin/env bash
# record_traces.sh: records the real traced runs that the trace rules' fuzzer takes its seeds from
# (trace_events/ beside this script), each with trace_recorder on the bench's tracer under Wine.
#
#   tests/fuzz/record_traces.sh [BUILD]    # BUILD: a 32-bit Windows build (default build/mingw)
#
# Run it from the repository's root after a build, and commit what changed: a recording is kept
# only when the trace saw the run as the rules need it (the recorder says so with its exit code),
# and a run that Wine held still is recorded again.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build/mingw}" && pwd)
bin=$build/bin
out=$root/tests/fuzz/trace_events
# shellcheck source-path=SCRIPTDIR source=../../tools/wine-env.sh
source "$root/tools/wine-env.sh" start "$build/wine-traces"
trap 'bash "$root/tools/wine-env.sh" stop "$build/wine-traces"' EXIT

# NAME, then the recorder's options and the program.
recordings=(
    "console_plugin --load 95 --cycles 2 --then-load 90 plugin.exe"
    "console_stop_at_start --place initial plugin.exe"
    "console_stop_at_pause --load 90 --cycles 0 --place pause plugin.exe"
    "console_stop_error_wait --load 95 --cycles 0 --place error-wait plugin.exe"
    "gui_plugin --gui --load 95 --cycles 1 Quillet.exe"
    "flag_before_value --load 95 --cycles 1 broken_flag_before_value.exe"
    "pause_grows --load 100 --cycles 2 broken_pause_grows.exe"
)
mkdir -p "$out"
for recording in "${recordings[@]}"; do
    read -r name options <<<"$recording"
    file=$(mktemp "$build/trace-XXXXXX.txt")
    recorded=""
    for _ in 1 2 3; do
        # shellcheck disable=SC2086 # the options are words
        if (cd "$bin" && wine ./trace_recorder.exe "$(winepath -w "$file")" $options); then
            recorded=yes
            break
        fi
    done
    if [ -z "$recorded" ]; then
        rm -f "$file"
        echo "record_traces: $name could not be recorded" >&2
        exit 1
    fi
    {
        echo "# A traced run, recorded by tests/fuzz/record_traces.sh: trace_recorder $options"
        tr -d '\r' <"$file"
    } >"$out/$name.txt"
    rm -f "$file"
done
