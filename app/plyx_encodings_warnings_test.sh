#!/usr/bin/env bash
# End-to-end tests of plyx, encodings refused, warnings of mistakes: inputs
# and settings files in UTF-16 or UTF-32, the warnings that a mistaken input
# gets, inputs clean of them, and a first read that fails.
#
#   bash app/plyx_encodings_warnings_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx
EXAMPLES=$(cd -- "$(dirname -- "$0")/../examples" && pwd)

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
refused_encoding 'UTF-16BE whose first character is not ASCII' '\xfe\xff\x4e\x2d\x00;' UTF-16BE UTF-16
refused_encoding 'a UTF-16BE mark alone'       '\xfe\xff'                 UTF-16BE  UTF-16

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

# A settings file in UTF-16 or UTF-32 keeps its parse message, and stderr
# names the encoding by its byte-order mark.
utf_warning() {
    printf "plyx: warning: gridloom.json starts with the byte-order mark of %s; iconv -f %s -t UTF-8 turns it into UTF-8\\\\n" "$1" "$1"
}
#            name                                            JSON (bytes)                       stdout                       warning
json_refused 'encoding: UTF-16, little-endian'               $'\xff\xfe{\x01"\x01}\x01'        'Error before: [\xff\xfe{\x01"\x01}\x01]\n' "$(utf_warning UTF-16)"
json_refused 'encoding: UTF-16, big-endian'                  $'\xfe\xff\x01{'                  'Error before: [\xfe\xff\x01{]\n' "$(utf_warning UTF-16)"
json_refused 'encoding: the mark of UTF-16 alone'          $'\xff\xfe'                        'Error before: [\xff\xfe]\n' "$(utf_warning UTF-16)"
json_refused 'encoding: a lone FF is no mark'                $'\xff{}'                          'Error before: [\xff{}]\n'   "$(stopped_at 1 1)"
json_refused 'encoding: FE alone is no mark'                 $'\xfe'                            'Error before: [\xfe]\n'     "$(stopped_at 1 1)"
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

# The warnings never change the table or the status; each kind has one line.
#      name                                              size count control sep input                                rows                                       warnings
render 'warning: a short row swallows the next line'     16   3     0       ';' 'a;b;c\nA2;Nut\nA3;Washer;5\n' \
    "$(row - a b c)$(row - A2 'Nut\nA3' 'Washer;5')" "$(break_warning 2 2)$(long_warning 2 2 3 ';')"
render 'warning: blank lines, one more row'               16   2     0       ';' 'a;b\n\nc;d\n\ne;f\n' \
    "$(row - a b)$(row - '\nc' d)$(row - '\ne' f)" "$(break_warning 2 2 ', as does 1 more row')"
render 'warning: the first row of three on a later line'  16   2     1       ';' '*;a\nb;c\r\nd\r\n*;e\nf\ng;h\n\ni;j\n' \
    "$(row '*' a)$(row - c)$(row - e)$(row - h)$(row - j)" "$(break_warning 3 3 ', as do 2 more rows')"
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

# ------------------------------- a separator that never comes, 1E records, no rows

# missing_warning SEPARATOR [NAME JSON COLUMNS]: the warning of a separator
# that the input never holds, and of the byte NAME that each line holds as
# often as COLUMNS need, written JSON in gridloom.json.
missing_warning() {
    printf 'plyx: %swarning: the separator \047%s\047 does not occur in the input, so its lines all run into the first field; ' "$WARNED_AS" "$1"
    if (($# == 1)); then
        printf 'write the byte between its fields as "separator" in gridloom.json\\n'
    else
        printf '%s occurs on every line as often as %s columns need: write "separator": "%s" in gridloom.json\\n' "$2" "$4" "$3"
    fi
}
records_warning() { printf 'plyx: %swarning: row 1 (line 1) has byte 1E before the first newline: records ended by 1E, as sqlite3 -ascii writes them, run into one row; tr \047\\\\036\047 \047\\\\n\047 turns them into newlines (and "separator": "\\\\u001f" splits sqlite\047s fields)\\n' "$WARNED_AS"; }

# The separator's warning is the only one of the lines run together, and the
# separator it names mends the table.
begin 'missing separator: a CSV read with ;, the comma named, and the table with it'
settings 16 3 0 ';'
put in 'a,b,c\nd,e,f\n'
run in
expect 0 "$HEAD$(row - 'a,b,c\nd,e,f\n' '' '')$TAIL" "$(missing_warning ';' 'a comma' , 3)"
settings 16 3 0 ','
run in
expect 0 "$HEAD$(row - a b c)$(row - d e f)$TAIL" ''
end

#      name                                              size count control sep input                     rows                         warnings
render 'missing separator: tabs, written as JSON writes a tab' 16 2    0       ';' 'x\ty\nz\tw\n'        "$(row - 'x\ty\nz\tw\n' '')" "$(missing_warning ';' 'a tab' '\\t' 2)"
render 'missing separator: semicolons read with a pipe'    16   2     0       '|' 'a;b\nc;d'            "$(row - 'a;b\nc;d' '')"     "$(missing_warning '|' 'a semicolon' ';' 2)"
render 'missing separator: commas on all lines but one, none named' 16 3 0     ';' 'a,b,c\nd,e\n'        "$(row - 'a,b,c\nd,e\n' '' '')" "$(missing_warning ';')"
render 'missing separator: the warning before the bytes that are not UTF-8' 16 2 0 ';' 'a,\xe9\n'     "$(row - 'a,\xe9\n' '')"     "$(missing_warning ';' 'a comma' , 2)$(foreign_warning 1 1)"
# The line break in the bytes searched for the field's end is not told.
too_long 'missing separator: a CSV read with ; and a field too long' 5 2 0    'a,b\nc,d\n' \
    '' 'field 1 of row 1 (line 1) is longer than 4 bytes' "$(missing_warning ';' 'a comma' , 2)"

begin 'records ended by 1E: the sqlite3 -ascii export is one row until tr mends it'
settings 16 2 0 '\u001f'
printf 'a\037b\036c\037d\036' > in
run in
expect 0 "$HEAD$(row - a 'b\x1ec\x1fd\x1e')$TAIL" "$(records_warning)$(long_warning 1 1 2 '\\x1F')"
tr '\036' '\n' < in | plyx > stdout 2> stderr; status=$?
expect 0 "$HEAD$(row - a b)$(row - c d)$TAIL" ''
# 1E as the separator is no record's end, and one after the first newline
# is data.
settings 16 2 0 '\u001e'
printf 'a\036b\nc\036d\n' > in
run in
expect 0 "$HEAD$(row - a b)$(row - c d)$TAIL" ''
settings 16 2 0 ';'
printf 'a;b\nc;\036\n' > in
run in
expect 0 "$HEAD$(row - a b)$(row - c '\x1e')$TAIL" ''
end

begin 'empty input: the table without rows, from a file, a pipe and a byte-order mark alone'
settings 16 3 0 ';'
put in ''
run in
expect 0 "$HEAD$TAIL" "$(empty_warning)"
plyx < in > stdout 2> stderr; status=$?
expect 0 "$HEAD$TAIL" "$(WARNED_AS='' empty_warning)"
put in '\xef\xbb\xbf'
run in
expect 0 "$HEAD$TAIL" "$(empty_warning)"
end

# Exports meant for a reader of their own: CSV quotes, backslash escapes,
# the table's own tags, each told once with the count of the rows after.
# quoted_warning R L DELIMITER [MORE], escaped_warning R L [MORE].
quoted_warning() { printf 'plyx: %swarning: row %s (line %s) has a field in CSV quotes ("...", or "" inside)%s; convert the CSV first: csv-to-plyx -d %s, among plyx\047s examples (see Spreadsheet exports in plyx(1))\\n' "$WARNED_AS" "$1" "$2" "${4:-}" "$3"; }
escaped_warning() { printf 'plyx: %swarning: row %s (line %s) has the backslash escapes of a database or jq (%s)%s; export CSV instead (psql --csv, jq @csv, mlr --ocsv) for csv-to-plyx, or undo them: csv-to-plyx --escaped-tsv\\n' "$WARNED_AS" "$1" "$2" '\\N, \\\\, \\t, \\040...' "${3:-}"; }
#      name                                              size count control sep input                                rows                                       warnings
render 'warning: pandas to_csv with a tab, quotes counted' 32  3     0       '\t' '\tname\tnote\n0\t"Smith, John"\tok\n1\tAnn\t"say ""hi"""\n' \
    "$(row - '' name note)$(row - 0 '"Smith, John"' ok)$(row - 1 Ann '"say ""hi"""')" "$(quoted_warning 2 2 "'\\\\t'" ', as does 1 more row')"
render 'warning: a doubled quote inside a field'          16   2     0       ',' 'a,say ""hi""\n' \
    "$(row - a 'say ""hi""')" "$(quoted_warning 1 1 "','")"
render 'warning: CSV quotes with a separator of a control byte' 16 2  0       '\u001f' 'a\x1f"b"\n' \
    "$(row - a '"b"')" "$(quoted_warning 1 1 "\$'\\\\x1F'")"
render 'warning: PostgreSQL text COPY, NULLs and escaped backslashes' 32 3 0  '\t' '1\t\\N\tC:\\\\temp\n2\tline\\n\tok\n3\tx\ty\n' \
    "$(row - 1 '\\N' 'C:\\\\temp')$(row - 2 'line\\n' ok)$(row - 3 x y)" "$(escaped_warning 1 1 ', as does 1 more row')"
render 'warning: findmnt -r escapes a blank in a mount point' 64 4   0       ' ' '/ /dev/sda1 ext4 rw\n/media/my\\x20disk /dev/sdb1 vfat rw\n' \
    "$(row - / /dev/sda1 ext4 rw)$(row - '/media/my\\x20disk' /dev/sdb1 vfat rw)" "$(escaped_warning 2 2)"
render 'warning: /proc/mounts escapes a blank in octal'    64   6     0       ' ' '/dev/sdb1 /media/my\\040disk vfat rw 0 0\n' \
    "$(row - /dev/sdb1 '/media/my\\040disk' vfat rw 0 0)" "$(escaped_warning 1 1)"
render 'warning: the table'\''s tags in fields, counted'   32   2     0       ';' 'a;see [[/cell]] here\n[[row]];x\nb;c\n' \
    "$(row - a 'see [[/cell]] here')$(row - '[[row]]' x)$(row - b c)" "$(tag_warning 1 1 ', as does 1 more row')"
render 'warning: a page given as input tells of itself, not of its tags' 64 1 0 ';' "$HEAD$(row - a)$TAIL" \
    "$(row - "${HEAD%\\n}")$(row - '[[row]][[cell style="c"]]a[[/cell]][[/row]]')$(row - '[[/table]]')" \
    'plyx: in: warning: input is a page plyx wrote (it starts with the table\047s opening line), not a table\n'

# The commands that the warnings name, taken from them, mend their tables:
# csv-to-plyx as the manual runs it, and the sed that breaks the tags up.
begin 'warning: a Unicode text export in CSV quotes, once recoded'
settings 64 2 0 '\t'
{ printf '\xff\xfe'; printf 'Name\tNote\r\n"Smith, John"\t"a ""b"""\r\n' | iconv -f UTF-8 -t UTF-16LE; } > export.txt
run export.txt
expect 2 '' 'plyx: export.txt: input is UTF-16LE (it starts with its byte-order mark); convert it to UTF-8 first: iconv -f UTF-16 -t UTF-8\n'
iconv -f UTF-16 -t UTF-8 export.txt > recoded.txt
plyx < recoded.txt > stdout 2> stderr; status=$?
expect 0 "$HEAD$(row - Name Note)$(row - '"Smith, John"' '"a ""b"""')$TAIL" "$(WARNED_AS='' quoted_warning 2 2 "'\\\\t'")"
if command -v python3 > /dev/null; then
    delimiter=$(sed -n 's/.*csv-to-plyx -d \(.*\), among .*/\1/p' stderr)
    eval "python3 \"\$EXAMPLES/csv-to-plyx\" -d $delimiter recoded.txt" > t.txt
    settings 64 3 3 '\u001f'
    run t.txt
    expect 0 "$HEAD$(row '*' Name Note)$(row - 'Smith, John' 'a "b"')$TAIL" ''
    end
else
    skip_tool python3 python3
fi

begin 'warning: the sed that the tags warning names breaks the tags up'
settings 32 2 0 ';'
put in 'a;[[/cell]]x[[row y\n[[table];[[[cell\n'
run in
mend=$(sed -n 's/.*; break the tags up first: //p' stderr)
[[ $mend == 'sed '* ]] || problem "no sed in the warning: $(cat stderr)"
eval "$mend" < in | plyx > stdout 2> stderr; status=$?
expect 0 "$HEAD$(row - a '[ [/cell]]x[ [row y')$(row - '[ [table]' '[[ [cell')$TAIL" ''
end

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

# Tables whose own backslashes, quotes and brackets are no sign of an
# export: Windows paths, regular expressions, TeX, and the example.
# clean_table NAME COLUMNS SEPARATOR < TABLE: TABLE is rendered, a row for
# each line, with status 0 and nothing said.
clean_table() {
    begin "clean: $1"
    settings 256 "$2" 0 "$3"
    cat > in
    run in
    expect_status 0; expect_file stderr ''
    [[ $(grep -c '^\[\[row\]\]' stdout) == $(wc -l < in) ]] || problem 'not a row for each line'
    end
}
clean_table 'Windows paths and UNC names' 2 ';' <<'TABLE'
C:\Users\new\table.txt;\\server\share\notes
D:\data\raw\t1.csv;E:\backup\
\\fileserver\public;C:\Program Files\x64\n.txt
TABLE
clean_table 'regular expressions' 2 ';' <<'TABLE'
digits;\d+
a blank line;^\s*$
a range;[0-9]+
a class;[[:alpha:]]+
a word;\bfoo\b\.txt$
a tab, then digits;\t\d+
TABLE
clean_table 'TeX' 2 '&' <<'TABLE'
\alpha & \textbf{x} \\
\newline & a \\ b
\frac{1}{2} & x\\[2pt] \t{oo}
TABLE

begin 'clean: the example table'
cp "$EXAMPLES/gridloom.json" "$EXAMPLES/table.txt" .
run table.txt
expect_status 0; compare "$EXAMPLES/table.expected" stdout; expect_file stderr ''
end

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
