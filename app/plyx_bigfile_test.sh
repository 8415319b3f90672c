#!/usr/bin/env bash
# Files over 2 GiB and a field of more than 1 GB, which a 32-bit build must
# handle as a 64-bit one does (large file offsets, a buffer that grows
# past half the address space):
#
#   PLYX_BIG_FILES=1 bash app/plyx_bigfile_test.sh /path/to/plyx [FIELD_BYTES]
#
# It writes 2.2 GB to the temporary directory and pipes a field of
# FIELD_BYTES (1,200,000,000) through plyx, so it is not part of make
# check: PLYX_BIG_FILES=1 says it may, and without it the script skips.
# make check-arch runs it on the 32-bit architectures. Under an emulator
# (PLYX_EMULATOR set) every case may take five times as long.

source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
use_plyx "${1:-}" '/path/to/plyx [FIELD_BYTES]'
FIELD=${2:-1200000000}
[[ $FIELD =~ ^[1-9][0-9]*$ ]] || usage '/path/to/plyx [FIELD_BYTES]'
[[ ${PLYX_BIG_FILES:-} == 1 ]] || skip_script 'writes 2.2 GB; set PLYX_BIG_FILES=1 to run it'
SLOW=1
[[ -z ${PLYX_EMULATOR:-} ]] || SLOW=5

# The output past 2 GiB is a real file: the disk must hold it, and the
# file size limit must let it be written.
free_kb=$(df -Pk -- "$TEST_TMP" | awk 'NR == 2 { print $4 }')
if ((free_kb < 2300000)); then
    echo "plyx_bigfile_test: needs 2.3 GB free in $TEST_TMP, has $((free_kb / 1000)) MB" >&2
    exit 2
fi
[[ $(ulimit -f) == unlimited ]] || (($(ulimit -f) >= 2200000)) || ulimit -S -f "$(ulimit -H -f)"
if [[ $(ulimit -f) != unlimited ]] && (($(ulimit -f) < 2200000)); then
    echo "plyx_bigfile_test: writes a file of 2.2 GB, but ulimit -f allows $(ulimit -f) KiB" >&2
    exit 2
fi

# slow SECONDS ARGS...: plyx, stopped after SECONDS (times SLOW).
slow() { timeout $(($1 * SLOW)) "$PLYX" "${@:2}"; }

# A row, then zero bytes to 2.2 GB (a sparse file): the second row's first
# field is too long, which plyx can only see if it opened the file at all.
begin 'a named input over 2 GiB'
settings 16 3 0 ';'
put big 'a;b;c\n'
truncate -s 2200000000 big
slow 60 big > stdout 2> stderr
status=$?
expect 2 "$HEAD$(row - a b c)" 'plyx: big: field 1 of row 2 (line 2) is longer than 15 bytes\n'
end

begin 'plyx < f >> f with f over 2 GiB is refused and leaves f alone'
settings 16 3 0 ';'
put big 'a;b;c\n'
truncate -s 2200000000 big
slow 60 < big >> big 2> stderr
status=$?
expect_status 2
expect_file stderr "$SAME"
[[ $(stat -c %s big) == 2200000000 ]] || problem "big grew to $(stat -c %s big) bytes"
end

# 22,000,000 rows make 2,200,000,054 bytes of output.
begin 'a named output past 2 GiB'
settings 16 3 0 ';'
yes 'a;b;c' | head -n 22000000 | slow 300 /dev/stdin out 2> stderr
status=${PIPESTATUS[2]}
expect_status 0
expect_file stderr ''
[[ $(stat -c %s out 2> /dev/null) == 2200000054 ]] || problem "out has $(stat -c %s out) bytes, not 2200000054"
rm -f out
end

begin "a field of $FIELD bytes through a pipe"
settings 2147483647 1 0 ';'
one_cell_through_pipe "$FIELD" 3500000 $((300 * SLOW))
end

finish
