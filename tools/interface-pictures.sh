#!/usr/bin/env bash
# interface-pictures.sh: the two handshake pictures of docs/interface.md, drawn from the trace of a
# real run of the host bench (the console plugin, errors taken 2.3 s late, captions 1.2 s late,
# eleven cycles) under Wine with the build's own prefix.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/mingw"
docs="$here/docs"
source "$here/tools/wine-env.sh" start "$build/wine" || exit 1
work=$(mktemp -d /tmp/cdx-pictures.XXXXXX) || exit 1
trap 'rm -rf "$work"; "$here/tools/wine-env.sh" stop "$build/wine"' EXIT

(cd "$build/bin" && wine ./host_bench.exe --quiet --cycles 11 --errors delay=2300 \
    --labels delay=1200 --trace "$(winepath -w "$work/trace.csv")" plugin.exe) >"$work/run.txt" ||
    { cat "$work/run.txt"; exit 1; }
tr -d '\r' <"$work/trace.csv" >"$work/trace.txt"

# lanes TITLE FROM_MS TO_MS FIELD... : one lane a field, its value drawn as a step line (a flag) or
# written at each change (a number or a text), over that window of the run.
lanes() {
    local title=$1 from=$2 to=$3
    shift 3
    awk -F, -v title="$title" -v from="$from" -v to="$to" -v fields="$*" '
        BEGIN {
            n = split(fields, names, " ")
            for (i = 1; i <= n; ++i) lane[names[i]] = i
            left = 170; width = 900; top = 50; height = 46
            printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" ", left + width + 20, top + n * height + 40
            printf "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
            printf "<text x=\"10\" y=\"24\" font-size=\"14\">%s</text>\n", title
            for (i = 1; i <= n; ++i) {
                y = top + (i - 1) * height
                printf "<text x=\"10\" y=\"%d\">%s</text>\n", y + 26, names[i]
                printf "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"#e0e0e0\"/>\n", left, left + width, y + height, y + height
            }
        }
        function x(ms) { return left + width * (ms - from) / (to - from) }
        NR > 1 && ($2 in lane) {
            ms = $1 + 0; field = $2; value = substr($0, length($1) + length($2) + 3)
            if (ms > to) next
            if (ms < from) { last[field] = value; next }
            changes[field, ++count[field]] = ms SUBSEP value
        }
        END {
            for (field in lane) {
                y = top + (lane[field] - 1) * height
                flag = field ~ /(Changed|Pending)$/
                value = last[field]; at = from
                for (c = 1; c <= count[field] + 1; ++c) {
                    if (c <= count[field]) { split(changes[field, c], pair, SUBSEP); next_ms = pair[1] } else next_ms = to
                    if (flag) {
                        level = value == "1" ? y + 8 : y + 36
                        printf "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#1565c0\" stroke-width=\"2\"/>\n", x(at), x(next_ms), level, level
                        if (c <= count[field]) printf "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#1565c0\" stroke-width=\"2\"/>\n", x(next_ms), x(next_ms), y + 8, y + 36
                    } else if (c <= count[field]) {
                        gsub(/"/, "", pair[2])
                        printf "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#ef6c00\"/>\n", x(next_ms), x(next_ms), y + 4, y + 40
                        printf "<text x=\"%.1f\" y=\"%d\" fill=\"#333\">%s</text>\n", x(next_ms) + 3, y + 26, substr(pair[2], 1, 24)
                    }
                    if (c <= count[field]) { value = pair[2]; at = next_ms }
                }
            }
            for (s = 0; s <= (to - from); s += 500) {
                printf "<text x=\"%.1f\" y=\"%d\" fill=\"#757575\" text-anchor=\"middle\">+%d ms</text>\n", x(from + s), top + n * height + 20, s
            }
            print "</svg>"
        }' "$work/trace.txt"
}

# Around the second error: the plugin waits for the slot until the host has taken the first.
second_error=$(awk -F, '$2 == "errorCount" && $3 == "2" {print $1; exit}' "$work/trace.txt")
lanes "Error handshake: errorPending set by the plugin after its error, cleared by the host" \
    $((second_error - 2800)) $((second_error + 700)) \
    state errorCount errorText errorPending >"$docs/error-handshake.svg"

# Around the caption switch after the tenth cycle.
switch=$(awk -F, '$2 == "testName" && $3 == "\"Test plugin2\"" {print $1; exit}' "$work/trace.txt")
lanes "Caption handshake: a new set only while labelsChanged is clear, then labelsChanged" \
    $((switch - 500)) $((switch + 1700)) \
    cycleCount state testName user2Active labelsChanged >"$docs/caption-handshake.svg"
echo "wrote $docs/error-handshake.svg and $docs/caption-handshake.svg"
