#!/usr/bin/env bash
# Tests the CSV converter among the examples:
#
#   bash examples/csv_to_plyx_test.sh path/to/csv-to-plyx [path/to/plyx]
#
# The converter is run with python3, as the manual runs it, on CSV and
# escaped TSV: its table to the byte, each refusal with its message and
# with nothing written, a named output written whole or not at all, and
# the line about a gridloom.json that does not fit the table. Given plyx,
# the converter's tables are read back through it with settings that fit,
# and must give the cells exactly. The package test runs it on the
# unpacked converter too.

source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
[[ ($# -eq 1 || $# -eq 2) && -r $1 ]] || usage 'path/to/csv-to-plyx [path/to/plyx]'
CONVERTER=$(realpath -- "$1")
need_tool python3 python3
[[ $# -eq 1 ]] || use_plyx "$2" 'path/to/csv-to-plyx [path/to/plyx]'

# convert ARGS...: the converter run, keeping stdout, stderr and the status.
convert() { timeout 10 python3 "$CONVERTER" "$@" > stdout 2> stderr; status=$?; }

# A table of three rows as the converter writes it, its input as CSV and
# as escaped TSV.
ABC_CSV='a,b\nc,d\ne,f\n'
ABC_TSV='a\tb\nc\td\ne\tf\n'
ABC='a\x1fb\x1f*\nc\x1fd\x1f\ne\x1ff\x1f\n'

# ---------------------------------------------------------- conversions

# MODE | input | the table: written to standard output, and to a named
# output, byte for byte, with nothing on stderr.
begin 'conversions: CSV and escaped TSV give their fields joined by 1F, a control field last'
while IFS='|' read -r mode input want; do
    options=()
    [[ $mode == tsv ]] && options=(--escaped-tsv)
    [[ $mode == semicolon ]] && options=(-d ';')
    [[ $mode == spaces ]] && options=(--escaped-tsv -d ' ')
    put in.txt "$input"
    convert "${options[@]}" in.txt
    expect 0 "$want" ''
    [[ -z $problems ]] || { problem "  in the case $mode $input"; break; }
    convert "${options[@]}" in.txt out.txt
    expect 0 '' ''
    expect_file out.txt "$want"
    [[ -z $problems ]] || { problem "  in the case $mode $input, to out.txt"; break; }
    rm out.txt
done <<'CASES'
csv|"a,b","say ""hi""",c\n|a,b\x1fsay "hi"\x1fc\x1f*\n
csv|a,b\n1,"x\ny"\n|a\x1fb\x1f*\n1\x1fx\ny\x1f\n
csv|"x\r\ny",z\r\nlast,row\r\n|x\r\ny\x1fz\x1f*\nlast\x1frow\x1f\n
csv|\xef\xbb\xbfa,\xff\xfe\\n\n|a\x1f\xff\xfe\\n\x1f*\n
csv|a,b,c\n1\n\n|a\x1fb\x1fc\x1f*\n1\x1f\x1f\x1f\n\x1f\x1f\x1f\n
csv||
semicolon|a;"b;c";d,e\n|a\x1fb;c\x1fd,e\x1f*\n
tsv|a\\tb\t\\n\t\\r\t\\\\\t\\b\\f\\v\\0\n|a\tb\x1f\n\x1f\r\x1f\\\x1f\b\f\v\x00\x1f*\n
tsv|\\N\tx\\\\N\n\\N\t\\N\n|\x1fx\\N\x1f*\n\x1f\x1f\n
tsv|a\\040b\t\\011\\134\\0\\08\t\\x20\\xC3\\xa9\\x9\n|a b\x1f\t\\\x00\x008\x1f \xc3\xa9\t\x1f*\n
spaces|/dev/sda1 /mnt/my\\040disk ext4\n|/dev/sda1\x1f/mnt/my disk\x1fext4\x1f*\n
tsv|"a"\t"b,c"\t\n|"a"\x1f"b,c"\x1f\x1f*\n
tsv|a\tb\r\n1\t2\r\n|a\x1fb\r\x1f*\n1\x1f2\r\x1f\n
tsv|\xef\xbb\xbf\xff\\t\xfe\tb\n|\xff\t\xfe\x1fb\x1f*\n
tsv|a\tb\n\nc\n|a\x1fb\x1f*\n\x1f\x1f\nc\x1f\x1f\n
tsv|1\t2|1\x1f2\x1f*\n
tsv||
CASES
end

begin 'conversions: - and no IN read standard input, - as OUT is standard output'
put in.txt "$ABC_CSV"
timeout 10 python3 "$CONVERTER" - < in.txt > stdout 2> stderr; status=$?
expect 0 "$ABC" ''
timeout 10 python3 "$CONVERTER" < in.txt > stdout 2> stderr; status=$?
expect 0 "$ABC" ''
put in.txt "$ABC_TSV"
timeout 10 python3 "$CONVERTER" --escaped-tsv - - < in.txt > stdout 2> stderr; status=$?
expect 0 "$ABC" ''
expect_alone in.txt stdout stderr
end

# ------------------------------------------------------------ refusals

# MODE | input | the message after "csv-to-plyx: in.txt: " (%b notation):
# each is refused with status 1 and nothing written, to standard output or
# to a named output, whether that is absent or holds an old table.
begin 'refusals: status 1, the line named, nothing written, OUT as it was'
while IFS='|' read -r mode input message; do
    options=()
    [[ $mode == tsv ]] && options=(--escaped-tsv)
    put in.txt "$input"
    convert "${options[@]}" in.txt
    expect 1 '' "csv-to-plyx: in.txt: $message\n"
    convert "${options[@]}" in.txt out.txt
    expect 1 '' "csv-to-plyx: in.txt: $message\n"
    expect_alone in.txt stdout stderr
    put out.txt 'the old table\n'
    convert "${options[@]}" in.txt out.txt
    expect 1 '' "csv-to-plyx: in.txt: $message\n"
    expect_file out.txt 'the old table\n'
    expect_alone in.txt out.txt stdout stderr
    [[ -z $problems ]] || { problem "  in the case $mode $input"; break; }
    rm out.txt
done <<'CASES'
csv|a,b\nc,d,e\n|line 2: row 2 has 3 fields, more than the 2 of row 1
csv|a,b\n"c\nd",e,f\n|line 3: row 2 has 3 fields, more than the 2 of row 1
csv|a,b\nc\x1f,d\n|line 2: row 2 holds byte 1F, which separates the fields in the output
csv|a,b\nc,"d\n|line 2: unexpected end of data
csv|\xff\xfea\x00,\x00b\x00\n\x00|the CSV is UTF-16 (it starts with its byte-order mark); convert it first: iconv -f UTF-16 -t UTF-8
csv|\xff\xfe\x00\x00a\x00\x00\x00|the CSV is UTF-32 (it starts with its byte-order mark); convert it first: iconv -f UTF-32 -t UTF-8
tsv|a\tb\nc\td\te\n|line 2: row 2 has 3 fields, more than the 2 of row 1
tsv|a\nb\x1fc\n|line 2: row 2 holds byte 1F, which separates the fields in the output
tsv|a\tb\nc\t\\q\n|line 2: field 2 holds \\q, not one of the escapes \\t \\n \\r \\\\ \\b \\f \\v, a byte in octal (\\0, \\040) or hex (\\x20), or \\N as the whole field
tsv|x\\N\n|line 1: field 1 holds \\N, not one of the escapes \\t \\n \\r \\\\ \\b \\f \\v, a byte in octal (\\0, \\040) or hex (\\x20), or \\N as the whole field
tsv|a\\ b\n|line 1: field 1 holds a backslash before byte 20, not one of the escapes \\t \\n \\r \\\\ \\b \\f \\v, a byte in octal (\\0, \\040) or hex (\\x20), or \\N as the whole field
tsv|a\\\xffb\n|line 1: field 1 holds a backslash before byte FF, not one of the escapes \\t \\n \\r \\\\ \\b \\f \\v, a byte in octal (\\0, \\040) or hex (\\x20), or \\N as the whole field
tsv|a\\400\n|line 1: field 1 holds \\400, an octal escape past the largest byte, \\377
tsv|a\\xg\n|line 1: field 1 holds \\x, not one of the escapes \\t \\n \\r \\\\ \\b \\f \\v, a byte in octal (\\0, \\040) or hex (\\x20), or \\N as the whole field
tsv|a\\\tb\n|line 1: field 1 ends in a lone backslash
tsv|a\tb\nc\td\\\n|line 2: field 2 ends in a lone backslash
tsv|a\tb\nc\td\\|line 2: field 2 ends in a lone backslash
tsv|\xfe\xff\x00a|the CSV is UTF-16 (it starts with its byte-order mark); convert it first: iconv -f UTF-16 -t UTF-8
CASES
end

# -------------------------------------------------------------- OUT

begin 'OUT: a new file gets mode 0666 less the umask, an old one keeps its mode'
put in.txt "$ABC_CSV"
for mask in 022 027 000; do
    (umask "$mask" && exec timeout 10 python3 "$CONVERTER" in.txt "out$mask.txt"); status=$?
    expect_status 0
    expect_file "out$mask.txt" "$ABC"
done
[[ $(stat -c %a out022.txt out027.txt out000.txt | tr '\n' ' ') == '644 640 666 ' ]] ||
    problem "modes: $(stat -c '%n %a' out*.txt | tr '\n' ' ')"
put out.txt 'the old table\n'
chmod 0705 out.txt
old_inode=$(inode out.txt)
(umask 077 && exec timeout 10 python3 "$CONVERTER" in.txt out.txt); status=$?
expect_status 0
expect_file out.txt "$ABC"
[[ $(stat -c %a out.txt) == 705 ]] || problem "the old file's mode 705 became $(stat -c %a out.txt)"
[[ $(inode out.txt) != "$old_inode" ]] || problem 'out.txt was written in place, not replaced'
expect_alone in.txt out.txt out022.txt out027.txt out000.txt
end

# A link is never read by the script: the kernel follows it as > does, and
# its file, like one of two names, is written in place, all of it kept.
begin 'OUT: a link stays a link, its file written in place; a dangling one gets its file; two names stay one file'
put in.txt "$ABC_CSV"
mkdir dir
put dir/real.txt 'the old table, longer than the new one\n'
old_inode=$(inode dir/real.txt)
ln -s dir/real.txt link.txt
ln -s dir/new.txt dangling.txt
convert in.txt link.txt
expect 0 '' ''
convert in.txt dangling.txt
expect 0 '' ''
[[ -L link.txt && -L dangling.txt ]] || problem 'a link was replaced by a file'
expect_file dir/real.txt "$ABC"
[[ $(inode dir/real.txt) == "$old_inode" ]] || problem "the link's file was replaced, not written in place"
expect_file dir/new.txt "$ABC"
put dir/one.txt 'the old table\n'
ln dir/one.txt dir/two.txt
convert in.txt dir/one.txt
expect 0 '' ''
expect_file dir/two.txt "$ABC"
cd dir || exit 2
expect_alone real.txt new.txt one.txt two.txt
cd ..
end

# /dev/stdout is the descriptor, so that >> still appends; a rename over
# its file would lose what was there before.
begin 'OUT: a FIFO and /dev/stdout are written in place once the CSV passed'
put in.txt "$ABC_CSV"
mkfifo fifo
timeout 10 cat fifo > got &
reader=$!
convert in.txt fifo
expect 0 '' ''
wait "$reader"
expect_file got "$ABC"
[[ -p fifo ]] || problem 'the FIFO was replaced'
# A refused CSV never opens the FIFO, which would wait for a reader.
put bad.txt 'a,b\nc,d,e\n'
convert bad.txt fifo
expect 1 '' 'csv-to-plyx: bad.txt: line 2: row 2 has 3 fields, more than the 2 of row 1\n'
put log 'first\n'
timeout 10 python3 "$CONVERTER" in.txt /dev/stdout >> log 2> stderr; status=$?
expect_status 0
expect_file stderr ''
expect_file log "first\n$ABC"
timeout 10 python3 "$CONVERTER" in.txt /dev/stdout 2> stderr | cat > piped
expect_file piped "$ABC"
expect_alone in.txt bad.txt fifo got log stdout stderr piped
end

# The devices are nodes of the case's own, a null and a full one.
begin 'OUT: a device is written as it is, and a full one fails'
put in.txt "$ABC_CSV"
if ! { mknod null c 1 3 && mknod full c 1 7; } 2> /dev/null; then
    skip 'mknod cannot make device nodes here (it needs root)'
elif ! { : > null; } 2> /dev/null; then
    skip 'the temporary directory does not open devices (nodev)'
else
    convert in.txt null
    expect 0 '' ''
    convert in.txt full
    expect 1 '' 'csv-to-plyx: full: cannot write the table: No space left on device\n'
    timeout 10 python3 "$CONVERTER" in.txt > full 2> stderr; status=$?
    expect_status 1
    expect_file stderr 'csv-to-plyx: cannot write the output: No space left on device\n'
    [[ -c null && -c full ]] || problem 'a device node was replaced'
    expect_alone in.txt null full stdout stderr
    end
fi

# A write that fails halfway, at the file size limit: the new file goes,
# and OUT keeps its bytes, or stays absent.
begin 'OUT: a failed write leaves OUT as it was and no new file'
run_of 3000 > long
printf '\n' >> long
(ulimit -f 1 && exec timeout 10 python3 "$CONVERTER" long out.txt) > stdout 2> stderr; status=$?
expect 1 '' 'csv-to-plyx: out.txt: cannot write the table: File too large\n'
expect_alone long stdout stderr
put out.txt 'the old table\n'
(ulimit -f 1 && exec timeout 10 python3 "$CONVERTER" long out.txt) > stdout 2> stderr; status=$?
expect 1 '' 'csv-to-plyx: out.txt: cannot write the table: File too large\n'
expect_file out.txt 'the old table\n'
expect_alone long out.txt stdout stderr
(ulimit -f 1 && exec timeout 10 python3 "$CONVERTER" long) > stdout 2> stderr; status=$?
expect 1 '' 'csv-to-plyx: cannot hold the table in a temporary file: File too large\n'
convert long no/out.txt
expect 1 '' 'csv-to-plyx: no/out.txt: cannot write the table: No such file or directory\n'
end

# The new file exists from the start; a signal while the CSV is read
# removes it, and the run ends by that signal.
begin 'OUT: SIGTERM while the CSV is read leaves no new file and no OUT'
mkfifo slow
(printf 'a,b\n' && exec sleep 5) > slow &
writer=$!
timeout 10 python3 "$CONVERTER" slow out.txt 2> stderr &
converter=$!
for _ in $(seq 50); do
    compgen -G '.csv-to-plyx-*' > /dev/null && break
    sleep 0.1
done
compgen -G '.csv-to-plyx-*' > /dev/null || problem 'no new file was made beside out.txt'
kill -TERM "$converter"
wait "$converter"; status=$?
kill "$writer" 2> /dev/null
wait "$writer"
# timeout passes the signal on and ends with the converter's status.
expect_status 143
expect_alone slow stderr
end

# ------------------------------------------------------------ settings

# gridloom.json (%b notation) | the line about it on stderr, for a CSV of
# two columns, a table of three fields: none where it fits, or where it is
# left for plyx to tell.
begin 'settings: a gridloom.json that does not fit is told, and the table written all the same'
misfit='csv-to-plyx: gridloom.json does not fit this table of 2 columns: write '
while IFS='|' read -r json line; do
    put gridloom.json "$json"
    put in.txt "$ABC_CSV"
    convert in.txt
    expect 0 "$ABC" "${line:+$misfit$line\n}"
    put in.txt "$ABC_TSV"
    convert --escaped-tsv in.txt out.txt
    expect 0 '' "${line:+$misfit$line\n}"
    expect_file out.txt "$ABC"
    [[ -z $problems ]] || { problem "  in the case $json"; break; }
done <<'CASES'
{"column_count": 3, "control_column": 3, "separator": "\\u001f"}|
\xef\xbb\xbf {"COLUMN_COUNT": 3.9, "Control_Column": 3e0, "sEparator": ";"} and more|"separator": "\\u001f"
{"column_count\\u0000s": 3, "control_column": -3, "separator": "\\u001f;"}|"control_column": 3
{"column_count": 1e400, "control_column": 3, "separator": "\\u001f"}|"column_count": 3
{"column_count": 3, "control_column": 3, "separator": "\x1f", "column_count": 1, "control_column": 1}|
{"column_count": 4, "control_column": 3, "separator": "\\u001f"}|"column_count": 3
{"column_count": 3, "control_column": 1, "separator": "\\u001f"}|"control_column": 3
{"column_count": 3, "control_column": 3, "separator": ";"}|"separator": "\\u001f"
{"column_count": 3, "control_column": 3, "separator": ""}|"separator": "\\u001f"
{"column_count": "3", "control_column": true, "separator": 31}|"column_count": 3, "control_column": 3, "separator": "\\u001f"
{"column_count": 1, "control_column": 3, "separator": "\x1f", "column_count": 3}|"column_count": 3
{"column_counts": 3, "control_column": 3, "separator": "\\u001f"}|"column_count": 3
{"column_count": 3, "control_column": 3, "separator": "\\u001f", "cell_size": 8}|
{}|"column_count": 3, "control_column": 3, "separator": "\\u001f"
{"column_count": 1, "control_column": 1, "separator": ";"|
{"column_count": NaN, "control_column": 1, "separator": ";"}|
[{"column_count": 1, "control_column": 1, "separator": ";"}]|
|
CASES
end

begin 'settings: one column and none; no line for no rows, a refused CSV, no file, a directory, a FIFO'
settings 65536 4 1 ';'
put in.txt "$ABC_CSV"
convert in.txt
expect 0 "$ABC" "csv-to-plyx: gridloom.json does not fit this table of 2 columns: write \"column_count\": 3, \"control_column\": 3, \"separator\": \"\\\\u001f\"\n"
put one.txt 'a\nb\n'
convert one.txt
expect 0 'a\x1f*\nb\x1f\n' "csv-to-plyx: gridloom.json does not fit this table of 1 column: write \"column_count\": 2, \"control_column\": 2, \"separator\": \"\\\\u001f\"\n"
put blank.txt '\n'
put gridloom.json '{"column_count": true, "control_column": 1.5, "separator": "\\u001f"}'
convert blank.txt
expect 0 '*\n' 'csv-to-plyx: gridloom.json does not fit this table of 0 columns: write "column_count": 1\n'
put empty.txt ''
convert empty.txt
expect 0 '' ''
put bad.txt 'a,b\nc,d,e\n'
convert bad.txt
expect 1 '' 'csv-to-plyx: bad.txt: line 2: row 2 has 3 fields, more than the 2 of row 1\n'
rm gridloom.json
convert in.txt
expect 0 "$ABC" ''
mkdir gridloom.json
convert in.txt
expect 0 "$ABC" ''
rmdir gridloom.json
# A FIFO's bytes are for plyx: the converter neither waits for a writer
# nor reads what one writes.
mkfifo gridloom.json
convert in.txt
expect 0 "$ABC" ''
exec 3<> gridloom.json
printf '{}' >&3
convert in.txt
expect 0 "$ABC" ''
[[ $(timeout 2 head -c 2 <&3) == '{}' ]] || problem 'the converter read the FIFO gridloom.json'
exec 3>&-
end

# ---------------------------------------------------------- round trip

# The converter's table through plyx, with the settings the converter
# asks for, gives each cell byte for byte. plyx warns of the line breaks
# in fields, which is expected; its stderr is not judged.
begin 'round trip: the tables of a CSV and of escaped TSV through plyx give the cells exactly'
if [[ -z ${PLYX:-} ]]; then
    skip 'no plyx given'
else
    settings 65536 4 4 '\u001f'
    put in.csv '\xef\xbb\xbfName,"Note, long",Path\r\n"say ""hi""","two\r\nlines",C:\\x\r\n\xff\xfe,,\\n\r\nshort\r\n'
    convert in.csv t.txt
    expect 0 '' ''
    run t.txt
    expect_status 0
    expect_file stdout "$HEAD$(row '*' Name 'Note, long' Path)$(row '' 'say "hi"' 'two\nlines' 'C:\\x')$(row '' '\xff\xfe' '' '\\n')$(row '' short '' '')$TAIL"
    put in.tsv 'id\tname\tnote\n1\tWing nut\\tM8\t\\N\n2\tC:\\\\bin\ttwo\\nlines\\r\n3\t\xff\\\\N\tz\n'
    convert --escaped-tsv in.tsv t.txt
    expect 0 '' ''
    run t.txt
    expect_status 0
    expect_file stdout "$HEAD$(row '*' id name note)$(row '' 1 'Wing nut\tM8' '')$(row '' 2 'C:\\bin' 'two\nlines\r')$(row '' 3 '\xff\\N' z)$TAIL"
    end
fi

finish
