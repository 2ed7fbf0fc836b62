#!/usr/bin/env bash
# kit_test.sh SOURCE_DIR BUILD_DIR KIT_HOST [RUNNER]: the kit as a plugin author gets it: the build
# installed into a fresh prefix, the example plugin configured against that prefix alone, built,
# and run: under the installed host bench's suite when cross-built, a few cycles against the
# native test host otherwise.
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
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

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
    for file in bin/Quillet.exe bin/host_bench.exe; do
        [ -f "$prefix/$file" ] || fail "the install has no $file"
    done
fi
grep -q '^Libs: -L${libdir} -lcdx_plugin' "$prefix/lib/pkgconfig/calderix-plugin.pc" ||
    fail "the pkg-config file names no library"

# The example on its own, as its author has it: nothing of this tree but its own folder.
cp -r "$source_dir/examples/minimal_plugin" "$work/example"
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
    out=$(cd "$prefix/bin" && $runner ./host_bench.exe --suite \
        "$(winepath -w "$work/example-build/minimal_plugin.exe")" 2>&1)
    rc=$?
    printf '%s\n' "$out" | grep -E '^\[|Verdict|FAIL'
    [ "$rc" = 0 ] || fail "the installed host bench's suite did not pass the example (exit $rc)"
else
    "$kit_host" "$work/example-build/minimal_plugin" 3 || fail "the example did not run its cycles"
fi
echo "PASS: the kit installs, and the example builds against it and runs"
