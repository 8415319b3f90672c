# What the sections of the end-to-end suite share, beyond the shell test
# library: the usage line, the two ways most cases end (a table rendered,
# or a run stopped at a field too long), and the warnings and messages
# that more than one section expects. Each section is a script of its own,
# app/plyx_<section>_test.sh, and a CTest test, plyx_end_to_end_<section>,
# which starts with
#
#   source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
#
# Every case runs the built program as a black box (see
# testing/plyx_test_lib.sh). Settings files are written as raw JSON text.

source "$(dirname -- "${BASH_SOURCE[0]}")/../testing/plyx_test_lib.sh"

USAGE='Usage: plyx <file name>\n'

# render NAME CELL_SIZE COLUMN_COUNT CONTROL SEPARATOR INPUT ROWS [WARNINGS]:
# the input file renders to the table holding ROWS on stdout, with
# WARNINGS (%b notation, none if not given) on stderr.
render() {
    begin "$1"
    settings "$2" "$3" "$4" "$5"
    put in "$6"
    run in
    expect 0 "$HEAD$7$TAIL" "${8:-}"
    end
}

# too_long NAME CELL_SIZE COLUMN_COUNT CONTROL INPUT ROWS MESSAGE [WARNINGS]:
# the run stops at an over-long field with ROWS written before it, and
# WARNINGS about them before the message, which names the input file.
too_long() {
    begin "$1"
    settings "$2" "$3" "$4" ';'
    put in "$5"
    run in
    expect 2 "$HEAD$6" "${8:-}plyx: in: $7\n"
    end
}

# The warnings' texts, for row R starting on line L, named by the input
# file WARNED_AS ('in: ' unless set to '' for standard input): break_warning R L,
# short_warning R L FIELDS COLUMNS.
WARNED_AS='in: '
# empty_warning: the warning of an input without a byte, or with a
# byte-order mark alone.
empty_warning() { printf 'plyx: %swarning: input is empty: the table has no rows; most often a step before failed after the shell\047s > had made the file: with step > in.txt && plyx in.txt, plyx runs only where the step succeeds\\n' "$WARNED_AS"; }
break_warning() { printf 'plyx: %swarning: row %s (line %s) has a line break inside a field other than the last%s\\n' "$WARNED_AS" "$1" "$2" "${3:-}"; }
short_warning() { printf 'plyx: %swarning: row %s (line %s) is cut short by the end of the input: it has %s of %s fields, the rest are left empty\\n' "$WARNED_AS" "$@"; }
# long_warning R L COLUMNS SEPARATOR [MORE], foreign_warning R L [MORE],
# cr_warning, wide_warning ENCODING, tag_warning R L [MORE].
long_warning() { printf 'plyx: %swarning: row %s (line %s) has more fields than column_count (%s), so its last cell holds the separator \047%s\047%s\\n' "$WARNED_AS" "$1" "$2" "$3" "$4" "${5:-}"; }
cr_warning() { printf 'plyx: %swarning: row 1 (line 1) has carriage returns and the input no newline: old Mac line ends, which tr \047\\\\r\047 \047\\\\n\047 turns into newlines\\n' "$WARNED_AS"; }
wide_warning() { printf 'plyx: %swarning: input looks like %s without a byte-order mark (its first line has zero bytes between the characters); convert it to UTF-8 first: iconv -f %s -t UTF-8\\n' "$WARNED_AS" "$1" "$1"; }
foreign_warning() { printf 'plyx: %swarning: row %s (line %s) has bytes that are not UTF-8%s; if the input is Windows-1252 or Latin-1, convert it first: iconv -f WINDOWS-1252 -t UTF-8\\n' "$WARNED_AS" "$1" "$2" "${3:-}"; }
tag_warning() { printf 'plyx: %swarning: row %s (line %s) has a field that holds a tag of the table ([[/cell]], [[row...), which ends the page\047s cell, row or table there%s; break the tags up first: sed -E \047s,\\\\[\\\\[(/?(cell|row|table)),[ [\\\\1,g\047\\n' "$WARNED_AS" "$1" "$2" "${3:-}"; }

OLD='old contents\n'

# What the refusal of an extra operand adds after the name.
ONE_A_RUN='; plyx converts one file a run; to convert many, see "Many files" in EXAMPLES of plyx(1)'

OLD='old contents\n'

ALL_MISSED='Parameter cell_size missed.\nParameter column_count missed.\nParameter control_column missed.\nParameter separator missed.\nParameter cell_style missed.\nParameter row_style missed.\n'

# json_refused NAME JSON STDOUT WARNING: gridloom.json holding JSON
# (raw bytes) is refused with STDOUT, and WARNING (empty: none) comes
# before the line saying so.
json_refused() {
    begin "$1"
    printf '%s' "$2" > gridloom.json
    put in 'a;b;c\n'
    run in
    expect 2 "$3" "$4$NOT_LOADED"
    end
}
