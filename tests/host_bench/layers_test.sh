#!/usr/bin/env bash
# layers_test.sh BENCH_DIR: the host bench's layers stand in an order, and no file includes one
# from a layer above its own. Every folder of the bench must be a known layer, so that a new one
# cannot stand outside the order.
set -u
bench=$1
# Bottom to top; the files at the top of the bench (main.cpp) stand above them all.
layers=(rules record host runs scenarios commands)

rank() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo ""
}

faults=0
for dir in "$bench"/*/; do
    name=$(basename "$dir")
    if [ -z "$(rank "$name")" ]; then
        echo "FAIL: $name/ is not one of the layers (${layers[*]})"
        faults=$((faults + 1))
    fi
done

checked=0
while IFS= read -r file; do
    relative=${file#"$bench"/}
    own=${relative%%/*}
    if [ "$own" = "$relative" ]; then
        continue # the top: it may include every layer
    fi
    own_rank=$(rank "$own")
    while IFS= read -r line; do
        included=$(sed -E 's/^#include "([^"]+)".*/\1/' <<<"$line")
        target=${included%%/*}
        [ "$target" = "$included" ] && continue # not a file of the bench's own layers
        target_rank=$(rank "$target")
        checked=$((checked + 1))
        if [ -z "$target_rank" ]; then
            echo "FAIL: $relative includes $included, which is in no layer"
            faults=$((faults + 1))
        elif [ "$target_rank" -gt "$own_rank" ]; then
            echo "FAIL: $relative ($own) includes $included, from the higher layer $target"
            faults=$((faults + 1))
        fi
    done < <(grep -E '^#include "' "$file")
done < <(find "$bench" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

[ "$checked" -gt 0 ] || { echo "FAIL: no include of a layer's file found under $bench"; exit 1; }
if [ "$faults" -gt 0 ]; then
    exit 1
fi
echo "PASS: $checked includes between the layers, none upwards"
