#!/usr/bin/env bash
# cdx_wine_test.sh CASE SCRIPT BIN_DIR [RUNNER]: the kit's cdx-wine.sh as a Linux user meets it.
#   refuses_what_is_no_program: a name that is not there, a folder, a text file, a Linux program:
#     each ends with its message and exit code 3, and Wine is never asked;
#   output_piped: a Windows program's CR LF lines reach a pipe or a file as LF lines, on standard
#     output and standard error alike, and its exit code comes through.
set -u
case_name=$1
script=$2
bin=$3
runner=${4:-}

fail() {
    echo "FAIL: $*"
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/cdx-wine-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

case "$case_name" in
refuses_what_is_no_program)
    # Stand-ins for Wine that leave a mark when anything asks them.
    mkdir "$work/fake-bin" "$work/here"
    for tool in wine wineserver Xvfb; do
        printf '#!/bin/sh\ntouch "%s/asked-%s"\n' "$work" "$tool" >"$work/fake-bin/$tool"
        chmod +x "$work/fake-bin/$tool"
    done
    printf 'echo this is a text\n' >"$work/here/notes.exe"
    mkdir "$work/here/folder.exe"
    cp "$(type -P true)" "$work/here/linux_program.exe"
    # A file that begins as a Windows program does but has no such program's header behind it.
    printf 'MZ and nothing else' >"$work/here/only_mz.exe"
    # name given | what the message must hold
    while IFS='|' read -r name message; do
        out=$(cd "$work/here" && PATH="$work/fake-bin:$PATH" "$script" --wine-dir "$work/wine" \
            "$name" --suite 2>&1)
        rc=$?
        [ "$rc" = 3 ] || fail "$name: exit code $rc, expected 3 (said: $out)"
        grep -qF -- "$message" <<<"$out" || fail "$name: no message with \"$message\" (said: $out)"
        [ -z "$(ls "$work" | grep '^asked-')" ] || fail "$name: Wine was asked: $(ls "$work")"
        [ ! -e "$work/wine" ] || fail "$name: the Wine environment was set up"
        echo "$name: $out"
    done <<'EOF'
no_such_plugin.exe|cannot find no_such_plugin.exe, neither in the current folder nor in
no_such_plugin|cannot find no_such_plugin, neither in the current folder nor in
./no_such_plugin.exe|cannot find ./no_such_plugin.exe
folder.exe|folder.exe is a directory, not a program
notes.exe|notes.exe is not a Windows program
notes|notes.exe is not a Windows program
linux_program.exe|linux_program.exe is not a Windows program
only_mz.exe|only_mz.exe is not a Windows program
EOF
    ;;
output_piped)
    [ -n "$runner" ] || fail "this case runs Windows programs: give the runner"
    export CDX_DESKTOP_KEEPER="$bin/desktop-keeper.exe"
    # program arguments | the stream it writes to | its exit code
    while IFS='|' read -r arguments stream expected; do
        # As the program writes it: CR LF lines, so that the check below can fail.
        # shellcheck disable=SC2086
        (cd "$bin" && $runner ./host_bench.exe $arguments >"$work/raw.1" 2>"$work/raw.2")
        grep -q $'\r$' "$work/raw.$stream" ||
            fail "host_bench $arguments writes no CR LF lines on stream $stream under Wine itself"
        for target in pipe file; do
            if [ "$target" = pipe ]; then
                # shellcheck disable=SC2086
                (cd "$bin" && env -u DISPLAY -u WINEPREFIX "$script" --wine-dir "$work/wine" \
                    host_bench.exe $arguments 2>&1 | cat >"$work/out"
                exit "${PIPESTATUS[0]}")
                rc=$?
            else
                # shellcheck disable=SC2086
                (cd "$bin" && env -u DISPLAY -u WINEPREFIX "$script" --wine-dir "$work/wine" \
                    host_bench.exe $arguments >"$work/out" 2>&1)
                rc=$?
            fi
            [ "$rc" = "$expected" ] ||
                fail "host_bench $arguments to a $target: exit code $rc, expected $expected"
            ! grep -q $'\r' "$work/out" ||
                fail "host_bench $arguments to a $target: a CR came through: $(od -c "$work/out" | head -3)"
            # The same lines, only their ends changed.
            diff <(tr -d '\r' <"$work/raw.$stream") "$work/out" >/dev/null ||
                fail "host_bench $arguments to a $target: the lines differ from the program's own"
            echo "host_bench $arguments to a $target: $(wc -l <"$work/out") LF lines, exit code $rc"
        done
    done <<'EOF'
--list --gui|1|0
--load 101 plugin.exe|2|2
EOF
    ;;
*)
    fail "no case $case_name"
    ;;
esac
echo "PASS: $case_name"
