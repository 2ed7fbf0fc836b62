#!/usr/bin/env bash
# cdx_wine_test.sh CASE SCRIPT BIN_DIR [RUNNER]: the kit's cdx-wine.sh as a Linux user meets it.
#   refuses_what_is_no_program: a name that is not there, a folder, a text file, a Linux program,
#     a Windows program for a processor Wine does not run, and (where Wine runs 32-bit programs
#     only) a 64-bit program, given as the program or among its arguments: each ends with its
#     message, which names the program's bitness, and exit code 3, and Wine is never asked; where
#     Wine runs 64-bit programs, the run with a 64-bit program goes to the 64-bit prefix;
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
        printf '#!/bin/sh\necho "$WINEPREFIX" >>"%s/asked-%s"\n' "$work" "$tool" >"$work/fake-bin/$tool"
        chmod +x "$work/fake-bin/$tool"
    done
    printf 'echo this is a text\n' >"$work/here/notes.exe"
    mkdir "$work/here/folder.exe"
    cp "$(type -P true)" "$work/here/linux_program.exe"
    # A file that begins as a Windows program does but has no such program's header behind it.
    printf 'MZ and nothing else' >"$work/here/only_mz.exe"
    # Windows programs for other processors: the bench with the Machine field of its PE header
    # made that of x86-64 and of ARM64 (they are only read, never run).
    pe=$(od -An -tu4 -j60 -N4 "$bin/host_bench.exe" | tr -d ' ')
    for kind in x64:'\x64\x86' arm64:'\x64\xaa'; do
        cp "$bin/host_bench.exe" "$work/here/${kind%%:*}_program.exe"
        printf "${kind#*:}" | dd of="$work/here/${kind%%:*}_program.exe" bs=1 seek=$((pe + 4)) \
            conv=notrunc status=none
    done
    cp "$bin/host_bench.exe" "$work/here/bench.exe"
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
arm64_program.exe|arm64_program.exe is a Windows program for ARM64 (machine 0xaa64), and Wine here runs x86 programs only
EOF
    # A 64-bit program, as the program and as the plugin the bench is to run: refused where Wine
    # runs 32-bit programs only, else run in the 64-bit prefix.
    for run in "x64_program.exe --suite" "bench.exe --suite x64_program.exe"; do
        rm -f "$work"/asked-*
        # shellcheck disable=SC2086
        out=$(cd "$work/here" && PATH="$work/fake-bin:$PATH" "$script" --wine-dir "$work/wine" \
            $run 2>&1)
        rc=$?
        if [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1; then
            grep -qx "$work/wine/prefix64" "$work/asked-wine" 2>/dev/null ||
                fail "$run: not run in the 64-bit prefix (said: $out)"
            echo "$run: run in the 64-bit prefix"
            continue
        fi
        [ "$rc" = 3 ] || fail "$run: exit code $rc, expected 3 (said: $out)"
        grep -qxF "cdx-wine: x64_program.exe is a 64-bit Windows program (x86-64), and this machine's Wine runs 32-bit programs only: install Debian's wine64 beside wine32:i386 (apt-get install wine64)" <<<"$out" ||
            fail "$run: no line naming the program's bitness (said: $out)"
        [ -z "$(ls "$work" | grep '^asked-')" ] || fail "$run: Wine was asked"
        echo "$run: $out"
    done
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
