#!/usr/bin/env bash
# Guards the speed of the hot path without timing anything: callgrind counts
# the instructions plyx spends per input byte, which is the same from run to
# run on the same build, however busy the machine is. Fails when a table
# costs more than its limit.
#
#   bash bench/plyx_instructions_test.sh /path/to/plyx EXPORT_LIMIT TINY_LIMIT
#
# The limits are instructions per input byte, set from the figures of the
# build they were measured on with some headroom, for each architecture;
# "none" for both skips the test where none were measured. Exit status 77
# tells CTest that the test was skipped.

set -euo pipefail

if [[ $# -ne 3 || ! -x $1 ]]; then
    echo "usage: bash $0 /path/to/plyx EXPORT_LIMIT TINY_LIMIT" >&2
    exit 2
fi
PLYX=$(realpath -- "$1")
if [[ -n ${PLYX_EMULATOR:-} ]]; then
    echo "skipped: callgrind cannot run a program that $PLYX_EMULATOR runs"
    exit 77
fi
if [[ $2 == none ]]; then
    echo "skipped: no limits were measured for this architecture (see CMakeLists.txt)"
    exit 77
fi
if ! command -v valgrind >/dev/null; then
    echo "skipped: valgrind is missing (apt-get install valgrind)"
    exit 77
fi

WORK=$(mktemp -d)
trap 'rm -rf -- "$WORK"' EXIT
cd -- "$WORK"

# count NAME LIMIT CELL_SIZE COLUMNS CONTROL: runs plyx on NAME.txt and
# judges its instructions per input byte.
failed=0
count() {
    printf '{"cell_size": %s, "column_count": %s, "control_column": %s, "separator": ";", "cell_style": "padding:2px 6px;border:1px solid #999", "row_style": "background:#eef"}\n' \
        "$3" "$4" "$5" > gridloom.json
    valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$PLYX" "$1.txt" > /dev/null 2> valgrind.log ||
        { cat valgrind.log; echo "FAIL - $1: plyx failed under callgrind"; failed=1; return; }
    local instructions bytes
    instructions=$(sed -n 's/^summary: //p' callgrind.out)
    bytes=$(stat -c %s "$1.txt")
    if awk -v i="$instructions" -v b="$bytes" -v limit="$2" -v name="$1" 'BEGIN {
            printf "%s: %d instructions for %d bytes, %.2f per byte (limit %s)\n", name, i, b, i / b, limit
            exit !(i / b <= limit) }'; then
        echo "ok - $1"
    else
        echo "FAIL - $1: more instructions per byte than the limit"
        failed=1
    fi
}

awk 'BEGIN { for (i = 1; i <= 20000; i++)
    printf "%s;item-%07d;%d;%s\n", (i % 7 == 0 ? "*" : "-"), i, (i * 7919) % 100003, (i % 3 == 0 ? "open" : "closed") }' > export.txt
awk 'BEGIN { for (i = 0; i < 100000; i++) print substr("abcdefghij", i % 10 + 1, 1) }' > tiny.txt

count export "$2" 64 4 1
count tiny "$3" 2 1 0
exit "$failed"
