#!/usr/bin/env bash
# End-to-end tests of plyx, gridloom.json, read and judged: a file that is
# absent or cannot be parsed, and where the parser stopped; members missing,
# ignored or invalid, each with its rule; values at the edges of their
# limits.
#
#   bash app/plyx_settings_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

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

# A directory's name is told as it is, bytes of 0x80 or more too: the
# second byte of an em dash (E2 80 94) and of À (C3 80) is 0x80.
begin 'settings: gridloom.json looked for in a directory whose name has bytes of 0x80'
put in 'a;b;c\n'
mkdir 'dir—À' && cd 'dir—À' || exit 2
plyx ../in > ../stdout 2> ../stderr; status=$?
cd ..
expect 2 'Cannot read gridloom.json: No such file or directory\n' \
    "plyx: gridloom.json is read from the directory plyx runs in, here $PWD/dir—À\n$NOT_LOADED"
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
invalid 'invalid: a string of characters with a byte 0x80, shown whole' '"\u2014\u00c0"' 3 1 '";"' '"c"' '"r"' 'cell_size=the string "\xe2\x80\x94\xc3\x80"'

#        name                                        cell_size   column_count control  separator cell_style row_style input           rows
accepted 'accepted: cell_size 1, only empty fields'  1           2            0        '";"'     '"c"'      '"r"'     ';\n'           "$(row - '' '')"
accepted 'accepted: cell_size 2147483647'            2147483647  3            1        '";"'     '"c"'      '"r"'     '*;a;b\n'       "$(row '*' a b)"
accepted 'accepted: column_count 1.9 is 1'           16          1.9          0        '";"'     '"c"'      '"r"'     'a;b\n'         "$(row - 'a;b')"
accepted 'accepted: control_column 3.9 of 3 is 3'    16          3            3.9      '";"'     '"c"'      '"r"'     'a;b;*\n'       "$(row '*' a b)"
accepted 'accepted: control_column 0.9 is none'      16          2            0.9      '";"'     '"c"'      '"r"'     '*;a\n'         "$(row - '*' a)"
accepted 'accepted: control_column -1e300 is none'   16          2            -1e300   '";"'     '"c"'      '"r"'     '*;a\n'         "$(row - '*' a)"
accepted 'accepted: empty separator is the zero byte' 16         3            0        '""'      '"c"'      '"r"'     'a\x00b\x00c;d\n' "$(row - a b 'c;d')"
accepted 'accepted: separator from a JSON escape'    16          2            0        '"\t"'    '"c"'      '"r"'     'a\tb\tc\n'     "$(row - a 'b\tc')" "$(long_warning 1 1 2 '\\x09')"

finish
