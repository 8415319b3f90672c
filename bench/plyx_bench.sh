#!/usr/bin/env bash
# Compares plyx with the tools a user would otherwise reach for, and with
# the floor of any filter: `cat` of its finished output.
#
#   bash bench/plyx_bench.sh /path/to/plyx [WORK_DIR]
#
# Generates four tables (nothing large is kept in the tree), checks that
# plyx, a mawk script and a perl one-liner turn each into the same bytes,
# then runs them and `cat` of the finished output alternately, ROUNDS times
# (default 5), output to /dev/null. Prints per tool the median wall time,
# the input throughput, the largest peak RSS and the ratios to plyx.
#
# Then plyx and `cat` of its output alone take turns, plyx then cat, ROUNDS
# pairs in each of three ways:
#
#   /dev/null  the output to /dev/null
#   pipe       the output through a pipe into a second cat, to /dev/null
#   file       the output into a new file in the work directory
#
# and for each table and way it prints the median of the pairs' ratios
# plyx/cat, of wall and of CPU time, with the lowest and highest ratio;
# a summary at the end puts the three ways side by side.
#
#   standard  2,000,000 rows, 4 columns, control column 1, every 7th row marked
#   wide      one row of 100 columns of 100 KiB each
#   tiny      5,000,000 rows of one column holding one byte
#   bigcell   the standard table with a cell_size of 2000000000
#
# It needs about 1 GB of free disk in WORK_DIR: the standard table's output
# of 461 MB is kept to compare with and written once more by each file run.
# A lower `ulimit -f` is raised as far as its hard limit allows.

set -euo pipefail

# For the tables the tests build too.
source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
use_plyx "${1:-}" '/path/to/plyx [WORK_DIR]'
WORK=${2:-$TEST_TMP}
ROUNDS=${ROUNDS:-5}
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || { echo "plyx_bench: ROUNDS must be a whole number from 1 up" >&2; exit 2; }
mkdir -p -- "$WORK"
WORK=$(realpath -- "$WORK")
cd -- "$WORK"

for tool in mawk perl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "plyx_bench: $tool is missing" >&2; exit 2; }
done

# A shell set up as for the tests limits files to 64 MiB; the outputs here
# are up to 461 MB.
file_limit_fits() { [[ $(ulimit -f) == unlimited ]] || (($(ulimit -f) >= 512 * 1024)); }
file_limit_fits || ulimit -S -f "$(ulimit -H -f)"
if ! file_limit_fits; then
    echo "plyx_bench: writes files of 461 MB, but ulimit -f allows $(ulimit -f) KiB" >&2
    exit 2
fi
free_kb=$(df -Pk -- "$WORK" | awk 'NR == 2 { print $4 }')
if ((free_kb < 1000000)); then
    echo "plyx_bench: needs about 1 GB free in $WORK, has $((free_kb / 1000)) MB" >&2
    exit 2
fi

TABLES=(standard bigcell wide tiny)
# Nothing of 461 MB is left behind, whatever stops the run.
on_exit() {
    local table
    for table in "${TABLES[@]}"; do rm -f -- "$WORK/$table/out" "$WORK/$table/expected"; done
}

bench_styles

# table_settings TABLE CELL_SIZE COLUMNS CONTROL: writes TABLE/gridloom.json.
table_settings() {
    mkdir -p "$1"
    (cd "$1" && settings_raw "$2" "$3" "$4" '";"' "\"$BENCH_CELL_STYLE\"" "\"$BENCH_ROW_STYLE\"")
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
        mawk) CMD=(mawk -F';' -v control="$CONTROL" -v cs="$BENCH_CELL_STYLE" -v rs="$BENCH_ROW_STYLE"
                   "$MAWK_PROGRAM" "$TABLE/in") ;;
        perl) CMD=(env CONTROL="$CONTROL" CS="$BENCH_CELL_STYLE" RS="$BENCH_ROW_STYLE"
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

# ------------------------------------------------- plyx against the floor

# timed FILE COMMAND...: runs COMMAND, its stderr left alone, and writes
# "wall user system" in seconds to FILE. Bash's own timer counts the
# child's CPU to the millisecond; /usr/bin/time gives hundredths, and a cat
# that moves the wide table's 10 MB takes a few milliseconds.
timed() {
    local file=$1 TIMEFORMAT='%3R %3U %3S'
    shift
    { time "$@" 2>&3 3>&-; } 3>&2 2> "$file"
}

# cpu_ms FILE: the user and system time in FILE, in milliseconds.
cpu_ms() {
    local wall user system
    read -r wall user system < "$1"
    echo $((10#${user/[.,]/} + 10#${system/[.,]/}))
}

# now_us: sets NOW to the time in microseconds, with no process started.
now_us() { NOW=${EPOCHREALTIME/[.,]/}; }

# floor_run TOOL MODE: one run of plyx or of cat of the expected output,
# the output going to /dev/null, through a pipe or into a file; sets RUN to
# "wall_us cpu_ms reader_cpu_ms". The cpu is that of the process that
# writes the table (plyx itself, or the first cat); in a pipe the reader is
# the second cat, and the wall is the whole pipeline's, both processes.
floor_run() {
    local start out=$WORK/$TABLE/out reader=0
    command_for "$1"
    case $2 in
        /dev/null)
            now_us; start=$NOW
            timed "$TABLE/time.writer" "${CMD[@]}" > /dev/null
            now_us ;;
        pipe)
            now_us; start=$NOW
            timed "$TABLE/time.writer" "${CMD[@]}" | timed "$TABLE/time.reader" cat > /dev/null
            now_us
            reader=$(cpu_ms "$TABLE/time.reader") ;;
        file)
            # Each run creates the file anew. Over an old one, cat's shell
            # would empty it outside cat's CPU time and plyx inside its own,
            # and ext4 starts writing an emptied and rewritten file back to
            # disk at its close; the unlinked file's pages are dropped
            # unwritten instead, and the unlinking is not timed.
            # cat's shell creates its file, outside cat's CPU time but
            # inside the wall; an empty file costs microseconds.
            rm -f -- "$out"
            now_us; start=$NOW
            if [[ $1 == plyx ]]; then
                timed "$TABLE/time.writer" "${CMD[@]}" "$out"
            else
                timed "$TABLE/time.writer" "${CMD[@]}" > "$out"
            fi
            now_us
            if [[ $1 == plyx && ! -v FILE_CHECKED ]]; then
                cmp -s "$TABLE/expected" "$out" ||
                    { echo "plyx_bench: plyx wrote another $TABLE table to a file" >&2; exit 1; }
                FILE_CHECKED=1
            fi
            rm -f -- "$out" ;;
    esac
    RUN="$((NOW - start)) $(cpu_ms "$TABLE/time.writer") $reader"
}

MODES=(/dev/null pipe file)

# mode_file MODE: where the pairs of MODE are kept for $TABLE.
mode_file() { echo "$TABLE/pairs.${1//\//}"; }

# measure_floor: ROUNDS pairs per mode, plyx then cat, each pair's two runs
# next to each other so that a drift of the machine's speed cancels in
# their ratio; one line "plyx's RUN cat's RUN" per pair.
measure_floor() {
    local round mode plyx_run
    unset FILE_CHECKED
    for mode in "${MODES[@]}"; do rm -f -- "$(mode_file "$mode")"; done
    for ((round = 0; round < ROUNDS; round++)); do
        for mode in "${MODES[@]}"; do
            floor_run plyx "$mode"; plyx_run=$RUN
            floor_run cat "$mode"
            echo "$plyx_run $RUN" >> "$(mode_file "$mode")"
        done
    done
}

# ratios MODE: the median of the pairs' ratios plyx/cat with their range,
# "M.MMx (LOW-HIGH)", for wall, cpu and the reader's cpu, one a line. A
# time of 0 ms, below the timer's step, gives no ratio ("n/a").
ratios() {
    awk '
        function sorted_stats(v, n,   i, j, x, mid) {
            for (i = 2; i <= n; i++) {
                x = v[i]
                for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]
                v[j + 1] = x
            }
            mid = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            return sprintf("%.2fx (%.2f-%.2f)", mid, v[1], v[n])
        }
        {
            for (k = 1; k <= 3; k++) {
                if ($(k + 3) == 0) none[k] = 1
                else r[k, NR] = $k / $(k + 3)
            }
        }
        END {
            for (k = 1; k <= 3; k++) {
                if (none[k]) { print "n/a"; continue }
                for (i = 1; i <= NR; i++) v[i] = r[k, i]
                print sorted_stats(v, NR)
            }
        }' "$(mode_file "$1")"
}

# report_floor: one line per mode for $TABLE; keeps the figures that the
# summary shows.
report_floor() {
    local mode wall cpu reader
    for mode in "${MODES[@]}"; do
        { read -r wall; read -r cpu; read -r reader; } < <(ratios "$mode")
        if [[ $mode == pipe ]]; then
            printf "%-9s %-9s  wall %-19s  cpu %-19s  reader's cpu %s\n" "$TABLE" "$mode" "$wall" "$cpu" "$reader"
        else
            printf '%-9s %-9s  wall %-19s  cpu %s\n' "$TABLE" "$mode" "$wall" "$cpu"
        fi
        case $mode in
            /dev/null) SUMMARY[$TABLE]=$(printf '%-9s  %-19s' "$TABLE" "$wall") ;;
            pipe)      SUMMARY[$TABLE]+=$(printf '  %-19s' "$wall") ;;
            file)      SUMMARY[$TABLE]+=$(printf '  %s' "$cpu") ;;
        esac
    done
}

# ------------------------------------------------------------------ runs

declare -A SUMMARY
make_tables
TOOLS=(plyx mawk perl cat)
printf '%-9s %-5s %10s %10s %12s %12s\n' table tool seconds 'MB/s in' 'peak RSS' 'time / plyx'
for TABLE in "${TABLES[@]}"; do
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
        'BEGIN { printf "%-9s plyx runs %.1fx as fast as mawk and takes %.1fx the time of cat\n", t, mawk / plyx, plyx / cat }'

    measure_floor
    echo "plyx / cat of its output, median of $ROUNDS pairs (lowest-highest); cpu is the writer's user+system:"
    report_floor
    echo
    rm -f "$TABLE/expected" "$TABLE"/time.* "$TABLE"/pairs.*
done

echo "Summary: plyx / cat of its output, median of $ROUNDS pairs (lowest-highest);"
echo "1.00x would be plyx doing nothing but move its output."
printf '%-9s  %-19s  %-19s  %s\n' table '/dev/null, wall' 'pipe, wall' 'file, cpu'
for TABLE in "${TABLES[@]}"; do echo "${SUMMARY[$TABLE]}"; done
