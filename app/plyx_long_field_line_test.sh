#!/usr/bin/env bash
# End-to-end tests of plyx, the line of a long field: the line a field too
# long is told on, counted across blocks of newlines.
#
#   bash app/plyx_long_field_line_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

# The line counts the newlines before the row, the one just before it too,
# in blocks of 240 bytes whose counts each fit a byte: one newline, a block
# full of them, one more that starts the next block, and 256, which the
# byte-sized count of a larger block would wrap to 0. Under one column each
# blank line is a row of one empty cell.
empty_row=$(row - '')
for blank_lines in 1 240 241 256; do
    blanks='' rows=''
    for ((i = 0; i < blank_lines; i++)); do blanks+='\n' rows+=$empty_row; done
    next=$((blank_lines + 1))
    too_long "too long: the row below blank line $blank_lines is on line $next" 4 1 0 \
        "${blanks}abcd\n" "$rows" "field 1 of row $next (line $next) is longer than 3 bytes"
done

finish
