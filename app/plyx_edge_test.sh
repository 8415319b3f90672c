#!/usr/bin/env bash
# The edges of the field scan, on whatever architecture the build is for:
#
#   bash app/plyx_edge_test.sh /path/to/plyx
#
# Each case is a table whose fields end where a scanner's step, word or
# read block has an edge: fields of 0 to 70 bytes, so that one of each
# length ends at every offset of a 64-byte and of a 32-byte step; rows that
# end one byte before, at and one byte after the end of the first 128 KiB
# read block; separators above 127, raw and as the first byte of a JSON
# escape, among other high bytes; zero bytes as data and as the separator;
# CR LF and a byte-order mark; exact and over-long fields; a million
# columns; refused settings.
#
# Most inputs are too large to spell out, so what plyx must write is worked
# out by a model (MODEL below): a plain reading of the row grammar, one
# field at a time with index(), that shares no code and no idea of speed
# with plyx. Its output and its warnings must be plyx's, byte for byte, and
# the status 0. The cases that fail are spelt out in full.

source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
use_plyx "${1:-}" /path/to/plyx
need_tool perl perl

# The model: perl -e "$MODEL" COLUMNS CONTROL SEPARATOR CELL_STYLE ROW_STYLE
# < IN, SEPARATOR the byte's value in hexadecimal (an argument cannot hold
# a zero byte).
# A row is column_count fields: each but the last ends at the separator,
# the last at a newline (a CR before it is dropped), and a newline or
# separator anywhere else is data. A byte-order mark opening the input is
# dropped. The input may end inside a row: the fields it never reached are
# empty. The table warnings come on stderr at the end, each for the first
# row that showed it: a line break in a field but the last, a row cut
# short, a separator in the last field, bytes that are not UTF-8 (a row is
# taken as UTF-8 where it is a run of the well-formed sequences of RFC
# 3629). The model knows nothing of cell_size: every field of its cases
# fits.
MODEL='
    my ($columns, $control, $sep, $cs, $rs) = @ARGV;
    $sep = chr hex $sep;
    binmode STDIN; binmode STDOUT; binmode STDERR;
    local $/; my $in = <STDIN> // ""; $in =~ s/^\xEF\xBB\xBF//;
    my ($pos, $end, $row, $line) = (0, length $in, 0, 1);
    my ($broken, $broken_at, $short) = (0, "", "");
    my ($long, $long_at, $foreign, $foreign_at) = (0, "", 0, "");
    # Whatever high byte is left once the sequences are taken out is not UTF-8.
    my $sequence = qr/[\xC2-\xDF][\x80-\xBF]|\xE0[\xA0-\xBF][\x80-\xBF]
        |[\xE1-\xEC\xEE\xEF][\x80-\xBF]{2}|\xED[\x80-\x9F][\x80-\xBF]
        |\xF0[\x90-\xBF][\x80-\xBF]{2}|[\xF1-\xF3][\x80-\xBF]{3}|\xF4[\x80-\x8F][\x80-\xBF]{2}/x;
    print "[[table style=\"border-collapse:collapse\"]]\n";
    while ($pos < $end) {
        $row++;
        my ($start_line, $row_start, @fields, $has, $newline) = ($line, $pos);
        for my $i (1 .. $columns) {
            my $terminator = $i < $columns ? $sep : "\n";
            my $at = index($in, $terminator, $pos);
            my $field = substr($in, $pos, ($at < 0 ? $end : $at) - $pos);
            $line += ($field =~ tr/\n//) + ($terminator eq "\n" && $at >= 0);
            $newline ||= $i < $columns && $field =~ /\n/;
            $field =~ s/\r\z// if $i == $columns && $at >= 0;
            push @fields, $field;
            $has = $i;
            $pos = $at < 0 ? $end : $at + 1;
            last if $at < 0;
        }
        if ($newline) { $broken_at ||= "row $row (line $start_line)"; $broken++ }
        if ($has == $columns && $columns > 1 && $sep ne "\n" && index($fields[-1], $sep) >= 0) {
            $long_at ||= "row $row (line $start_line)"; $long++
        }
        # The bytes of the row as they are, its separators too.
        my $rest = substr($in, $row_start, $pos - $row_start) =~ s/$sequence//gr;
        if ($rest =~ /[\x80-\xFF]/) {
            $foreign_at ||= "row $row (line $start_line)"; $foreign++
        }
        $short = "row $row (line $start_line) is cut short by the end of the input: it has $has of $columns fields, the rest are left empty" if $has < $columns;
        push @fields, ("") x ($columns - @fields);
        my $marked = $control > 0 && substr($fields[$control - 1], 0, 1) eq "*";
        print $marked ? "[[row style=\"$rs\"]]" : "[[row]]";
        for my $i (1 .. $columns) {
            print "[[cell style=\"$cs\"]]$fields[$i - 1]\[[/cell]]" if $i != $control;
        }
        print "[[/row]]\n";
    }
    print "[[/table]]\n";
    # A separator that never comes runs every line into the first field: the
    # line breaks, the row cut short and the fields too many follow from it
    # and are not told. The byte among , ; tab | that each line ending in a
    # newline holds once less than the columns is named, if there is one.
    my $shown = $sep =~ /[\x20-\x7E]/ ? $sep : sprintf("\\x%02X", ord $sep);
    my $missing = $columns > 1 && $sep ne "\n" && $end > 0 && index($in, $sep) < 0;
    if ($missing) {
        my @lines = $in =~ /([^\n]*)\n/g;
        @lines = ($in) unless @lines;
        my %spelled = ("," => ["a comma", ","], ";" => ["a semicolon", ";"], "\t" => ["a tab", "\\t"], "|" => ["a pipe", "|"]);
        my ($found) = grep { my $c = $_; !grep { (() = /\Q$c\E/g) != $columns - 1 } @lines } (",", ";", "\t", "|");
        print STDERR "plyx: in: warning: the separator \x27$shown\x27 does not occur in the input, so its lines all run into the first field; ",
            defined $found ? "$spelled{$found}[0] occurs on every line as often as $columns columns need: write \"separator\": \"$spelled{$found}[1]\" in gridloom.json\n"
                           : "write the byte between its fields as \"separator\" in gridloom.json\n";
        ($broken, $short, $long) = (0, "", 0);
    }
    print STDERR "plyx: in: warning: row 1 (line 1) has byte 1E before the first newline: records ended by 1E, as sqlite3 -ascii writes them, run into one row; tr \x27\\036\x27 \x27\\n\x27 turns them into newlines (and \"separator\": \"\\u001f\" splits sqlite\x27s fields)\n"
        if $sep ne "\x1E" && $in =~ /^[^\n]*\x1E/;
    print STDERR "plyx: in: warning: input is empty: the table has no rows; most often a step before failed after the shell\x27s > had made the file: with step > in.txt && plyx in.txt, plyx runs only where the step succeeds\n"
        if $end == 0;
    if ($broken) {
        my $more = $broken > 1 ? ", as do " . ($broken - 1) . " more rows" : "";
        print STDERR "plyx: in: warning: $broken_at has a line break inside a field other than the last$more\n";
    }
    print STDERR "plyx: in: warning: $short\n" if $short ne "";
    my $more = sub { $_[0] > 2 ? ", as do " . ($_[0] - 1) . " more rows" : $_[0] == 2 ? ", as does 1 more row" : "" };
    printf STDERR "plyx: in: warning: %s has more fields than column_count (%d), so its last cell holds the separator \x27%s\x27%s\n",
        $long_at, $columns, $shown, $more->($long) if $long;
    printf STDERR "plyx: in: warning: %s has bytes that are not UTF-8%s; if the input is Windows-1252 or Latin-1, convert it first: iconv -f WINDOWS-1252 -t UTF-8\n",
        $foreign_at, $more->($foreign) if $foreign;'

# The cell style of every case: a non-ASCII character, as a JSON escape.
CELL_STYLE_JSON='"c\u00e9"' CELL_STYLE=$'c\xc3\xa9'

# ----------------------------------------------------------- the inputs

# cycle COLUMNS LETTERS: 4544 fields of 0, 1, ..., 70, 0, 1, ... bytes of
# LETTERS over and over, each ending in ";" but every COLUMNS-th in a
# newline. Over the rows a field of each kind ends at every offset of a
# 64-byte step, and so of a 32-byte one, and the rows cross a read block.
cycle() {
    awk -v columns="$1" -v letters="$2" 'BEGIN {
        for (n = 0; n < 4544; n++) {
            field = ""
            for (i = 0; i < n % 71; i++)
                field = field substr(letters, 1 + (n + i) % length(letters), 1)
            printf "%s%s", field, (n % columns == columns - 1 ? "\n" : ";")
        }
    }'
}

# block_row OFFSET: 2047 rows of 64 bytes, then one whose newline is OFFSET
# bytes past the last byte of the first 128 KiB read block, then one more.
block_row() {
    yes "a;b;$(head -c 59 /dev/zero | tr '\0' c)" | head -n 2047
    printf 'x;y;%s\n1;2;3\n' "$(head -c $((59 + $1)) /dev/zero | tr '\0' z)"
}

# zeros N: N zero bytes.
zeros() { head -c "$1" /dev/zero; }

# -------------------------------------------------------------- the cases

# edge NAME CELL_SIZE COLUMNS CONTROL SEPARATOR_JSON SEPARATOR SHOWN COMMAND [PATTERN]:
# the input that COMMAND writes, under settings with SEPARATOR_JSON as the
# separator's JSON text, gives with status 0 what the model gives with
# SEPARATOR (in hexadecimal), the byte plyx takes from it. SHOWN, unless
# empty, is how the warning of a two-byte separator shows its first byte,
# and PATTERN how its sed command shows the separator; that warning comes
# first on stderr.
edge() {
    begin "$1"
    settings_raw "$2" "$3" "$4" "$5" "$CELL_STYLE_JSON" '"r"'
    eval "$8" > in
    perl -e "$MODEL" "$3" "$4" "$6" "$CELL_STYLE" r < in > "$TEST_TMP/expected.out" 2> "$TEST_TMP/model.err"
    {
        [[ -z $7 ]] || printf "plyx: warning: the separator has 2 bytes; only its first, '%s', is used; for fields split at one byte, put a tab in its place: sed 's/%s/\\\\t/g' IN | plyx, with \"separator\": \"\\\\t\"\n" "$7" "$9"
        cat "$TEST_TMP/model.err"
    } > "$TEST_TMP/expected.err"
    timeout 60 "$PLYX" in > stdout 2> stderr
    status=$?
    expect_status 0
    compare "$TEST_TMP/expected.out" stdout
    compare "$TEST_TMP/expected.err" stderr
    end
}

edge 'a control field marks its row, the others leave theirs plain' 16 3 1 '";"' 3b '' \
    "printf '*;b;c\n-;e;f\n'"
edge 'a high separator from a JSON escape, among high bytes' 16 3 0 '"\u00ff"' c3 '\xC3' \
    "printf 'a\xffb\xffc\n\xe9\xff\x80\xff\xfe\n'" $'\xc3\xbf'
edge 'the first byte of a JSON escape as the separator, within a character' 16 2 2 '"\u0080"' c2 \
    '\xC2' "printf '\xc3\xa9\x80*x\n'" '\xC2\x80'
edge 'byte-order mark and CR LF' 16 3 1 '","' 2c '' "printf '\xef\xbb\xbf*,b,c\r\nd,e,f\r\n'"
edge 'zero byte, end-of-file byte and a lone CR are data' 16 3 0 '";"' 3b '' \
    "printf 'a\0b;\x1a;c\rd\n;;\n'"
edge 'fields of exactly cell_size - 1 bytes' 4 3 0 '";"' 3b '' "printf 'abc;def;ghi\n'"
edge 'too many separators: the last field holds the rest' 16 2 0 '";"' 3b '' "printf 'a;b;c;d\nonly\n'"
edge 'a last line without a newline' 16 3 1 '";"' 3b '' "printf 'no newline;at;end'"
edge 'an empty input' 16 3 1 '";"' 3b '' ':'
edge 'a million columns' 2147483647 1000000 3 '"\t"' 09 '' \
    "printf 'x\t%.0s' \$(seq 999999); printf 'y\n'"
edge 'a two-byte separator is cut to its first byte' 16 3 1 '";;"' 3b ';' "printf 'a;b;c\n'" ';;'
edge 'fields of 0 to 70 bytes, 4 columns: an exact fit at every offset' 71 4 0 '";"' 3b '' \
    'cycle 4 abcdefghijklmnopqrstuvwxyz'
edge 'fields of 0 to 70 bytes, 3 columns, control column 2' 71 3 2 '";"' 3b '' \
    'cycle 3 abcdefghijklmnopqrstuvwxyz'
edge 'separators in the last field, newlines in the others' 4096 3 1 '";"' 3b '' \
    "cycle 3 '-ab;c\n'"
edge 'a raw separator above 127 among other high bytes' 4096 4 0 $'"\xfe"' fe '' \
    "cycle 4 abcdefgh | tr ';abcdefgh' '\376\200\177\201\377\300\337\340\375'"
edge 'the first byte of an escaped separator among UTF-8 characters' 4096 3 0 '"\u00e9"' c3 \
    '\xC3' "cycle 3 abcd | tr ';abcd' '\303\251\302\277\200'" $'\xc3\xa9'
edge 'fields of zero bytes' 4096 4 0 '";"' 3b '' "cycle 4 Z | tr Z '\000'"
edge 'the zero byte as the separator' 4096 4 0 '""' 00 '' "cycle 4 abc | tr ';' '\000'"
edge 'long runs of zero bytes in fields' 4096 3 0 '";"' 3b '' \
    "printf 'a;'; zeros 300; printf ';b\n'; zeros 1000; printf ';;\n'"
for offset in -1 0 1; do
    edge "a row that ends $offset bytes past the first read block" 4096 3 0 '";"' 3b '' "block_row $offset"
done

# The failures, each with its whole outcome.
begin 'a field of cell_size bytes is too long'
settings_raw 4 3 0 '";"' "$CELL_STYLE_JSON" '"r"'
put in 'abc;defg;hi\n'
timeout 60 "$PLYX" in > stdout 2> stderr
status=$?
expect 2 "$HEAD" 'plyx: in: field 2 of row 1 (line 1) is longer than 3 bytes\n'
end

for refused in 'cell_size 0 3 1 0' 'control_column 16 3 4 4'; do
    set -- $refused
    begin "refused settings: $1"
    settings_raw "$2" "$3" "$4" '";"' "$CELL_STYLE_JSON" '"r"'
    put in 'a;b;c\n'
    timeout 60 "$PLYX" in > stdout 2> stderr
    status=$?
    expect 2 "Parameter $1 invalid.\n" "$(invalid_value "$1" "the number $5")$NOT_LOADED"
    end
done

finish
