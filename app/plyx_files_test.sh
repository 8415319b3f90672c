#!/usr/bin/env bash
# End-to-end tests of plyx, files and streams: standard input and output, a
# named output, operands past the second, names in messages, files that
# cannot be opened, and an output that holds no table: the second operand
# is written over only where it holds nothing or a table, and a page plyx
# wrote is refused as the input of a named output.
#
#   bash app/plyx_files_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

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

begin 'files: a named output longer than the table keeps none of its old bytes'
settings 16 3 0 ';'
put in 'a;b;c\n'
{ printf '%b' "$HEAD"; run_of 100000; } > out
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
    expect 2 '' "plyx: extra operand '${args[2]}'$ONE_A_RUN\n"
    expect_file 1.txt 'a;b;c\n'; expect_file 2.txt 'd;e;f\n'; expect_file 3.txt 'g;h;i\n'
    expect_absent new
    end
done

# A message is formatted on the stack while it fits 511 bytes and the zero
# after them (kMessageSize, 512, in app/messages.cc); a longer one, as an
# extra operand quoted whole can make it, takes a buffer of its own size.
# "plyx: extra operand ''$ONE_A_RUN\n" is 111 bytes: an operand of 400
# bytes fits the stack, one of 401 or 402 just does not, and 5,000 are far
# past it. These lengths hold that edge only while kMessageSize is 512 and
# the line's words are these: they move with either.
for length in 400 401 402 5000; do
    begin "files: an extra operand of $length bytes is quoted whole"
    settings 16 3 0 ';'
    operand=$(run_of "$length")
    run 1.txt 2.txt "$operand"
    expect 2 '' "plyx: extra operand '$operand'$ONE_A_RUN\n"
    end
done

# expect_raw FILE TEXT: FILE holds exactly TEXT, taken as it is (no %b).
expect_raw() { printf '%s' "$2" > "$TEST_TMP/expected"; compare "$TEST_TMP/expected" "$1"; }

# A name holding control bytes (0x01 to 0x1f, 0x7f) is written quoted as
# `ls --quoting-style=shell-escape` writes it, so that each message stays
# one line and shows the name as a shell would take it back: in the lead
# of a message, after "over" and "> " in the refusal of an output that
# holds no table, and in place of the quoted extra operand.
# A name without them is written as it is. Each entry: a description, the
# name (%b notation) and its quoted form, apart by "|".
mapfile -t entries << 'END'
a newline|a\nb|'a'$'\n''b'
a single quote and a tab|it's\tx|'it'\''s'$'\t''x'
a single quote and a newline|it's\nx|'it'\''s'$'\n''x'
a single quote after a newline|x\n'y|'x'$'\n'\''y'
ESC|e\x1bf|'e'$'\033''f'
DEL|e\x7ff|'e'$'\177''f'
a run of control bytes|e\x01\x7ff|'e'$'\001\177''f'
the lettered escapes|a\a\b\v\f\rz|'a'$'\a\b\v\f\r''z'
a control byte first and last|\tx\n|''$'\t''x'$'\n'
no control byte, but a quote and blanks|it's a b|it's a b
no control byte, but characters with a byte 0x80|a—À|a—À
a tab between characters with a byte 0x80|—\tÀ|'—'$'\t''À'
END
for entry in "${entries[@]}"; do
    IFS='|' read -r description notation quoted <<< "$entry"
    begin "files: the messages about a name holding $description"
    printf -v name '%b' "$notation"
    operand=$quoted
    [[ $quoted == "$notation" ]] && operand="'$name'"
    settings 4 3 0 ';'
    put "$name" 'abcd;b;c\n'
    run "$name"
    expect_status 2; expect_file stdout "$HEAD"
    expect_raw stderr "plyx: $quoted: field 1 of row 1 (line 1) is longer than 3 bytes"$'\n'
    put t.txt 'a;b;c\n'
    put "$name" "$OLD"
    run t.txt "$name"
    expect_status 2; expect_file stdout ''; expect_file "$name" "$OLD"
    expect_raw stderr "plyx: $quoted: does not hold a plyx table, so it is left as it is; the usual causes are a glob that named two tables (plyx *.txt) or swapped operands (the input comes first, the output second)"$'\n''plyx: to turn each file into a page of its own: for f in *.txt; do plyx "$f" "${f%.txt}.wiki"; done'$'\n'"plyx: to write over $quoted all the same, on purpose: plyx IN > $quoted"$'\n'
    run t.txt t.txt "$name"
    expect_status 2; expect_file stdout ''
    expect_raw stderr "plyx: extra operand $operand$ONE_A_RUN"$'\n'
    end
done

# A message about a named file starts with its name, which may be long: the
# line is formatted whole wherever its size.
begin 'files: the name in a message, at any length'
settings 16 3 0 ';'
long=$(run_of 250)
mkdir -p "$long/$long"
run "$long/$long"
expect 2 "$HEAD" "plyx: $long/$long: cannot read input: Is a directory\n"
# The refusal quotes the name twice, past the stack's buffer for the text
# (kMessageSize in app/messages.cc).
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

# The second operand is written over only where it holds no bytes or a
# table of an earlier run, whole or cut short; any other file may be
# someone's data, as the second table of `plyx *.txt` is: the run is
# refused before a file is written, with every file as it was.
for count in 2 3; do
    begin "files: plyx *.txt with $count tables writes none of them"
    settings 16 3 0 ';'
    put 1.txt 'a;b;c\n'; put 2.txt 'd;e;f\n'
    want="$(not_table 2.txt)"
    if ((count == 3)); then put 3.txt 'g;h;i\n'; want="plyx: extra operand '3.txt'$ONE_A_RUN\n"; fi
    run *.txt
    expect 2 '' "$want"
    expect_file 1.txt 'a;b;c\n'; expect_file 2.txt 'd;e;f\n'
    ((count == 2)) || expect_file 3.txt 'g;h;i\n'
    expect_alone gridloom.json stdout stderr *.txt
    end
done

# The loop that the refusal shows is the way out it says: run as written,
# with plyx on the path, it gives each table a page of its own.
begin 'files: the loop the refusal of plyx *.txt shows gives each table its page'
settings 16 3 0 ';'
put 1.txt 'a;b;c\n'; put 2.txt 'd;e;f\n'
run *.txt
loop=$(sed -n 's/^plyx: to turn each file into a page of its own: //p' stderr)
mkdir bin && ln -s "$PLYX" bin/plyx
PATH=$PWD/bin:$PATH timeout 20 bash -c "$loop" > stdout 2> stderr; status=$?
expect 0 '' ''
expect_file 1.wiki "$HEAD$(row - a b c)$TAIL"; expect_file 2.wiki "$HEAD$(row - d e f)$TAIL"
end

# page_refused NAME, page_warning LEAD: the refusal of a page plyx wrote
# named as the input with a named output, and the warning before the
# table it is rendered to otherwise, LEAD naming the input ("in: ") or
# none for standard input.
page_refused() {
    printf 'plyx: %s: is a page plyx wrote (it starts with the table\047s opening line), not a table; nothing was written\\n' "$1"
}
page_warning() {
    printf 'plyx: %swarning: input is a page plyx wrote (it starts with the table\047s opening line), not a table\\n' "$1"
}

begin 'files: the operands swapped, the table named as the input, writes neither'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put out.wiki "$OLD_TABLE"
run out.wiki t.txt
expect 2 '' "$(page_refused out.wiki)"
expect_file t.txt 'a;b;c\n'; expect_file out.wiki "$OLD_TABLE"
expect_alone gridloom.json stdout stderr t.txt out.wiki
end

# A page plyx wrote, named as the input with a named output, is refused
# before the output is opened, so that `plyx *.wiki` keeps the second page.
begin 'files: plyx *.wiki with two pages keeps the second'
settings 128 1 0 ';'
put a.wiki "$OLD_TABLE"; put b.wiki "$OLD_TABLE"
before=$(inode b.wiki)
run *.wiki
expect 2 '' "$(page_refused a.wiki)"
expect_file a.wiki "$OLD_TABLE"; expect_file b.wiki "$OLD_TABLE"
[[ $(inode b.wiki) == "$before" ]] || problem 'b.wiki was replaced by a new file'
expect_alone gridloom.json stdout stderr a.wiki b.wiki
end

# The forms of a page: as plyx writes it, after a UTF-8 byte-order mark,
# with CR LF line ends. Each renders under one column of 64 bytes to the
# same table, a row for each of its two lines.
PAGE_OF_OPENER='[[table style="border-collapse:collapse"]]'
PAGE_RENDERED="$HEAD$(row - "$PAGE_OF_OPENER")$(row - '[[/table]]')$TAIL"
# Each form: a description, the bytes before the opener, the line end.
for form in 'as plyx writes it||\n' 'after a byte-order mark|\xef\xbb\xbf|\n' 'with CR LF line ends||\r\n'; do
    IFS='|' read -r description bom eol <<< "$form"
    page="$bom$PAGE_OF_OPENER${eol}[[/table]]$eol"

    # Whatever the output: a table kept as it is (its file too), none not
    # made, a FIFO without a reader never opened (the open would wait), a
    # file of text refused as a page and not as no table.
    begin "files: a page $description as the input is refused before the output"
    settings 64 1 0 ';'
    put page.wiki "$page"
    put out "$OLD_TABLE"; put notes "$OLD"
    mkfifo fifo
    before=$(inode out)
    for output in out new fifo notes; do
        run page.wiki "$output"
        expect 2 '' "$(page_refused page.wiki)"
    done
    expect_file out "$OLD_TABLE"; expect_file notes "$OLD"; expect_absent new
    [[ $(inode out) == "$before" ]] || problem 'out was replaced by a new file'
    [[ -p fifo ]] || problem 'fifo is no longer a FIFO'
    expect_alone gridloom.json stdout stderr page.wiki out notes fifo
    end

    # Through standard input, or named with no named output, it is rendered
    # as any input is, the warning first.
    begin "files: a page $description is rendered from stdin or to stdout, with a warning first"
    settings 64 1 0 ';'
    put page.wiki "$page"
    plyx < page.wiki > stdout 2> stderr; status=$?
    expect 0 "$PAGE_RENDERED" "$(page_warning '')"
    run page.wiki
    expect 0 "$PAGE_RENDERED" "$(page_warning 'page.wiki: ')"
    end
done

# The warning comes before the rest, a run that fails failing as it did.
begin 'files: a page through stdin with a field too long: the warning, then the field'\''s message'
settings 16 1 0 ';'
put page.wiki "$PAGE_OF_OPENER\n[[/table]]\n"
plyx < page.wiki > stdout 2> stderr; status=$?
expect 2 "$HEAD" "$(page_warning '')plyx: field 1 of row 1 (line 1) is longer than 15 bytes\n"
end

# Only the opener's line whole is a page: these inputs near it are tables,
# written to a named output with only the warning of a table's tag in them.
for entry in "the opener with a blank before its newline|$PAGE_OF_OPENER \n" \
             "the opener without its newline|$PAGE_OF_OPENER" \
             'another table|[[table]]\n'; do
    IFS='|' read -r description input <<< "$entry"
    begin "files: an input of $description is no page"
    settings 64 1 0 ';'
    put in "$input"
    run in out
    line=$(printf '%b' "$input" | head -n 1)
    expect 0 '' "$(tag_warning 1 1)"; expect_file out "$HEAD$(row - "$line")$TAIL"
    end
done

# Each entry: a description, what out holds before (%b notation) and
# whether the run writes it, apart by "|": a table's opener is 43 bytes, the
# newline included, and a file of its first bytes alone is a table cut
# short. White space alone (spaces, tabs, newlines, CR) holds nothing to
# lose, nor does a table behind a byte-order mark or with CR LF line ends.
for entry in "an earlier table|$OLD_TABLE|written" "a table cut inside a row|$HEAD[[row]][[cell style=\"c\"]]ab|written" \
             "the opener alone|$HEAD|written" \
             'the opener cut before its newline|[[table style="border-collapse:collapse"]]|written' \
             'five bytes of the opener|[[tab|written' 'one byte of the opener|[|written' 'no bytes||written' \
             'a blank line|\n|written' 'only spaces and tabs|  \t \t\n|written' 'only CR LF|\r\n\r\n|written' \
             "an earlier table with CR LF line ends|${OLD_TABLE//\\n/\\r\\n}|written" \
             "a byte-order mark before a table|\\xef\\xbb\\xbf$OLD_TABLE|written" \
             'the opener after a byte-order mark|\xef\xbb\xbf[[table style="border-collapse:collapse"]]\n|written' \
             'one other byte|x|refused' 'a line of text|old contents\n|refused' \
             'white space, then text| \n\told contents\n|refused' 'a form feed|\f|refused' \
             'the opener with a blank before its newline|[[table style="border-collapse:collapse"]] \n|refused' \
             'another table|[[table]]\n|refused' \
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

# A device is a node of the case's own, the memory driver's null (1, 3),
# where root may make one on a file system that lets it be opened; the
# machine's /dev/null is never written.
begin 'files: a device and a FIFO as the output are written'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
if [[ $(id -u) == 0 ]] && mknod null c 1 3 2> /dev/null && { : > null; } 2> /dev/null; then
    run t.txt null
    expect 0 '' ''
    [[ -c null ]] || problem 'null is no longer a device'
else
    echo '    # the device part skipped: no device node can be made and opened here'
fi
mkfifo fifo
timeout 10 cat fifo > got & reader=$!
run t.txt fifo
wait "$reader"
expect 0 '' ''; expect_file got "$HEAD$(row - a b c)$TAIL"
end

finish
