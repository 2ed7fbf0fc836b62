#!/usr/bin/env bash
# kit-trial.sh [--keep] [ZIP]: the kit's zip tried as a new plugin author would have it, from the
# zip alone, on a bare Debian 12 root that debootstrap makes: the packages the zip's README names
# installed by its own lines, the README's commands run as they stand (as a user of the root, in a
# chroot), the zip's example built and its ctest run, then two plugins of an author's own design
# (tools/kit-trial/: a console and a GUI plugin, written from the kit's documents) built with the
# kit's CMake package and their ctest run. Each step is timed; the end is a table of the steps,
# their times and results. ZIP defaults to the newest in build/mingw/dist (make dist makes it).
#
# It downloads Debian's packages (debootstrap's base system, Wine, the MinGW-w64 compilers, CMake:
# several hundred megabytes), so it is not part of `make test`. It needs root, for debootstrap and
# the chroot; debootstrap itself is installed from Debian's archive when it is missing. The root
# is removed at the end unless --keep is given.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
keep=""
if [ "${1:-}" = --keep ]; then
    keep=yes
    shift
fi
zip=${1:-$(ls -t "$here"/build/mingw/dist/*.zip 2>/dev/null | head -1)}
[ -n "$zip" ] && [ -f "$zip" ] || { echo "kit-trial: no zip (make dist makes one)" >&2; exit 2; }
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
folder=$(basename "$zip" .zip)
version=${folder#CalderixPluginSamples-}
version=${version%-win32}
[ "$(id -u)" = 0 ] || { echo "kit-trial: debootstrap and chroot need root" >&2; exit 2; }
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

root=$(mktemp -d /var/tmp/cdx-kit-trial.XXXXXX) && chmod 755 "$root" || exit 1
log="$root.log"
: >"$log"
mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[$i]}" 2>/dev/null
    done
    rm -f "$root.readme.md"
    if [ -z "$keep" ]; then
        rm -rf --one-file-system "$root"
    else
        echo "kit-trial: the root stays in $root"
    fi
}
trap cleanup EXIT

results=()
# step NAME COMMAND...: runs it with its output in the log, and notes its time and result.
step() {
    local name=$1 started rc
    shift
    echo "== $name" | tee -a "$log"
    started=$(date +%s)
    "$@" >>"$log" 2>&1
    rc=$?
    results+=("$(printf '%-58s %5d s  %s' "$name" $(($(date +%s) - started)) \
        "$([ "$rc" = 0 ] && echo ok || echo "FAILED (exit $rc)")")")
    echo "   $(($(date +%s) - started)) s, exit $rc" | tee -a "$log"
    return $rc
}

# The README's fenced shell blocks, one file each: block-1.sh, block-2.sh, ...
readme_blocks() {
    unzip -p "$zip" "$folder/README.md" >"$root.readme.md" || return 1
    awk -v dir="$1" '/^```sh$/ { n++; inside = 1; next }
                     /^```$/ { inside = 0; next }
                     inside { print > (dir "/block-" n ".sh") }' "$root.readme.md"
}
# block_with TEXT: the README's block that holds the line TEXT.
block_with() {
    grep -lxF -- "$1" "$root"/home/author/readme/block-*.sh | head -1
}

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
# as_author SCRIPT: a script run by the root's user, in their home, with a login's environment.
as_author() { in_root su - author -c "cd ~ && bash -e $1"; }

finish() {
    echo
    echo "The trial of $(basename "$zip") on Debian 12 (debootstrap from $mirror)"
    printf '  %s\n' "${results[@]}"
    echo "  the log: $log"
}

if ! command -v debootstrap >/dev/null 2>&1; then
    step "debootstrap installed on this machine" apt-get install -y -qq debootstrap || { finish; exit 1; }
fi
step "debootstrap bookworm (the default set of packages)" \
    debootstrap bookworm "$root" "$mirror" || { finish; exit 1; }
for point in proc sys dev dev/pts; do
    mount --bind "/$point" "$root/$point" && mounted+=("$root/$point")
done
mount -t tmpfs tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
# A non-interactive answer to apt's questions, so that the README's lines run as they are.
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90assume-yes"
in_root useradd -m -s /bin/bash author
cp "$zip" "$root/home/author/"
mkdir "$root/home/author/readme"
readme_blocks "$root/home/author/readme" || { echo "kit-trial: the zip has no README.md at its top"; exit 1; }
cp -r "$here/tools/kit-trial" "$root/home/author/my_plugins"
in_root chown -R author:author /home/author

# The packages, by the README's own lines (as root: the README says "as root or with sudo").
run_packages=$(block_with "apt-get install wine wine32:i386 xvfb unzip")
build_packages=$(block_with "apt-get install cmake make g++-mingw-w64-i686-posix")
[ -n "$run_packages" ] && [ -n "$build_packages" ] ||
    { echo "kit-trial: the README's package lines are not as this trial knows them"; exit 1; }
step "README: the packages for running the suite" in_root bash -e "/home/author/readme/$(basename "$run_packages")"
step "README: the packages for building a plugin" in_root bash -e "/home/author/readme/$(basename "$build_packages")"

# The README's runs, as its user: unzip, the suite on the kit's two sample plugins.
runs=$(block_with "unzip CalderixPluginSamples-<version>-win32.zip")
example=$(block_with 'cp -r $KIT/share/doc/CalderixPluginSamples/examples/minimal_plugin ~/my_plugin')
[ -n "$runs" ] && [ -n "$example" ] ||
    { echo "kit-trial: the README's commands are not as this trial knows them"; exit 1; }
# Its line for a plugin of one's own names a path this trial does not have. The later scripts are
# run apart, so each begins by naming the kit's folder as the README does.
kit_line="KIT=\$HOME/CalderixPluginSamples-$version-win32"
grep -vF '~/src/' "$runs" | sed "s/<version>/$version/g" >"$root/home/author/runs.sh"
{ echo "$kit_line"; sed "s/<version>/$version/g" "$example"; } >"$root/home/author/example.sh"
{
    echo "$kit_line"
    echo 'cd ~/my_plugins'
    # The README's configuration of a plugin's build, for the author's own folder.
    sed -n '/^cmake -S \. -B build/,/[^\\]$/p' "$example"
    echo 'cmake --build build'
    echo 'ctest --test-dir build -j 16 --output-junit results.xml'
} >"$root/home/author/own.sh"
in_root chown author:author /home/author/runs.sh /home/author/example.sh /home/author/own.sh

step "README: unzip, the suite on plugin.exe and on Quillet.exe --gui" as_author runs.sh
step "README: the example copied, configured, built, its ctest" as_author example.sh
step "the author's own console and GUI plugins: configured, built, their ctest" as_author own.sh

# What the ctests said, test by test.
echo >>"$log"
grep -hE '^ *[0-9]+/[0-9]+ Test +#|tests passed|Total Test time' "$log" | tail -80
finish
for result in "${results[@]}"; do
    [[ $result == *FAILED* ]] && exit 1
done
exit 0
