#!/usr/bin/env bash
# Compares plyx with the tools a user would otherwise reach for.
#
#   bash bench/plyx_bench.sh /path/to/plyx [WORK_DIR]
#
# Generates four tables (nothing large is kept in the tree), checks that
# plyx, a mawk script and a perl one-liner turn each into the same bytes,
# then runs them and `cat` of the finished output alternately, ROUNDS times
# (default 5), output to /dev/null. Prints per tool the median wall time,
# the input throughput, the largest peak RSS and the ratios to plyx.
#
#   standard  2,000,000 rows, 4 columns, control column 1, every 7th row marked
#   wide      one row of 100 columns of 100 KiB each
#   tiny      5,000,000 rows of one column holding one byte
#   bigcell   the standard table with a cell_size of 2000000000

set -euo pipefail

# For the tables the tests build too.
source "$(dirname -- "$0")/../app/plyx_test_lib.sh"
use_plyx "${1:-}" '/path/to/plyx [WORK_DIR]'
WORK=${2:-$ROOT}
ROUNDS=${ROUNDS:-5}
mkdir -p -- "$WORK"
cd -- "$WORK"

for tool in mawk perl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "plyx_bench: $tool is missing" >&2; exit 2; }
done

CELL_STYLE=$BENCH_CELL_STYLE
ROW_STYLE=$BENCH_ROW_STYLE

# table_settings TABLE CELL_SIZE COLUMNS CONTROL: writes TABLE/gridloom.json.
table_settings() {
    mkdir -p "$1"
    (cd "$1" && settings_raw "$2" "$3" "$4" '";"' "\"$CELL_STYLE\"" "\"$ROW_STYLE\"")
}

# The generators are deterministic, so every run measures the same bytes.
make_tables() {
    table_settings standard 64 4 1
    [[ -s standard/in ]] || standard_table 2000000 > standard/in

    table_settings wide 200000 100 0
    [[ -s wide/in ]] || mawk 'BEGIN {
        for (field = "x"; length(field) < 102400; field = field field) ;
        field = substr(field, 1, 102400)
        for (i = 1; i < 100; i++) printf "%s;", field
        printf "%s\n", field
    }' > wide/in

    table_settings bigcell 2000000000 4 1
    ln -f standard/in bigcell/in

    table_settings tiny 2 1 0
    [[ -s tiny/in ]] || tiny_table 5000000 > tiny/in
}

# The peers' programs, for the tables above: well-formed rows of exactly
# column_count fields, which is all these one-liners handle. The control
# column number comes in as control, the styles as cs and rs.
MAWK_PROGRAM='
    BEGIN { print "[[table style=\"border-collapse:collapse\"]]" }
    {
        line = (control > 0 && substr($control, 1, 1) == "*") ? "[[row style=\"" rs "\"]]" : "[[row]]"
        for (i = 1; i <= NF; i++)
            if (i != control) line = line "[[cell style=\"" cs "\"]]" $i "[[/cell]]"
        print line "[[/row]]"
    }
    END { print "[[/table]]" }'

PERL_PROGRAM='
    BEGIN { $c = $ENV{CONTROL} - 1; $o = "[[cell style=\"$ENV{CS}\"]]";
            $m = "[[row style=\"$ENV{RS}\"]]";
            print "[[table style=\"border-collapse:collapse\"]]\n" }
    chomp; my @f = split /;/, $_, -1;
    print $c >= 0 && substr($f[$c], 0, 1) eq "*" ? $m : "[[row]]",
          (map { $_ == $c ? () : ($o, $f[$_], "[[/cell]]") } 0 .. $#f), "[[/row]]\n";
    END { print "[[/table]]\n" }'

# command_for TOOL: sets CMD to the command line that runs TOOL on $TABLE.
command_for() {
    case $1 in
        plyx) CMD=(env -C "$TABLE" "$PLYX" in) ;;
        mawk) CMD=(mawk -F';' -v control="$CONTROL" -v cs="$CELL_STYLE" -v rs="$ROW_STYLE"
                   "$MAWK_PROGRAM" "$TABLE/in") ;;
        perl) CMD=(env CONTROL="$CONTROL" CS="$CELL_STYLE" RS="$ROW_STYLE"
                   perl -ne "$PERL_PROGRAM" "$TABLE/in") ;;
        cat)  CMD=(cat "$TABLE/expected") ;;
    esac
}

# measure TOOL: one run with output to /dev/null; appends "microseconds
# kilobytes" to $TABLE/times.TOOL. time(1) execs the tool, so the peak RSS
# is the tool's own.
measure() {
    local start end
    command_for "$1"
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$TABLE/rss" "${CMD[@]}" > /dev/null
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(tail -n 1 "$TABLE/rss")" >> "$TABLE/times.$1"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

make_tables
TOOLS=(plyx mawk perl cat)
printf '%-9s %-5s %10s %10s %12s %12s\n' table tool seconds 'MB/s in' 'peak RSS' 'time / plyx'
for TABLE in standard bigcell wide tiny; do
    case $TABLE in standard | bigcell) CONTROL=1 ;; *) CONTROL=0 ;; esac
    command_for plyx
    "${CMD[@]}" > "$TABLE/expected"
    for peer in mawk perl; do
        command_for $peer
        if ! cmp -s "$TABLE/expected" <("${CMD[@]}"); then
            echo "plyx_bench: $peer and plyx differ on the $TABLE table" >&2
            exit 1
        fi
    done
    rm -f "$TABLE"/times.*
    for ((round = 0; round < ROUNDS; round++)); do
        for tool in "${TOOLS[@]}"; do measure "$tool"; done
    done
    bytes=$(stat -c %s "$TABLE/in")
    base=$(cut -d' ' -f1 "$TABLE/times.plyx" | median)
    for tool in "${TOOLS[@]}"; do
        us=$(cut -d' ' -f1 "$TABLE/times.$tool" | median)
        rss=$(cut -d' ' -f2 "$TABLE/times.$tool" | sort -n | tail -n 1)
        awk -v t="$TABLE" -v tool="$tool" -v us="$us" -v b="$bytes" -v rss="$rss" -v base="$base" \
            'BEGIN { printf "%-9s %-5s %10.3f %10.0f %10.1f MiB %11.2f\n", t, tool, us / 1e6, b / us, rss / 1024, us / base }'
    done
    awk -v t="$TABLE" -v plyx="$base" -v mawk="$(median < <(cut -d' ' -f1 "$TABLE/times.mawk"))" \
        -v cat="$(median < <(cut -d' ' -f1 "$TABLE/times.cat"))" \
        'BEGIN { printf "%-9s plyx runs %.1fx as fast as mawk and takes %.1fx the time of cat\n\n", t, mawk / plyx, plyx / cat }'
    rm -f "$TABLE/expected"
done
