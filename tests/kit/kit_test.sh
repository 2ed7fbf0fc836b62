#!/usr/bin/env bash
# kit_test.sh CASE SOURCE_DIR BUILD_DIR KIT_HOST [RUNNER]: the kit as a plugin author gets it: the
# build installed into a fresh prefix with its documents and example, and projects configured
# against that prefix alone. When cross-built, their tests run under the installed cdx-wine.sh in a
# Wine environment of its own and without an X display.
#   example: the installed example builds; cross-built, its `ctest` lists every scenario of the
#     bench for its console and its GUI plugin, and each passes; natively, it runs a few cycles
#     against the test host;
#   example_x86_64 (cross-built only): the installed example built for 64-bit Windows against the
#     same install, which the kit's package takes for its 64-bit library: stripped, static, and
#     importing only the system's DLLs, with a test for each scenario; where this machine's Wine
#     runs 64-bit programs its ctest passes, and elsewhere each test fails with the kit's line that
#     names the plugin's bitness (the bench could not start it); a build for another system is
#     refused, with the libraries the kit has;
#   faulty_plugins (cross-built only): plugins with one fault each, built on the example, and the
#     conformance tests the kit's CMake package makes for them: a fault fails the scenario it
#     breaks, a scenario the plugin does not reach is skipped, a plugin that prints a verdict of
#     its own or ends the bench does not pass, and a file that is not a program fails as the
#     bench's error.
set -u
case_name=$1
source_dir=$2
build_dir=$3
kit_host=$4
runner=${5:-}

fail() {
    echo "FAIL: $*"
    exit 1
}

work=$(mktemp -d /tmp/cdx-kit.XXXXXX) || exit 1
prefix="$work/prefix"
# The Wine environment of every run of the installed cdx-wine.sh, the tests' runs included.
export CDX_WINE_DIR="$work/wine"
# Whatever the installed script leaves running is stopped before its folder goes.
cleanup() {
    if [ -f "$prefix/bin/cdx-wine.sh" ] && [ -d "$CDX_WINE_DIR" ]; then
        (source "$prefix/bin/cdx-wine.sh" && wine_env_stop "$CDX_WINE_DIR")
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
doc="$prefix/share/doc/CalderixPluginSamples"

# The processor of the Windows builds: i686, or x86_64 for the 64-bit case.
processor=i686
# configure SOURCE BUILD [SETTING...]: a project configured against the prefix alone, as its
# author has it (on a machine with Wine and nothing else: no display, no prefix of the tests').
configure() {
    local source=$1 build=$2
    shift 2
    local settings=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release "$@")
    if [ -n "$runner" ]; then
        settings+=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="$processor"
            -DCMAKE_C_COMPILER="$processor-w64-mingw32-gcc-posix"
            -DCMAKE_CXX_COMPILER="$processor-w64-mingw32-g++-posix")
    fi
    env -u DISPLAY -u WINEPREFIX cmake -S "$source" -B "$build" "${settings[@]}" \
        >"$build.configure.log" 2>&1
}

# run_ctest BUILD: the tests of the build, twelve at a time (the other tests of the build run
# beside them), verbose, from another folder; the log in BUILD.ctest.log, CTest's JUnit file
# given as a relative path, which CTest takes relative to the build folder: BUILD/ctest.xml.
run_ctest() {
    # Three a core on a machine of fewer than four, where twelve benches at once time the plugins
    # late.
    local jobs=12
    [ "$(nproc)" -ge 4 ] || jobs=$(($(nproc) * 3))
    (cd "$work" && env -u DISPLAY -u WINEPREFIX ctest --test-dir "$1" -j "$jobs" -V --timeout 300 \
        --output-junit ctest.xml >"$1.ctest.log" 2>&1)
}

# outcome LOG TEST: Passed, Failed or Skipped, as CTest's summary line of the test has it.
outcome() {
    grep -F " $2 ." "$1" | grep -E 'Test +#[0-9]+: ' |
        grep -oE '(Passed|\*\*\*Failed|\*\*\*Skipped)' | tr -d '*'
}

# output LOG TEST: what the test printed, as the verbose log has it under the test's number.
output() {
    local number
    number=$(grep -F " $2 ." "$1" | sed -nE 's/.*Test +#([0-9]+): .*/\1/p' | head -1)
    [ -n "$number" ] && sed -nE "s/^$number: //p" "$1"
}

case "$case_name" in
example)
    exe=""
    # A library, a targets file and a pkg-config file for each flavour: 32-bit and 64-bit Windows
    # for a Windows build, the system itself for a native one.
    libraries=(lib/libcdx_plugin.a lib/pkgconfig/calderix-plugin.pc
        "lib/cmake/CalderixPlugin/CalderixPluginTargets-$(uname -s)-64bit.cmake")
    if [ -n "$runner" ]; then
        exe=.exe
        libraries=()
        for triplet in i686-w64-mingw32 x86_64-w64-mingw32; do
            libraries+=("lib/$triplet/libcdx_plugin.a" "lib/$triplet/pkgconfig/calderix-plugin.pc"
                "lib/cmake/CalderixPlugin/CalderixPluginTargets-$triplet.cmake")
        done
    fi
    for file in include/cdx/plugin_interface.h "${libraries[@]}" \
        lib/cmake/CalderixPlugin/CalderixPluginConfig.cmake \
        lib/cmake/CalderixPlugin/CalderixPluginConfigVersion.cmake \
        lib/cmake/CalderixPlugin/CalderixConformance.cmake \
        lib/cmake/CalderixPlugin/CalderixConformanceRun.cmake \
        "bin/plugin$exe" "bin/subscript_writer$exe"; do
        [ -f "$prefix/$file" ] || fail "the install has no $file"
    done
    if [ -n "$runner" ]; then
        for file in bin/Quillet.exe bin/host_bench.exe bin/host_bench64.exe bin/desktop-keeper.exe; do
            [ -f "$prefix/$file" ] || fail "the install has no $file"
        done
        # The bench of 64-bit plugins, beside the 32-bit one that hands them to it.
        x86_64-w64-mingw32-objdump -f "$prefix/bin/host_bench64.exe" | grep -q 'file format pei-x86-64' ||
            fail "bin/host_bench64.exe is not a 64-bit Windows program"
        [ -x "$prefix/bin/cdx-wine.sh" ] || fail "the install has no runnable bin/cdx-wine.sh"
    fi

    # The documents, with every picture they show and every file they link to, and the example,
    # beside one another as in the tree.
    for file in docs/interface.md docs/api.md docs/host-bench.md \
        examples/minimal_plugin/CMakeLists.txt examples/minimal_plugin/minimal_plugin.c \
        examples/minimal_plugin/minimal_gui_plugin.c; do
        [ -f "$doc/$file" ] || fail "the install has no ${doc#"$prefix/"}/$file"
    done
    pages=("$doc"/docs/*.md)
    if [ -n "$runner" ]; then
        [ -f "$prefix/README.md" ] || fail "the install has no README.md at its top"
        pages+=("$prefix/README.md")
    fi
    pictures=$(grep -ohE '!\[[^]]*\]\([^)]+\)' "$doc/docs/interface.md" | sed -E 's/.*\(([^)]+)\)/\1/')
    [ -n "$pictures" ] || fail "no pictures found in the installed interface.md"
    for page in "${pages[@]}"; do
        for target in $(grep -oE '\]\([^)#]+[)#]' "$page" | sed -E 's/^\]\(//; s/[)#]$//' | grep -v '://'); do
            [ -e "$(dirname "$page")/$target" ] || fail "${page#"$prefix/"} links to $target, not installed"
        done
    done
    # They are for a plugin author who has the kit and not its sources: no word of the project's
    # make targets, its build folders or its scripts.
    found=$(grep -nE '(^|[^a-z_])make( [a-z]+)?`|`make |make (test|dist|demo|conformance|fuzz|bench|screenshot)\b|build/(mingw|native)|tools/|tests/|wine-env\.sh' \
        "${pages[@]}")
    [ -z "$found" ] || fail "the installed documents speak of the project's sources: $found"
    for pc in "$prefix"/lib/pkgconfig/calderix-plugin.pc "$prefix"/lib/*/pkgconfig/calderix-plugin.pc; do
        [ -f "$pc" ] || continue
        # Its library where it says, from wherever the prefix is.
        library=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --libs-only-L calderix-plugin |
            sed -E 's/^ *-L//; s/ *$//')
        [ -f "$library/libcdx_plugin.a" ] && [ "$(cd "$library" && pwd)" = "$(cd "$(dirname "$pc")/.." && pwd)" ] ||
            fail "${pc#"$prefix/"} names no library beside it: -L$library"
    done

    # The example on its own, as its author has it: the installed folder, copied out of the
    # install.
    cp -r "$doc/examples/minimal_plugin" "$work/example"
    configure "$work/example" "$work/example-build" ||
        { cat "$work/example-build.configure.log"; fail "the example does not configure against the kit"; }
    grep -qF "$source_dir" "$work/example-build/CMakeCache.txt" &&
        fail "the example's build refers to the source tree"
    cmake --build "$work/example-build" >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; fail "the example does not build"; }

    if [ -z "$runner" ]; then
        grep -q "gets no conformance tests" "$work/example-build.configure.log" ||
            fail "a native build of the example does not say why it has no conformance tests"
        "$kit_host" "$work/example-build/minimal_plugin" 3 ||
            fail "the example did not run its cycles"
        echo "PASS: the kit installs, and the example builds against it and runs"
        exit 0
    fi

    # Every scenario the installed bench lists, for each of the two plugins, is a test.
    listed=$(cd "$work" && env -u DISPLAY -u WINEPREFIX "$prefix/bin/cdx-wine.sh" host_bench.exe \
        --list | awk '/^  / { print "conformance.minimal_plugin." $1 }'
    cd "$work" && env -u DISPLAY -u WINEPREFIX "$prefix/bin/cdx-wine.sh" host_bench.exe \
        --list --gui | awk '/^  / { print "conformance.minimal_gui_plugin." $1 }')
    [ "$(wc -l <<<"$listed")" -gt 20 ] || fail "the bench listed too few scenarios: $listed"
    tests=$(cd "$work/example-build" && ctest -N | sed -nE 's/^ *Test +#[0-9]+: //p')
    [ "$(sort <<<"$listed")" = "$(sort <<<"$tests")" ] ||
        fail "the tests are not the scenarios the bench lists: $(diff <(sort <<<"$listed") \
            <(sort <<<"$tests"))"

    started=$(date +%s)
    run_ctest "$work/example-build"
    rc=$?
    grep -E "Test +#|tests passed" "$work/example-build.ctest.log"
    echo "the example's ctest took $(($(date +%s) - started)) s"
    [ "$rc" = 0 ] || { cat "$work/example-build.ctest.log"; fail "the example's ctest failed"; }
    # Each passes; on a machine too busy for the bench to time it truly, a rule may be not reached
    # instead, the bench saying so.
    for test in $tests; do
        case "$(outcome "$work/example-build.ctest.log" "$test")" in
        Passed) ;;
        Skipped)
            output "$work/example-build.ctest.log" "$test" | grep -q "a quieter machine can tell" ||
                fail "$test was not reached: $(output "$work/example-build.ctest.log" "$test")"
            echo "$test: not reached on a busy machine"
            ;;
        *) fail "$test did not pass: $(output "$work/example-build.ctest.log" "$test")" ;;
        esac
    done
    # A GUI test in full: the bench was told the window's own buttons, and the test shows the
    # bench's verdict and its own.
    said=$(output "$work/example-build.ctest.log" conformance.minimal_gui_plugin.exit-button)
    grep -qF -- "--button exit=100 --button action=101 --button action=102" <<<"$said" ||
        fail "the GUI plugin's buttons did not reach the bench: $said"
    grep -qx "  | Verdict: PASS ([0-9]* passed, 0 failed)" <<<"$said" &&
        grep -qx "\[conformance\] PASS: exit-button" <<<"$said" ||
        fail "the exit-button test does not show the bench's verdict and its own: $said"

    # The Wine server, the desktop keeper and Xvfb have ended: no process left of its prefix.
    left=""
    for _ in $(seq 1 50); do
        left=$(grep -lxzsF "WINEPREFIX=$CDX_WINE_DIR/prefix" /proc/[0-9]*/environ)
        [ -z "$left" ] && break
        sleep 0.1
    done
    [ -z "$left" ] || fail "processes of the script's Wine environment still run: $left"
    ;;
example_x86_64)
    [ -n "$runner" ] || fail "a 64-bit Windows build of the example is a cross build: give the runner"
    cp -r "$doc/examples/minimal_plugin" "$work/example"
    # Another system's build does not take a Windows kit, and says which libraries it has.
    (runner="" && configure "$work/example" "$work/native-build") &&
        fail "a native build took the Windows kit"
    grep -qF "version: $(sed -nE 's/^Version: //p' "$prefix/lib/i686-w64-mingw32/pkgconfig/calderix-plugin.pc") (its libraries: i686-w64-mingw32, x86_64-w64-mingw32; this build is $(uname -s)-64bit)" \
        "$work/native-build.configure.log" ||
        { cat "$work/native-build.configure.log"; fail "no word of the kit's libraries for a native build"; }
    processor=x86_64
    configure "$work/example" "$work/example-build" ||
        { cat "$work/example-build.configure.log"; fail "the example does not configure for 64-bit Windows"; }
    cmake --build "$work/example-build" >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; fail "the example does not build for 64-bit Windows"; }
    grep -rqF "$prefix/lib/x86_64-w64-mingw32/libcdx_plugin.a" "$work/example-build/CMakeFiles/minimal_plugin.dir" ||
        fail "the 64-bit example was not linked with the kit's 64-bit library"
    for program in minimal_plugin minimal_gui_plugin; do
        file=$work/example-build/$program.exe
        x86_64-w64-mingw32-objdump -f "$file" | grep -q 'file format pei-x86-64' ||
            fail "$program.exe is not a 64-bit Windows program: $(x86_64-w64-mingw32-objdump -f "$file")"
        dlls=(KERNEL32.dll msvcrt.dll)
        [ "$program" = minimal_gui_plugin ] && dlls+=(USER32.dll)
        bash "$source_dir/tests/deliverables/check_program.sh" "$file" 65536 \
            x86_64-w64-mingw32-objdump "${dlls[@]}" || fail "$program.exe is no deliverable"
        x86_64-w64-mingw32-objdump -h "$file" | grep -q ' \.debug' && fail "$program.exe is not stripped"
    done
    tests=$(cd "$work/example-build" && ctest -N | sed -nE 's/^ *Test +#[0-9]+: //p')
    [ "$(grep -c '^conformance\.minimal_plugin\.' <<<"$tests")" -gt 10 ] &&
        [ "$(grep -c '^conformance\.minimal_gui_plugin\.' <<<"$tests")" -gt 10 ] ||
        fail "the 64-bit example has not a test for each scenario: $tests"
    if [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1; then
        run_ctest "$work/example-build"
        rc=$?
        grep -E "Test +#|tests passed" "$work/example-build.ctest.log"
        [ "$rc" = 0 ] || { cat "$work/example-build.ctest.log"; fail "the 64-bit example's ctest failed"; }
    else
        # Without a 64-bit Wine the plugin cannot run: each test says why, and fails.
        (cd "$work/example-build" && env -u DISPLAY -u WINEPREFIX ctest -V \
            -R '^conformance\.minimal_plugin\.first-cycles$' >"$work/example-build.ctest.log" 2>&1) &&
            fail "a 64-bit plugin passed under a Wine that runs 32-bit programs only"
        grep -q "minimal_plugin.exe is a 64-bit Windows program (x86-64), and this machine's Wine runs 32-bit programs only" \
            "$work/example-build.ctest.log" ||
            { cat "$work/example-build.ctest.log"; fail "the failure does not name the plugin's bitness"; }
        echo "the 64-bit example built; its conformance tests need a Wine that runs 64-bit programs:"
        grep -m1 "is a 64-bit Windows program" "$work/example-build.ctest.log"
    fi
    ;;
faulty_plugins)
    [ -n "$runner" ] || fail "the conformance tests run Windows programs: give the runner"
    cp -r "$doc/examples/minimal_plugin" "$work/example"
    project=$(cd "$(dirname "$0")/faulty_plugins" && pwd)
    configure "$project" "$work/faulty" -DEXAMPLE_DIR="$work/example" \
        -DUNCLAMPED_PLUGIN="$build_dir/bin/sound_pause_unclamped.exe" ||
        { cat "$work/faulty.configure.log"; fail "the faulty plugins do not configure"; }
    cmake --build "$work/faulty" >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; fail "the faulty plugins do not build"; }
    run_ctest "$work/faulty"
    log="$work/faulty.ctest.log"
    grep -E "Test +#|tests passed" "$log"
    # test | its outcome | a line its output must hold
    while IFS='|' read -r test expected line; do
        [ "$(outcome "$log" "$test")" = "$expected" ] ||
            { cat "$log"; fail "$test: $(outcome "$log" "$test"), expected $expected"; }
        output "$log" "$test" | grep -qF -- "$line" ||
            { output "$log" "$test"; fail "$test: no line with: $line"; }
    done <<'EOF'
conformance.faulty_takes_two_tokens.first-cycles|Passed|[conformance] PASS: first-cycles
conformance.faulty_takes_two_tokens.two-tokens|Failed|    a decoy block under a near name stays byte for byte as it was: the byte at offset 8 of the block CDX_PLUGIN_INT_
conformance.faulty_fakes_its_verdict.first-cycles|Failed|    plugin ends with exit code 0 after the stop, and only then: exit code 3
conformance.faulty_ends_its_host.first-cycles|Failed|the bench ended with exit code 0 without writing its results
conformance.not_a_program.first-cycles|Failed|[conformance] ERROR: the bench could not judge first-cycles:
conformance.not_a_program.first-cycles|Failed|    the bench runs the scenario: cannot start 
conformance.gui_ids_not_named.actions|Skipped|[conformance] NOT REACHED: actions did not come to its moment:
conformance.gui_ids_not_named.exit-button|Skipped|the run comes to the moment its scenario is about: no button 1000 (Exit) in its window (the sample's id): give the window's own with --button exit=ID
conformance.gui_ids_not_named.close-message|Passed|[conformance] PASS: close-message
conformance.writer.cannot-write|Passed|[conformance] PASS: cannot-write
conformance.writer.older-file|Passed|[conformance] PASS: older-file
conformance.once_at_a_time.first-cycles|Passed|[conformance] PASS: first-cycles
conformance.once_at_a_time.no-token|Passed|[conformance] PASS: no-token
conformance.strict_plugin.odd-host|Passed|host_bench.exe --suite --scenario odd-host --strict --junit
conformance.unclamped.load-out-of-range|Passed|advisory: the bench's ADVISORY lines above)
conformance.unclamped_strict.load-out-of-range|Failed|[conformance] FAIL: load-out-of-range (Verdict: FAIL (
EOF
    # CTest's JUnit file, in the build folder: a skipped scenario there with its reason.
    [ -f "$work/faulty/ctest.xml" ] && [ ! -e "$work/ctest.xml" ] ||
        fail "CTest's JUnit file is not in the build folder"
    tr '\n' ' ' <"$work/faulty/ctest.xml" |
        grep -qE '<testcase name="conformance\.gui_ids_not_named\.actions"[^>]*status="notrun">[^<]*<skipped [^>]*/>[^<]*<system-out>[^<]*\[conformance\] NOT REACHED: actions did not come to its moment:' ||
        fail "CTest's JUnit file has not the skipped scenario with its reason"
    # A failure's last line is the test's own where CMake can end a script with an exit code of its
    # own (3.29 and later); an older one adds an error of its own below it.
    said=$(output "$log" conformance.unclamped_strict.load-out-of-range)
    if printf '%s\n' 3.29 "$(cmake --version | sed -nE 's/^cmake version ([0-9.]+).*/\1/p')" |
        sort -V -C; then
        ! grep -q "CMake Error" <<<"$said" || fail "a failure shows CMake's error: $said"
    fi
    # The writer's scenarios, which share its folder, and those of a plugin run with --jobs 1 go
    # one after the other: each pair holds a lock of its own, and the bench is not given --jobs.
    for target in writer once_at_a_time; do
        locked=$(grep -c "RESOURCE_LOCK \"calderix.$target\"" "$work/faulty/CTestTestfile.cmake")
        count=$(cd "$work/faulty" && ctest -N | grep -c " conformance\.$target\.")
        [ "$count" -ge 2 ] && [ "$locked" = "$count" ] ||
            fail "$target's tests do not share a lock ($locked of $count)"
    done
    ! output "$log" conformance.once_at_a_time.first-cycles | grep -qF -- '--jobs' ||
        fail "--jobs reached the bench of a single scenario"
    # What a plugin prints reaches the log behind the mark of the bench's output, never as a line
    # of the test's own.
    said=$(output "$log" conformance.faulty_fakes_its_verdict.first-cycles)
    grep -q 'nothing to see' <<<"$said" || fail "the plugin's own line was not printed: $said"
    ! grep -qx '\[conformance\] NOT REACHED: nothing to see' <<<"$said" ||
        fail "the plugin's line reached the log as one of the test's own: $said"

    # A scenario the bench does not have stops the configuration, naming those it has.
    configure "$project" "$work/unknown" -DEXAMPLE_DIR="$work/example" -DWITH_UNKNOWN_SCENARIO=ON &&
        fail "an unknown scenario was taken"
    # (CMake folds the message's lines.)
    grep -qF "the bench has no scenario no-such-scenario" "$work/unknown.configure.log" &&
        grep -qF "it has: first-cycles, slow-host," "$work/unknown.configure.log" ||
        { cat "$work/unknown.configure.log"; fail "no message for an unknown scenario"; }
    ;;
*)
    fail "no case $case_name"
    ;;
esac
echo "PASS: $case_name"
