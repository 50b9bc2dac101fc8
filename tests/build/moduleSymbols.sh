#!/bin/bash
# Checks that a built module holds no symbol that only the tests use:
#   moduleSymbols.sh ORACLE_LIBRARY MODULE...
# Every function or variable the reference driver's library (tests/oracle/)
# defines is the tests' own, and so are the names below that once lived in
# the module; none of them may be defined in a MODULE (the stand-in library
# or a MEX-file).
set -u
oracle=$1
shift
testOnly='explainAway addReconstruction workerCount growCommitLog runPursuitPlain plainMexFunction'

# Strong definitions only (text, data, bss, read-only): inline functions and
# templates are emitted weak wherever they are used.
defined() {
    nm -C --defined-only "$1" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
        sed 's/(.*//' | sort -u
}

oracleNames=$(defined "$oracle")
if [ -z "$oracleNames" ]; then
    echo "no symbol found in $oracle"
    exit 1
fi
status=0
for module in "$@"; do
    names=$(defined "$module")
    if ! grep -qx 'runPursuit' <<<"$names"; then
        echo "$module: runPursuit not found, so the symbols were not read"
        status=1
        continue
    fi
    found=$(grep -Fx -f <(printf '%s\n' "$oracleNames"; tr ' ' '\n' <<<"$testOnly") <<<"$names")
    if [ -n "$found" ]; then
        echo "$module defines symbols only the tests use:"
        sed 's/^/  /' <<<"$found"
        status=1
    else
        echo "$module: $(wc -l <<<"$names") symbols, none only the tests use"
    fi
done
exit $status
