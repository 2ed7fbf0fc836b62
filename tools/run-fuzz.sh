#!/usr/bin/env bash
# run-fuzz.sh SECONDS: each fuzzer of the native clang build for SECONDS, from the seed corpus of
# real runs (build/native-clang/fuzz-seeds, made by the build from the committed traces) and what
# earlier runs found (build/native-clang/fuzz-corpus), within its length limit; then the coverage
# each reached and the longest input its corpus holds.
set -u
seconds=${1:-120}
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/native-clang
summary=()
status=0
for target in copy_block_text_fuzz conformance_fuzz trace_check_fuzz; do
    limit=$(grep -o "set($(tr a-z A-Z <<<"$target")_MAX_LEN [0-9]*" "$here/tests/CMakeLists.txt" |
        grep -o '[0-9]*$')
    corpus=$build/fuzz-corpus/$target
    seeds=$build/fuzz-seeds/$target
    log=$build/$target.log
    mkdir -p "$corpus"
    echo "== $target for $seconds s, -max_len=$limit, seeds in $seeds"
    "$build/bin/$target" -max_total_time="$seconds" -max_len="$limit" -print_final_stats=1 \
        -artifact_prefix="$build/$target-" "$corpus" "$seeds" 2>&1 | tee "$log" | grep -E 'INITED|DONE|ERROR|SUMMARY'
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    done_line=$(grep -E '#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' <<<"$done_line" | grep -o '[0-9]*')
    ft=$(grep -o 'ft: [0-9]*' <<<"$done_line" | grep -o '[0-9]*')
    runs=$(grep -o '^#[0-9]*' <<<"$done_line" | tr -d '#')
    inputs=$(find "$corpus" "$seeds" -type f | wc -l)
    longest=$(find "$corpus" "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
    summary+=("$target: cov ${cov:-?}, ft ${ft:-?} after ${runs:-?} runs; $inputs inputs, the longest ${longest:-0} bytes (limit $limit)")
done
echo
printf '%s\n' "${summary[@]}"
exit $status
