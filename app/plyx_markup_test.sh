#!/usr/bin/env bash
# End-to-end tests of plyx, the mark-up of a table: styles, the control
# column, line ends, byte-order marks, zero bytes, fields too long and the
# line each is told on, and rows that cross the read blocks.
#
#   bash app/plyx_markup_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

begin 'table: exact mark-up with styles and a control column'
settings_raw 32 3 1 '";"' '"border:1px solid"' '"background:#ff0"'
put in '*;Ann;12\n;Bob;7\n'
run in
expect 0 '[[table style="border-collapse:collapse"]]
[[row style="background:#ff0"]][[cell style="border:1px solid"]]Ann[[/cell]][[cell style="border:1px solid"]]12[[/cell]][[/row]]
[[row]][[cell style="border:1px solid"]]Bob[[/cell]][[cell style="border:1px solid"]]7[[/cell]][[/row]]
[[/table]]
' ''
end

begin 'table: fields and styles are written unescaped, JSON escapes resolved'
settings_raw 32 2 0 '";"' '"a\"]]\u0041"' '"r"'
put in '[[b]];"q"<&>\n'
run in
expect 0 "$HEAD"'[[row]][[cell style="a"]]A"]][[b]][[/cell]][[cell style="a"]]A"]]"q"<&>[[/cell]][[/row]]\n'"$TAIL" ''
end

#      name                                          size count control sep  input                         rows
render 'table: only a leading star marks a row'      16   3     1       ';'  '*;a;b\n;c;d\nx*;e;f\n**;g;h\n' \
    "$(row '*' a b)$(row - c d)$(row - e f)$(row '*' g h)"
render 'table: control column in the middle'         16   3     2       ';'  'a;*;b\nc;d;e\n'    "$(row '*' a b)$(row - c e)"
render 'table: control column last'                  16   3     3       ';'  'a;b;*\nc;d;\n'     "$(row '*' a b)$(row - c d)"
render 'table: no control column'                    16   3     0       ';'  '*;a;b\n'           "$(row - '*' a b)"
render 'table: one column that is the control column' 16  1     1       ';'  '*x\n\ny;z\n'       "$(row '*')$(row -)$(row -)"
render 'table: one column ignores the separator'     16   1     0       ';'  'a;b\n\n'           "$(row - 'a;b')$(row - '')"
render 'table: surplus separators stay in the last field' 16 3  0       ';'  'a;b;c;d;\n'        "$(row - a b 'c;d;')" "$(long_warning 1 1 3 ';')"
render 'table: too few separators run into the next line' 16 3  0       ';'  'a;b\nc\nd;e\nf;g;h\n' \
    "$(row - a 'b\nc\nd' e)$(row - f g h)" "$(break_warning 1 1)"
render 'table: input ending inside a row'            16   3     1       ';'  'a;b;c\n*;d'        "$(row - b c)$(row '*' d '')" \
    "$(short_warning 2 2 2 3)"
render 'table: input ending after a separator'       16   3     0       ';'  'a;'                "$(row - a '' '')" \
    "$(short_warning 1 1 2 3)"
render 'table: last line without a newline'          16   3     0       ';'  'a;b;c\nd;e;f'      "$(row - a b c)$(row - d e f)"
render 'table: empty input'                          16   3     1       ';'  ''                  '' "$(empty_warning)"
render 'table: CR LF is read as LF'                  16   3     0       ';'  'a;b;c\r\nd;e\r\nf;g\r\n' \
    "$(row - a b c)$(row - d 'e\nf' g)" "$(break_warning 2 2)"
render 'table: lone CR is data'                      16   3     0       ';'  'a\rb;c;d\r\r\ne;f;g\r' \
    "$(row - 'a\rb' c 'd\r')$(row - e f 'g\r')"
render 'table: CR of CR LF is never the separator'   16   2     0       '\r' 'a\rb\r\nc\r\nd\re\n' \
    "$(row - a b)$(row - 'c\nd' e)" "$(break_warning 2 2)"
render 'table: zero bytes are written whole'         16   3     0       ';'  'a\x00b;\x00;c\x00\n' \
    "$(row - 'a\x00b' '\x00' 'c\x00')"
render 'table: byte 26 is data'                      16   2     0       ';'  'a\x1ab;c\x1a\nd;e\n' \
    "$(row - 'a\x1ab' 'c\x1a')$(row - d e)"
render 'table: fields of exactly cell_size - 1 bytes' 4   3     0       ';'  'abc;def;ghi\njkl;;mno\r\n' \
    "$(row - abc def ghi)$(row - jkl '' mno)"

begin 'table: a byte-order mark before the table is dropped, from a file and a pipe'
settings 16 3 1 ';'
put in '\xef\xbb\xbf*;Part;Stock\n;bolt;4\n'
run in
expect 0 "$HEAD$(row '*' Part Stock)$(row - bolt 4)$TAIL" ''
# A pipe may bring the mark one byte at a time.
{ printf '\xef'; sleep 0.1; printf '\xbb'; sleep 0.1; printf '\xbf*;Part;Stock\n;bolt;4\n'; } |
    plyx > stdout 2> stderr
status=${PIPESTATUS[1]}
expect 0 "$HEAD$(row '*' Part Stock)$(row - bolt 4)$TAIL" ''
end

#      name                                          size count control sep  input                         rows
render 'table: only a byte-order mark is an empty table' 16 3   1       ';'  '\xef\xbb\xbf'            '' "$(empty_warning)"
render 'table: a byte-order mark after the start is data' 16 2  0       ';'  'a;b\n\xef\xbb\xbfc;d\n' \
    "$(row - a b)$(row - '\xef\xbb\xbfc' d)"
render 'table: two bytes of a byte-order mark are data' 16 2    0       ';'  '\xef\xbb;x\n'          "$(row - '\xef\xbb' x)" "$(foreign_warning 1 1)"

#        name                                          size count control input                   rows before          message
too_long 'too long: first field of row 2'              4    3     0       'abc;d;e\nabcd;e;f\ng;h;i\n' "$(row - abc d e)" 'field 1 of row 2 (line 2) is longer than 3 bytes'
too_long 'too long: the control column is counted'     4    3     1       '*;abc;abcd\n'          ''                   'field 3 of row 1 (line 1) is longer than 3 bytes'
too_long 'too long: in the control column'             4    3     2       'a;*xyz;b\n'            ''                   'field 2 of row 1 (line 1) is longer than 3 bytes'
too_long 'too long: at the end of the input'           4    3     0       'a;b;c\nd;e;fghi'       "$(row - a b c)"     'field 3 of row 2 (line 2) is longer than 3 bytes'
too_long 'too long: the row and its first line'        8    2     0       'a\nb;c\nd;efghijkl\n'  "$(row - 'a\nb' c)" 'field 2 of row 2 (line 3) is longer than 7 bytes' \
    "$(break_warning 1 1)"
too_long 'too long: on its own line after a byte-order mark' 4 2 0 '\xef\xbb\xbfa;b\nc;d\nefgh;i\n' "$(row - a b)$(row - c d)" 'field 1 of row 3 (line 3) is longer than 3 bytes'
too_long 'too long: a lone CR counts'                  4    2     0       'a;bcd\r\r\n'           ''                   'field 2 of row 1 (line 1) is longer than 3 bytes'
too_long 'too long: cell_size is truncated'            4.9  2     0       'abc;def\nabc;defg\n'   "$(row - abc def)"   'field 2 of row 2 (line 2) is longer than 3 bytes'
too_long 'too long: cell_size 1'                       1    2     0       ';\n;x\n'               "$(row - '' '')"     'field 2 of row 2 (line 2) is longer than 0 bytes'

# The line counts the newlines before the row, the one just before it too,
# which the row checks add up in batches of kCountBatch (table/step_masks.h,
# 240) bytes whose counts each fit a byte: one newline, a batch full of
# them, one more that starts the next batch, and 256, which the byte-sized
# count of a larger batch would wrap to 0. These counts hold those edges
# only while kCountBatch is 240: they move with it. Under one column each blank line is a row of one empty cell.
empty_row=$(row - '')
for blank_lines in 1 240 241 256; do
    blanks='' rows=''
    for ((i = 0; i < blank_lines; i++)); do blanks+='\n' rows+=$empty_row; done
    next=$((blank_lines + 1))
    too_long "too long: the row below blank line $blank_lines is on line $next" 4 1 0 \
        "${blanks}abcd\n" "$rows" "field 1 of row $next (line $next) is longer than 3 bytes"
done

# long_row N FIRST SECOND ENDING: appends the two-field row FIRST;SECOND
# ENDING (%b notation) to the file in, and its line to the file want; an @
# in a field stands for N bytes "a".
long_row() {
    local run
    run=$(run_of "$1")
    printf '%b' "${2//@/$run};${3//@/$run}$4" >> in
    printf '%b' "$(row - "${2//@/$run}" "${3//@/$run}")" >> want
}

begin 'table: rows crossing read-block boundaries, from a file and a pipe'
# At each power of two from 4 KiB to 1 MiB one of these falls on the last
# byte before it: a separator, the CR of a CR LF, a lone CR, a newline, or
# the LF of a CR LF. Whatever block size the reader uses, each one is split.
settings 1048577 2 0 ';'
printf '%b' "$HEAD" > want
: > in
pos=0
for k in $(seq 12 20); do
    edge=$((1 << k))
    case $((k % 5)) in
    0) long_row $((edge - 1 - pos)) @ b '\n' ;;
    1) long_row $((edge - 3 - pos)) x @ '\r\n' ;;
    2) long_row $((edge - 3 - pos)) x '@\rz' '\n' ;;
    3) long_row $((edge - 3 - pos)) x @ '\n' ;;
    4) long_row $((edge - 4 - pos)) x @ '\r\n' ;;
    esac
    pos=$(stat -c %s in)
done
printf '%b' "$TAIL" >> want
run in
expect_status 0; compare want stdout; expect_file stderr ''
cat in | plyx > piped 2> stderr; status=$?
expect_status 0; compare want piped; expect_file stderr ''
end

begin 'table: exact-size and one-too-long fields across read blocks'
settings 200001 2 0 ';'
printf '%b' "$HEAD" > want
: > in
long_row 200000 @ b '\n'
{ printf 'c;'; run_of 200001; printf '\n'; } >> in
run in
expect_status 2; compare want stdout
expect_file stderr 'plyx: in: field 2 of row 2 (line 2) is longer than 200000 bytes\n'
end

finish
