#!/usr/bin/env bash
# api_reference_test.sh HEADER REFERENCE: every declaration of the public header is in the API
# reference: each constant, type, field of a type and function by its name (as `name`), and each
# function with its signature as the header declares it. Names every declaration that is missing,
# and fails then.
#   api_reference_test.sh --self-test HEADER REFERENCE: the same check must pass on the two files
#   as they are, and must fail, naming them, on a reference with declarations taken out and on a
#   header with a declaration added.
set -u

fail() {
    echo "FAIL: $*"
    exit 1
}

# declarations HEADER: one line per declaration: KIND NAME [SIGNATURE].
declarations() {
    awk '
        # A declaration may run over lines: join them up to its end.
        function flush() {
            line = pending
            pending = ""
            gsub(/[ \t]+/, " ", line)
            sub(/^ /, "", line)
            if (line ~ /^#/ || line ~ /^(typedef|static|extern|struct|enum)/) {
                return
            }
            if (match(line, /[A-Za-z_][A-Za-z_0-9]*\(/) && line ~ /\);$/) {
                name = substr(line, RSTART, RLENGTH - 1)
                signature = line
                sub(/;$/, "", signature)
                print "function " name " " signature
            }
        }
        { sub(/\/\*.*\*\//, "") }
        /^#define/ { next }
        /^CDX_CONSTANT\(/ {
            split($0, parts, /[(,]/)
            name = parts[3]
            gsub(/ /, "", name)
            print "constant " name
            next
        }
        /^static const char [A-Za-z_0-9]+\[\]/ {
            name = $4
            sub(/\[.*/, "", name)
            print "constant " name
            next
        }
        /^typedef struct [A-Za-z_0-9]+ \{/ { type = $3; print "type " type; next }
        type != "" && /^\}/ { type = ""; next }
        type != "" {
            field = $0
            sub(/;.*/, "", field)
            sub(/\[.*/, "", field)
            n = split(field, words, /[ *]+/)
            print "field " words[n] " " type
            next
        }
        /^[A-Za-z_]/ || pending != "" {
            pending = pending " " $0
            if ($0 ~ /;[ \t]*$/ || $0 ~ /^#/) {
                flush()
            }
        }
    ' "$1"
}

# check HEADER REFERENCE: prints what the reference lacks; false when it lacks anything.
check() {
    local header=$1 reference=$2 missing=() kind name rest
    while read -r kind name rest; do
        if ! grep -qF -- "\`$name\`" "$reference"; then
            case $kind in
            field) missing+=("$name (a field of $rest)") ;;
            *) missing+=("$name (a $kind)") ;;
            esac
        elif [ "$kind" = function ] && ! grep -qF -- "$rest;" "$reference"; then
            missing+=("$name's signature: $rest;")
        elif [ "$kind" = type ] && ! grep -qF -- "typedef struct $name {" "$reference"; then
            missing+=("$name's declaration: typedef struct $name {")
        fi
    done < <(declarations "$header")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "${reference##*/} does not document:"
        printf '  %s\n' "${missing[@]}"
        return 1
    fi
}

if [ "${1:-}" != --self-test ]; then
    check "$1" "$2" || exit 1
    echo "PASS: every declaration of ${1##*/} is in ${2##*/}"
    exit 0
fi

header=$2
reference=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/cdx-api.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The parser finds declarations of every kind, or the check would pass on nothing.
found=$(declarations "$header")
for expected in "constant PLUGIN_INTERFACE_VERSION" "constant BLOCK_NAME_PREFIX" \
    "type CaptionSet" "field writeCount PluginInterfaceBlock" "field reserved PluginInterfaceBlock" \
    "field block InterfaceBlockHandle" \
    "function PublishCaptions bool PublishCaptions(PluginInterfaceBlock* block, const CaptionSet* captions)"; do
    grep -qxF -- "$expected" <<<"$found" || fail "the header's declarations lack: $expected (found: $found)"
done
! grep -qE '^(constant|type|field|function) (CDX_|cdx_)' <<<"$found" ||
    fail "the header's own macros and checks were taken for declarations: $found"

out=$(check "$header" "$reference") || fail "$out"

# A reference without ReportError, with another signature of PublishCaptions and without the
# field user2Active: each is named.
grep -vF 'ReportError' "$reference" |
    sed 's/bool PublishCaptions(PluginInterfaceBlock\* block, const CaptionSet\* captions);/bool PublishCaptions(PluginInterfaceBlock* block);/' |
    sed 's/`user2Active`/user2Active/g' >"$work/reference.md"
out=$(check "$header" "$work/reference.md") && fail "a reference with parts taken out passed"
for lack in "ReportError (a function)" \
    "PublishCaptions's signature: bool PublishCaptions(PluginInterfaceBlock* block, const CaptionSet* captions);" \
    "user2Active (a field of PluginInterfaceBlock)"; do
    grep -qxF -- "  $lack" <<<"$out" || fail "not named: $lack (said: $out)"
done

# A header with a function, a constant and a field more: each is named.
sed -e 's/^bool PublishCaptions(/void DrawTheBlock(PluginInterfaceBlock* block,\n                   int width);\n&/' \
    -e 's/^CDX_CONSTANT(int, TEXT_WIDTH, 20)/&\nCDX_CONSTANT(int, LABEL_COUNT, 5)/' \
    -e 's/^    uint8_t reserved;/&\n    uint8_t spare[16];/' "$header" >"$work/header.h"
out=$(check "$work/header.h" "$reference") && fail "a header with more declarations passed"
for lack in "DrawTheBlock (a function)" "LABEL_COUNT (a constant)" \
    "spare (a field of PluginInterfaceBlock)"; do
    grep -qxF -- "  $lack" <<<"$out" || fail "not named: $lack (said: $out)"
done
echo "PASS: the check finds every declaration, and names each one missing"
