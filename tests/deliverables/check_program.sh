#!/usr/bin/env bash
# check_program.sh PROGRAM BUDGET OBJDUMP DLL...: a deliverable fits its size budget (in bytes, or
# "none") and imports no DLL outside the list, so that it runs on a stock Windows.
set -u
program=$1
budget=$2
objdump=$3
shift 3
allowed=" $(printf '%s ' "$@" | tr '[:upper:]' '[:lower:]')"
name=$(basename "$program")
status=0

size=$(stat -c %s "$program") || exit 1
if [ "$budget" != none ]; then
    if [ "$size" -le "$budget" ]; then
        echo "$name: $size bytes, budget $budget"
    else
        echo "FAIL: $name is $size bytes, over its budget of $budget by $((size - budget))"
        status=1
    fi
fi

imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p') || exit 1
[ -n "$imports" ] || { echo "FAIL: $objdump found no imports in $name"; exit 1; }
while read -r dll; do
    case "$allowed" in
    *" $(tr '[:upper:]' '[:lower:]' <<<"$dll") "*) echo "$name imports $dll" ;;
    *)
        echo "FAIL: $name imports $dll, which is not among: $*"
        status=1
        ;;
    esac
done <<<"$imports"
exit $status
