#!/usr/bin/env bash
# Runs plyx under valgrind's memcheck: the example conversion, and a run cut
# short by a long field so that the clean-up on failure is checked too. Any
# memory error or leak fails the test.
#
#   bash app/plyx_valgrind_test.sh /path/to/plyx
#
# Ends as skipped, which CTest counts as such, where valgrind is missing.

source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
use_plyx "${1:-}" /path/to/plyx
skip_emulated 'valgrind cannot run a program that %s runs'
need_tool valgrind valgrind

# memcheck ARGS...: plyx under memcheck, its report in valgrind.log. The
# report's lines start with ==PID==; valgrind's notes on itself, --PID--,
# are dropped: one that says it lacks a system call newer than itself
# (openat2 before valgrind 3.20) tells of no fault, and plyx goes on
# without the call, as on an older kernel.
memcheck() {
    timeout 120 valgrind --quiet --error-exitcode=1 --leak-check=full \
        --errors-for-leak-kinds=all --log-file=valgrind.log "$PLYX" "$@" > stdout 2> stderr
    status=$?
    sed -i '/^--[0-9]*-- /d' valgrind.log
}

begin 'valgrind: example conversion'
cp -- "$EXAMPLES/gridloom.json" "$EXAMPLES/table.txt" .
memcheck table.txt
expect_status 0; compare "$EXAMPLES/table.expected" stdout; expect_file stderr ''
expect_file valgrind.log ''
end

begin 'valgrind: run stopped by a long field'
cp -- "$EXAMPLES/gridloom.json" "$EXAMPLES/table.txt" .
printf 'x;%s;y\n' "$(run_of 70000)" >> table.txt
memcheck table.txt out
expect_status 2; expect_file valgrind.log ''
end

finish
