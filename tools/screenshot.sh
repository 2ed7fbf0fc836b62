#!/usr/bin/env bash
# screenshot.sh [FILE]: a picture of the GUI plugin's dialog while its test runs under the host
# bench, taken under Wine and Xvfb (default: docs/quillet.png).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/mingw"
out=${1:-$here/docs/quillet.png}
source "$here/tools/wine-env.sh" start "$build/wine" || exit 1
trap '"$here/tools/wine-env.sh" stop "$build/wine"' EXIT
# The caption's buttons are glyphs of a symbol font (Marlett) that Windows always has; Wine ships
# its own but leaves a new prefix without it, and then draws the glyphs' letters instead.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ ! -f "$fonts/marlett.ttf" ]; then
    marlett=$(find /usr/share/wine /usr/lib/wine /usr/lib/i386-linux-gnu/wine -name marlett.ttf \
        2>/dev/null | head -1)
    [ -n "$marlett" ] || { echo "screenshot: Wine's marlett.ttf is not installed" >&2; exit 1; }
    mkdir -p "$fonts" && cp "$marlett" "$fonts/" || exit 1
    # A running server has read the font list already.
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1
    wine_env_keep_desktop "$build/wine" "$WINE_ENV_KEEPER" || exit 1
fi
(cd "$build/bin" && wine host_bench.exe --quiet --gui --seconds 6 Quillet.exe >/dev/null) &
bench=$!
title="Vellamy Calderix Plugin with GUI sample"
for _ in $(seq 1 100); do
    xwininfo -name "$title" >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 1.5
mkdir -p "$(dirname "$out")"
import -window "$(xwininfo -name "$title" | awk '/Window id:/ {print $4}')" "$out"
status=$?
wait $bench
[ $status -eq 0 ] && echo "wrote $out"
exit $status
