#!/usr/bin/env bash
# End-to-end tests of plyx, settings that look like a mistake: separators of
# more than one byte, names one slip away from a member, and the line saying
# that the settings were refused. (A settings file in UTF-16 or UTF-32 is
# with the other encodings, in plyx_encodings_warnings_test.sh.)
#
#   bash app/plyx_settings_warnings_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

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

# several BYTES FIRST PATTERN: the warning of a separator of BYTES bytes,
# not spelled, whose FIRST is used, with the sed command that puts a tab in
# its place, PATTERN matching it (%b notation).
several() { printf "plyx: warning: the separator has %s bytes; only its first, '%s', is used; for fields split at one byte, put a tab in its place: sed 's/%s/\\\\\\\\t/g' IN | plyx, with \"separator\": \"\\\\\\\\t\"\\\\n" "$@"; }

#                 name                                            separator  input              rows                      warning
separator_warning 'separator: "tab" uses its t'                   '"tab"'    'atb\tc\n'          "$(row - a 'b\tc')"      "plyx: warning: the separator has 3 bytes; only its first, 't', is used; for a tab, write \"separator\": \"\\\\t\"\n"
separator_warning 'separator: ", " uses its comma'                '", "'     'a, b,c\n'          "$(row - a ' b,c')"      "$(several 2 , ', ')$(long_warning 1 1 2 ,)"
separator_warning 'separator: first byte of a longer separator'   '";,"'     'a;b,c;d\n'         "$(row - a 'b,c;d')"     "$(several 2 ';' ';,')$(long_warning 1 1 2 ';')"
separator_warning 'separator: two tabs, the first shown by value' '"\t\t"'   'a\tb\t\tc\n'       "$(row - a 'b\t\tc')"    "$(several 2 '\\x09' '\\t\\t')$(long_warning 1 1 2 '\\x09')"
separator_warning 'separator: a UTF-8 character uses its first byte' $'"\xe2\x86\x92"' 'a\xe2\x86\x92b\n' "$(row - a '\x86\x92b')" "$(several 3 '\\xE2' '\xe2\x86\x92')"
separator_warning 'separator: a JSON escape of two UTF-8 bytes'   '"\u00e9"'  'a\xc3\xa9b\n'     "$(row - a '\xa9b')"     "$(several 2 '\\xC3' '\xc3\xa9')"
separator_warning "separator: a quote and sed's specials, quoted for the shell" \
    "\"a'.*/\"" "xa'.*/y\n" "$(row - x "'.*/y")" "$(several 5 a "a'\\\\''\\\\.\\\\*\\\\/")"
separator_warning 'separator: a control byte in sed as GNU sed writes it' \
    '"\u0001;"' 'a\x01;b\n' "$(row - a ';b')" "$(several 2 '\\x01' '\\x01;')"
separator_warning 'separator: C1 control U+0085 is not shown raw' \
    '"\u0085"' 'a\xc2\x85b\n' "$(row - a '\x85b')" "$(several 2 '\\xC2' '\\xC2\\x85')"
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
separator_warning 'spelled: "\\n" written out'                  '"\\n"'   'a\\b\n'            "$(row - a b)"            "$(spelled 2 '\\' 'a newline' '"\\n"')"
separator_warning 'spelled: "\\r" written out'                  '"\\r"'   'a\\b\n'            "$(row - a b)"            "$(spelled 2 '\\' 'a carriage return' '"\\r"')"
separator_warning 'spelled: "\\011", a tab in octal'           '"\\011"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' 'a tab' '"\\t"')"
separator_warning 'spelled: "\\037", octal with no name'       '"\\037"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' "'\\\\x1F'" '"\\u001F"')"
separator_warning 'spelled: "\\x41", a byte with no name'         '"\\x41"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' "'A'" '"A"')"
separator_warning 'spelled: "\\x01", a control byte'              '"\\x01"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' "'\\\\x01'" '"\\u0001"')"
separator_warning 'spelled: "\\x22", a quote'                     '"\\x22"' 'a\\b\n'            "$(row - a b)"            "$(spelled 4 '\\' "'\"'" '"\\""')"
separator_warning 'spelled: "tabs" spells nothing'                '"tabs"'   'atb\n'             "$(row - a b)"            "$(several 4 t tabs)"
separator_warning 'separator: the JSON escape \t is one byte'     '"\t"'     'a\tb\n'            "$(row - a b)"           ''
separator_warning 'separator: \u0009 is one byte'                 '"\u0009"' 'a\tb\n'            "$(row - a b)"           ''
separator_warning 'separator: a \u0000 ends it at one byte'       '";\u0000;"' 'a;b;c\n'         "$(row - a 'b;c')"       "$(long_warning 1 1 2 ';')"

# What the usual slips that JSON refuses look like where the parser stops.
#            name                                           JSON                                   stdout                             warning
json_refused 'parse slip: a // comment before a name'       $'{ // the table\n "cell_size": 16}'   $'Error before: [/ the table\n "cell_size": 16}]\n' "$(stopped_at 1 4 "$LOOK_COMMENT")"
json_refused 'parse slip: a # comment after a value'        $'{"cell_size": 16 # bytes\n}'        $'Error before: [# bytes\n}]\n'    "$(stopped_at 1 18 "$LOOK_COMMENT")"
json_refused 'parse slip: a /* */ comment for a value'      '{"cell_size": /* 16 */ 16}'          'Error before: [/* 16 */ 16}]\n'    "$(stopped_at 1 15 "$LOOK_COMMENT")"
json_refused 'parse slip: a comma left out after a number'  '{"cell_size": 16 "column_count": 3}' 'Error before: ["column_count": 3}]\n' "$(stopped_at 1 18 "$LOOK_MISSING_COMMA")"
json_refused 'parse slip: a comma left out after a string'  $'{"separator": ";"\n "cell_size": 16}' 'Error before: ["cell_size": 16}]\n' "$(stopped_at 2 2 "$LOOK_MISSING_COMMA")"
json_refused 'parse slip: a colon left out is not a comma'  '{"separator" ";"}'                   'Error before: [";"}]\n'             "$(stopped_at 1 14)"
json_refused 'parse slip: nested past the parser'           "{\"a\": $(printf '%01000d' 0 | tr 0 '[')1}" "Error before: [[1}]\n"  "$(stopped_at 1 1006 "$LOOK_DEEP")"

# five NAME VALUE: the usual settings but column_count, with NAME as a sixth
# member.
five() {
    printf '{"cell_size": 16, "%s": %s, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r"}' "$1" "$2"
}
COUNT_MISSED='Parameter column_count missed.\n'
# did_you_mean NAME MEANT: the warning of one near miss, in %b notation.
did_you_mean() { printf "plyx: warning: member '%s' is not known; did you mean '%s'?\\\\n" "$1" "$2"; }

#            name                                            JSON                              stdout           warning
json_refused 'near miss: a letter left out'                  "$(five colum_count 3)"           "$COUNT_MISSED"  "$(did_you_mean colum_count column_count)"
json_refused 'near miss: letter case aside'                  "$(five Colum_COUNT 3)"           "$COUNT_MISSED"  "$(did_you_mean Colum_COUNT column_count)"
json_refused 'near miss: two neighbours swapped'             "$(five colmun_count 3)"          "$COUNT_MISSED"  "$(did_you_mean colmun_count column_count)"
json_refused 'near miss: a hyphen for the underscore'        "$(five column-count 3)"          "$COUNT_MISSED"  "$(did_you_mean column-count column_count)"
json_refused 'near miss: two letters left out'               "$(five clmn_count 3)"            "$COUNT_MISSED"  "$(did_you_mean clmn_count column_count)"
json_refused 'near miss: two letters put in'                 "$(five column_counts_ 3)"        "$COUNT_MISSED"  "$(did_you_mean column_counts_ column_count)"
json_refused 'near miss: the first two swapped'              "$(five oclumn_count 3)"          "$COUNT_MISSED"  "$(did_you_mean oclumn_count column_count)"
json_refused 'near miss: the first two swapped, one put in'  "$(five oclumn_counts 3)"         "$COUNT_MISSED"  "$(did_you_mean oclumn_counts column_count)"
json_refused 'near miss: ecll_sizee for cell_size' \
    '{"ecll_sizee": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "row_style": "r"}' \
    'Parameter cell_size missed.\n' "$(did_you_mean ecll_sizee cell_size)"
json_refused 'near miss: three edits are not one'            "$(five clmn_cont 3)"             "$COUNT_MISSED"  ''
json_refused 'near miss: a long name is not one'             "$(five column_count_of_the_table 3)" "$COUNT_MISSED" ''
json_refused 'near miss: a control byte is shown by value'   "$(five 'colum\tcount' 3)"        "$COUNT_MISSED"  "$(did_you_mean 'colum\\x09count' column_count)"
json_refused 'near miss: nested members are not looked at'   "$(five table '{"colum_count": 3}')" "$COUNT_MISSED" ''
json_refused 'near miss: of a present member is not one' \
    '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_style": "c", "cell_sizes": 8}' \
    'Parameter row_style missed.\n' ''
json_refused 'near miss: the nearest missing member is named' \
    '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "cell_styl": "c", "rowstyle": "r"}' \
    'Parameter cell_style missed.\nParameter row_style missed.\n' \
    "plyx: warning: member 'cell_styl' is not known; did you mean 'cell_style'? (2 near misses in all)\n"
json_refused 'near miss: the first in file order, and how many' \
    '{"seperator": ";", "cell_siz": 16, "colum_count": 3, "control_column": 1, "cell_style": "c", "row_style": "r"}' \
    'Parameter cell_size missed.\nParameter column_count missed.\nParameter separator missed.\n' \
    "plyx: warning: member 'seperator' is not known; did you mean 'separator'? (3 near misses in all)\n"

begin 'near miss: beside all six present it is only ignored'
printf '%s' "$(five colum_count 1 | sed 's/}$/, "column_count": 3}/')" > gridloom.json
put in '*;a;b\nc;d;e\n'
run in
expect 0 "$HEAD$(row '*' a b)$(row - d e)$TAIL" ''
end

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

finish
