# What the shell tests share: how a case is reported, how plyx is run and
# judged, and the tables and mark-up the cases are built from. Every test
# script sources it first, from app/, man/ or bench/:
#
#   source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
#
# A case runs in a fresh temporary directory between begin and end and
# collects what went wrong with problem. One line is printed per case, "ok -
# <name>" or "FAIL - <name>" followed by what differed; finish prints "N
# passed, M failed" and ends the script: 1 if a case failed, else
# SKIP_STATUS if a case was skipped for want of a tool (CTest reports that
# as skipped, unless every tool is required), else 0. Texts are in printf %b notation: \n, \r,
# \t, \x00 and \x1a stand for those bytes.

set -u

EXAMPLES=$(dirname -- "$(realpath -- "${BASH_SOURCE[0]}")")/../examples

exec < /dev/null                 # a case that forgets its input reads nothing
# The script's temporary directory, which holds each case's own and goes
# when the script ends.
TEST_TMP=$(mktemp -d)
# on_exit: what a script must undo before its temporary directory goes.
on_exit() { :; }
trap 'on_exit; cd / && rm -rf -- "$TEST_TMP"' EXIT

passed=0 failed=0 tools_missing=0
case_name='' problems='' status=''

# usage ARGUMENTS: the script was started wrongly; says how to start it.
usage() {
    echo "usage: bash $0 $1" >&2
    exit 2
}

# -------------------------------------------------------------- reporting

# begin NAME: start a case in a fresh, empty directory.
begin() {
    case_name=$1 problems='' status=''
    cd "$(mktemp -d -p "$TEST_TMP")" || exit 2
}

problem() { problems+="$1"$'\n'; }

# end: print the result line of the current case.
end() {
    if [[ -z $problems ]]; then
        passed=$((passed + 1))
        echo "ok - $case_name"
    else
        failed=$((failed + 1))
        echo "FAIL - $case_name"
        printf '%s' "$problems" | sed 's/^/    /'
    fi
    case_name=''
}

# The status of a script that was skipped, which CTest reports as such: the
# skip code that CMakeLists.txt gives it.
SKIP_STATUS=77

# skip REASON: end the current case without judging it.
skip() {
    echo "ok - $case_name # skip $1"
    case_name=''
}

# skip_tool COMMAND PACKAGE: end the current case unjudged for want of a
# tool; the script then cannot pass, only be skipped.
skip_tool() {
    skip "$1 is not installed (package $2)"
    tools_missing=1
}

# skip_script REASON: nothing of the script can run; it says why and ends
# at once as skipped.
skip_script() {
    echo "skip: $1"
    exit "$SKIP_STATUS"
}

# need_tool COMMAND PACKAGE: without COMMAND nothing of the script can run.
need_tool() {
    command -v "$1" > /dev/null || skip_script "$1 is not installed (package $2)"
}

# skip_emulated REASON: false unless plyx runs under an emulator
# (PLYX_EMULATOR, set for a cross build's tests), where what a case looks
# at, the descriptors, the system calls or the instructions, would be the
# emulator's own. There it says so, REASON with the emulator's name for
# its %s, and is true: within a case it ends the case unjudged, and
# outside one it ends the whole script as skipped.
skip_emulated() {
    [[ -n ${PLYX_EMULATOR:-} ]] || return 1
    local reason
    printf -v reason "$1" "$PLYX_EMULATOR"
    [[ -n $case_name ]] || skip_script "$reason"
    skip "$reason"
}

# finish: the summary line, and the script's status.
finish() {
    echo "$passed passed, $failed failed"
    ((failed == 0)) || exit 1
    ((tools_missing == 0)) || exit "$SKIP_STATUS"
    exit 0
}

# ------------------------------------------------------- running plyx

# use_plyx PATH ARGUMENTS: PATH, the script's first argument, is the
# program that plyx, run and limited start; where it is none, the script
# says it takes ARGUMENTS and stops.
use_plyx() {
    [[ -x $1 ]] || usage "$2"
    PLYX=$(realpath -- "$1")
    # The generator of the standard table, which the build makes beside
    # plyx; CTest names the one of its build (in a cross build, a wrapper
    # that runs it through the emulator).
    STANDARD_TABLE=${PLYX_STANDARD_TABLE:-$(dirname -- "$PLYX")/plyx_standard_table}
    # A memory limit of LIMIT_KB kilobytes, where one can be set at all:
    # sanitizers reserve terabytes of address space, so under them a limit
    # cannot even start the program, and MEMORY_LIMITED is 0. So it is
    # under an emulator (PLYX_EMULATOR), whose own memory the limit would
    # count.
    LIMIT_KB=200000
    MEMORY_LIMITED=1
    { (ulimit -v "$LIMIT_KB" && exec "$PLYX" -h) > /dev/null; } 2> /dev/null || MEMORY_LIMITED=0
    [[ -z ${PLYX_EMULATOR:-} ]] || MEMORY_LIMITED=0
}

# plyx ARGS...: the program under test, stopped if it hangs.
plyx() { timeout 10 "$PLYX" "$@"; }

# run ARGS...: run plyx, keeping stdout, stderr and the status.
run() { plyx "$@" > stdout 2> stderr; status=$?; }

# limited KB SECONDS ARGS...: plyx under a memory limit of KB kilobytes, or
# without a limit where none can be set.
limited() {
    if ((MEMORY_LIMITED)); then
        (ulimit -v "$1" && exec timeout "$2" "$PLYX" "${@:3}")
    else
        timeout "$2" "$PLYX" "${@:3}"
    fi
}

expect_status() {
    [[ $status == "$1" ]] && return
    local note=''
    [[ $status == 124 ]] && note=' (timed out)'
    ((status > 128 && status != 124)) && note=" (killed by signal $((status - 128)))"
    problem "status: expected $1, got $status$note"
}

# compare EXPECTED_FILE ACTUAL_FILE: record a short diff when they differ.
compare() {
    if [[ ! -e $2 ]]; then problem "$2: expected to exist, but it does not"; return; fi
    cmp -s -- "$1" "$2" && return
    problem "$2 differs ($(cmp -- "$1" "$2" 2>&1 | sed 's/^.*differ: //'); - expected, + actual):"
    problem "$(diff <(cat -A -- "$1" | cut -c1-150) <(cat -A -- "$2" | cut -c1-150) |
               grep '^[<>]' | head -n 8 | sed 's/^</-/; s/^>/+/')"
}

# expect_file FILE TEXT: FILE holds exactly TEXT (%b notation).
expect_file() { printf '%b' "$2" > "$TEST_TMP/expected"; compare "$TEST_TMP/expected" "$1"; }

expect_absent() { [[ ! -e $1 && ! -L $1 ]] || problem "$1: expected not to exist, but it does"; }

# expect_alone FILE...: the case's directory holds FILE... and nothing
# else, so no new file of a run was left beside its output.
expect_alone() {
    local want have
    want=$(printf '%s\n' "$@" | sort)
    have=$(ls -A | sort)
    [[ $have == "$want" ]] || problem "the directory holds $(echo $have), not $(echo $want)"
}

# in_place FILE: FILE gets a second name, FILE.link, so that a run writes it
# in place, as a rename would part the two names.
in_place() { ln -- "$1" "$1.link"; }

# inode FILE: the number of the file FILE names, which a run that replaces
# FILE changes and one that writes it in place keeps.
inode() { stat -c %i -- "$1"; }

# expect STATUS STDOUT STDERR: the whole outcome of the last run.
expect() { expect_status "$1"; expect_file stdout "$2"; expect_file stderr "$3"; }

# ------------------------------------------------- settings and tables

# put FILE TEXT: write TEXT (%b notation) to FILE.
put() { printf '%b' "$2" > "$1"; }

# settings_raw CELL_SIZE COLUMN_COUNT CONTROL_COLUMN SEPARATOR CELL_STYLE ROW_STYLE
# writes gridloom.json with the six members given as raw JSON values.
settings_raw() {
    printf '{"cell_size": %s, "column_count": %s, "control_column": %s, "separator": %s, "cell_style": %s, "row_style": %s}\n' \
        "$@" > gridloom.json
}

# What stderr says when the settings are refused while stdout, where their
# messages go, is not a terminal (a file or a pipe, as in most cases).
NOT_LOADED='plyx: gridloom.json not loaded; the reason went to standard output\n'

# The lines on stderr that show the way out of a refusal, in %b notation.
# searched_here: gridloom.json could not be read in the case's directory.
searched_here() { printf 'plyx: gridloom.json is read from the directory plyx runs in, here %s\\n' "$PWD"; }
# stopped_at LINE COLUMN [LOOK]: where the JSON parser stopped, and what the
# text looks like there (one of the LOOK_ phrases).
stopped_at() { printf 'plyx: gridloom.json: the JSON parser stopped at line %s, column %s%s\\n' "$1" "$2" "${3:-}"; }
LOOK_BLANK='; the file is empty or blank'
LOOK_COMMA="; it looks like a comma before '}' or ']' (JSON allows none after the last member)"
LOOK_SINGLE='; it looks like single quotes (JSON takes double quotes around names and strings)'
LOOK_QUOTE='; it looks like a missing double quote (a name or string not opened or not closed by ")'
LOOK_ESCAPE='; it looks like an escape that JSON lacks (a tab is written \\t, another character \\u and four hex digits)'
LOOK_MISSING_COMMA="; it looks like a missing comma before this '\"' (JSON puts one between members, and between the values of an array)"
LOOK_COMMENT='; it looks like a comment (JSON has none: remove it)'
LOOK_DEEP='; the JSON is nested deeper than the parser takes (at most 1000 levels of arrays and objects)'
LOOK_BRACE="; it looks like a missing '}' or ']' (the text ends before the JSON value does)"
# invalid_value MEMBER FOUND: the rule that MEMBER's value breaks, and the
# value FOUND, as the line words it.
invalid_value() {
    local rule='a string'
    case $1 in
        cell_size | column_count) rule='a number from 1 to 2147483647' ;;
        control_column) rule='a number no greater than column_count (0 or less for none)' ;;
    esac
    printf 'plyx: gridloom.json: %s must be %s; found %s\\n' "$1" "$rule" "$2"
}

# settings CELL_SIZE COLUMN_COUNT CONTROL_COLUMN SEPARATOR: the usual
# settings, separator text given without quotes, cell style "c", row style "r".
settings() { settings_raw "$1" "$2" "$3" "\"$4\"" '"c"' '"r"'; }

# The mark-up under the usual settings, in %b notation.
HEAD='[[table style="border-collapse:collapse"]]\n'
TAIL='[[/table]]\n'
ROW_OPEN='[[row]]'
MARKED_ROW_OPEN='[[row style="r"]]'
CELL_OPEN='[[cell style="c"]]'
CELL_CLOSE='[[/cell]]'
ROW_CLOSE='[[/row]]'

# row MARK FIELD...: the expected line of one row under the usual settings;
# MARK "*" opens it with row style "r", any other with the plain opener.
row() {
    local line=$ROW_OPEN f
    [[ $1 == '*' ]] && line=$MARKED_ROW_OPEN
    shift
    for f; do line+="$CELL_OPEN$f$CELL_CLOSE"; done
    printf '%s' "$line$ROW_CLOSE\\n"
}

# run_of N: N bytes "a".
run_of() { head -c "$1" /dev/zero | tr '\0' a; }

# one_cell_through_pipe BYTES KB SECONDS: a field of BYTES bytes "a" piped
# into plyx (see limited), under settings of one column that can hold it,
# comes out whole as one cell, with status 0 and nothing on stderr.
one_cell_through_pipe() {
    run_of "$1" | limited "$2" "$3" 2> stderr |
        cmp -s - <(printf '%b' "$HEAD$ROW_OPEN$CELL_OPEN"; run_of "$1"; printf '%b' "$CELL_CLOSE$ROW_CLOSE\n$TAIL")
    local statuses=("${PIPESTATUS[@]}")
    status=${statuses[1]}
    expect_status 0; expect_file stderr ''
    [[ ${statuses[2]} == 0 ]] || problem "the output is not the one cell of $1 bytes"
}

# need_standard_table: the script stops where the standard table's program
# is missing.
need_standard_table() {
    [[ -x $STANDARD_TABLE ]] && return
    echo "${FUNCNAME[1]}: no $STANDARD_TABLE; build plyx_standard_table, or name it in PLYX_STANDARD_TABLE" >&2
    exit 2
}

# standard_table ROWS [WANT]: the standard table on stdout, ROWS rows of
# four fields that all differ, from testing/standard_table.h: a control
# field, "*" on every 7th row and "-" on the others, a name, a number and a
# word. Given WANT, the table's rows as the usual settings with control
# column 1 render them, as row writes them but in plain bytes, go there:
# the row() of generated tables, too many for the shell.
standard_table() {
    need_standard_table
    "$STANDARD_TABLE" "$1" || return
    [[ -n ${2:-} ]] || return 0
    "$STANDARD_TABLE" "$1" | awk -F ';' -v row_open="$ROW_OPEN" -v marked_row_open="$MARKED_ROW_OPEN" \
        -v cell_open="$CELL_OPEN" -v cell_close="$CELL_CLOSE" -v row_close="$ROW_CLOSE" '{
        line = $1 == "*" ? marked_row_open : row_open
        for (k = 2; k <= 4; k++) line = line cell_open $k cell_close
        print line row_close
    }' > "$2"
}

# bench_styles: BENCH_CELL_STYLE and BENCH_ROW_STYLE, the styles of the
# benchmark's tables, of a length met in use, as the standard table's
# program gives them (testing/standard_table.h), so that the benchmark, the
# instruction guard and the micro-benchmarks render with the same ones.
bench_styles() {
    need_standard_table
    BENCH_CELL_STYLE=$("$STANDARD_TABLE" --cell-style) && BENCH_ROW_STYLE=$("$STANDARD_TABLE" --row-style) ||
        { echo "bench_styles: $STANDARD_TABLE gave no styles" >&2; exit 2; }
}

# tiny_table ROWS: ROWS rows of one column holding one byte, the most
# mark-up for the least input.
tiny_table() { awk -v rows="$1" 'BEGIN { for (i = 0; i < rows; i++) print substr("abcdefghij", i % 10 + 1, 1) }'; }

# An earlier run's table, which a named output may be replaced by.
OLD_TABLE="$HEAD$(row - old table)$TAIL"

# The refusal of an input and an output that are one file.
SAME='plyx: input and output are the same file\n'

# not_table NAME: the refusal of a named output NAME that holds no table.
not_table() {
    printf 'plyx: %s: does not hold a plyx table, so it is left as it is; the usual causes are a glob that named two tables (plyx *.txt) or swapped operands (the input comes first, the output second)\\n' "$1"
    printf 'plyx: to turn each file into a page of its own: for f in *.txt; do plyx "$f" "${f%%.txt}.wiki"; done\\n'
    printf 'plyx: to write over %s all the same, on purpose: plyx IN > %s\\n' "$1" "$1"
}
