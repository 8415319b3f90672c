#!/usr/bin/env bash
# End-to-end tests of plyx, files and streams: standard input and output, a
# named output, and operands past the second.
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

# expect_raw FILE TEXT: FILE holds exactly TEXT, taken as it is (no %b).
expect_raw() { printf '%s' "$2" > "$TEST_TMP/expected"; compare "$TEST_TMP/expected" "$1"; }

# A name holding control bytes (0x01 to 0x1f, 0x7f) is written quoted as
# `ls --quoting-style=shell-escape` writes it, so that each message stays
# one line and shows the name as a shell would take it back: in the lead
# of a message, after "use > ", and in place of the quoted extra operand.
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
    expect_raw stderr "plyx: $quoted: does not hold a plyx table, so it is left as it is; to write it anyway, give a new output name or use > $quoted"$'\n'
    run t.txt t.txt "$name"
    expect_status 2; expect_file stdout ''
    expect_raw stderr "plyx: extra operand $operand"$'\n'
    end
done

finish
