#!/usr/bin/env bash
# End-to-end tests of plyx, named files beside the standard streams: a named
# input or output that meets stdin or stdout on one file.
#
#   bash app/plyx_beside_streams_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

begin 'same file: a named input is read, not the stdin that shares stdout'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put out.txt 'old\n'
plyx t.txt < out.txt >> out.txt 2> stderr; status=$?
expect_status 0; expect_file stderr ''
expect_file out.txt "old\n$HEAD$(row - a b c)$TAIL"
end

begin 'files: a named output longer than the table keeps none of its old bytes'
settings 16 3 0 ';'
put in 'a;b;c\n'
{ printf '%b' "$HEAD"; run_of 100000; } > out
run in out
expect 0 '' ''
expect_file out "$HEAD$(row - a b c)$TAIL"
end

# The input's name is judged before it is opened: opening a file that may
# not be read fails without a word, and opening a FIFO waits for a writer.
begin 'same file: stdout appends to a named input that cannot be read'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
chmod 200 t.txt
# Root reads any file, so there the run is nobody's, who may pass through
# the directories to the settings and t.txt.
as_reader=()
if [[ $(id -u) == 0 ]]; then
    chmod o+x "$TEST_TMP" .; chmod o+r gridloom.json
    as_reader=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
if timeout 10 "${as_reader[@]}" "$PLYX" -h > /dev/null 2>&1; then
    timeout 10 "${as_reader[@]}" "$PLYX" t.txt >> t.txt 2> stderr; status=$?
    expect_status 2; expect_file stderr "$SAME"
    chmod 600 t.txt; expect_file t.txt 'a;b;c\n'
    end
else
    skip "${as_reader[*]:-this user} cannot run $PLYX"
fi

# stdout is opened for reading while a writer is held, so that the open
# does not wait; then the writer goes, and nothing is left to write the
# FIFO. (Redirections of a shell function would keep a copy of the writer
# in the shell.)
begin 'same file: stdout on the FIFO named as the input, which nothing writes'
settings 16 3 0 ';'
mkfifo p
timeout 10 "$PLYX" p 3<> p 1< p 3>&- 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"
end

finish
