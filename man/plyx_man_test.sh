#!/usr/bin/env bash
# Checks the manual page:
#
#   bash man/plyx_man_test.sh man/plyx.1 [path/to/plyx]
#
# groff must read it without a single warning (it exits 0 even when it
# warns, so its messages are what counts), and so must mandoc's stricter
# lint where mandoc is installed; no line of the page as a
# reader sees it at 80 columns may run past the edge: groff does not wrap
# example blocks, so an over-long example line would go unnoticed; and no
# word may be hyphenated, as a command or a path split at a line end
# cannot be copied. Given plyx, the recipes of EXAMPLES are then taken
# from the page as a reader sees it and run as written on the files they
# are for.

source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
[[ ($# -eq 1 || $# -eq 2) && -r $1 ]] || usage 'path/to/plyx.1 [path/to/plyx]'
page=$(realpath -- "$1")
program=${2:+$(realpath -- "$2")}

# silent COMMAND...: COMMAND, run on the page, must print nothing.
silent() {
    begin "$* is silent"
    local warnings
    warnings=$("$@" "$page" 2>&1)
    [[ -z $warnings ]] || problem "$warnings"
    end
}

silent groff -man -ww -z
if command -v mandoc > /dev/null; then
    silent mandoc -Tlint -W warning
    silent mandoc -Tlint
else
    begin 'mandoc -Tlint -W warning is silent'
    skip_tool mandoc mandoc
fi

# -rLL sets the line length man(1) would use on an 80-column terminal;
# -Tascii makes every character one byte, so awk's length is the width.
begin 'every line fits in 80 columns'
long=$(groff -man -Tascii -rLL=78n "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' |
       awk 'length > 80 { printf "%d: %s\n", NR, $0 }')
[[ -z $long ]] || problem "lines longer than 80 columns:"$'\n'"$long"
end

# Debian's groff writes a hyphen of the text as "-" in UTF-8 and one that
# it adds to break a word as U+2010, so any line that ends in U+2010 is a
# word that groff hyphenated; the widths are those of common terminals.
begin 'no word is hyphenated at any width'
for width in 60 66 72 78 100; do
    hyphenated=$(groff -man -Tutf8 -rLL="$width"n "$page" 2>/dev/null | sed 's/.\x08//g' |
                 grep -n $'\xe2\x80\x90$')
    [[ -z $hyphenated ]] || problem "at $width columns:"$'\n'"$hyphenated"
done
end

[[ $# -eq 2 ]] || finish
use_plyx "$program" 'path/to/plyx.1 [path/to/plyx]'

# The page as a reader sees it, as plain text: the examples are indented by
# 11 columns, which is what the helpers below strip.
rendered=$(groff -man -Tascii -P-cbu -rLL=200n "$page" 2>/dev/null)

# recipe START: the command of EXAMPLES whose first line is "$ START...",
# its continuation lines included: those of a quote left open or a line
# that ends in a backslash, a pipe or &&, as the shell reads it.
recipe() {
    awk -v start="           \$ $1" '
        !open && index($0, start) == 1 { open = 1; $0 = substr($0, 14) }
        !open { next }
        { sub(/^           /, ""); text = text $0 "\n"; quotes += gsub(/\047/, "&") }
        quotes % 2 == 0 && !/(\\|\||&&)$/ { printf "%s", text; exit }' <<< "$rendered"
}

# cook START: run the recipe that begins with START in the current
# directory, as bash runs it with pipefail, with plyx on the path; stdout,
# stderr and the status of the whole pipeline are kept as run keeps them.
cook() {
    local command
    command=$(recipe "$1")
    [[ -n $command ]] || { problem "no recipe starts with: \$ $1"; status=''; return; }
    mkdir -p bin && ln -sf "$PLYX" bin/plyx
    PATH=$PWD/bin:$PATH timeout 20 bash -o pipefail -c "$command" > stdout 2> stderr
    status=$?
}

# shows TEXT: the page shows TEXT (%b notation) as an example block.
shows() {
    local text
    text=$(printf '%b' "$1" | sed 's/^/           /')
    [[ $rendered == *"$text"* ]] || problem "the page does not show:"$'\n'"$(printf '%b' "$1")"
}

# block_after TEXT: the first example block after the first line of the page
# that holds TEXT, unindented; a line that starts with two spaces goes on
# the one before it, as the page breaks a row of mark-up before each cell.
block_after() {
    awk -v text="$1" '
        !found { found = index($0, text) > 0; next }
        /^           / { sub(/^           /, ""); inside = 1
                         if (/^  / && n) { sub(/^  /, ""); line[n] = line[n] $0 } else line[++n] = $0
                         next }
        inside { exit }
        END { for (i = 1; i <= n; i++) print line[i] }' <<< "$rendered"
}

# The page's text with every run of blanks and line ends as one space, in
# which a message that the page sets as a paragraph can be found whole.
flat=$(tr -s ' \n' '  ' <<< "$rendered")

# says_all FILE: every line of FILE is in the text of the page.
says_all() {
    local line
    while IFS= read -r line; do
        [[ $flat == *"$line"* ]] || problem "the page does not say: $line"
    done < "$1"
}

DRAFT='*;Part;Stock\n;Hex bolt;420\n;Wing nut;12;low\n*;Washer'
STOCK='Part;Stock;Bin\nHex bolt;420;A1\nWing nut;12;B4\nWasher;7;B4\n'

# The first example's settings, table and output are taken from the page,
# and so is the draft with a row too long and one cut short, whose
# warnings the page must give word for word.
begin 'the first example is a clean table; the draft gives the table and warnings shown'
block_after 'With this gridloom.json' > gridloom.json
block_after 'and this parts.txt' > parts.txt
block_after 'writes the table below' > want
run parts.txt
expect_status 0
compare want stdout
expect_file stderr ''
[[ $(wc -l < parts.txt) == 4 ]] || problem "parts.txt as the page shows it: $(cat parts.txt)"
shows "$DRAFT"
put draft.txt "$DRAFT"
block_after 'writes this table' > want
run draft.txt
expect_status 0
compare want stdout
grep -q 'is cut short by the end of the input' stderr || problem "stderr: $(cat stderr)"
says_all stderr
end

begin 'the field-count check lists each wrong line of draft.txt, and passes a good table'
put draft.txt "$DRAFT"
cook "awk -F';' 'NF != 3"
expect 1 'line 3: 4 fields\nline 4: 2 fields\n' ''
shows 'line 3: 4 fields\nline 4: 2 fields'
put draft.txt ';Hex bolt;420\r\n;;\n'
cook "awk -F';' 'NF != 3"
expect 0 '' ''
end

begin 'padded, sorted and filtered, draft.txt keeps its header on top and every row whole'
put draft.txt "$DRAFT"
settings 65536 3 1 ';'
cook "awk -F';' -v OFS=';' "
expect 0 '' ''
expect_file full.txt '*;Part;Stock\n;Hex bolt;420\n;Wing nut;12;low\n*;Washer;\n'
header=$(row '*' Part Stock) hex=$(row '' 'Hex bolt' 420) nut=$(row '' 'Wing nut' '12;low')
# The wing nut's row keeps the third field it should not have, and is told of.
too_many='plyx: warning: row %s (line %s) has more fields than column_count (3), so its last cell holds the separator \047;\047\\n'
cook '(sed 1q full.txt && sed 1d full.txt | sort'
expect 0 "$HEAD$header$hex$(row '*' Washer '')$nut$TAIL" "$(printf "$too_many" 4 4)"
cook '(sed 1q full.txt && sed 1d full.txt | grep'
expect 0 "$HEAD$header$nut$TAIL" "$(printf "$too_many" 2 2)"
put draft.txt ';Nut;1\r\n'
cook "awk -F';' -v OFS=';' "
expect_file full.txt ';Nut;1\n'
end

# The header marks are run on stock.txt as the page shows it and as a
# spreadsheet exports it, with a byte-order mark and CR LF: neither may
# end up in a cell.
begin 'stock.txt: its header marked, low stock marked, columns cut, into a file'
shows "$STOCK"
settings 65536 4 1 ';'
export_bom='\xef\xbb\xbfPart;Stock;Bin\r\nHex bolt;420;A1\r\nWing nut;12;B4\r\nWasher;7;B4\r\n'
for text in "$STOCK" "$export_bom"; do
    put stock.txt "$text"
    cook "awk 'NR == 1"
    expect 0 "$HEAD$(row '*' Part Stock Bin)$(row '' 'Hex bolt' 420 A1)$(row '' 'Wing nut' 12 B4)$(row '' Washer 7 B4)$TAIL" ''
    cook "awk -F';' 'NR == 1"
    expect 0 "$HEAD$(row '*' Part Stock Bin)$(row '' 'Hex bolt' 420 A1)$(row '*' 'Wing nut' 12 B4)$(row '*' Washer 7 B4)$TAIL" ''
done
put stock.txt "$STOCK"
settings 65536 2 0 ';'
two="$HEAD$(row '' Part Stock)$(row '' 'Hex bolt' 420)$(row '' 'Wing nut' 12)$(row '' Washer 7)$TAIL"
cook "cut -d';' -f1,2 stock.txt | plyx"
expect 0 "$two" ''
cook "cut -d';' -f1,2 stock.txt | plyx > stock.wiki"
expect 0 '' ''
expect_file stock.wiki "$two"
rm stock.wiki
cook "cut -d';' -f1,2 stock.txt | plyx /dev/stdin stock.wiki"
expect 0 '' ''
expect_file stock.wiki "$two"
end

# Every mark of a spreadsheet's CSV: a byte-order mark, CR LF, an empty and
# a repeated name, a backslash, doubled quotes, a comma and line breaks in
# quotes, the last column's too, a byte that is not UTF-8, a short row.
# The script shipped with the examples is run as the page shows it, from
# where it lies in the tree. plyx's own stderr is not judged: it warns of
# the line breaks.
begin 'csv-to-plyx brings a spreadsheet CSV through as it was, and refuses a CSV whole'
CSV_SCRIPT=$(dirname -- "$page")/../examples/csv-to-plyx
if ! command -v python3 > /dev/null; then
    skip_tool python3 python3
else
    # The lines that set csv name where the package and make install (under
    # its usual prefix) put the script, in that order.
    named=$(grep '^           \$ csv=' <<< "$rendered" | sed 's/^           \$ //')
    [[ $named == $'csv=/usr/share/doc/plyx/examples/csv-to-plyx\ncsv=/usr/local/share/doc/plyx/examples/csv-to-plyx' ]] ||
        problem "the script is not named where it is installed:"$'\n'"$named"
    export csv=$CSV_SCRIPT
    put export.csv '\xef\xbb\xbf"Path",Note,,Note\r\nC:\\Users,"say ""hi""","a,b","two\r\nlines"\r\n'
    printf '"x\ny",\\n,,"end\xff"\r\nshort\r\n' >> export.csv
    settings 65536 5 5 '\u001f'
    cook 'python3 "$csv"'
    expect_status 0
    expect_file stdout ''
    expect_file export.wiki "$HEAD$(row '*' Path Note '' Note)$(row '' 'C:\\Users' 'say "hi"' 'a,b' 'two\nlines')$(row '' 'x\ny' '\\n' '' 'end\xff')$(row '' short '' '' '')$TAIL"
    # CSV | the message | the line of the message that names the fault:
    # each is refused with good rows before the fault, so that the script
    # must write nothing at all, not even its output file, and plyx must
    # not run.
    while IFS='|' read -r text message; do
        put export.csv "$text"
        put export.wiki 'the old table\n'
        rm -f t.txt
        cook 'python3 "$csv"' < /dev/null
        expect_status 1
        expect_file stdout ''
        expect_file stderr "csv-to-plyx: export.csv: $message\n"
        expect_absent t.txt
        expect_file export.wiki 'the old table\n'
    done <<'CASES'
a,b\nc,d\n"e\nf",g,h\n|line 4: row 3 has 3 fields, more than the 2 of row 1
a,b\nc,d\ne\x1ff,g\n|line 3: row 3 holds byte 1F, which separates the fields in the output
a,b\nc,d\ne,"f\n|line 3: unexpected end of data
\xff\xfea\x00,\x00b\x00\n\x00|the CSV is UTF-16 (it starts with its byte-order mark); convert it first: iconv -f UTF-16 -t UTF-8
CASES
    # A CSV with semicolons, read with -d, and one from standard input.
    put export.csv 'a;"b;c"\r\n1;2\r\n'
    settings 65536 3 3 '\u001f'
    python3 "$CSV_SCRIPT" -d ';' export.csv > t.txt 2> stderr
    status=$?
    expect_status 0
    expect_file stderr ''
    run t.txt
    expect 0 "$HEAD$(row '*' a 'b;c')$(row '' 1 2)$TAIL" ''
    # Read with commas, it is a table of one column, which the settings do
    # not fit.
    python3 "$CSV_SCRIPT" < export.csv > t.txt 2> stderr
    expect_file t.txt 'a;"b;c"\x1f*\n1;2\x1f\n'
    expect_file stderr 'csv-to-plyx: gridloom.json does not fit this table of 1 column: write "column_count": 2, "control_column": 2\n'
fi
end

# The page's own export.csv under the settings it shows for it (their
# styles made the usual ones): the control field the script puts last must
# be the one those settings name, and the quoted cells come out whole.
begin 'csv-to-plyx: the settings shown fit the export.csv shown'
if ! command -v python3 > /dev/null; then
    skip_tool python3 python3
else
    export csv=$CSV_SCRIPT
    block_after 'this export.csv:' > export.csv
    block_after 'they are these, the rest as in' |
        sed 's/"font-weight:bold"/"r"/; s/"padding:2px"/"c"/' > gridloom.json
    grep -q '"separator": "\\u001f"' gridloom.json || problem "the settings shown: $(cat gridloom.json)"
    cook 'python3 "$csv"'
    expect 0 '' ''
    expect_file export.wiki "$HEAD$(row '*' Part Stock Note)$(row '' 'Hex bolt' 420 'M6, zinc')$(row '' 'Wing nut' 12 'the "big" one')$TAIL"
    end
fi

# The Makefile for a directory of CSV files, as the page shows it, with the
# script of the tree in place of the installed one, and again with the
# .SECONDARY: line that keeps the tables: a good CSV becomes its page; a
# refused one leaves neither table nor page, so that the next make tries it
# again and, once mended, makes it.
begin 'CSV files: the make rule makes each page through its table and tries a refused CSV again'
if ! command -v python3 > /dev/null; then
    skip_tool python3 python3
elif ! command -v make > /dev/null; then
    skip_tool make make
else
    block_after 'With this Makefile and settings that fit' > Makefile.shown
    grep -qx 'csv = python3 /usr/share/doc/plyx/examples/csv-to-plyx' Makefile.shown ||
        problem "the Makefile does not name the installed script: $(cat Makefile.shown)"
    settings 65536 3 3 '\u001f'
    mkdir -p bin && ln -sf "$PLYX" bin/plyx
    # make_csv: one run of make, with the script of the tree.
    make_csv() {
        PATH=$PWD/bin:$PATH timeout 60 make -k csv="python3 $CSV_SCRIPT" > make.out 2>&1
        status=$?
    }
    for kept in '' .SECONDARY:; do
        { cat Makefile.shown; [[ -z $kept ]] || echo "$kept"; } > Makefile
        rm -f ./*.csv ./*.txt ./*.wiki
        put a.csv 'x,y\n"1,2",3\n'
        put bad.csv 'x,y\n1,2,3\n'
        for run in 1 2; do
            make_csv
            expect_status 2
            grep -q 'csv-to-plyx: bad.csv: line 2: row 2 has 3 fields, more than the 2 of row 1' make.out ||
                problem "make run $run${kept:+ with $kept} did not refuse bad.csv: $(head -c 300 make.out)"
            expect_file a.wiki "$HEAD$(row '*' x y)$(row '' 1,2 3)$TAIL"
            if [[ -z $kept ]]; then expect_absent a.txt; else expect_file a.txt 'x\x1fy\x1f*\n1,2\x1f3\x1f\n'; fi
            expect_absent bad.txt
            expect_absent bad.wiki
        done
        put bad.csv 'x,y\n1,2\n'
        make_csv
        expect_status 0
        expect_file bad.wiki "$HEAD$(row '*' x y)$(row '' 1 2)$TAIL"
    done
    end
fi

# A Unicode text export as spreadsheets save it: UTF-16 with its mark, CR
# LF, tabs, and a quoted cell with doubled quotes and one with a tab. The
# recipe recodes it and undoes the quotes; without the mark, plyx's warning
# names the encoding that the recipe then takes after -f.
begin 'a Unicode text export: recoded and unquoted, its cells come out whole, with or without its mark'
if ! command -v python3 > /dev/null; then
    skip_tool python3 python3
else
    export csv=$CSV_SCRIPT
    [[ $flat == *'so that a cell of Calzone "special" is saved as "Calzone ""special""".'* ]] ||
        problem 'the page does not show the quoted cell of Calzone "special"'
    put export.utf8 'Dish\tNote\r\n"Calzone ""special"""\t"hot\tand\r\nspicy"\r\nPizza\t\r\n'
    want="$HEAD$(row '*' Dish Note)$(row '' 'Calzone "special"' 'hot\tand\nspicy')$(row '' Pizza '')$TAIL"
    settings 65536 3 3 '\u001f'
    # The mark and the byte order written out, as iconv's own depend on
    # the machine.
    { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE export.utf8; } > export.txt
    cook 'iconv -f UTF-16 -t UTF-8 export.txt |'
    expect_status 0
    expect_file stdout ''
    expect_file export.wiki "$want"
    # Without the mark: the warning, then the recipe with its encoding.
    iconv -f UTF-8 -t UTF-16LE export.utf8 > export.txt
    run export.txt
    grep -q 'plyx: export.txt: warning: .*UTF-16LE' stderr || problem "plyx does not name the encoding: $(cat stderr)"
    rm export.wiki
    command=$(recipe 'iconv -f UTF-16 -t UTF-8 export.txt |')
    PATH=$PWD/bin:$PATH timeout 20 bash -o pipefail -c "${command/-f UTF-16 /-f UTF-16LE }" > stdout 2> stderr
    status=$?
    expect_status 0
    expect_file export.wiki "$want"
    end
fi

# What the page says file(1) tells of a Unicode text export, with its mark
# and without it.
begin 'file(1) tells a Unicode text export by its mark only, as the page says'
if ! command -v file > /dev/null; then
    skip_tool file file
else
    put export.utf8 'Dish\tNote\r\nPizza\t3\r\n'
    iconv -f UTF-8 -t UTF-16LE export.utf8 > unmarked.txt
    { printf '\xff\xfe'; cat unmarked.txt; } > marked.txt
    [[ $flat == *'and file(1) says of it Unicode text, UTF-16, little-endian text;'* &&
       $flat == *'and file says of it only data.'* ]] || problem 'the page does not say what file tells'
    [[ $(file -b marked.txt) == 'Unicode text, UTF-16, little-endian text'* ]] ||
        problem "file says of the marked export: $(file -b marked.txt)"
    [[ $(file -b unmarked.txt) == data ]] || problem "file says of the unmarked export: $(file -b unmarked.txt)"
    end
fi

# The clients of Database exports are stood in for by functions that print
# what each writes for the table of parts below, as CSV or as TSV with
# backslash escapes: a comma, quotes and a line break in a field, a
# backslash. jq, where it is installed, runs for real on the JSON array of
# the same parts. Each line that writes parts.csv or parts.tsv is run as the
# page shows it, then its conversion; plyx's stderr is not judged, as it
# warns of the line break.
begin 'Database exports: every client, CSV or escaped TSV, gives the table of parts'
if ! command -v python3 > /dev/null; then
    skip_tool python3 python3
else
    export csv=$CSV_SCRIPT
    cat > parts.json <<'JSON'
[{"part": "Bolt, hex", "stock": 420}, {"part": "Nut \"M8\"\nwing", "stock": 12},
 {"part": "C:\\bin", "stock": 0}]
JSON
    export PARTS_CSV='part,stock\n"Bolt, hex",420\n"Nut ""M8""\nwing",12\nC:\\bin,0\n'
    export PARTS_TSV='part\tstock\nBolt, hex\t420\nNut "M8"\\nwing\t12\nC:\\\\bin\t0\n'
    written() { case $* in *-csv* | *'FORMAT csv'* | *@csv* | *--ocsv*) printf '%b' "$PARTS_CSV" ;;
                           *) printf '%b' "$PARTS_TSV" ;; esac; }
    psql() { written "$@"; }
    sqlite3() { written "$@"; }
    mysql() { written "$@"; }
    mlr() { written "$@"; }
    export -f written psql sqlite3 mysql mlr
    command -v jq > /dev/null || { jq() { written "$@"; }; export -f jq; }
    settings 65536 3 3 '\u001f'
    want="$HEAD$(row '*' part stock)$(row '' 'Bolt, hex' 420)$(row '' 'Nut "M8"\nwing' 12)$(row '' 'C:\\bin' 0)$TAIL"
    # the start of the line that writes the file # the conversion that reads it
    while IFS='#' read -r start convert; do
        rm -f parts.csv parts.tsv parts.txt parts.wiki
        before=$problems
        cook "$start"
        expect_status 0
        cook "$convert"
        expect_status 0
        expect_file parts.wiki "$want"
        [[ $problems == "$before" ]] || problem "(the lines of: $start)"
    done <<'CASES'
psql --csv#python3 "$csv" parts.csv
psql -c 'COPY parts TO STDOUT (FORMAT csv#python3 "$csv" parts.csv
sqlite3 -csv#python3 "$csv" parts.csv
jq -r '["part", "stock"], (.[] | [.part, .stock]) | @csv'#python3 "$csv" parts.csv
mlr --ijson --ocsv#python3 "$csv" parts.csv
psql -c 'COPY parts TO STDOUT (HEADER)'#python3 "$csv" --escaped-tsv parts.tsv
mysql -B#python3 "$csv" --escaped-tsv parts.tsv
jq -r '["part", "stock"], (.[] | [.part, .stock]) | @tsv'#python3 "$csv" --escaped-tsv parts.tsv
mlr --ijson --otsv#python3 "$csv" --escaped-tsv parts.tsv
CASES
    unset -f written psql sqlite3 mysql mlr
    [[ $(type -t jq) != function ]] || unset -f jq
    end
fi

# findmnt and /proc/mounts, stood in for with a space escaped in a mount
# point as each writes it; the real ones are held to the columns the page
# counts for them.
begin 'findmnt -r and /proc/mounts: the escaped space comes out as a space'
if ! command -v python3 > /dev/null; then
    skip_tool python3 python3
else
    export csv=$CSV_SCRIPT
    [[ $(command findmnt -r | head -n 1) == 'TARGET SOURCE FSTYPE OPTIONS' ]] ||
        problem "findmnt -r names other columns: $(command findmnt -r | head -n 1)"
    [[ -z $(awk 'NF != 6' /proc/mounts) ]] || problem "/proc/mounts has lines of other than 6 fields"
    put findmnt.out 'TARGET SOURCE FSTYPE OPTIONS\n/ /dev/sda1 ext4 rw\n/media/my\\x20disk /dev/sdb1 vfat rw,noexec\n'
    put mounts.out 'sysfs /sys sysfs rw 0 0\n/dev/sdb1 /media/my\\040disk vfat rw 0 0\n'
    findmnt() { command cat findmnt.out; }
    cat() { if [[ $* == /proc/mounts ]]; then command cat mounts.out; else command cat "$@"; fi; }
    export -f findmnt cat
    settings 65536 5 5 '\u001f'
    cook 'findmnt -r | python3'
    expect_status 0
    cook 'plyx mounts.txt mounts.wiki'
    expect 0 '' ''
    expect_file mounts.wiki "$HEAD$(row '*' TARGET SOURCE FSTYPE OPTIONS)$(row '' / /dev/sda1 ext4 rw)$(row '' '/media/my disk' /dev/sdb1 vfat rw,noexec)$TAIL"
    settings 65536 7 7 '\u001f'
    rm -f mounts.txt mounts.wiki
    cook "(echo 'Device"
    expect_status 0
    cook 'plyx mounts.txt mounts.wiki'
    expect 0 '' ''
    expect_file mounts.wiki "$HEAD$(row '*' Device Mount Type Options Dump Pass)$(row '' sysfs /sys sysfs rw 0 0)$(row '' /dev/sdb1 '/media/my disk' vfat rw 0 0)$TAIL"
    unset -f findmnt cat
    end
fi

# ps and df are stood in for by functions that print what they would, with
# spaces in the last column, doubled too.
begin 'ps and df output keeps the spaces of its last column'
put ps.out 'USER         PID %CPU %MEM    VSZ   RSS TTY      STAT START   TIME COMMAND\n'
printf '%s\n' 'root           1  0.0  0.1 168060 11520 ?        Ss   09:12   0:06 /sbin/init  splash' >> ps.out
put df.out 'Filesystem      Size  Used Avail Use% Mounted on\n/dev/sda1        20G  4.0G   15G  22% /media/my  disk\n'
ps() { cat ps.out; }
df() { cat df.out; }
export -f ps df
settings 65536 12 1 '\t'
cook 'ps aux | perl'
expect 0 "$HEAD$(row '*' USER PID %CPU %MEM VSZ RSS TTY STAT START TIME COMMAND)$(row '' root 1 0.0 0.1 168060 11520 '?' Ss 09:12 0:06 '/sbin/init  splash')$TAIL" ''
settings 65536 7 1 '\t'
cook 'df -h | perl'
expect 0 "$HEAD$(row '*' Filesystem Size Used Avail Use% 'Mounted on')$(row '' /dev/sda1 20G 4.0G 15G 22% '/media/my  disk')$TAIL" ''
unset -f ps df
end

begin 'a comment line dropped, and Latin-1 recoded, give the table'
put counted.txt '# counted on 2026-12-20\nPart;Stock;Bin\nHex bolt;420;A1\n'
shows '# counted on 2026-12-20\nPart;Stock;Bin\nHex bolt;420;A1'
settings 65536 3 0 ';'
cook "grep -v '^#' counted.txt | plyx"
expect 0 "$HEAD$(row '' Part Stock Bin)$(row '' 'Hex bolt' 420 A1)$TAIL" ''
settings 65536 2 0 ';'
put old.txt 'Gr\xf6\xdfe;7\n'
cook 'iconv -f ISO-8859-1'
expect 0 "$HEAD$(row '' 'Gr\xc3\xb6\xc3\x9fe' 7)$TAIL" ''
end

# The Makefile of "Many files", as the page shows it, run twice over two
# good tables and one with a field too long: each make makes the pages it
# can and fails on the third, which it leaves without a page, and tries it
# again the next time; an old page of the failing table is kept as it was
# and still rebuilt by the next make, and once mended it is made.
begin 'Many files: the make rule makes whole pages and tries a failed one again'
if ! command -v make > /dev/null; then
    skip_tool make make
else
    block_after 'With this Makefile (a rule' > Makefile
    [[ $(wc -l < Makefile) == 2 ]] || problem "the page does not show the two lines of the Makefile: $(cat Makefile)"
    settings 16 3 0 ';'
    put a.txt 'a;b;c\n'; put b.txt 'd;e;f\n'; put bad.txt 'g;h;iiiiiiiiiiiiiiiiiiii\n'
    mkdir -p bin && ln -sf "$PLYX" bin/plyx
    # make_twice: two runs of make, each of which fails on bad.txt.
    make_twice() {
        local run
        for run in 1 2; do
            PATH=$PWD/bin:$PATH timeout 60 make -k -j8 > make.out 2>&1; status=$?
            expect_status 2
            grep -q 'plyx: bad.txt: field 3 of row 1 (line 1) is longer than 15 bytes' make.out ||
                problem "make run $run did not run plyx on bad.txt: $(head -c 300 make.out)"
        done
    }
    make_twice
    expect_file a.wiki "$HEAD$(row '' a b c)$TAIL"; expect_file b.wiki "$HEAD$(row '' d e f)$TAIL"
    expect_absent bad.wiki
    put bad.wiki "$HEAD$(row '' old page)$TAIL"
    touch -d '1 hour ago' bad.wiki
    make_twice
    expect_file bad.wiki "$HEAD$(row '' old page)$TAIL"
    put bad.txt 'g;h;i\n'
    PATH=$PWD/bin:$PATH timeout 60 make -k -j8 > make.out 2>&1; status=$?
    expect_status 0
    expect_file bad.wiki "$HEAD$(row '' g h i)$TAIL"
    [[ -z $(ls -A | grep '^\.plyx-') ]] || problem 'a new file was left beside a page'
    end
fi

finish
