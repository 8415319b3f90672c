#!/usr/bin/env bash
# Guards the speed of the hot path without timing anything: callgrind counts
# the instructions plyx spends per input byte, which is the same from run to
# run on the same build, however busy the machine is. Fails when a table
# costs more than its limit.
#
#   bash bench/plyx_instructions_test.sh /path/to/plyx STANDARD_LIMIT TINY_LIMIT
#
# The limits are instructions per input byte, set from the figures of the
# build they were measured on with some headroom, for each architecture;
# "none" for both skips the test where none were measured.

source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
[[ $# -eq 3 ]] || usage '/path/to/plyx STANDARD_LIMIT TINY_LIMIT'
use_plyx "$1" '/path/to/plyx STANDARD_LIMIT TINY_LIMIT'
skip_emulated 'callgrind cannot run a program that %s runs'
[[ $2 != none ]] || skip_script 'no limits were measured for this architecture (see CMakeLists.txt)'
need_tool valgrind valgrind
bench_styles

# per_byte LIMIT CELL_SIZE COLUMNS CONTROL: plyx renders the file in under
# callgrind, with the styles of the benchmark; prints the instructions it
# spent per input byte, which must not be above LIMIT.
per_byte() {
    settings_raw "$2" "$3" "$4" '";"' "\"$BENCH_CELL_STYLE\"" "\"$BENCH_ROW_STYLE\""
    if ! valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$PLYX" in > /dev/null 2> valgrind.log; then
        problem "plyx failed under callgrind: $(cat valgrind.log)"
        return
    fi
    local instructions bytes
    instructions=$(sed -n 's/^summary: //p' callgrind.out)
    bytes=$(stat -c %s in)
    awk -v i="$instructions" -v b="$bytes" -v limit="$1" -v name="$case_name" 'BEGIN {
            printf "%s: %d instructions for %d bytes, %.2f per byte (limit %s)\n", name, i, b, i / b, limit
            exit !(i / b <= limit) }' ||
        problem "more instructions per byte than the limit, $1"
}

begin 'standard table, 20,000 rows'
standard_table 20000 > in
per_byte "$2" 64 4 1
end

begin 'tiny table, 100,000 rows of one byte'
tiny_table 100000 > in
per_byte "$3" 2 1 0
end

finish
