# Helpers shared by the end-to-end test scripts, which source this file
# with the path of the program under test as their first argument:
#
#   source "$(dirname -- "$0")/plyx_test_lib.sh"
#
# Every case runs plyx in a fresh temporary directory and compares its exit
# status, standard output, standard error and the files it touches with
# exact bytes. One line is printed per case, "ok - <name>" or "FAIL -
# <name>" followed by what differed; finish prints "N passed, M failed" and
# gives the script's status. Texts are in printf %b notation: \n, \r, \t,
# \x00 and \x1a stand for those bytes.

set -u

if [[ $# -lt 1 || ! -x $1 ]]; then
    echo "usage: bash $0 /path/to/plyx" >&2
    exit 2
fi
PLYX=$(realpath -- "$1")
EXAMPLES=$(dirname -- "$(realpath -- "${BASH_SOURCE[0]}")")/../examples

exec < /dev/null                 # a case that forgets its input reads nothing
ROOT=$(mktemp -d)
trap 'cd / && rm -rf -- "$ROOT"' EXIT

passed=0 failed=0
case_name='' problems='' status=''

# ---------------------------------------------------------------- helpers

# begin NAME: start a case in a fresh, empty directory.
begin() {
    case_name=$1 problems='' status=''
    cd "$(mktemp -d -p "$ROOT")" || exit 2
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
}

# skip REASON: end the current case without judging it.
skip() {
    echo "ok - $case_name # skip $1"
}

# put FILE TEXT: write TEXT (%b notation) to FILE.
put() { printf '%b' "$2" > "$1"; }

# settings_raw CELL_SIZE COLUMN_COUNT CONTROL_COLUMN SEPARATOR CELL_STYLE ROW_STYLE
# writes gridloom.json with the six members given as raw JSON values.
settings_raw() {
    printf '{"cell_size": %s, "column_count": %s, "control_column": %s, "separator": %s, "cell_style": %s, "row_style": %s}\n' \
        "$@" > gridloom.json
}

# settings CELL_SIZE COLUMN_COUNT CONTROL_COLUMN SEPARATOR: the usual
# settings, separator text given without quotes, cell style "c", row style "r".
settings() { settings_raw "$1" "$2" "$3" "\"$4\"" '"c"' '"r"'; }

# plyx ARGS...: the program under test, stopped if it hangs.
plyx() { timeout 10 "$PLYX" "$@"; }

# run ARGS...: run plyx, keeping stdout, stderr and the status.
run() { plyx "$@" > stdout 2> stderr; status=$?; }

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
expect_file() { printf '%b' "$2" > "$ROOT/expected"; compare "$ROOT/expected" "$1"; }

expect_absent() { [[ ! -e $1 && ! -L $1 ]] || problem "$1: expected not to exist, but it does"; }

# expect STATUS STDOUT STDERR: the whole outcome of the last run.
expect() { expect_status "$1"; expect_file stdout "$2"; expect_file stderr "$3"; }

HEAD='[[table style="border-collapse:collapse"]]\n'
TAIL='[[/table]]\n'

# run_of N: N bytes "a".
run_of() { head -c "$1" /dev/zero | tr '\0' a; }

# A memory limit of LIMIT_KB kilobytes, where one can be set at all:
# sanitizers reserve terabytes of address space, so under them a limit
# cannot even start the program, and MEMORY_LIMITED is 0. So it is under
# an emulator (PLYX_EMULATOR), whose own memory the limit would count.
LIMIT_KB=200000
MEMORY_LIMITED=1
{ (ulimit -v "$LIMIT_KB" && exec "$PLYX" -h) > /dev/null; } 2> /dev/null || MEMORY_LIMITED=0
[[ -z ${PLYX_EMULATOR:-} ]] || MEMORY_LIMITED=0

# limited KB SECONDS ARGS...: plyx under a memory limit of KB kilobytes, or
# without a limit where none can be set.
limited() {
    if ((MEMORY_LIMITED)); then
        (ulimit -v "$1" && exec timeout "$2" "$PLYX" "${@:3}")
    else
        timeout "$2" "$PLYX" "${@:3}"
    fi
}

# finish: the summary line, and the script's status.
finish() {
    echo "$passed passed, $failed failed"
    ((failed == 0))
}
