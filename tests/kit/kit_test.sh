#!/usr/bin/env bash
# kit_test.sh SOURCE_DIR BUILD_DIR KIT_HOST [RUNNER]: the kit as a plugin author gets it: the build
# installed into a fresh prefix with its documents and example, the installed example configured
# against that prefix alone, built, and run: when cross-built, under the installed host bench's
# suite, started by the installed cdx-wine.sh in a Wine environment of its own and without an X
# display; a few cycles against the native test host otherwise.
set -u
source_dir=$1
build_dir=$2
kit_host=$3
runner=${4:-}

fail() {
    echo "FAIL: $*"
    exit 1
}

work=$(mktemp -d /tmp/cdx-kit.XXXXXX) || exit 1
prefix="$work/prefix"
wine_dir="$work/wine"
# Whatever the installed script leaves running is stopped before its folder goes.
cleanup() {
    if [ -f "$prefix/bin/cdx-wine.sh" ] && [ -d "$wine_dir" ]; then
        (source "$prefix/bin/cdx-wine.sh" && wine_env_stop "$wine_dir")
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }

exe=""
[ -n "$runner" ] && exe=.exe
for file in include/cdx/plugin_interface.h lib/libcdx_plugin.a \
    lib/cmake/CalderixPlugin/CalderixPluginConfig.cmake \
    lib/cmake/CalderixPlugin/CalderixPluginConfigVersion.cmake \
    lib/cmake/CalderixPlugin/CalderixPluginTargets.cmake lib/pkgconfig/calderix-plugin.pc \
    "bin/plugin$exe" "bin/subscript_writer$exe"; do
    [ -f "$prefix/$file" ] || fail "the install has no $file"
done
if [ -n "$runner" ]; then
    for file in bin/Quillet.exe bin/host_bench.exe bin/desktop-keeper.exe; do
        [ -f "$prefix/$file" ] || fail "the install has no $file"
    done
    [ -x "$prefix/bin/cdx-wine.sh" ] || fail "the install has no runnable bin/cdx-wine.sh"
fi

# The documents, with every picture they show, and the example, beside one another as in the tree.
doc="$prefix/share/doc/CalderixPluginSamples"
for file in README.md docs/interface.md examples/minimal_plugin/CMakeLists.txt \
    examples/minimal_plugin/minimal_plugin.c; do
    [ -f "$doc/$file" ] || fail "the install has no ${doc#"$prefix/"}/$file"
done
for page in README.md docs/interface.md; do
    pictures=$(grep -oE '!\[[^]]*\]\([^)]+\)' "$doc/$page" | sed -E 's/.*\(([^)]+)\)/\1/')
    [ -n "$pictures" ] || fail "no pictures found in the installed $page"
    for picture in $pictures; do
        [ -f "$(dirname "$doc/$page")/$picture" ] || fail "$page shows $picture, not installed"
    done
done
grep -q '^Libs: -L${libdir} -lcdx_plugin' "$prefix/lib/pkgconfig/calderix-plugin.pc" ||
    fail "the pkg-config file names no library"

# The example on its own, as its author has it: the installed folder, copied out of the install.
cp -r "$doc/examples/minimal_plugin" "$work/example"
settings=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release)
if [ -n "$runner" ]; then
    settings+=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686
        -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc-posix
        -DCMAKE_CXX_COMPILER=i686-w64-mingw32-g++-posix)
fi
cmake -S "$work/example" -B "$work/example-build" "${settings[@]}" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "the example does not configure against the kit"; }
grep -qF "$source_dir" "$work/example-build/CMakeCache.txt" &&
    fail "the example's build refers to the source tree"
cmake --build "$work/example-build" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "the example does not build"; }

if [ -n "$runner" ]; then
    # As on a machine with Wine and nothing else: no display, no prefix of the tests' own; the
    # script finds host_bench.exe beside itself from any folder.
    out=$(cd "$work/example-build" && env -u DISPLAY -u WINEPREFIX "$prefix/bin/cdx-wine.sh" \
        --wine-dir "$wine_dir" host_bench.exe --suite minimal_plugin.exe 2>&1)
    rc=$?
    printf '%s\n' "$out" | grep -E '^\[|Verdict|FAIL|cdx-wine|wine-env'
    [ "$rc" = 0 ] || fail "the installed host bench's suite did not pass the example (exit $rc)"
    printf '%s\n' "$out" | grep -q '^Verdict: PASS' || fail "the suite printed no passing verdict"
    # A GUI plugin needs the rest of what the script sets up: a display, the desktop kept open,
    # and Wine not waiting for a window manager (without that the Exit button takes over 2 s).
    out=$(cd "$work" && env -u DISPLAY -u WINEPREFIX "$prefix/bin/cdx-wine.sh" \
        --wine-dir "$wine_dir" host_bench.exe --suite --gui --scenario exit-button Quillet.exe 2>&1)
    rc=$?
    printf '%s\n' "$out" | grep -E '^\[|Verdict|FAIL|cdx-wine|wine-env'
    [ "$rc" = 0 ] || fail "the installed script did not run a GUI plugin's scenario (exit $rc)"
    # The Wine server, the desktop keeper and Xvfb have ended: no process left of its prefix.
    left=""
    for _ in $(seq 1 50); do
        left=$(grep -lxzsF "WINEPREFIX=$wine_dir/prefix" /proc/[0-9]*/environ)
        [ -z "$left" ] && break
        sleep 0.1
    done
    [ -z "$left" ] || fail "processes of the script's Wine environment still run: $left"
else
    "$kit_host" "$work/example-build/minimal_plugin" 3 || fail "the example did not run its cycles"
fi
echo "PASS: the kit installs, and the example builds against it and runs"
