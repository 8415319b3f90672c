#!/usr/bin/env bash
# End-to-end tests of plyx, an output that holds no table: the second
# operand is written over only where it holds nothing or a table.
#
#   bash app/plyx_output_not_table_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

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

finish
