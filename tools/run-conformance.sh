#!/usr/bin/env bash
# run-conformance.sh: the host bench's conformance suite on the three programs, under Wine with
# the build's own prefix; the JUnit files and the pages go to build/mingw/conformance/.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/mingw"
out="$build/conformance"
mkdir -p "$out"
source "$here/tools/wine-env.sh" start "$build/wine" || exit 1
trap '"$here/tools/wine-env.sh" stop "$build/wine"' EXIT

# The external program writes beside itself: it runs from a copy in a folder of its own.
writer=$(mktemp -d /tmp/cdx-conformance.XXXXXX) || exit 1
trap 'rm -rf "$writer"; "$here/tools/wine-env.sh" stop "$build/wine"' EXIT
cp "$build/bin/subscript_writer.exe" "$writer/"

status=0
suite() {
    local name=$1
    shift
    echo "== $name"
    (cd "$build/bin" && wine ./host_bench.exe --suite --junit "$(winepath -w "$out/$name.xml")" \
        --report "$(winepath -w "$out/$name.html")" "$@") || status=1
    echo
}
suite plugin plugin.exe
suite Quillet --gui Quillet.exe
suite subscript_writer --external "$(winepath -w "$writer/subscript_writer.exe")"
echo "results: $out"
exit $status
