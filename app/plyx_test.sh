#!/usr/bin/env bash
# End-to-end tests for plyx.
#
#   bash app/plyx_test.sh /path/to/plyx
#
# Every case runs the built program as a black box (see plyx_test_lib.sh).
# Settings files are written as raw JSON text.

source "$(dirname -- "$0")/plyx_test_lib.sh"
use_plyx "${1:-}" /path/to/plyx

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
break_warning() { printf 'plyx: %swarning: row %s (line %s) has a line break inside a field other than the last%s\\n' "$WARNED_AS" "$1" "$2" "${3:-}"; }
short_warning() { printf 'plyx: %swarning: row %s (line %s) is cut short by the end of the input: it has %s of %s fields, the rest are left empty\\n' "$WARNED_AS" "$@"; }
# long_warning R L COLUMNS SEPARATOR [MORE], foreign_warning R L [MORE],
# cr_warning, wide_warning ENCODING.
long_warning() { printf 'plyx: %swarning: row %s (line %s) has more fields than column_count (%s), so its last cell holds the separator \047%s\047%s\\n' "$WARNED_AS" "$1" "$2" "$3" "$4" "${5:-}"; }
cr_warning() { printf 'plyx: %swarning: row 1 (line 1) has carriage returns and the input no newline: old Mac line ends, which tr \047\\\\r\047 \047\\\\n\047 turns into newlines\\n' "$WARNED_AS"; }
wide_warning() { printf 'plyx: %swarning: input looks like %s without a byte-order mark (its first line has zero bytes between the characters); convert it to UTF-8 first: iconv -f %s -t UTF-8\\n' "$WARNED_AS" "$1" "$1"; }
foreign_warning() { printf 'plyx: %swarning: row %s (line %s) has bytes that are not UTF-8%s; if the input is Windows-1252 or Latin-1, convert it first: iconv -f WINDOWS-1252 -t UTF-8\\n' "$WARNED_AS" "$1" "$2" "${3:-}"; }

OLD='old contents\n'

# settings_fail NAME JSON STDOUT [STDERR]: the settings are refused with
# STDOUT, and STDERR (none if not given) before the line saying so; neither
# named file is opened, so the output keeps its old contents.
settings_fail() {
    begin "$1"
    printf '%s' "$2" > gridloom.json
    put in 'a;b;c\n'
    put out "$OLD"
    run in out
    expect 2 "$3" "${4:-}$NOT_LOADED"
    expect_file out "$OLD"
    end
}

# settings_ok NAME JSON: settings accepted as cell_size 16, column_count 3,
# control_column 1, separator ";", cell style "c" and row style "r".
settings_ok() {
    begin "$1"
    printf '%s' "$2" > gridloom.json
    put in '*;a;b\nc;d;e\n'
    run in
    expect 0 "$HEAD$(row '*' a b)$(row - d e)$TAIL" ''
    end
}

# invalid NAME CELL_SIZE COLUMN_COUNT CONTROL SEPARATOR CELL_STYLE ROW_STYLE BAD=FOUND...:
# all six members present (raw JSON); each BAD member is reported invalid,
# and stderr gives its rule and the value FOUND (%b notation).
invalid() {
    local name=$1 m want='' told=''
    shift
    for m in "${@:7}"; do
        want+="Parameter ${m%%=*} invalid.\n"
        told+=$(invalid_value "${m%%=*}" "${m#*=}")
    done
    begin "$name"
    settings_raw "${@:1:6}"
    put in 'a;b;c\n'
    put out "$OLD"
    run in out
    expect 2 "$want" "$told$NOT_LOADED"
    expect_file out "$OLD"
    end
}

# accepted NAME CELL_SIZE COLUMN_COUNT CONTROL SEPARATOR CELL_STYLE ROW_STYLE INPUT ROWS:
# values at the edge of their limits are taken.
accepted() {
    begin "$1"
    settings_raw "${@:2:6}"
    put in "$8"
    run in
    expect 0 "$HEAD$9$TAIL" "${10:-}"
    end
}

ALL_MISSED='Parameter cell_size missed.\nParameter column_count missed.\nParameter control_column missed.\nParameter separator missed.\nParameter cell_style missed.\nParameter row_style missed.\n'

# ------------------------------------------------------------------ usage

for args in '-h' '-help' '-hx'; do
    begin "usage: lone '$args' without settings"
    run "$args"
    expect 0 "$USAGE" ''
    end
done

begin 'usage: comes before the settings are read'
printf '{ broken' > gridloom.json
run -h
expect 0 "$USAGE" ''
end

begin "usage: '-h x' is not usage, so the settings are read"
run -h x
expect 2 'Cannot read gridloom.json: No such file or directory\n' "$(searched_here)$NOT_LOADED"
end

begin "usage: '-h x' names input file -h, which is missing"
settings 16 3 0 ';'
run -h x
expect 2 '' ''
expect_absent x
end

begin "usage: '-h out' reads the file named -h"
settings 16 3 0 ';'
put ./-h 'a;b;c\n'
run -h out
expect 0 '' ''
expect_file out "$HEAD$(row - a b c)$TAIL"
end

for name in '-H' '-'; do
    begin "usage: lone '$name' is an input file name, not usage or stdin"
    settings 16 3 0 ';'
    put "./$name" 'a;b;c\n'
    put stdin 'x;y;z\n'
    plyx "$name" < stdin > stdout 2> stderr; status=$?
    expect 0 "$HEAD$(row - a b c)$TAIL" ''
    end
done

# --------------------------------------------------------------- settings

begin 'settings: gridloom.json absent'
put in 'a;b;c\n'
put out "$OLD"
run in out
expect 2 'Cannot read gridloom.json: No such file or directory\n' "$(searched_here)$NOT_LOADED"
expect_file out "$OLD"
end

begin 'settings: gridloom.json is a directory'
mkdir gridloom.json
put in 'a;b;c\n'
put out "$OLD"
run in out
expect 2 'Cannot read gridloom.json: Is a directory\n' "$(searched_here)$NOT_LOADED"
expect_file out "$OLD"
end

begin 'settings: gridloom.json absent, output not created'
put in 'a;b;c\n'
run in out
expect 2 'Cannot read gridloom.json: No such file or directory\n' "$(searched_here)$NOT_LOADED"
expect_absent out
end

begin 'settings: gridloom.json looked for from a directory that is gone'
put in 'a;b;c\n'
mkdir gone && cd gone && rmdir ../gone
plyx ../in > ../stdout 2> ../stderr; status=$?
cd ..
# Under an emulator plyx is started by a shell script, and the shell says
# first that it cannot find its directory either.
[[ -z ${PLYX_EMULATOR:-} ]] || sed -i '1{/getcwd() failed/d}' stderr
expect 2 'Cannot read gridloom.json: No such file or directory\n' \
    "plyx: gridloom.json is read from the directory plyx runs in, whose name cannot be had: No such file or directory\n$NOT_LOADED"
end

#             name                                    JSON text                                    stdout                                       stderr
settings_fail 'settings: empty file'                  ''                                           'Error before: []\n'                         "$(stopped_at 1 1 "$LOOK_BLANK")"
settings_fail 'settings: only blanks and line ends'   $'  \n\t\r\n'                                'Error before: []\n'                         "$(stopped_at 3 1 "$LOOK_BLANK")"
settings_fail 'settings: parse error shows the rest'  '{"cell_size" 16, "column_count": 3}'        'Error before: [16, "column_count": 3}]\n'   "$(stopped_at 1 14)"
settings_fail 'settings: parse error keeps line ends' $'{\n  "cell_size": x,\n  "a": 1\n}\n'       'Error before: [x,\n  "a": 1\n}\n]\n'       "$(stopped_at 2 16 "$LOOK_QUOTE")"

begin 'settings: parse error shows the text up to a zero byte'
printf '{"cell_size" 16,\n"a": 1\0, "b": 2}\n' > gridloom.json
put in 'a;b;c\n'
run in
expect 2 'Error before: [16,\n"a": 1]\n' "$(stopped_at 1 14)$NOT_LOADED"
end

# What the usual slips look like where the parser stopped: its line and
# column on stderr, the "Error before" line as it always was.
#             name                                           JSON text                                        stdout                              stderr
settings_fail 'parse stop: a trailing comma, one past its }'  '{ "cell_size": 16, }'                           'Error before: []\n'                'plyx: gridloom.json: the JSON parser stopped at line 1, column 21; it looks like a comma before '"'}' or ']'"' (JSON allows none after the last member)\n'
settings_fail 'parse stop: a trailing comma before a line end' $'{\n  "cell_size": 16,\n}\n'                    'Error before: [\n]\n'              "$(stopped_at 3 2 "$LOOK_COMMA")"
settings_fail 'parse stop: a trailing comma in an array'     '{"cell_size": [16, ], "a": 1}'                  'Error before: [], "a": 1}]\n'     "$(stopped_at 1 20 "$LOOK_COMMA")"
settings_fail 'parse stop: a name in single quotes'          "{'cell_size': 16}"                              "Error before: [cell_size': 16}]\n" "$(stopped_at 1 3 "$LOOK_SINGLE")"
settings_fail 'parse stop: a string in single quotes'        "{\"separator\": ';'}"                            "Error before: [';'}]\n"            "$(stopped_at 1 15 "$LOOK_SINGLE")"
settings_fail 'parse stop: a name without its opening quote' '{cell_size": 16}'                               'Error before: [ell_size": 16}]\n'  "$(stopped_at 1 3 "$LOOK_QUOTE")"
settings_fail 'parse stop: a string without its closing quote' '{"separator": ";, "cell_style": "c"}'         'Error before: [cell_style": "c"}]\n' "$(stopped_at 1 20 "$LOOK_QUOTE")"
settings_fail 'parse stop: the last string not closed'       '{"separator": ";}'                              'Error before: [;}]\n'              "$(stopped_at 1 16 "$LOOK_QUOTE")"
settings_fail 'parse stop: a word without quotes'            '{"separator": tab}'                             'Error before: [tab}]\n'            "$(stopped_at 1 15 "$LOOK_QUOTE")"
settings_fail 'parse stop: \x09, an escape JSON lacks'       '{"separator": "\x09"}'                          'Error before: [\\x09"}]\n'         "$(stopped_at 1 16 "$LOOK_ESCAPE")"
settings_fail 'parse stop: the closing } left out'           $'{"cell_size": 16,\n "column_count": 3\n'       'Error before: []\n'                "$(stopped_at 3 1 "$LOOK_BRACE")"
settings_fail 'parse stop: a colon left out looks like none' '{"cell_size" 16}'                               'Error before: [16}]\n'             "$(stopped_at 1 14)"
settings_fail 'parse stop: columns count characters'         $'\xef\xbb\xbf{"r\xc3\xa9": \'x\'}'                 "Error before: ['x'}]\n"            "$(stopped_at 1 8 "$LOOK_SINGLE")"

settings_fail 'settings: empty object misses all six' '{}'              "$ALL_MISSED"
settings_fail 'settings: top-level array'             '[{"cell_size": 16}]' "$ALL_MISSED"
settings_fail 'settings: top-level number'            '42'              "$ALL_MISSED"
settings_fail 'settings: top-level string'            '"cell_size"'     "$ALL_MISSED"
settings_fail 'settings: nested members do not count' \
    '{"table": {"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r"}}' \
    "$ALL_MISSED"
settings_fail 'settings: missing members in check order, not file order' \
    '{"row_style": "r", "control_column": 1, "column_count": 3}' \
    'Parameter cell_size missed.\nParameter separator missed.\nParameter cell_style missed.\n'
settings_fail 'settings: cell_style reported before row_style' \
    '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";"}' \
    'Parameter cell_style missed.\nParameter row_style missed.\n'
settings_fail 'settings: values are not checked while a member is missing' \
    '{"cell_size": 0, "column_count": null, "control_column": 9, "separator": 1, "cell_style": "c"}' \
    'Parameter row_style missed.\n'
settings_fail 'settings: first of duplicate names counts' \
    '{"CELL_SIZE": 0, "cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r"}' \
    'Parameter cell_size invalid.\n' "$(invalid_value cell_size 'the number 0')"

settings_ok 'settings: names in any letter case' \
    '{"CELL_SIZE": 16, "Column_Count": 3, "control_COLUMN": 1, "Separator": ";", "CELL_style": "c", "ROW_STYLE": "r"}'
settings_ok 'settings: later duplicates are ignored' \
    '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r", "column_count": 1, "SEPARATOR": ",", "Row_Style": "x"}'
settings_ok 'settings: extra members are ignored' \
    '{"title": "x", "cell_size_max": 1, "cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r", "rows": []}'
settings_ok 'settings: text after the JSON value is not read' \
    '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r"} trailing { junk'
settings_ok 'settings: numbers are truncated to their integer part' \
    '{"cell_size": 16.9, "column_count": 3.99, "control_column": 1.5, "separator": ";", "cell_style": "c", "row_style": "r"}'
settings_ok 'settings: a byte-order mark before the JSON is skipped' \
    $'\xef\xbb\xbf{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r"}'

QUOTED=' (a number is written without quotes)'
#       name                                        cell_size   column_count control  separator  cell_style row_style  invalid=found
invalid 'invalid: cell_size 0'                      0           3            1        '";"'      '"c"'      '"r"'      'cell_size=the number 0'
invalid 'invalid: cell_size 0.9'                    0.9         3            1        '";"'      '"c"'      '"r"'      'cell_size=the number 0.9'
invalid 'invalid: cell_size negative'               -16         3            1        '";"'      '"c"'      '"r"'      'cell_size=the number -16'
invalid 'invalid: cell_size 2147483648'             2147483648  3            1        '";"'      '"c"'      '"r"'      'cell_size=the number 2147483648'
invalid 'invalid: cell_size 1e300'                  1e300       3            1        '";"'      '"c"'      '"r"'      'cell_size=the number 1e+300'
invalid 'invalid: cell_size as a string'            '"16"'      3            1        '";"'      '"c"'      '"r"'      "cell_size=the string \"16\"$QUOTED"
invalid 'invalid: cell_size "65536", the rule told' '"65536"'   3            1        '";"'      '"c"'      '"r"'      "cell_size=the string \"65536\"$QUOTED"
invalid 'invalid: a long string shown in part'      '"1234567890123456789012345678901234567890"' 3 1  '";"'      '"c"'      '"r"'      "cell_size=the string \"12345678901234567890123456789012...\"$QUOTED"
invalid 'invalid: a string of words, bytes shown'   '"16\tb\u00e9"' 3         1        '";"'      '"c"'      '"r"'      'cell_size=the string "16\\x09b\xc3\xa9"'
invalid 'invalid: cell_size true'                   true        3            1        '";"'      '"c"'      '"r"'      'cell_size=true'
invalid 'invalid: column_count 0'                   16          0            0        '";"'      '"c"'      '"r"'      'column_count=the number 0'
invalid 'invalid: column_count 2147483648'          16          2147483648   0        '";"'      '"c"'      '"r"'      'column_count=the number 2147483648'
invalid 'invalid: column_count null'                16          null         0        '";"'      '"c"'      '"r"'      'column_count=null'
invalid 'invalid: column_count -5, control_column 0 fine' 16      -5           0        '";"'      '"c"'      '"r"'      'column_count=the number -5'
invalid 'invalid: column_count "3", control_column 99 fine' 16     '"3"'        99       '";"'      '"c"'      '"r"'      "column_count=the string \"3\"$QUOTED"
invalid 'invalid: control_column past column_count' 16          3            4        '";"'      '"c"'      '"r"'      'control_column=the number 4'
invalid 'invalid: control_column as a string'       16          3            '"1"'    '";"'      '"c"'      '"r"'      "control_column=the string \"1\"$QUOTED"
invalid 'invalid: separator as a number'            16          3            1        59         '"c"'      '"r"'      'separator=the number 59'
invalid 'invalid: separator null'                   16          3            1        null       '"c"'      '"r"'      'separator=null'
invalid 'invalid: cell_style as a number'           16          3            1        '";"'      1          '"r"'      'cell_style=the number 1'
invalid 'invalid: row_style as an object'           16          3            1        '";"'      '"c"'      '{}'       'row_style=an object'
invalid 'invalid: every member, in check order'     null        '"3"'        false    1          '[]'       '{}' \
    cell_size=null "column_count=the string \"3\"$QUOTED" control_column=false 'separator=the number 1' \
    'cell_style=an array' 'row_style=an object'

#        name                                        cell_size   column_count control  separator cell_style row_style input           rows
accepted 'accepted: cell_size 1, only empty fields'  1           2            0        '";"'     '"c"'      '"r"'     ';\n'           "$(row - '' '')"
accepted 'accepted: cell_size 2147483647'            2147483647  3            1        '";"'     '"c"'      '"r"'     '*;a;b\n'       "$(row '*' a b)"
accepted 'accepted: column_count 1.9 is 1'           16          1.9          0        '";"'     '"c"'      '"r"'     'a;b\n'         "$(row - 'a;b')"
accepted 'accepted: control_column 3.9 of 3 is 3'    16          3            3.9      '";"'     '"c"'      '"r"'     'a;b;*\n'       "$(row '*' a b)"
accepted 'accepted: control_column 0.9 is none'      16          2            0.9      '";"'     '"c"'      '"r"'     '*;a\n'         "$(row - '*' a)"
accepted 'accepted: control_column -1e300 is none'   16          2            -1e300   '";"'     '"c"'      '"r"'     '*;a\n'         "$(row - '*' a)"
accepted 'accepted: empty separator is the zero byte' 16         3            0        '""'      '"c"'      '"r"'     'a\x00b\x00c;d\n' "$(row - a b 'c;d')"
accepted 'accepted: separator from a JSON escape'    16          2            0        '"\t"'    '"c"'      '"r"'     'a\tb\tc\n'     "$(row - a 'b\tc')" "$(long_warning 1 1 2 '\\x09')"

# ------------------------------------------------------- settings warnings
# What looks like a mistake in gridloom.json is said on stderr, one line of
# each kind; stdout and the status stay byte for byte what they were.

# separator_warning NAME SEPARATOR INPUT ROWS WARNING: the separator (raw
# JSON) splits the two-column INPUT into ROWS, with WARNING on stderr
# (empty: none).
separator_warning() {
    begin "$1"
    settings_raw 16 2 0 "$2" '"c"' '"r"'
    put in "$3"
    run in
    expect 0 "$HEAD$4$TAIL" "$5"
    end
}

#                 name                                            separator  input              rows                      warning
separator_warning 'separator: "tab" uses its t'                   '"tab"'    'atb\tc\n'          "$(row - a 'b\tc')"      "plyx: warning: the separator has 3 bytes; only its first, 't', is used; for a tab, write \"separator\": \"\\\\t\"\n"
separator_warning 'separator: ", " uses its comma'                '", "'     'a, b,c\n'          "$(row - a ' b,c')"      "plyx: warning: the separator has 2 bytes; only its first, ',', is used\n$(long_warning 1 1 2 ,)"
separator_warning 'separator: first byte of a longer separator'   '";,"'     'a;b,c;d\n'         "$(row - a 'b,c;d')"     "plyx: warning: the separator has 2 bytes; only its first, ';', is used\n$(long_warning 1 1 2 ';')"
separator_warning 'separator: two tabs, the first shown by value' '"\t\t"'   'a\tb\t\tc\n'       "$(row - a 'b\t\tc')"    "plyx: warning: the separator has 2 bytes; only its first, '\\\\x09', is used\n$(long_warning 1 1 2 '\\x09')"
separator_warning 'separator: a UTF-8 character uses its first byte' $'"\xe2\x86\x92"' 'a\xe2\x86\x92b\n' "$(row - a '\x86\x92b')" "plyx: warning: the separator has 3 bytes; only its first, '\\\\xE2', is used\n$(foreign_warning 1 1)"
separator_warning 'separator: a JSON escape of two UTF-8 bytes'   '"\u00e9"'  'a\xc3\xa9b\n'     "$(row - a '\xa9b')"     "plyx: warning: the separator has 2 bytes; only its first, '\\\\xC3', is used\n$(foreign_warning 1 1)"
separator_warning 'separator: a one-byte separator is clean'      '";"'      'a;b\n'             "$(row - a b)"           ''

# A separator spelled as a word, or as an escape written out where JSON has
# read its own, is told with the JSON that writes the byte it spells.
# spelled BYTES FIRST NAME JSON: the warning of a separator of BYTES bytes
# whose FIRST is used, spelling NAME, written JSON (%b notation).
spelled() { printf "plyx: warning: the separator has %s bytes; only its first, '%s', is used; for %s, write \"separator\": %s\\\\n" "$@"; }
#                 name                                            separator  input              rows                      warning
separator_warning 'spelled: "TAB", any case'                      '"TAB"'    'aTb\n'             "$(row - a b)"            "$(spelled 3 T 'a tab' '"\\t"')"
separator_warning 'spelled: "comma"'                              '"comma"'  'acb\n'             "$(row - a b)"            "$(spelled 5 c 'a comma' '","')"
separator_warning 'spelled: "semicolon"'                          '"semicolon"' 'asb\n'          "$(row - a b)"            "$(spelled 9 s 'a semicolon' '";"')"
separator_warning 'spelled: "pipe"'                               '"pipe"'   'apb\n'             "$(row - a b)"            "$(spelled 4 p 'a pipe' '"|"')"
separator_warning 'spelled: "space"'                              '"space"'  'asb\n'             "$(row - a b)"            "$(spelled 5 s 'a space' '" "')"
separator_warning 'spelled: "\\t", backslash and t'               '"\\t"'   'a\\tb\tc\n'       "$(row - 'a' 'tb\tc')"   "$(spelled 2 '\\' 'a tab' '"\\t"')"
separator_warning 'spelled: "\\x09" written out'                  '"\\x09"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' 'a tab' '"\\t"')"
separator_warning 'spelled: "\\u002C" written out'                '"\\u002C"' 'a\\b\n'          "$(row - a b)"            "$(spelled 6 '\\' 'a comma' '","')"
separator_warning 'spelled: "\\x41", a byte with no name'         '"\\x41"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' "'A'" '"A"')"
separator_warning 'spelled: "\\x01", a control byte'              '"\\x01"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' "'\\\\x01'" '"\\u0001"')"
separator_warning 'spelled: "\\x22", a quote'                     '"\\x22"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' "'\"'" '"\\""')"
separator_warning 'spelled: "tabs" spells nothing'                '"tabs"'   'atb\n'             "$(row - a b)"            "plyx: warning: the separator has 4 bytes; only its first, 't', is used\n"
separator_warning 'separator: the JSON escape \t is one byte'     '"\t"'     'a\tb\n'            "$(row - a b)"           ''
separator_warning 'separator: \u0009 is one byte'                 '"\u0009"' 'a\tb\n'            "$(row - a b)"           ''
separator_warning 'separator: a \u0000 ends it at one byte'       '";\u0000;"' 'a;b;c\n'         "$(row - a 'b;c')"       "$(long_warning 1 1 2 ';')"

# near_miss NAME JSON STDOUT WARNING: the settings are refused with the
# usual STDOUT, and WARNING (empty: none) comes before the line saying so.
near_miss() {
    begin "$1"
    printf '%s' "$2" > gridloom.json
    put in 'a;b;c\n'
    run in
    expect 2 "$3" "$4$NOT_LOADED"
    end
}

# five NAME VALUE: the usual settings but column_count, with NAME as a sixth
# member.
five() {
    printf '{"cell_size": 16, "%s": %s, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r"}' "$1" "$2"
}
COUNT_MISSED='Parameter column_count missed.\n'
# did_you_mean NAME MEANT: the warning of one near miss, in %b notation.
did_you_mean() { printf "plyx: warning: member '%s' is not known; did you mean '%s'?\\\\n" "$1" "$2"; }

#         name                                            JSON                              stdout           warning
near_miss 'near miss: a letter left out'                  "$(five colum_count 3)"           "$COUNT_MISSED"  "$(did_you_mean colum_count column_count)"
near_miss 'near miss: letter case aside'                  "$(five Colum_COUNT 3)"           "$COUNT_MISSED"  "$(did_you_mean Colum_COUNT column_count)"
near_miss 'near miss: two neighbours swapped'             "$(five colmun_count 3)"          "$COUNT_MISSED"  "$(did_you_mean colmun_count column_count)"
near_miss 'near miss: a hyphen for the underscore'        "$(five column-count 3)"          "$COUNT_MISSED"  "$(did_you_mean column-count column_count)"
near_miss 'near miss: two letters left out'               "$(five clmn_count 3)"            "$COUNT_MISSED"  "$(did_you_mean clmn_count column_count)"
near_miss 'near miss: two letters put in'                 "$(five column_counts_ 3)"        "$COUNT_MISSED"  "$(did_you_mean column_counts_ column_count)"
near_miss 'near miss: the first two swapped'              "$(five oclumn_count 3)"          "$COUNT_MISSED"  "$(did_you_mean oclumn_count column_count)"
near_miss 'near miss: the first two swapped, one put in'  "$(five oclumn_counts 3)"         "$COUNT_MISSED"  "$(did_you_mean oclumn_counts column_count)"
near_miss 'near miss: ecll_sizee for cell_size' \
    '{"ecll_sizee": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r"}' \
    'Parameter cell_size missed.\n' "$(did_you_mean ecll_sizee cell_size)"
near_miss 'near miss: three edits are not one'            "$(five clmn_cont 3)"             "$COUNT_MISSED"  ''
near_miss 'near miss: a long name is not one'             "$(five column_count_of_the_table 3)" "$COUNT_MISSED" ''
near_miss 'near miss: a control byte is shown by value'   "$(five 'colum\tcount' 3)"        "$COUNT_MISSED"  "$(did_you_mean 'colum\\x09count' column_count)"
near_miss 'near miss: nested members are not looked at'   "$(five table '{"colum_count": 3}')" "$COUNT_MISSED" ''
near_miss 'near miss: of a present member is not one' \
    '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "cell_sizes": 8}' \
    'Parameter row_style missed.\n' ''
near_miss 'near miss: the nearest missing member is named' \
    '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_styl": "c", "rowstyle": "r"}' \
    'Parameter cell_style missed.\nParameter row_style missed.\n' \
    "plyx: warning: member 'cell_styl' is not known; did you mean 'cell_style'? (2 near misses in all)\n"
near_miss 'near miss: the first in file order, and how many' \
    '{"seperator": ";", "cell_siz": 16, "colum_count": 3, "control_column": 1, "cell_style": "c", "row_style": "r"}' \
    'Parameter cell_size missed.\nParameter column_count missed.\nParameter separator missed.\n' \
    "plyx: warning: member 'seperator' is not known; did you mean 'separator'? (3 near misses in all)\n"

begin 'near miss: beside all six present it is only ignored'
printf '%s' "$(five colum_count 1 | sed 's/}$/, "column_count": 3}/')" > gridloom.json
put in '*;a;b\nc;d;e\n'
run in
expect 0 "$HEAD$(row '*' a b)$(row - d e)$TAIL" ''
end

# A settings file in UTF-16 or UTF-32 keeps its parse message, and stderr
# names the encoding by its byte-order mark.
utf_warning() {
    printf "plyx: warning: gridloom.json starts with the byte-order mark of %s; iconv -f %s -t UTF-8 turns it into UTF-8\\\\n" "$1" "$1"
}
#         name                                            JSON (bytes)                       stdout                       warning
near_miss 'encoding: UTF-16, little-endian'               $'\xff\xfe{\x01"\x01}\x01'        'Error before: [\xff\xfe{\x01"\x01}\x01]\n' "$(utf_warning UTF-16)"
near_miss 'encoding: UTF-16, big-endian'                  $'\xfe\xff\x01{'                  'Error before: [\xfe\xff\x01{]\n' "$(utf_warning UTF-16)"
near_miss 'encoding: the mark of UTF-16 alone'          $'\xff\xfe'                        'Error before: [\xff\xfe]\n' "$(utf_warning UTF-16)"
near_miss 'encoding: a lone FF is no mark'                $'\xff{}'                          'Error before: [\xff{}]\n'   "$(stopped_at 1 1)"
near_miss 'encoding: FE alone is no mark'                 $'\xfe'                            'Error before: [\xfe]\n'     "$(stopped_at 1 1)"
# no_mark NAME BYTES STDOUT STDERR: a settings file of BYTES (%b notation)
# that only start like a byte-order mark, each with one byte of it in its
# place, is refused as any other, with no encoding named.
no_mark() {
    begin "$1"
    put gridloom.json "$2"
    put in 'a;b;c\n'
    run in
    expect 2 "$3" "$4$NOT_LOADED"
    end
}
#       name                                    bytes                  stdout                          stderr
no_mark 'encoding: FE first, not FF second'     '\xfe\xfe{}'           'Error before: [\xfe\xfe{}]\n'  "$(stopped_at 1 1)"
no_mark 'encoding: FF second, not FE first'     '{\xff\xfe}'           'Error before: [\xfe}]\n'       "$(stopped_at 1 3)"
no_mark 'encoding: 00 00 FE, not FF fourth'     '\x00\x00\xfe\xfe'     'Error before: []\n'            "$(stopped_at 1 1 "$LOOK_BLANK")"
no_mark 'encoding: FF fourth, not 00 00 FE'     '\x00\x00\x01\xff'     'Error before: []\n'            "$(stopped_at 1 1 "$LOOK_BLANK")"
no_mark 'encoding: 00 00 FE FF, not at the start' '\x01\x00\xfe\xff'   'Error before: []\n'            "$(stopped_at 1 2 "$LOOK_BLANK")"

begin 'encoding: the mark of UTF-32, either end first, and the zero bytes'
for mark in '\xff\xfe\x00\x00{\x00\x00\x00' '\x00\x00\xfe\xff\x00\x00\x00{'; do
    put gridloom.json "$mark"
    put in 'a;b;c\n'
    run in
    want='Error before: []\n'
    [[ $mark == '\xff'* ]] && want='Error before: [\xff\xfe]\n'
    expect 2 "$want" "$(utf_warning UTF-32)$NOT_LOADED"
done
end

# The commands are the manual's, as written there for UTF-16.
for entry in 'UTF-16:\xff\xfe' 'UTF-32:\xff\xfe\x00\x00'; do
    encoding=${entry%%:*} mark=${entry#*:}
    begin "encoding: the conversion that the warning names mends a $encoding file"
    settings 16 3 1 ';'
    { printf '%b' "$mark"; iconv -f UTF-8 -t "${encoding}LE" gridloom.json; } > converted
    mv converted gridloom.json
    put in '*;a;b\n'
    run in
    want='Error before: [\xff\xfe]\n'
    [[ $encoding == UTF-16 ]] && want='Error before: [\xff\xfe{]\n'
    expect 2 "$want" "$(utf_warning "$encoding")$NOT_LOADED"
    iconv -f "$encoding" -t UTF-8 gridloom.json > new.json
    mv new.json gridloom.json
    run in
    expect 0 "$HEAD$(row '*' a b)$TAIL" ''
    end
done

# The line saying that the settings were refused is for a stdout that no one
# sees at once: a pipe as much as a file, never a terminal.
begin 'refused: said when stdout is a pipe'
put in 'a;b;c\n'
plyx in 2> stderr | cat > stdout; status=${PIPESTATUS[0]}
expect 2 'Cannot read gridloom.json: No such file or directory\n' "$(searched_here)$NOT_LOADED"
end

begin 'refused: not said when stdout is a terminal'
put in 'a;b;c\n'
# script gives its command a terminal of its own, its output this file.
if ! timeout 10 script -qec 'test -t 1' /dev/null > /dev/null 2>&1; then
    skip 'script (bsdutils) cannot give plyx a terminal here'
else
    printf '{"cell_size": 16, "colum_count": 3}' > gridloom.json
    timeout 10 script -qec "$(printf '%q ' "$PLYX" in) 2> stderr" /dev/null > terminal; status=$?
    expect_status 2
    expect_file terminal 'Parameter column_count missed.\r\nParameter control_column missed.\r\nParameter separator missed.\r\nParameter cell_style missed.\r\nParameter row_style missed.\r\n'
    expect_file stderr "$(did_you_mean colum_count column_count)"
    end
fi

# ------------------------------------------------------------- table mark-up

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
render 'table: empty input'                          16   3     1       ';'  ''                  ''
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
render 'table: only a byte-order mark is an empty table' 16 3   1       ';'  '\xef\xbb\xbf'            ''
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

# ---------------------------------------------------------- files and streams

begin 'files: stdin to stdout'
settings 16 3 1 ';'
put stdin '*;a;b\nc;d;e\n'
plyx < stdin > stdout 2> stderr; status=$?
expect 0 "$HEAD$(row '*' a b)$(row - d e)$TAIL" ''
end

begin 'files: named output is replaced, nothing on stdout'
settings 16 3 0 ';'
put in 'a;b;c\n'
put out "$HEAD$(row - 'an old table' 'much longer' 'than the new')$(row - x y z)$TAIL"
run in out
expect 0 '' ''
expect_file out "$HEAD$(row - a b c)$TAIL"
end

# A third name is refused before the settings are read or a file is opened,
# so every file named keeps its bytes; the message names the first extra.
# Each entry: the settings (good or broken), a description, the arguments.
for entry in 'good:three tables, as *.txt gives them:1.txt 2.txt 3.txt' \
             'good:four names, the second new:1.txt new 2.txt 3.txt' \
             'broken:settings not read:1.txt 2.txt 3.txt' \
             'good:-h and two more:-h 1.txt 2.txt'; do
    IFS=: read -r kind description arguments <<< "$entry"
    IFS=' ' read -r -a args <<< "$arguments"
    begin "files: extra operand, $description"
    settings 16 3 0 ';'
    [[ $kind == good ]] || printf '{ broken' > gridloom.json
    put 1.txt 'a;b;c\n'; put 2.txt 'd;e;f\n'; put 3.txt 'g;h;i\n'
    run "${args[@]}"
    expect 2 '' "plyx: extra operand '${args[2]}'\n"
    expect_file 1.txt 'a;b;c\n'; expect_file 2.txt 'd;e;f\n'; expect_file 3.txt 'g;h;i\n'
    expect_absent new
    end
done

# A message is formatted on the stack while it fits 511 bytes and the zero
# after them; a longer one, as an extra operand quoted whole can make it,
# takes a buffer of its own size. "plyx: extra operand ''\n" is 23 bytes:
# an operand of 488 bytes fits the stack, one of 489 or 490 just does not,
# and 5,000 are far past it.
for length in 488 489 490 5000; do
    begin "files: an extra operand of $length bytes is quoted whole"
    settings 16 3 0 ';'
    operand=$(run_of "$length")
    run 1.txt 2.txt "$operand"
    expect 2 '' "plyx: extra operand '$operand'\n"
    end
done

# ------------------------------------------ an output that holds no table

# The second operand is written over only where it holds no bytes or a
# table of an earlier run, whole or cut short; any other file may be
# someone's data, as the second table of `plyx *.txt` is: the run is
# refused before a file is written, with every file as it was.
for count in 2 3; do
    begin "files: plyx *.txt with $count tables writes none of them"
    settings 16 3 0 ';'
    put 1.txt 'a;b;c\n'; put 2.txt 'd;e;f\n'
    want="$(not_table 2.txt)"
    if ((count == 3)); then put 3.txt 'g;h;i\n'; want="plyx: extra operand '3.txt'\n"; fi
    run *.txt
    expect 2 '' "$want"
    expect_file 1.txt 'a;b;c\n'; expect_file 2.txt 'd;e;f\n'
    ((count == 2)) || expect_file 3.txt 'g;h;i\n'
    expect_alone gridloom.json stdout stderr *.txt
    end
done

begin 'files: the operands swapped, the table named as the input, writes neither'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put out.wiki "$OLD_TABLE"
run out.wiki t.txt
expect 2 '' "$(not_table t.txt)"
expect_file t.txt 'a;b;c\n'; expect_file out.wiki "$OLD_TABLE"
expect_alone gridloom.json stdout stderr t.txt out.wiki
end

# Each entry: a description, what out holds before (%b notation) and
# whether the run writes it, apart by "|": a table's opener is 43 bytes, the
# newline included, and a file of its first bytes alone is a table cut
# short.
for entry in "an earlier table|$OLD_TABLE|written" "a table cut inside a row|$HEAD[[row]][[cell style=\"c\"]]ab|written" \
             "the opener alone|$HEAD|written" \
             'the opener cut before its newline|[[table style="border-collapse:collapse"]]|written' \
             'five bytes of the opener|[[tab|written' 'one byte of the opener|[|written' 'no bytes||written' \
             'one other byte|x|refused' 'a line of text|old contents\n|refused' 'a blank line|\n|refused' \
             'the opener with a blank before its newline|[[table style="border-collapse:collapse"]] \n|refused' \
             'another table|[[table]]\n|refused' \
             'the opener after a byte-order mark|\xef\xbb\xbf[[table style="border-collapse:collapse"]]\n|refused' \
             'the opener and more, without its newline|[[table style="border-collapse:collapse"]]x|refused'; do
    IFS='|' read -r description old outcome <<< "$entry"
    begin "files: an output holding $description is $outcome"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    put out "$old"
    run t.txt out
    if [[ $outcome == written ]]; then
        expect 0 '' ''; expect_file out "$HEAD$(row - a b c)$TAIL"
    else
        expect 2 '' "$(not_table out)"; expect_file out "$old"
    fi
    # Judged as the file the name leads to, by any path to it.
    ln -s out link
    put out "$old"
    run t.txt link
    [[ $outcome == written ]] || expect 2 '' "$(not_table link)"
    expect_alone gridloom.json stdout stderr t.txt out link
    end
done

# Standard output is the caller's, redirected as the caller chose: never
# refused, appended to as the caller asked. A named /dev/stdout is judged
# by the file it leads to.
begin 'files: standard output is never refused; /dev/stdout is judged by its file'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put notes 'old contents\n'
plyx t.txt >> notes 2> stderr; status=$?
expect_status 0; expect_file stderr ''
expect_file notes "old contents\n$HEAD$(row - a b c)$TAIL"
put notes 'old contents\n'
plyx t.txt /dev/stdout >> notes 2> stderr; status=$?
expect_status 2; expect_file stderr "$(not_table /dev/stdout)"; expect_file notes 'old contents\n'
put notes "$OLD_TABLE"
plyx t.txt /dev/stdout 1<> notes 2> stderr; status=$?
expect_status 0; expect_file stderr ''; expect_file notes "$HEAD$(row - a b c)$TAIL"
end

begin 'files: a device and a FIFO as the output are written'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
run t.txt /dev/null
expect 0 '' ''
mkfifo fifo
timeout 10 cat fifo > got & reader=$!
run t.txt fifo
wait "$reader"
expect 0 '' ''; expect_file got "$HEAD$(row - a b c)$TAIL"
end

# ---------------------------------------- a named output replaced by a new file

# The table goes into a new file beside the output, which takes its name
# once the table is whole: the output's inode changes, and its mode stays.
# Each entry: the mode of the old file, or "new" with the umask after it.
for entry in 600 640 604 755 'new 022' 'new 027' 'new 000'; do
    begin "replaced: the output keeps its mode, $entry"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    read -r mode mask <<< "$entry"
    if [[ $mode == new ]]; then
        want=$(printf '%o' $((0666 & ~8#$mask)))
        (umask "$mask" && exec timeout 10 "$PLYX" t.txt out > stdout 2> stderr); status=$?
    else
        want=$mode
        put out "$OLD_TABLE"; chmod "$mode" out
        before=$(inode out)
        run t.txt out
        [[ $(inode out) != "$before" ]] || problem 'out was written in place, not replaced'
    fi
    expect 0 '' ''; expect_file out "$HEAD$(row - a b c)$TAIL"
    [[ $(stat -c %a out) == "$want" ]] || problem "out has mode $(stat -c %a out), not $want"
    expect_alone gridloom.json stdout stderr t.txt out
    end
done

begin 'replaced: the output keeps its group'
if [[ $(id -u) == 0 ]]; then
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    put out "$OLD_TABLE"; chgrp nogroup out
    before=$(inode out)
    run t.txt out
    expect 0 '' ''; expect_file out "$HEAD$(row - a b c)$TAIL"
    [[ $(inode out) != "$before" ]] || problem 'out was written in place, not replaced'
    [[ $(stat -c %G out) == nogroup ]] || problem "out has group $(stat -c %G out), not nogroup"
    end
else
    skip 'only root can give a file a group it is not in'
fi

# A symbolic link is followed to the file it names, which is replaced: the
# links stay as they were, even through a relative link in another
# directory and one whose file is not there yet.
begin 'replaced: the file at the end of a chain of links, the links kept'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
mkdir sub
put real.wiki "$OLD_TABLE"
ln -s ../real.wiki sub/link; ln -s sub/link chain; ln -s absent.wiki dangling
before=$(inode real.wiki)
run t.txt chain
expect 0 '' ''; expect_file real.wiki "$HEAD$(row - a b c)$TAIL"
[[ $(inode real.wiki) != "$before" ]] || problem 'real.wiki was written in place, not replaced'
[[ $(readlink chain) == sub/link && $(readlink sub/link) == ../real.wiki ]] || problem 'a link was changed'
run t.txt dangling
expect 0 '' ''; expect_file absent.wiki "$HEAD$(row - a b c)$TAIL"
[[ $(readlink dangling) == absent.wiki ]] || problem 'the dangling link was changed'
expect_alone gridloom.json stdout stderr t.txt sub real.wiki chain dangling absent.wiki
[[ $(ls -A sub) == link ]] || problem "sub holds $(ls -A sub)"
end

# Where a rename could not keep what the file is, or the name stands for a
# descriptor, the file itself is written, as ever: its inode stays. Each
# entry: a description, then how out is named (with what the shell opens).
for entry in 'a second name:out' 'another owner:out' '/dev/fd/3:/dev/fd/3 3< out' \
             '/proc/self/fd/3:/proc/self/fd/3 3< out' '/dev/stdout:/dev/stdout 1<> out'; do
    description=${entry%%:*} arguments=${entry#*:}
    begin "in place: an output with $description"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    put out "$OLD_TABLE"
    files=(gridloom.json stderr t.txt out)
    case $description in
    'a second name') in_place out; files+=(out.link) ;;
    'another owner')
        if [[ $(id -u) != 0 ]]; then skip 'only root can give a file to another owner'; continue; fi
        chown nobody out ;;
    esac
    before=$(inode out)
    timeout 10 bash -c "exec \"\$0\" t.txt $arguments" "$PLYX" 2> stderr; status=$?
    expect_status 0; expect_file stderr ''; expect_file out "$HEAD$(row - a b c)$TAIL"
    [[ $(inode out) == "$before" ]] || problem 'out was replaced, not written in place'
    [[ $description != 'another owner' || $(stat -c %U out) == nobody ]] || problem 'out changed owner'
    expect_alone "${files[@]}"
    end
done

# Nobody may neither read the old output nor make a file beside it, so it
# is written in place, and not refused for bytes that cannot be read.
begin 'in place: a directory the caller may not write, an output it may not read'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put out 'old contents\n'
if [[ $(id -u) == 0 ]]; then
    chmod o+x "$ROOT"; chmod o+rx .; chmod o+r gridloom.json t.txt
    chown nobody out; chmod 200 out
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    if timeout 10 "${as_nobody[@]}" "$PLYX" -h > /dev/null 2>&1; then
        timeout 10 "${as_nobody[@]}" "$PLYX" t.txt out > stdout 2> stderr; status=$?
        expect 0 '' ''
        chmod 600 out; expect_file out "$HEAD$(row - a b c)$TAIL"
        # A file of nobody's that nobody may not write, in a directory
        # nobody may: it cannot be opened, and so is not replaced either.
        mkdir sub; put sub/ro.wiki "$OLD_TABLE"; chmod 444 sub/ro.wiki
        chown nobody:nogroup sub sub/ro.wiki
        timeout 10 "${as_nobody[@]}" "$PLYX" t.txt sub/ro.wiki > stdout 2> stderr; status=$?
        expect 2 '' ''; expect_file sub/ro.wiki "$OLD_TABLE"
        [[ $(ls -A sub) == ro.wiki ]] || problem "sub holds $(ls -A sub)"
        expect_alone gridloom.json stdout stderr t.txt out sub
        end
    else
        skip "nobody cannot run $PLYX"
    fi
else
    skip 'needs root to run as nobody'
fi

# A message about a named file starts with its name, which may be long: the
# line is formatted whole wherever its size.
begin 'files: the name in a message, at any length'
settings 16 3 0 ';'
long=$(run_of 250)
mkdir -p "$long/$long"
run "$long/$long"
expect 2 "$HEAD" "plyx: $long/$long: cannot read input: Is a directory\n"
# The refusal quotes the name twice, past the stack's buffer for the text.
put t.txt 'a;b;c\n'
put "$long/$long/out" 'old contents\n'
run t.txt "$long/$long/out"
expect 2 '' "$(not_table "$long/$long/out")"
end

for input in missing nodir/in ''; do
    begin "files: input '$input' cannot be opened, output not created"
    settings 16 3 0 ';'
    run "$input" out
    expect 2 '' ''
    expect_absent out
    end
done

for output in nodir/out dir ''; do
    begin "files: output '$output' cannot be opened"
    settings 16 3 0 ';'
    mkdir dir
    put in 'a;b;c\n'
    run in "$output"
    expect 2 '' ''
    end
done

SAME='plyx: input and output are the same file\n'

# Each entry: description, then the second argument, another name of t.txt.
for entry in 'same name:t.txt' 'dot path:./t.txt' 'hard link:hard' 'symbolic link:soft'; do
    begin "same file: input and output by $(cut -d: -f1 <<< "$entry")"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    ln t.txt hard; ln -s t.txt soft
    run t.txt "${entry#*:}"
    expect 2 '' "$SAME"
    expect_file t.txt 'a;b;c\n'
    end
done

begin 'same file: named input appended to by stdout'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
plyx t.txt >> t.txt 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"
expect_file t.txt 'a;b;c\n'
end

begin 'same file: stdin and stdout on one file'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
plyx < t.txt >> t.txt 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"
expect_file t.txt 'a;b;c\n'
end

# Standard output, where the settings messages go, is compared with the
# input before the settings are read, so that no message lands in the
# table: with the settings missing as with good ones, and when the table
# itself goes to a named file. Each entry: description, then what follows
# plyx on its command line.
for settings_kind in missing good; do
    for entry in 'named input appended to by stdout:t.txt >> t.txt' \
                 'named input opened read-write as stdout:t.txt 1<> t.txt' \
                 'stdin and stdout opened read-write on one file:< t.txt 1<> t.txt' \
                 'named input as stdout beside a named output:t.txt out 1<> t.txt'; do
        begin "same file: ${entry%%:*}, settings $settings_kind"
        [[ $settings_kind == missing ]] || settings 16 3 0 ';'
        put t.txt 'a;b;c\n'
        timeout 10 bash -c "exec \"\$0\" ${entry#*:}" "$PLYX" 2> stderr; status=$?
        expect_status 2; expect_file stderr "$SAME"
        expect_file t.txt 'a;b;c\n'; expect_absent out
        end
    done
done

# Loop devices that the cases set up, detached when the case ends or, should
# the script be stopped, when it exits. Copies of this suite that run at
# once share the machine's loop devices, so each entry is a device and the
# file it was bound to (its inode and file system), and a device is used,
# and let go of, only while it is bound to that file: one that another copy
# holds, or that was handed on to one once ours let go, is never touched.
LOOPS=()
detach_loops() {
    local entry
    for entry in "${LOOPS[@]}"; do
        [[ $(loop_file "${entry%% *}") != "${entry#* }" ]] || losetup --detach "${entry%% *}"
    done
    LOOPS=()
}
on_exit() { detach_loops 2> /dev/null; }
LOOP_SKIP='no loop device can be set up here (needs root and /dev/loop-control)'

# loop_file DEVICE: the inode and file system of the file DEVICE is bound
# to, as "INODE MAJOR:MINOR"; nothing for a device that is free.
loop_file() {
    local inode device
    read -r inode device < <(losetup --list --noheadings --output BACK-INO,BACK-MAJ:MIN -- "$1" 2> /dev/null)
    [[ -z $inode ]] || printf '%s %s' "$inode" "$device"
}

# attach VARIABLE FILE: a new loop device over FILE, its name in VARIABLE;
# false where none can be set up. A device that losetup shows but that is
# not bound to FILE once it is looked at is another copy's: a new one is
# asked for.
attach() {
    local device file tries
    [[ $(id -u) == 0 ]] || return 1
    file=$(realpath -- "$2")
    for tries in 1 2 3 4 5; do
        device=$(losetup --find --show -- "$file" 2> /dev/null) || return 1
        if [[ $(loop_file "$device") == "$(stat -c '%i %Hd:%Ld' -- "$file")" ]]; then
            LOOPS+=("$device $(loop_file "$device")")
            printf -v "$1" '%s' "$device"
            return 0
        fi
    done
    return 1
}

# One block device read and written at once would be overwritten ahead of
# the reading, by whatever name each side reaches it: a loop device over a
# file, named once as itself and once through a node of its own.
begin 'same file: one block device as input and output'
{ printf 'a;b;c\n'; head -c 4090 /dev/zero; } > disk
cp disk want
if attach loop disk; then
    settings 16 3 0 ';'
    names=("$loop")
    # The check is made on the names before either is opened, so a node on
    # a file system mounted nodev serves as well.
    mknod node b $(stat -c '%Hr %Lr' -- "$loop") 2> /dev/null && names+=(node)
    for second in "${names[@]}"; do
        run "$loop" "$second"
        expect 2 '' "$SAME"
    done
    detach_loops
    compare want disk
    end
else
    skip "$LOOP_SKIP"
fi

begin 'same file: /dev/null as both is not refused'
settings 16 3 0 ';'
run /dev/null /dev/null
expect 0 '' ''
end

# Nothing else holds the FIFO open: an open that waited for a writer before
# the check would wait for ever (the time limit ends it).
begin 'same file: one FIFO named as input and output'
settings 16 3 0 ';'
mkfifo fifo
run fifo fifo
expect 2 '' "$SAME"
end

# A loop device reads and writes the file it is bound to, so it is that
# file: with the file on one side and the device on the other, or two
# devices over one file, the file would be overwritten ahead of the
# reading. L and L2 are two loop devices over img; each entry is a
# description, then what follows plyx on its command line. Refused from
# the names, before the settings, as well as from the descriptors.
for settings_kind in missing good; do
    for entry in 'the loop device over the input as the output:img "$L"' \
                 'input through a loop device, its file as the output:"$L" img' \
                 'two loop devices over one file:"$L" "$L2"' \
                 'the loop device over the input as stdout:img 1<> "$L"' \
                 'stdin through a loop device, its file as stdout:< "$L" 1<> img' \
                 'loop device over the input as stdout beside a named output:img out 1<> "$L"'; do
        begin "same file: ${entry%%:*}, settings $settings_kind"
        { printf 'a;b;c\n'; head -c 4090 /dev/zero; } > img
        cp img want
        if attach L img && attach L2 img; then
            [[ $settings_kind == missing ]] || settings 16 3 0 ';'
            L=$L L2=$L2 timeout 10 bash -c "exec \"\$0\" ${entry#*:}" "$PLYX" > stdout 2> stderr
            status=$?
            expect_status 2; expect_file stderr "$SAME"; expect_absent out
            detach_loops
            compare want img
            end
        else
            detach_loops
            skip "$LOOP_SKIP"
        fi
    done
done

begin 'same file: a loop device over another file is an output like any other'
head -c 4096 /dev/zero > img
if attach L img; then
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    run t.txt "$L"
    expect 0 '' ''
    detach_loops
    printf '%b' "$HEAD$(row - a b c)$TAIL" > want
    cmp -s -n "$(stat -c %s want)" want img || problem 'img does not start with the table'
    end
else
    skip "$LOOP_SKIP"
fi

# The name of one side leads to a plain file while the names are checked
# and to a loop device over the other side's file once plyx opens it: plyx
# is held at the settings, read from a FIFO, while the name is changed. Only
# the check on the opened descriptors can find the device's file. Each
# entry: the side swapped, then the arguments, where link is that name.
for entry in 'output:img link' 'input:link img'; do
    begin "same file: a loop device over the other file swapped in for the ${entry%%:*}"
    { printf 'a;b;c\n'; head -c 4090 /dev/zero; } > img
    cp img want
    if attach L img; then
        settings 16 3 0 ';'
        mv gridloom.json settings.json
        mkfifo gridloom.json
        : > plain
        ln -s plain link
        read -r -a args <<< "${entry#*:}"
        plyx "${args[@]}" > stdout 2> stderr & pid=$!
        timeout 10 bash -c 'exec 3> gridloom.json && ln -sfn "$0" link && cat settings.json >&3' "$L" ||
            problem 'plyx did not read its settings'
        wait "$pid"; status=$?
        expect 2 '' "$SAME"
        detach_loops
        compare want img
        end
    else
        skip "$LOOP_SKIP"
    fi
done

# A loop swaps the output's name between a link to the input and a plain
# file while plyx runs again and again. Whichever it opens, the input is
# never emptied or written: the check is made on the opened descriptors.
# An input that starts as a table does is not refused as an output that
# holds other bytes, so only the same-file checks keep it whole.
for input in 'a;b;c\n' "$HEAD"; do
    begin "same file: the output name swapped under the check, input '${input:0:8}'"
    settings 64 1 0 ';'
    put t.txt "$input"
    cp t.txt t.old
    timeout 20 perl -e 'for (;;) {
        symlink("t.txt", "link.new") && rename("link.new", "out") or die "link: $!\n";
        open(PLAIN, ">", "plain.new") && close(PLAIN) && rename("plain.new", "out") or die "plain: $!\n";
    }' & swapper=$!
    for _ in $(seq 100); do
        run t.txt out
        if [[ $status == 0 ]]; then expect 0 '' ''; else expect 2 '' "$SAME"; fi
        cmp -s t.txt t.old || { problem 't.txt was changed'; break; }
    done
    kill "$swapper"; wait "$swapper" 2> /dev/null
    end
done

begin 'same file: stdin and stdout on one FIFO'
settings 16 3 0 ';'
mkfifo fifo
exec 3<> fifo
plyx < fifo > fifo 2> stderr; status=$?
exec 3>&-
expect_status 2; expect_file stderr "$SAME"
end

begin 'same file: stdin and stdout on the two ends of one pipe'
settings 16 3 0 ';'
timeout 10 perl -e 'pipe(my $r, my $w) or die "pipe: $!\n";
    open(STDIN, "<&", $r) && open(STDOUT, ">&", $w) or die "dup: $!\n";
    exec @ARGV or die "exec: $!\n"' "$PLYX" 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"
end

# arrives NAME FIRST SECOND ROWS: a FIFO that stays open is fed FIRST, then
# SECOND; the table's opener and ROWS must be written by then, before
# plyx waits for more input, and the table closes once the FIFO does.
arrives() {
    begin "$1"
    settings 16 3 0 ';'
    mkfifo fifo
    exec 3<> fifo
    timeout 20 "$PLYX" < fifo 3>&- > stdout 2> stderr & pid=$!
    printf '%b' "$2" >&3
    sleep 0.1
    printf '%b' "$3" >&3
    printf '%b' "$HEAD$4" > early
    for _ in $(seq 50); do cmp -s early stdout && break; sleep 0.1; done
    cmp -s early stdout || problem 'the rows at hand were not written within 5 s while the pipe stayed open'
    exec 3>&-
    wait "$pid"; status=$?
    expect 0 "$HEAD$4$TAIL" ''
    end
}

arrives 'pipe: a row is written before the program waits for more input' 'a;b;c\n' '' "$(row - a b c)"
arrives 'pipe: the rows behind one that crossed two reads are written too' 'a;b' ';c\nd;e;f\n' \
    "$(row - a b c)$(row - d e f)"

# nonblocking SIGPIPE_OPTION ARGS...: plyx with O_NONBLOCK set on its stdin
# and stdout, as a parent may hand them over, and SIGPIPE set by the env
# option either way (the test may have been started with it ignored).
nonblocking() {
    timeout 20 env "$1" perl -MFcntl -e 'for my $fh (*STDIN, *STDOUT) {
            my $flags = fcntl($fh, F_GETFL, 0) or die "fcntl: $!\n";
            fcntl($fh, F_SETFL, $flags | O_NONBLOCK) or die "fcntl: $!\n";
        }
        exec @ARGV or die "exec: $!\n"' "$PLYX" "${@:2}"
}

begin 'non-blocking: stdin and stdout on pipes with slow peers, every byte once'
settings 32 4 1 ';'
# Rows that all differ, so that a byte written twice or lost shows. The
# output, megabytes, goes out in chunks far larger than a pipe holds, so
# writes come up short while the reader sleeps, and plyx must wait and
# resume each where it stopped; the input pauses inside a row.
standard_table 30000 rows > in
{ printf '%b' "$HEAD"; cat rows; printf '%b' "$TAIL"; } > want
{ head -c 300001 in; sleep 0.3; tail -c +300002 in; } |
    nonblocking --default-signal=PIPE 2> stderr | { sleep 0.5; cat; } > stdout
status=${PIPESTATUS[1]}
expect_status 0; compare want stdout; expect_file stderr ''
end

begin 'non-blocking: a reader that goes away while plyx waits is a write error'
settings 64 4 1 ';'
standard_table 300000 > big.txt
nonblocking --ignore-signal=PIPE big.txt 2> stderr | { sleep 0.3; head -c 100 > head.out; }
status=${PIPESTATUS[0]}
expect_status 2; expect_file stderr 'plyx: cannot write output: Broken pipe\n'
[[ $(stat -c %s head.out) == 100 ]] || problem 'head.out does not hold the first 100 bytes'
end

# into_full_pipe FD FILE ARGS...: plyx ARGS with descriptor FD (1 or 2) on
# a non-blocking pipe that is full when plyx starts and is drained only half
# a second later, into FILE, less the bytes that filled it.
into_full_pipe() {
    timeout 20 perl -MFcntl -MPOSIX -e 'my ($fd, $file, @command) = @ARGV;
        pipe(my $r, my $w) or die "pipe: $!\n";
        my $flags = fcntl($w, F_GETFL, 0) or die "fcntl: $!\n";
        fcntl($w, F_SETFL, $flags | O_NONBLOCK) or die "fcntl: $!\n";
        my $filled = 0;
        for my $size (4096, 1) {
            while (defined(my $n = syswrite($w, "x" x $size))) { $filled += $n }
        }
        my $pid = fork() // die "fork: $!\n";
        if ($pid == 0) {
            defined(POSIX::dup2(fileno($w), $fd)) or die "dup2: $!\n";
            exec(@command) or die "exec: $!\n";
        }
        close($w);
        select(undef, undef, undef, 0.5);
        my $all = do { local $/; <$r> };
        open(OUT, ">", $file) && print(OUT substr($all, $filled)) && close(OUT)
            or die "$file: $!\n";
        waitpid($pid, 0);
        exit($? & 127 ? 128 + ($? & 127) : $? >> 8)' "$@"
}

# message_into_full_pipe NAME FD STATUS TEXT: every kind of message arrives
# whole on a full non-blocking stream, whatever its size, as the table does.
message_into_full_pipe() {
    begin "$1"
    case $4 in
    usage) want=$USAGE; args=(-h) ;;
    missed) want=$ALL_MISSED; args=(in); printf '{}' > gridloom.json ;;
    parse) want="Error before: [$(run_of 1000000)]\n"; args=(in)
           { printf '['; run_of 1000000; } > gridloom.json ;;
    long) want='plyx: in: field 1 of row 1 (line 1) is longer than 3 bytes\n'; args=(in)
          settings 4 3 0 ';' ;;
    esac
    put in 'abcd;b;c\n'
    into_full_pipe "$2" drained "$PLYX" "${args[@]}" > stdout 2> stderr; status=$?
    expect_status "$3"; expect_file drained "$want"
    end
}

message_into_full_pipe 'non-blocking: the usage line on a full stdout' 1 0 usage
message_into_full_pipe 'non-blocking: six settings messages on a full stdout' 1 2 missed
message_into_full_pipe 'non-blocking: a 1 MB parse message on a full stdout' 1 2 parse
message_into_full_pipe 'non-blocking: a long field message on a full stderr' 2 2 long

# On a socket with a receive timeout of its own, a read that waits is ended
# with EINTR when plyx is stopped and continued; it must be tried again, not
# reported. (A write interrupted so is in the fault tests.) It is stopped
# once it sleeps after the exec (no longer perl, nor the shell of an
# emulator's wrapper), which it does only in that read.
begin 'interrupted: a read from a socket, stopped and continued'
settings 16 3 0 ';'
timeout 20 perl -MSocket -MPOSIX -MCwd=abs_path -e 'socketpair(my $mine, my $theirs, AF_UNIX, SOCK_STREAM, PF_UNSPEC)
        or die "socketpair: $!\n";
    setsockopt($theirs, SOL_SOCKET, SO_RCVTIMEO, pack("l!l!", 10, 0)) or die "setsockopt: $!\n";
    my $pid = fork() // die "fork: $!\n";
    if ($pid == 0) {
        defined(POSIX::dup2(fileno($theirs), 0)) or die "dup2: $!\n";
        exec(@ARGV) or die "exec: $!\n";
    }
    close($theirs);
    my %starters = map { $_ => 1 } (abs_path("/proc/self/exe"), abs_path("/bin/sh"));
    for (my $tries = 0;; ++$tries) {
        $tries < 1000 or die "plyx never waited for its input\n";
        my $exe = readlink("/proc/$pid/exe") // "";
        open(my $stat, "<", "/proc/$pid/stat") or die "stat: $!\n";
        my $line = <$stat>;
        my $state = (split(" ", substr($line, rindex($line, ")") + 1)))[0];
        last if $state eq "S" && !$starters{$exe};
        select(undef, undef, undef, 0.01);
    }
    kill("STOP", $pid); select(undef, undef, undef, 0.2); kill("CONT", $pid);
    select(undef, undef, undef, 0.2);
    $SIG{PIPE} = "IGNORE";
    syswrite($mine, "a;b;c\n");
    close($mine);
    waitpid($pid, 0);
    exit($? & 127 ? 128 + ($? & 127) : $? >> 8)' "$PLYX" > stdout 2> stderr
status=$?
expect 0 "$HEAD$(row - a b c)$TAIL" ''
end

# ------------------------------------------------ pipes the caller widened

# wide_pipe FD INPUT FILE ARGS...: plyx ARGS with descriptor FD (0 or 1) on
# a pipe that the caller widened to 1 MiB, more than plyx's blocks. As
# stdin it holds INPUT and its writer is gone; as stdout nobody reads it
# until plyx has exited, within 20 s, which a table smaller than the pipe
# allows unless plyx shrank it. Then the pipe's size is written to the
# file size, and what stdout held to FILE. Exits 77 where the pipe cannot
# be widened (a lower pipe-max-size, or the user's share of pipes used up).
wide_pipe() {
    timeout 60 perl -MPOSIX -e 'my ($fd, $input, $file, @command) = @ARGV;
        my ($set_size, $get_size, $size) = (1031, 1032, 1 << 20);    # F_SETPIPE_SZ, F_GETPIPE_SZ
        pipe(my $r, my $w) or die "pipe: $!\n";
        fcntl($w, $set_size, $size) && fcntl($w, $get_size, 0) == $size or exit 77;
        if ($fd == 0) {
            open(IN, "<", $input) or die "$input: $!\n";
            defined(syswrite($w, do { local $/; <IN> })) or die "pipe: $!\n";
        }
        my $pid = fork() // die "fork: $!\n";
        if ($pid == 0) {
            defined(POSIX::dup2(fileno($fd == 0 ? $r : $w), $fd)) or die "dup2: $!\n";
            exec(@command) or die "exec: $!\n";
        }
        close($w);
        local $SIG{ALRM} = sub { kill("KILL", $pid) };
        alarm(20);
        waitpid($pid, 0);
        my $status = $? & 127 ? 128 + ($? & 127) : $? >> 8;
        alarm(0);
        open(SIZE, ">", "size") && print(SIZE fcntl($r, $get_size, 0), "\n") && close(SIZE)
            or die "size: $!\n";
        if ($fd == 1) {
            my $all = do { local $/; <$r> };
            open(OUT, ">", $file) && print(OUT $all) && close(OUT) or die "$file: $!\n";
        }
        exit($status)' "$@"
}

# wide_pipe_kept NAME FD ROWS: a pipe that the caller made larger than
# plyx's block is never shrunk: plyx renders the standard table of ROWS
# rows to it or from it. (A pipe that holds more than the size asked for
# cannot shrink, so stdin's table is small.)
wide_pipe_kept() {
    begin "$1"
    settings 64 4 1 ';'
    standard_table "$3" rows > in
    { printf '%b' "$HEAD"; cat rows; printf '%b' "$TAIL"; } > want
    if [[ $2 == 0 ]]; then
        wide_pipe 0 in - "$PLYX" > stdout 2> stderr
    else
        wide_pipe 1 - stdout "$PLYX" in 2> stderr
    fi
    status=$?
    if ((status == 77)); then
        skip 'cannot widen a pipe to 1 MiB'
        return
    fi
    expect_status 0; compare want stdout; expect_file stderr ''; expect_file size '1048576\n'
    end
}

# The 5,000 rows come to 600 kB of mark-up, more than a block, less than
# the pipe.
wide_pipe_kept 'pipe: a stdin wider than the read block keeps its size' 0 10
wide_pipe_kept 'pipe: a stdout wider than the write block keeps its size, nobody waited for' 1 5000

begin 'example: the demo table renders to its expected mark-up'
cp -- "$EXAMPLES/gridloom.json" "$EXAMPLES/table.txt" .
run table.txt
expect_status 0; compare "$EXAMPLES/table.expected" stdout; expect_file stderr ''
end

# ------------------------------------------------------------------ memory

begin 'memory: a huge cell_size costs nothing while fields are short'
if ((MEMORY_LIMITED)); then
    settings 2000000000 4 1 ';'
    put in '*;a;b;c\nd;e;f;g\n'
    limited "$LIMIT_KB" 10 in > stdout 2> stderr; status=$?
    expect 0 "$HEAD$(row '*' a b c)$(row - e f g)$TAIL" ''
    end
else
    skip "cannot run under ulimit -v $LIMIT_KB"
fi

begin 'memory: a field larger than the memory limit'
if ((MEMORY_LIMITED)); then
    settings 2000000000 1 0 ';'
    run_of 300000000 | limited "$LIMIT_KB" 60 > stdout 2> stderr
    status=${PIPESTATUS[1]}
    expect_status 2; expect_file stderr 'plyx: out of memory\n'
    end
else
    skip "cannot run under ulimit -v $LIMIT_KB"
fi

# Doubling a buffer of 32 MiB asks for 64 MiB, more than the 55 MB limit
# allows; 40 MB fit, in the input buffer as in the settings file's.
begin 'memory: a 40 MB field fits where its buffer cannot double'
if ((MEMORY_LIMITED)); then
    settings 2000000000 1 0 ';'
    one_cell_through_pipe 40000000 55000 60
    end
else
    skip "cannot run under ulimit -v 55000"
fi

# settings_blanks NAME BYTES STATUS STDOUT STDERR: gridloom.json is BYTES
# blanks before the usual settings, read under the 55 MB limit.
settings_blanks() {
    begin "$1"
    if ((MEMORY_LIMITED)); then
        settings 16 3 0 ';'
        { head -c "$2" /dev/zero | tr '\0' ' '; cat gridloom.json; } > padded
        mv padded gridloom.json
        put in 'a;b;c\n'
        limited 55000 30 in > stdout 2> stderr; status=$?
        expect "$3" "$4" "$5"
        end
    else
        skip "cannot run under ulimit -v 55000"
    fi
}
settings_blanks 'memory: 40 MB of settings fit where their buffer cannot double' 40000000 \
    0 "$HEAD$(row - a b c)$TAIL" ''
settings_blanks 'memory: 60 MB of settings run out of memory' 60000000 \
    2 '' 'plyx: out of memory\n'

# settings_out_of_memory KB: under a limit of KB kilobytes the settings
# written to gridloom.json run out of memory: that is said on stderr, and
# nothing is written on stdout.
settings_out_of_memory() {
    put in 'a;b;c\n'
    limited "$1" 30 in > stdout 2> stderr; status=$?
    expect 2 '' 'plyx: out of memory\n'
}

# The parse message quotes the rest of the text, 40 MB here: what memory
# cannot hold of it is reported, never cut short and passed off as whole.
begin 'memory: a parse message too large to gather is out of memory'
if ((MEMORY_LIMITED)); then
    { printf x; run_of 40000000; } > gridloom.json
    settings_out_of_memory 100000
    end
else
    skip "cannot run under ulimit -v 100000"
fi

# With stdin closed, a read after a failed allocation would report the
# closed stream instead. The limits rise in steps smaller than the read
# buffer, so that one falls between the writer's start (the opener is out)
# and the first input buffer. Only a native 64-bit program has that gap: on
# i386 malloc finds the buffer room at the top of the heap, and qemu's own
# memory moves the limits.
begin 'memory: out of memory before the first read is reported as such'
if ((MEMORY_LIMITED)) && [[ $(od -An -tx1 -N5 -- "$PLYX") == ' 7f 45 4c 46 02' ]]; then
    settings 16 3 0 ';'
    seen=0
    for ((kb = 1024; kb <= 32768; kb += 32)); do
        limited "$kb" 10 <&- > stdout 2> stderr
        cmp -s stdout <(printf '%b' "$HEAD") || continue
        [[ $(< stderr) == 'plyx: out of memory' ]] || break
        seen=1
    done
    ((seen)) || problem "no limit up to $kb KB ended in out of memory after the opener: $(< stderr)"
    end
else
    skip "needs ulimit -v and a native 64-bit program"
fi

# A style needs its size in memory while the settings are parsed, and
# three times more in the writer's pieces when it is the cell style. Under
# a limit of 90 MB, 40 MB of row style fit while the file is read, not once
# it is parsed as well; 30 MB of cell style fit through the parse, not into
# the pieces.
for entry in 'row_style cell_style 40000000 parsing the settings' \
             'cell_style row_style 30000000 starting the writer'; do
    read -r member other bytes when <<< "$entry"
    begin "memory: runs out $when"
    if ((MEMORY_LIMITED)); then
        { printf '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "%s": "' "$member"
          run_of "$bytes"
          printf '", "%s": "s"}\n' "$other"; } > gridloom.json
        settings_out_of_memory 90000
        end
    else
        skip "cannot run under ulimit -v $LIMIT_KB"
    fi
done

# ------------------------------------- settings as large as memory allows

# The parse message of "x" and 20 MB quotes all of it, 20 MB, beside the
# 32 MiB buffer that read the file. Growing the message by doubling would
# ask for 40 MB at its last piece, more than a limit of 66 MB leaves, so it
# takes the size it needs instead.
begin 'memory: a 20 MB parse message fits where its buffer cannot double'
if ((MEMORY_LIMITED)); then
    { printf x; run_of 20000000; } > gridloom.json
    put in 'a;b;c\n'
    limited 66000 30 in > stdout 2> stderr; status=$?
    expect_status 2; expect_file stderr "$(stopped_at 1 1)$NOT_LOADED"
    cmp -s stdout <(printf 'Error before: [x'; run_of 20000000; printf ']\n') ||
        problem 'stdout is not the whole parse message'
    end
else
    skip "cannot run under ulimit -v 66000"
fi

# Valid settings with an extra member of a million numbers, 2 MB of text:
# parsed, they take some 80 MB, and they load where that is allowed. Under
# 20 MB the parse runs out of memory partway, where the message quoting the
# rest of the text would fit: out of memory it is all the same.
begin 'memory: a parse that runs out of memory is not a parse message'
if ((MEMORY_LIMITED)); then
    { printf '{"cell_size": 16, "column_count": 3, "control_column": 0, "separator": ";", '
      printf '"cell_style": "c", "row_style": "r", "numbers": ['
      yes 1, | head -n 999999 | tr -d '\n'; printf '1]}\n'; } > gridloom.json
    put in 'a;b;c\n'
    limited "$LIMIT_KB" 30 in > stdout 2> stderr; status=$?
    expect 0 "$HEAD$(row - a b c)$TAIL" ''
    settings_out_of_memory 20000
    end
else
    skip "cannot run under ulimit -v $LIMIT_KB"
fi

# A style is held by the parsed settings, and once more in the writer's
# pieces, three times over for the cell style: in the opener of a row and of
# a marked row, and between two cells. 16 MB of style fit, the row style
# under 42 MB (the file and its parse take the most), the cell style under
# 74 MB (64 MB in the settings and the pieces); neither would with room for
# one more copy of it in the pieces.
# style MEMBER: the style MEMBER as the case writes it, large when it is the
# case's member.
style() { if [[ $1 == "$member" ]]; then run_of 16000000; else printf s; fi; }
for entry in 'row_style cell_style 42000' 'cell_style row_style 74000'; do
    read -r member other kb <<< "$entry"
    # Where no limit can be set, the sanitizers still watch the pieces.
    ((MEMORY_LIMITED)) && under="under $kb KB" || under='(memory not limited)'
    begin "memory: 16 MB of $member fit $under"
    { printf '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "%s": "' "$member"
      run_of 16000000
      printf '", "%s": "s"}\n' "$other"; } > gridloom.json
    put in '*;a;b\n'
    limited "$kb" 30 in > stdout 2> stderr; status=$?
    expect_status 0; expect_file stderr ''
    cmp -s stdout <(printf '%b[[row style="' "$HEAD"; style row_style
                    printf '"]][[cell style="'; style cell_style; printf '"]]a[[/cell]][[cell style="'
                    style cell_style; printf '%b' "\"]]b[[/cell]][[/row]]\n$TAIL") ||
        problem "stdout is not the row with its styles"
    end
done

begin 'memory: 300 MB of rows through a pipe stay within the limit'
if ((MEMORY_LIMITED)); then
    # 3,000,000 rows of 100 bytes, each only a control field, so that the
    # output stays small.
    settings 128 1 1 ';'
    yes "$(run_of 99)" | head -c 300000000 | limited "$LIMIT_KB" 60 2> stderr |
        cmp -s - <(printf '%b' "$HEAD"; yes '[[row]][[/row]]' | head -n 3000000; printf '%b' "$TAIL")
    statuses=("${PIPESTATUS[@]}")
    status=${statuses[2]}
    expect_status 0; expect_file stderr ''
    [[ ${statuses[3]} == 0 ]] || problem 'the output is not the 3,000,000 rows'
    end
else
    skip "cannot run under ulimit -v $LIMIT_KB"
fi

# ------------------------------------ named files beside the standard streams

begin 'same file: a named input is read, not the stdin that shares stdout'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put out.txt 'old\n'
plyx t.txt < out.txt >> out.txt 2> stderr; status=$?
expect_status 0; expect_file stderr ''
expect_file out.txt "old\n$HEAD$(row - a b c)$TAIL"
end

begin 'files: a named output longer than the table keeps none of its old bytes'
settings 16 3 0 ';'
put in 'a;b;c\n'
{ printf '%b' "$HEAD"; run_of 100000; } > out
run in out
expect 0 '' ''
expect_file out "$HEAD$(row - a b c)$TAIL"
end

# The input's name is judged before it is opened: opening a file that may
# not be read fails without a word, and opening a FIFO waits for a writer.
begin 'same file: stdout appends to a named input that cannot be read'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
chmod 200 t.txt
# Root reads any file, so there the run is nobody's, who may pass through
# the directories to the settings and t.txt.
as_reader=()
if [[ $(id -u) == 0 ]]; then
    chmod o+x "$ROOT" .; chmod o+r gridloom.json
    as_reader=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
if timeout 10 "${as_reader[@]}" "$PLYX" -h > /dev/null 2>&1; then
    timeout 10 "${as_reader[@]}" "$PLYX" t.txt >> t.txt 2> stderr; status=$?
    expect_status 2; expect_file stderr "$SAME"
    chmod 600 t.txt; expect_file t.txt 'a;b;c\n'
    end
else
    skip "${as_reader[*]:-this user} cannot run $PLYX"
fi

# stdout is opened for reading while a writer is held, so that the open
# does not wait; then the writer goes, and nothing is left to write the
# FIFO. (Redirections of a shell function would keep a copy of the writer
# in the shell.)
begin 'same file: stdout on the FIFO named as the input, which nothing writes'
settings 16 3 0 ';'
mkfifo p
timeout 10 "$PLYX" p 3<> p 1< p 3>&- 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"
end

# ------------------------------------------------ the line of a long field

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

# ------------------------------------- encodings refused, warnings of mistakes

# refused_encoding NAME BYTES ENCODING FAMILY: an input that starts with
# BYTES (%b notation) is refused with the message that names ENCODING and
# iconv's FAMILY, and the input file: from a file, a named output keeping
# its old bytes, replaced or in place, and a new one not made, and from a
# pipe that brings the first bytes one at a time, without a name.
refused_encoding() {
    begin "encoding: $1 is refused, the output left as it was"
    settings 16 2 0 ';'
    local message="input is $3 (it starts with its byte-order mark); convert it to UTF-8 first: iconv -f $4 -t UTF-8\n"
    put in "$2"
    run in
    expect 2 '' "plyx: in: $message"
    put out "$OLD_TABLE"
    run in out
    expect 2 '' "plyx: in: $message"; expect_file out "$OLD_TABLE"
    # Written in place, the output is emptied only once the input's start
    # shows that it can be rendered.
    in_place out
    run in out
    expect 2 '' "plyx: in: $message"; expect_file out "$OLD_TABLE"
    run in new.wiki
    expect 2 '' "plyx: in: $message"; expect_absent new.wiki
    # Waits between the bytes only make it likely that each comes alone.
    { for byte in $(od -An -tx1 -v in); do printf "\\x$byte"; sleep 0.05; done; } |
        plyx > stdout 2> stderr
    status=${PIPESTATUS[1]}
    expect 2 '' "plyx: $message"
    end
}

#                name                          bytes                      encoding  family
refused_encoding 'UTF-16LE'                    '\xff\xfea\x00;\x00b\x00'  UTF-16LE  UTF-16
refused_encoding 'UTF-16BE'                    '\xfe\xff\x00a\x00;'       UTF-16BE  UTF-16
refused_encoding 'UTF-32LE, which starts as UTF-16LE does' '\xff\xfe\x00\x00a\x00\x00\x00' UTF-32LE UTF-32
refused_encoding 'UTF-32BE'                    '\x00\x00\xfe\xff\x00\x00\x00a' UTF-32BE UTF-32
refused_encoding 'a UTF-16LE mark alone'       '\xff\xfe'                 UTF-16LE  UTF-16

#      name                                                  size count control sep input                 rows
render 'encoding: FF FE after a UTF-8 byte-order mark is data' 16 2    0       ';' '\xef\xbb\xbf\xff\xfe;x\n' "$(row - '\xff\xfe' x)" "$(foreign_warning 1 1)"
render 'encoding: the first bytes of a UTF-32BE mark are data' 16 2    0       ';' '\x00\x00\xfe;x\n'   "$(row - '\x00\x00\xfe' x)" "$(foreign_warning 1 1)"

begin 'encoding: a settings message comes first, the output left as it was'
settings 16 0 0 ';'
put in '\xff\xfea\x00'
put out "$OLD"
run in out
expect 2 'Parameter column_count invalid.\n' "$(invalid_value column_count 'the number 0')$NOT_LOADED"
expect_file out "$OLD"
end

# The warnings never change the table or the status; each kind has one line.
#      name                                              size count control sep input                                rows                                       warnings
render 'warning: a short row swallows the next line'     16   3     0       ';' 'a;b;c\nA2;Nut\nA3;Washer;5\n' \
    "$(row - a b c)$(row - A2 'Nut\nA3' 'Washer;5')" "$(break_warning 2 2)$(long_warning 2 2 3 ';')"
render 'warning: blank lines, one more row'               16   2     0       ';' 'a;b\n\nc;d\n\ne;f\n' \
    "$(row - a b)$(row - '\nc' d)$(row - '\ne' f)" "$(break_warning 2 2 ', as does 1 more row')"
render 'warning: the first row of three on a later line'  16   2     1       ';' '*;a\nb;c\r\nd\r\n*;e\nf\ng;h\n\ni;j\n' \
    "$(row '*' a)$(row - c)$(row - e)$(row - h)$(row - j)" "$(break_warning 3 3 ', as do 2 more rows')"
render 'warning: a wrong separator, both kinds'           16   3     0       ';' 'a,b,c\nd,e,f\n' \
    "$(row - 'a,b,c\nd,e,f\n' '' '')" "$(break_warning 1 1)$(short_warning 1 1 1 3)"
render 'warning: the last row cut short'                  16   3     1       ';' '*;a;b\nc;d' \
    "$(row '*' a b)$(row - d '')" "$(short_warning 2 2 2 3)"
render 'warning: the last row cut short, with its newline' 16  3     0       ';' 'a;b;c\nd;e\n' \
    "$(row - a b c)$(row - d 'e\n' '')" "$(break_warning 2 2)$(short_warning 2 2 2 3)"
too_long 'warning: before a field too long, of the rows before it' 4 2 0    'a\nb;c\nd;efghij\n' \
    "$(row - 'a\nb' c)" 'field 2 of row 2 (line 3) is longer than 3 bytes' "$(break_warning 1 1)"

# The marks that the last field, the line ends and the bytes show.
#      name                                              size count control sep input                                rows                                       warnings
render 'warning: a quoted CSV fed straight in'           32   3     0       ',' '"Smith, John",Zurich,12\nAnn,Bern,7\n' \
    "$(row - '"Smith' ' John"' 'Zurich,12')$(row - Ann Bern 7)" "$(long_warning 1 1 3 ,)"
render 'warning: a separator inside values, counted'      32   3     0       '|' 'Bolt|A1|420\nPipe|fitting|C1|3|\nNut|B4|7\nCap|nut|B5|2\n' \
    "$(row - Bolt A1 420)$(row - Pipe fitting 'C1|3|')$(row - Nut B4 7)$(row - Cap nut 'B5|2')" "$(long_warning 2 2 3 '|' ', as does 1 more row')"
render 'warning: a column_count too small, after a row that spans two lines' 16 2 0 ';' 'a\nb;c\nd;e;f\n' \
    "$(row - 'a\nb' c)$(row - d 'e;f')" "$(break_warning 1 1)$(long_warning 2 3 2 ';')"
render 'warning: a tab-separated row with a tab too many' 16  2     0       '\t' 'a\tb\nc\td\te\n' \
    "$(row - a b)$(row - c 'd\te')" "$(long_warning 2 2 2 '\\x09')"
render 'warning: old Mac line ends make one row'          16   3     0       ';' 'a;b;c\r1;2;3\r4;5;6\r' \
    "$(row - a b 'c\r1;2;3\r4;5;6\r')" "$(cr_warning)$(long_warning 1 1 3 ';')"
render 'warning: old Mac line ends, one column'           16   1     0       ';' 'a\rb\rc' \
    "$(row - 'a\rb\rc')" "$(cr_warning)"
render 'warning: Latin-1 text, counted'                   16   2     0       ';' 'name;town\nJos\xe9;Z\xfcrich\nAnn;Bern\nR\xe9my;Gen\xe8ve\n' \
    "$(row - name town)$(row - 'Jos\xe9' 'Z\xfcrich')$(row - Ann Bern)$(row - 'R\xe9my' 'Gen\xe8ve')" "$(foreign_warning 2 2 ', as does 1 more row')"
render 'warning: Windows-1252 quotes'                     16   2     0       ';' 'a;\x93b\x94\n' \
    "$(row - a '\x93b\x94')" "$(foreign_warning 1 1)"
render 'warning: a surrogate, an overlong form, past U+10FFFF' 16 2  0       ';' 'a;\xed\xa0\x80\n\xc0\xaf;b\nc;\xf4\x90\x80\x80\n' \
    "$(row - a '\xed\xa0\x80')$(row - '\xc0\xaf' b)$(row - c '\xf4\x90\x80\x80')" "$(foreign_warning 1 1 ', as do 2 more rows')"
render 'warning: a character cut short by the end of the input' 16 2 0      ';' 'a;b\nc;\xe2\x82' \
    "$(row - a b)$(row - c '\xe2\x82')" "$(foreign_warning 2 2)"
render 'warning: UTF-16LE without its mark, the only word' 16  2     0       ';' 'a\x00;\x00b\x00\n\x00c\x00;\x00d\x00\n\x00' \
    "$(row - 'a\x00' '\x00b\x00')$(row - '\x00c\x00' '\x00d\x00')$(row - '\x00' '')" "$(wide_warning UTF-16LE)"
render 'warning: UTF-16BE without its mark'               16   2     0       ';' '\x00a\x00;\x00b\x00\n' \
    "$(row - '\x00a\x00' '\x00b\x00')" "$(wide_warning UTF-16BE)"
render 'warning: UTF-32LE without its mark'               16   1     0       ';' 'a\x00\x00\x00\n\x00\x00\x00' \
    "$(row - 'a\x00\x00\x00')$(row - '\x00\x00\x00')" "$(wide_warning UTF-32LE)"
too_long 'warning: UTF-32BE without its mark, before a field too long' 8 2 0 '\x00\x00\x00a\x00\x00\x00b\x00\x00\x00\n' \
    '' 'field 1 of row 1 (line 1) is longer than 7 bytes' "$(wide_warning UTF-32BE)"
too_long 'warning: the line break of the row with a field too long' 5 2 0 'a\nb;ccccc\n' \
    '' 'field 2 of row 1 (line 1) is longer than 4 bytes' "$(break_warning 1 1)"
too_long 'warning: the line break inside the field too long' 5 2 0  'x;y\na\nbbbb;c\n' \
    "$(row - x y)" 'field 1 of row 2 (line 2) is longer than 4 bytes' "$(break_warning 2 2)"

begin 'warning: with a named output, which holds the table\'
settings 16 3 0 ';'
put in 'a;b\nc;d;e\nf'
put out "$OLD_TABLE"
run in out
expect 0 '' "$(break_warning 1 1)$(short_warning 2 3 1 3)$(long_warning 1 1 3 ';')"
expect_file out "$HEAD$(row - a 'b\nc' 'd;e')$(row - f '' '')$TAIL"
end

begin 'warning: the rows with a line break are counted in a large table, across blocks'
settings 64 3 0 ';'
# Each short line takes the next one into its row.
awk 'BEGIN { for (i = 1; i <= 200000; i++) printf(i % 1000 == 500 ? "a\n" : "a;b;c\n") }' > in
run in
expect_status 0
[[ $(grep -c '^\[\[row\]\]' stdout) == 199800 ]] || problem "not 199800 rows: $(grep -c '^\[\[row\]\]' stdout)"
expect_file stderr "$(break_warning 500 500 ', as do 199 more rows')"
end

#      name                                              size count control sep input                      rows
render 'clean: CR LF line ends'                           16   3     0       ';' 'a;b;c\r\nd;e;f\r\n'     "$(row - a b c)$(row - d e f)"
render 'clean: a byte-order mark'                         16   2     1       ';' '\xef\xbb\xbf*;a\n;b\n'  "$(row '*' a)$(row - b)"
render 'clean: one column, blank lines and separators'    16   1     0       ';' 'a;b\n\n\nc'             "$(row - 'a;b')$(row - '')$(row - '')$(row - c)"
render 'clean: a last line without a newline that has all its fields' 16 3 0 ';' 'a;b;c\nd;e;f'      "$(row - a b c)$(row - d e f)"
render 'clean: a newline as the separator'                16   2     0       '\n' 'a\nb\nc\nd\n'         "$(row - a b)$(row - c d)"
render 'clean: UTF-8 of two, three and four bytes'        16   3     0       ';' 'Jos\xc3\xa9;\xe2\x82\xac;\xf0\x9f\x98\x80\n' \
    "$(row - 'Jos\xc3\xa9' '\xe2\x82\xac' '\xf0\x9f\x98\x80')"
render 'clean: a CR inside a line of a table with newlines' 16 2     0       ';' 'a\rb;c\nd;e\n'        "$(row - 'a\rb' c)$(row - d e)"
render 'clean: zero bytes as the separator'               16   3     0       '' 'a\x00b\x00c\nd\x00e\x00f\n' "$(row - a b c)$(row - d e f)"

# Tables of this machine, as they are.
for entry in '/etc/passwd 7 :' '/etc/group 4 :'; do
    read -r file columns separator <<< "$entry"
    begin "clean: $file"
    if [[ -r $file ]]; then
        settings 65536 "$columns" 0 "$separator"
        run "$file"
        expect_status 0; expect_file stderr ''
        [[ $(grep -c '^\[\[row\]\]' stdout) == $(wc -l < "$file") ]] || problem "not a row for each line of $file"
        end
    else
        skip "$file cannot be read"
    fi
done

begin 'clean: the standard table, from a file and a pipe'
settings 64 4 1 ';'
standard_table 50000 rows > in
{ printf '%b' "$HEAD"; cat rows; printf '%b' "$TAIL"; } > want
run in
expect_status 0; compare want stdout; expect_file stderr ''
plyx < in > piped 2> stderr; status=$?
expect_status 0; compare want piped; expect_file stderr ''
end

# A first read that fails ends the run with its error, whatever a read
# after it would give: a stream socket whose peer is closed with bytes it
# never read is reset, as a TCP connection reset by its peer is, so one
# read fails with ECONNRESET and the next gives the end of the input. A
# pair of Unix sockets needs no network, which a package build may lack.
begin 'input: a standard input that its peer reset'
settings 16 3 0 ';'
timeout 20 perl -MSocket -e '
    socketpair(my $input, my $peer, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!\n";
    syswrite($input, "x") == 1 or die "write: $!\n";
    close $peer;
    open(STDIN, "<&", $input) or die "dup: $!\n";
    exec { $ARGV[0] } @ARGV or die "exec: $!\n";
' "$PLYX" > stdout 2> stderr; status=$?
expect 2 "$HEAD" 'plyx: cannot read input: Connection reset by peer\n'
end

finish
