#!/usr/bin/env bash
# subscript_writer_test.sh CASE PROGRAM [RUNNER]: one case of the sub-script writer, run in a
# fresh temporary folder with a copy of the program. RUNNER (Wine for the Windows build) runs it.
set -u
case_name=$1
program=$2
runner=${3:-}

fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d /tmp/cdx-sw.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT

windows=0
case "$program" in *.exe) windows=1 ;; esac

# The path as the program's system writes it.
system_path() {
    if [ $windows -eq 1 ]; then
        printf 'Z:%s' "${1//\//\\}"
    else
        printf '%s' "$1"
    fi
}

expected_script() {
    printf 'SETSERIAL "1234-shdfgdhs-GHGHG"\r\n'
    printf 'SETMACHINETYPE "Dell XPS800"\r\n'
    printf 'SETNOTES "Test notes defined by the external application."\r\n'
    printf 'SETLOG "\\Program Files\\Plugin\\plugin_log"\r\n'
}

# Console output in text mode ends its lines as the system does.
if [ $windows -eq 1 ]; then eol=$'\r\n'; else eol=$'\n'; fi

# run DIR NAME: runs the copy DIR/NAME; sets out, rc and ms. With full_disk=1 every write to a
# file fails, as on a full disk (the size limit is 0 and its signal ignored, so writes fail).
full_disk=0
run() {
    local started ended
    started=$(date +%s%N)
    out=$(cd "$1" && { [ $full_disk = 0 ] || { trap '' XFSZ && ulimit -f 0; }; } &&
        $runner "$1/$2"; echo "rc=$?")
    ended=$(date +%s%N)
    rc=${out##*rc=}
    out=${out%rc=*}
    ms=$(((ended - started) / 1000000))
}

install_copy() { # DIR NAME
    mkdir -p "$1" && cp "$program" "$1/$2"
}

expect_success() { # DIR
    local file="$1/cdx-script-input.txt"
    [ "$rc" = 0 ] || fail "exit code $rc, expected 0"
    [ -f "$file" ] || fail "no sub-script at $file"
    cmp -s "$file" <(expected_script) || fail "sub-script bytes differ: $(od -c "$file" | head -20)"
    local want
    want="TEST SUB-SCRIPT FILE WRITTEN: $(system_path "$file")$eol"
    [ "$out" = "$want" ] || fail "output $(printf '%s' "$out" | od -c | head), expected $want"
    [ "$ms" -ge 990 ] || fail "ended after $ms ms, expected a pause of 1000 ms"
}

expect_failure() {
    [ "$rc" = 255 ] || fail "exit code $rc, expected -1 (255)"
    [ "$out" = "ERROR: TEST SUB-SCRIPT FILE NOT WRITTEN$eol" ] ||
        fail "output '$out', expected the error message"
    # Timed from Wine's start, which a busy machine of two cores has been seen to take 3.5 s over.
    [ "$ms" -ge 1990 ] && [ "$ms" -le 10000 ] || fail "ended after $ms ms, expected about 2000"
}

# A folder below the work folder whose path has exactly LENGTH characters as the system writes it.
folder_of_length() {
    local length=$1 dir="$work" sys
    while :; do
        sys=$(system_path "$dir")
        local left=$((length - ${#sys} - 1))
        [ $left -le 0 ] && break
        if [ $left -gt 60 ]; then
            dir="$dir/$(printf 'd%.0s' $(seq 1 50))"
        else
            dir="$dir/$(printf 'e%.0s' $(seq 1 $left))"
        fi
    done
    [ ${#sys} -eq "$length" ] || { echo "cannot make a folder of $length characters" >&2; exit 1; }
    printf '%s' "$dir"
}

no_script_anywhere() {
    local found
    found=$(find "$work" -name 'cdx-script-input.txt*' | head -1)
    [ -z "$found" ] || fail "a sub-script was written at $found"
}

name=$(basename "$program")
case "$case_name" in
writes_the_four_lines)
    install_copy "$work/app" "$name"
    run "$work/app" "$name"
    expect_success "$work/app"
    ;;
replaces_an_older_file)
    install_copy "$work/app" "$name"
    head -c 5000 /dev/urandom >"$work/app/cdx-script-input.txt"
    run "$work/app" "$name"
    expect_success "$work/app"
    run "$work/app" "$name"
    expect_success "$work/app"
    ;;
cannot_open_the_file)
    install_copy "$work/app" "$name"
    mkdir "$work/app/cdx-script-input.txt"
    run "$work/app" "$name"
    expect_failure
    ;;
write_fails)
    # Every write fails: the file it opened (which emptied the older one) is removed, not left
    # half written.
    install_copy "$work/app" "$name"
    echo 'SETSERIAL "an older sub-script"' >"$work/app/cdx-script-input.txt"
    full_disk=1 run "$work/app" "$name"
    expect_failure
    no_script_anywhere
    ;;
path_fills_the_buffer_exactly)
    # The longer of the program's path and the sub-script's takes 399 characters, the most a
    # 400-byte buffer holds: it still works.
    exe=subscript_writer${name##*subscript_writer}
    longer=$((${#exe} > 20 ? ${#exe} : 20))
    dir=$(folder_of_length $((399 - 1 - longer)))
    install_copy "$dir" "$exe"
    run "$dir" "$exe"
    expect_success "$dir"
    ;;
path_was_cut)
    # The program's path fills the whole buffer and was cut. A long program name makes the cut
    # the only thing wrong: the sub-script's own path would still fit.
    exe=subscript_writer_copied_under_a_long_name${name##*subscript_writer}
    dir=$(folder_of_length $((400 - 1 - ${#exe})))
    install_copy "$dir" "$exe"
    run "$dir" "$exe"
    expect_failure
    no_script_anywhere
    ;;
no_room_for_the_file_name)
    # A short program name leaves its own path room, but not the sub-script's.
    exe=s${name##*subscript_writer}
    dir=$(folder_of_length 390)
    install_copy "$dir" "$exe"
    run "$dir" "$exe"
    expect_failure
    no_script_anywhere
    ;;
*)
    fail "no case $case_name"
    ;;
esac
echo "PASS: $case_name"
