#!/usr/bin/env bash
# Fault tests for plyx: outputs that fail or go away, inputs that are not
# files, hostile settings files and sizes at the limits.
#
#   bash app/plyx_fault_test.sh /path/to/plyx [FAULT_SHIM]
#
# Each case runs the built program under a time limit and, where it says so,
# a memory limit, and checks the exit status, the messages and what became
# of a named output file: after a failure one that is replaced keeps its
# old bytes, with no file left beside it, and one written in place must
# never end with the table's closing line, which would make a cut-off table
# look whole (see testing/plyx_test_lib.sh for how cases are reported).
# FAULT_SHIM, built from testing/fault_shim.cc, makes close(), fstat() and
# read() fail, withholds the placeholder of a closed stream and lets
# signals interrupt; without it those cases are skipped.

source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
use_plyx "${1:-}" '/path/to/plyx [FAULT_SHIM]'
FAULT_SHIM=${2:+$(realpath -- "$2")}

# no_shim: true, with the case skipped, where there is no fault shim.
no_shim() { [[ -z $FAULT_SHIM ]] && skip 'no fault shim (sanitized or emulated build)'; }

# expect_unfinished FILE: a run that failed left FILE without the closing line.
expect_unfinished() {
    [[ $(tail -c 11 -- "$1") != '[[/table]]' ]] || problem "$1 ends with [[/table]] after a failure"
}

# expect_size FILE BYTES
expect_size() {
    local size
    size=$(stat -c %s -- "$1")
    [[ $size == "$2" ]] || problem "$1: expected $2 bytes, got $size"
}

BADF_OUT='plyx: cannot write output: Bad file descriptor\n'

# repeat N TEXT: TEXT N times (no backslashes in TEXT).
repeat() { awk -v n="$1" -v text="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", text }'; }

# Where no memory limit can be set (under the sanitizers) the limited cases
# run unlimited, which still lets the sanitizers watch the code at these
# sizes.
UNLIMITED=''
((MEMORY_LIMITED)) || UNLIMITED=' (memory not limited)'

# ------------------------------------------------ closed standard streams

begin 'closed stdout: the table cannot be written'
settings 16 3 0 ';'
put in 'a;b;c\n'
plyx in >&- 2> stderr; status=$?
expect_status 2; expect_file stderr "$BADF_OUT"
end

begin 'closed stdout: the usage line cannot be written'
plyx -h >&- 2> stderr; status=$?
expect_status 2; expect_file stderr "$BADF_OUT"
end

begin 'closed stdout: a settings message lost keeps status 2'
plyx in >&- 2> stderr; status=$?
expect_status 2; expect_file stderr "$(searched_here)$NOT_LOADED"
end

begin 'closed stdout: a named output is written all the same'
settings 16 3 0 ';'
put in 'a;b;c\n'
plyx in out >&- 2> stderr; status=$?
expect_status 0; expect_file stderr ''
expect_file out "$HEAD$(row - a b c)$TAIL"
end

begin 'closed stdin: the table cannot be read'
settings 16 3 0 ';'
plyx <&- > stdout 2> stderr; status=$?
expect_status 2; expect_file stderr 'plyx: cannot read input: Bad file descriptor\n'
end

# The output is written in place, so that a message that took its number
# would show in it.
begin 'closed stderr: a long field still ends with status 2'
settings 4 3 0 ';'
put in 'abcd;b;c\n'
: > out; in_place out
plyx in out 2>&-; status=$?
expect_status 2; expect_file out "$HEAD"
end

# without FD ARGS...: plyx ARGS with descriptor FD closed; stdout and
# stderr go to their files where they are open.
without() {
    case $1 in
    0) plyx "${@:2}" <&- > stdout 2> stderr ;;
    1) plyx "${@:2}" >&- 2> stderr ;;
    2) plyx "${@:2}" > stdout 2>&- ;;
    esac
    status=$?
}

# named_closed NAME FD ARGS... STDERR: a path in ARGS names the closed
# standard stream FD, which fails that use as it fails a direct one: status
# 2, STDERR where stderr is open, nothing on stdout, no output file made.
named_closed() {
    begin "$1"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    without "$2" "${@:3:$#-3}"
    expect_status 2; expect_absent out
    [[ $2 == 1 ]] || expect_file stdout ''
    [[ $2 == 2 ]] || expect_file stderr "${!#}"
    end
}

CLOSED_IN='plyx: input is a closed standard stream\n'
CLOSED_OUT='plyx: output is a closed standard stream\n'
#            name                                           fd  arguments                stderr
named_closed 'closed stdout named as /dev/stdout'           1   t.txt /dev/stdout        "$CLOSED_OUT"
named_closed 'closed stdout named as /proc/self/fd/1'       1   t.txt /proc/self/fd/1    "$CLOSED_OUT"
named_closed 'closed stderr named as /dev/stderr'           2   t.txt /dev/stderr        ''
named_closed 'closed stdin named as /dev/stdin'             0   /dev/stdin out           "$CLOSED_IN"
named_closed 'closed stderr named as the input'             2   /dev/stderr out          ''

# not_closed NAME FD ARGS...: no path in ARGS leads to the closed standard
# stream FD, so the run is judged as it is with every stream open: the same
# status, stdout and stderr (where open), and output file.
not_closed() {
    begin "$1"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    ln -s / root
    plyx "${@:3}" > open.stdout 2> open.stderr; local open_status=$?
    [[ -e out ]] && mv out open.out
    without "$2" "${@:3}"
    expect_status "$open_status"
    [[ $2 == 1 ]] || compare open.stdout stdout
    [[ $2 == 2 ]] || compare open.stderr stderr
    if [[ -e open.out ]]; then compare open.out out; else expect_absent out; fi
    end
}

#          name                                                  fd  arguments
not_closed 'closed stdout: a link to / is an input like any other' 1 root out
not_closed 'closed stdout: /proc/self/root is an input like any other' 1 /proc/self/root out
not_closed 'closed stdin: a link to / is an input like any other'  0 root out
not_closed 'closed stdout: /dev/stdout/ is an output like any other' 1 t.txt /dev/stdout/
not_closed 'closed stdin: /dev/stdin/ is an input like any other'  0 /dev/stdin/ out

# While plyx reads a FIFO, each closed standard descriptor is already held,
# so that nothing it opens can take that number. The FIFO's writer looks
# while it holds the FIFO open: its open returned, so plyx itself (not the
# shell forked to start it) has opened the FIFO, and plyx waits to read
# until the writer has looked and gone.
for fd in 0 1 2; do
    begin "closed descriptor $fd is held while the run goes on"
    skip_emulated 'the descriptors seen are those of %s, not of plyx' && continue
    settings 16 3 0 ';'
    mkfifo fifo
    case $fd in
    0) "$PLYX" fifo out <&- & ;;
    1) "$PLYX" fifo out >&- & ;;
    2) "$PLYX" fifo out 2>&- & ;;
    esac
    pid=$!
    if held=$(timeout 10 bash -c 'exec 3> fifo && readlink "/proc/$0/fd/$1"' "$pid" "$fd"); then
        [[ $held == pipe:* ]] || problem "descriptor $fd of plyx is '$held', not a placeholder pipe"
    else
        problem 'plyx did not open the FIFO'
        kill "$pid"
    fi
    wait "$pid"; status=$?
    expect_status 0; expect_file out "$HEAD$TAIL"
    end
done

# Where /dev holds nothing (a bare container), the placeholders must not
# depend on /dev/null: a message must never land in the named output.
begin 'closed stdout and stderr without /dev/null: the message stays out of the output'
settings 4 3 0 ';'
put in 'abcd;b;c\n'
bare_dev=(unshare --mount)
[[ $(id -u) == 0 ]] || bare_dev=(unshare --mount --map-root-user)
if timeout 10 "${bare_dev[@]}" true 2> /dev/null; then
    : > out; in_place out
    timeout 10 "${bare_dev[@]}" bash -c 'mount -t tmpfs none /dev && exec "$0" in out >&- 2>&-' "$PLYX"
    status=$?
    expect_status 2; expect_file out "$HEAD"
    end
else
    skip 'no private mount namespace to hide /dev in'
fi

# ---------------------------------------------------------- full outputs

FULL='plyx: cannot write output: No space left on device\n'

# own_full: the case's directory holds full, a device node of its own of
# the memory driver's full device (1, 7), which every write fails with
# ENOSPC; the machine's /dev/full is never named. Where root may not make
# one, or the file system will not open it (nodev), the case is skipped.
own_full() {
    [[ $(id -u) == 0 ]] && mknod full c 1 7 2> /dev/null && { : > full; } 2> /dev/null && return
    rm -f full
    skip 'no device node can be made and opened here (it takes root and a file system without nodev)'
    return 1
}

begin 'write error: a full device as the output file, which is named'
if own_full; then
    settings 16 3 0 ';'
    put in 'a;b;c\n'
    run in full
    expect 2 '' "plyx: full: ${FULL#plyx: }"
    end
fi

begin 'write error: stdout on /dev/full'
settings 16 3 0 ';'
put in 'a;b;c\n'
plyx < in > /dev/full 2> stderr; status=$?
expect_status 2; expect_file stderr "$FULL"
end

begin 'write error: long output to a full device'
if own_full; then
    settings 64 4 1 ';'
    standard_table 20000 > in
    run in full
    expect 2 '' "plyx: full: ${FULL#plyx: }"
    end
fi

begin 'write error: the usage line to /dev/full'
plyx -h > /dev/full 2> stderr; status=$?
expect_status 2; expect_file stderr "$FULL"
end

# ------------------------------------------------- an output that fails to close

# closing_fails NAME INPUT STDERR: plyx renders INPUT (cell_size 4) to stdout,
# whose close() fails with EIO once the table is written: status 2, and
# STDERR alone.
closing_fails() {
    begin "$1"
    no_shim && return
    settings 4 3 0 ';'
    put in "$2"
    timeout 10 env LD_PRELOAD="$FAULT_SHIM" FAIL_CLOSE_FD=1 "$PLYX" in > out 2> stderr
    status=$?
    expect_status 2; expect_file stderr "$3"
    end
}

closing_fails 'close of stdout fails: the write message' 'a;b;c\n' \
    'plyx: cannot write output: Input/output error\n'
closing_fails 'close of stdout fails after a long field: that message only' 'abcd;b;c\n' \
    'plyx: in: field 1 of row 1 (line 1) is longer than 3 bytes\n'

# interrupted_writes NAME [COMMAND...]: plyx, started through COMMAND where
# one is given, writes a large table into a FIFO whose reader starts only a
# second later, while SIGUSR1, its handler installed without SA_RESTART,
# comes 20 times; every call it interrupts must go on where it stopped, so
# that the table arrives whole.
interrupted_writes() {
    begin "$1"
    no_shim && return
    settings 64 4 1 ';'
    standard_table 100000 rows > in
    mkfifo pipe
    { sleep 1; cat; } < pipe > stdout & reader=$!
    "${@:2}" env LD_PRELOAD="$FAULT_SHIM" INTERRUPT_SIGNAL=10 "$PLYX" in > pipe 2> stderr & pid=$!
    { sleep 20; kill "$pid"; } 2> /dev/null & watchdog=$!
    # Signals are sent only once the handler is in place (bit 10 of
    # SigCgt), which only the shim in plyx itself installs: one sent before
    # would end the process that has not yet become plyx, or plyx before its
    # handler.
    local caught=0
    for _ in $(seq 500); do
        caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2> /dev/null)
        (( 0x${caught:-0} & 0x200 )) && break
        caught=0
        sleep 0.02
    done
    if ((0x$caught)); then
        for _ in $(seq 20); do kill -USR1 "$pid" 2> /dev/null; sleep 0.04; done
    else
        problem 'no handler of SIGUSR1 in plyx within 10 s'
    fi
    wait "$pid"; status=$?
    wait "$reader"
    kill "$watchdog" 2> /dev/null
    expect_status 0
    { printf '%b' "$HEAD"; cat rows; printf '%b' "$TAIL"; } > want
    compare want stdout; expect_file stderr ''
    end
}

# Each write that waits on the full pipe is interrupted.
interrupted_writes 'interrupted: writes to a full pipe, again and again'

# --------------------------------------------------- a reader that goes away

# reader_gone NAME ENV_OPTION STATUS STDERR: plyx writes a large table to
# a pipe whose reader stops after 100 bytes, with SIGPIPE set by
# ENV_OPTION either way (the test may have been started with it ignored).
reader_gone() {
    begin "$1"
    settings 64 4 1 ';'
    standard_table 300000 > big.txt
    timeout 10 env "$2" "$PLYX" big.txt 2> stderr | head -c 100 > head.out
    status=${PIPESTATUS[0]}
    expect_status "$3"; expect_file stderr "$4"
    expect_size head.out 100
    end
}

reader_gone 'pipe closed early, SIGPIPE at its default: killed by it, no hang' \
    --default-signal=PIPE 141 ''
reader_gone 'pipe closed early, SIGPIPE ignored: status 2 with the write message' \
    --ignore-signal=PIPE 2 'plyx: cannot write output: Broken pipe\n'

# ------------------------------------------- a failed write reported at once

# fails_while_input_waits NAME OUTPUT FILE_KB ROWS STDERR: stdin is a FIFO
# that the test holds open, holding ROWS rows of the standard table, and
# stdout is OUTPUT under a file size limit of FILE_KB with SIGXFSZ ignored.
# A write fails before the FIFO has more to read: plyx reports it and ends
# at once, while the FIFO is still held open, instead of waiting for input
# that may be long in coming (it would never come here, and the time limit
# would end the run).
fails_while_input_waits() {
    begin "$1"
    settings 64 4 1 ';'
    standard_table "$4" > in
    mkfifo fifo
    exec 3<> fifo
    cat in >&3
    (ulimit -f "$3"; exec timeout 20 env --ignore-signal=XFSZ "$PLYX" < fifo > "$2" 2> stderr 3>&-)
    status=$?
    exec 3>&-
    expect_status 2; expect_file stderr "$5"
    end
}

# The 30 rows make more mark-up than the 1 KB that a file may take.
#                       name                                                       output     file_kb rows stderr
fails_while_input_waits 'write fails: stdout on /dev/full, more rows yet to come'   /dev/full  1       1    'plyx: cannot write output: No space left on device\n'
fails_while_input_waits 'write fails: a full file after the first rows, more to come' out     1       30   'plyx: cannot write output: File too large\n'

# ------------------------------------------------------- inputs that are odd

# fifo_input NAME HOW DATA ROWS [WARNINGS]: plyx reads a FIFO (HOW "file"
# names it, "stdin" redirects it) whose only writer sends DATA and goes
# away; plyx must see the end, not wait for more, and warn of WARNINGS
# alone.
fifo_input() {
    begin "$1"
    settings 16 3 0 ';'
    mkfifo fifo
    if [[ $2 == file ]]; then
        plyx fifo > stdout 2> stderr & pid=$!
    else
        plyx < fifo > stdout 2> stderr & pid=$!
    fi
    timeout 10 bash -c 'exec 3> fifo && printf "%b" "$1" >&3' _ "$3" ||
        problem 'no reader opened the FIFO within 10 s'
    wait "$pid"; status=$?
    expect_status 0; expect_file stdout "${HEAD}$4$TAIL"; expect_file stderr "${5:-}"
    end
}

# The warning of an input without rows, after "plyx: NAME: ".
EMPTY_WARNING="warning: input is empty: the table has no rows; most often a step before failed after the shell's > had made the file: with step > in.txt && plyx in.txt, plyx runs only where the step succeeds\n"

ROW_ABC=$(row - a b c)
fifo_input 'FIFO as the input file, its writer gone' file 'a;b;c\n' "$ROW_ABC"
fifo_input 'FIFO as stdin, its writer gone' stdin 'a;b;c\n' "$ROW_ABC"
fifo_input 'FIFO whose writer left without a byte' file '' '' "plyx: fifo: $EMPTY_WARNING"

begin 'read error: directory as the input file'
settings 16 3 0 ';'
mkdir dir
run dir
expect_status 2; expect_file stderr 'plyx: dir: cannot read input: Is a directory\n'
end

begin 'read error: directory as stdin'
settings 16 3 0 ';'
mkdir dir
plyx < dir > stdout 2> stderr; status=$?
expect_status 2; expect_file stderr 'plyx: cannot read input: Is a directory\n'
end

begin 'directory as input: a named output keeps its table, a new one is not made'
settings 16 3 0 ';'
mkdir dir
put out "$OLD_TABLE"
for output in out new.wiki; do
    plyx dir "$output" > stdout 2> stderr; status=$?
    expect 2 '' 'plyx: dir: cannot read input: Is a directory\n'
done
expect_file out "$OLD_TABLE"
expect_alone dir gridloom.json out stderr stdout
end

# ------------------------------------------------------ hostile settings

# settings_refused NAME PATTERN STDERR COMMAND...: gridloom.json holds what
# COMMAND writes; plyx refuses it with status 2 within the time limit, with
# one line on stdout that PATTERN (an extended regular expression) matches
# whole, STDERR before the line saying so, and the named output keeps its
# old contents.
settings_refused() {
    begin "$1"
    "${@:4}" > gridloom.json
    put in 'a;b;c\n'
    put out 'old\n'
    plyx in out > stdout 2> stderr; status=$?
    expect_status 2; expect_file stderr "$3$NOT_LOADED"; expect_file out 'old\n'
    local text re="^$2\$"
    text=$(< stdout)
    [[ $text =~ $re && $(tail -c 1 stdout | od -An -tx1) == ' 0a' ]] ||
        problem "stdout: [$(head -c 200 stdout)...] is not one line matching $2"
    end
}


closed_arrays() { repeat 100000 '['; repeat 100000 ']'; }

settings_refused 'settings: 10 MB of spaces' 'Error before: \[\]' \
    "$(stopped_at 1 10000001 "$LOOK_BLANK")" repeat 10000000 ' '
# cJSON gives up at a depth of 1000, so the brackets after that are the message.
settings_refused 'settings: 100,000 nested arrays, no stack overflow' \
    'Error before: \[\[+\]' "$(stopped_at 1 1001 "$LOOK_DEEP")" repeat 100000 '['
settings_refused 'settings: 100,000 nested arrays, all closed' \
    'Error before: \[\[+\]+\]' "$(stopped_at 1 1001 "$LOOK_DEEP")" closed_arrays
settings_refused 'settings: 100,000 nested objects' \
    'Error before: \[(\{"a":)+\]' "$(stopped_at 1 5001 "$LOOK_DEEP")" repeat 100000 '{"a":'

begin 'settings: valid JSON after 10 MB of blanks loads'
settings 16 3 0 ';'
{ repeat 10000000 ' '; cat gridloom.json; } > padded
mv padded gridloom.json
put in 'a;b;c\n'
plyx in > stdout 2> stderr; status=$?
expect_status 0; expect_file stdout "${HEAD}$ROW_ABC$TAIL"; expect_file stderr ''
end

# ------------------------------------------------ sizes at their limits

begin "limits: cell_size and column_count 2147483647 on an empty table$UNLIMITED"
settings 2147483647 2147483647 2147483647 ';'
: > in
limited "$LIMIT_KB" 10 in > stdout 2> stderr; status=$?
expect_status 0; expect_file stdout "${HEAD}$TAIL"; expect_file stderr "plyx: in: $EMPTY_WARNING"
end

begin "limits: 1,000,000 columns for a one-line table$UNLIMITED"
settings 2147483647 1000000 0 ';'
put in 'x\n'
limited "$LIMIT_KB" 10 in out > stdout 2> stderr; status=$?
expect_status 0; expect_file stdout ''
expect_file stderr 'plyx: in: warning: the separator \047;\047 does not occur in the input, so its lines all run into the first field; write the byte between its fields as "separator" in gridloom.json\n'
# With no separator the newline stays in the first field.
{ printf '%b' "$HEAD$ROW_OPEN${CELL_OPEN}x\n$CELL_CLOSE"
  repeat 999999 "$CELL_OPEN$CELL_CLOSE"
  printf '%b' "$ROW_CLOSE\n$TAIL"; } > want
cmp -s want out || problem 'out differs from one row of 1,000,000 cells'
end

begin "limits: 1,000,000 columns in one row$UNLIMITED"
settings 16 1000000 0 ';'
{ repeat 999999 'a;'; printf 'a\n'; } > in
limited "$LIMIT_KB" 10 in out > stdout 2> stderr; status=$?
expect_status 0; expect_file stderr ''
{ printf '%b' "$HEAD$ROW_OPEN"
  repeat 1000000 "${CELL_OPEN}a$CELL_CLOSE"
  printf '%b' "$ROW_CLOSE\n$TAIL"; } > want
cmp -s want out || problem 'out differs from one row of 1,000,000 cells'
end

BIG=200000000
BIG_LIMIT_KB=1000000

begin "limits: a field of 200 MB with a large cell_size$UNLIMITED"
settings 2147483647 1 0 ';'
one_cell_through_pipe "$BIG" "$BIG_LIMIT_KB" 60
end

begin 'limits: a field of 200 MB, one byte over cell_size - 1'
settings "$BIG" 1 0 ';'
put out "$OLD_TABLE"
run_of "$BIG" | timeout 60 "$PLYX" /dev/stdin out > stdout 2> stderr
status=${PIPESTATUS[1]}
expect_status 2; expect_file stderr "plyx: /dev/stdin: field 1 of row 1 (line 1) is longer than $((BIG - 1)) bytes\n"
expect_file out "$OLD_TABLE"
end

# ------------------------------- a named output replaced only by a whole table

# failed_run NAME PLACE FILE_KB SIGXFSZ FAULT INPUT STATUS STDERR OUT: plyx in
# out, out holding an earlier table and written in PLACE ("replaced": by
# a new file; "in-place": out has a second name), under a file size limit
# of FILE_KB (- for none) with SIGXFSZ set by the env option SIGXFSZ, and
# the fault shim's FAULT (- for none) set. INPUT is "first" (the first
# field too long), "late" (20,000 good rows before it) or "table" (100,000
# good rows); the run fails with STATUS and STDERR, and out holds OUT: "old",
# its old table, with nothing left beside it; "head", the opener only;
# "empty"; or "cut", 64 KiB of a table without its closing line. stderr
# goes through a pipe, which the limit leaves alone.
failed_run() {
    begin "$1"
    local preload=()
    if [[ $5 != - ]]; then
        no_shim && return
        read -r -a preload <<< "LD_PRELOAD=$FAULT_SHIM $5"
    fi
    settings 64 4 1 ';'
    case $6 in
    first) { run_of 64; printf ';b;c;d\n'; standard_table 10; } > in ;;
    late) { standard_table 20000; run_of 64; printf ';b;c;d\n'; standard_table 10; } > in ;;
    table) standard_table 100000 > in ;;
    esac
    put out "$OLD_TABLE"
    local files=(gridloom.json in out stderr stdout)
    [[ $2 == replaced ]] || { in_place out; files+=(out.link); }
    { (if [[ $3 != - ]]; then ulimit -f "$3"; fi
       exec timeout 10 env "$4" "${preload[@]}" "$PLYX" in out 2>&1 > stdout) | cat > stderr
      status=${PIPESTATUS[0]}; } 2> /dev/null
    expect "$7" '' "$8"
    case $9 in
    old) expect_file out "$OLD_TABLE" ;;
    head) expect_file out "$HEAD" ;;
    empty) expect_file out '' ;;
    cut) expect_unfinished out; expect_size out 65536 ;;
    esac
    expect_alone "${files[@]}"
    end
}

FBIG='plyx: out: cannot write output: File too large\n'
LONG_FIRST='plyx: in: field 1 of row 1 (line 1) is longer than 63 bytes\n'
LONG_LATE='plyx: in: field 1 of row 20001 (line 20001) is longer than 63 bytes\n'
EIO_IN='plyx: in: cannot read input: Input/output error\n'
IGNORED=--ignore-signal=XFSZ DEFAULT=--default-signal=XFSZ
READ_FAULT='FAIL_READ_FD=3 FAIL_READ_AFTER=100000'
#          name                                                        place    file_kb sigxfsz  fault         input status stderr        out
failed_run 'replaced: a long field after 20,000 rows leaves the old table' replaced -     "$DEFAULT" -           late  2      "$LONG_LATE"  old
failed_run 'replaced: a first field too long leaves the old table'    replaced -       "$DEFAULT" -             first 2      "$LONG_FIRST" old
failed_run 'replaced: a read error partway leaves the old table'      replaced -       "$DEFAULT" "$READ_FAULT" table 2      "$EIO_IN"     old
failed_run 'replaced: a full file at 64 KiB, SIGXFSZ ignored'         replaced 64      "$IGNORED" -             table 2      "$FBIG"       old
failed_run 'replaced: a full file at 64 KiB, killed by SIGXFSZ'       replaced 64      "$DEFAULT" -             table 153    ''            old
failed_run 'replaced: no byte may be written, SIGXFSZ ignored'        replaced 0       "$IGNORED" -             table 2      "$FBIG"       old
failed_run 'replaced: no byte may be written, killed by SIGXFSZ'      replaced 0       "$DEFAULT" -             table 153    ''            old
# Written in place, the output holds what the run wrote before it failed,
# and never the closing line.
failed_run 'in place: a first field too long leaves the opener'       in-place -       "$DEFAULT" -             first 2      "$LONG_FIRST" head
failed_run 'in place: no byte may be written, the old bytes gone'     in-place 0       "$IGNORED" -             table 2      "$FBIG"       empty
failed_run 'in place: a full file at 64 KiB leaves a cut table'       in-place 64      "$IGNORED" -             table 2      "$FBIG"       cut

# wait_for_new_file: true once a new file beside the output holds bytes,
# within 10 s: the run is then writing its table.
wait_for_new_file() {
    local files
    for _ in $(seq 500); do
        files=(.plyx-*)
        [[ -s ${files[0]} ]] && return 0
        sleep 0.02
    done
    return 1
}

# start_writing ENV...: plyx, through env ENV..., reads a FIFO that the
# test holds open on descriptor 3 and writes out, which holds an earlier
# table with mode 644; returns once plyx has written the first rows into
# the new file beside out (false, with a problem, where it has not within
# 10 s). Its pid is in pid, and a watchdog ends it after 20 s. No core file
# is written for the signals whose default dumps one, and a sanitized build
# leaves SIGSEGV, SIGBUS and SIGFPE to plyx, whose handling of them is what
# is judged, not the sanitizer's report.
start_writing() {
    settings 64 4 1 ';'
    standard_table 20000 rows > in
    put out "$OLD_TABLE"; chmod 644 out
    mkfifo fifo
    exec 3<> fifo
    (ulimit -c 0 && exec env "$@" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0" \
        "$PLYX" fifo out 3>&- > stdout 2> stderr) & pid=$!
    { sleep 20; kill -KILL "$pid"; } 2> /dev/null 3>&- & watchdog=$!
    cat in >&3
    wait_for_new_file && return
    problem 'no new file beside out within 10 s'
    return 1
}

# stop_writing: the input ends, and the run's status is in status.
stop_writing() {
    # The shell's own note of a signal goes nowhere.
    { wait "$pid"; status=$?; } 2> /dev/null
    exec 3>&-
    kill "$watchdog" 2> /dev/null; wait "$watchdog" 2> /dev/null
}

# signal_while_written SIGNAL ACTION: plyx, while it writes, gets SIGNAL,
# set by the env ACTION option: --default-signal, as a background job may
# start with SIGINT ignored, or --ignore-signal. At its default the signal
# ends the run by itself (status 128 + its number), out keeping its old
# table and no new file left beside it; ignored, it stays so, and the run
# finishes the table once its input ends.
signal_while_written() {
    start_writing "$2=$1" && kill -"$1" "$pid"
    [[ $2 == --ignore-signal ]] && exec 3>&-
    stop_writing
    if [[ $2 == --ignore-signal ]]; then
        expect 0 '' ''
        { printf '%b' "$HEAD"; cat rows; printf '%b' "$TAIL"; } > want
        compare want out
        rm want
    else
        # qemu-user tells of a guest it ends with a signal that dumps core
        # in a line of its own, which plyx does not write.
        [[ -z ${PLYX_EMULATOR:-} ]] || sed -i '/^qemu: uncaught target signal /d' stderr
        expect $((128 + $(kill -l "$1"))) '' ''
        expect_file out "$OLD_TABLE"
    fi
    expect_alone gridloom.json in rows out fifo stdout stderr
}

# Every signal whose default ends the process or dumps core, but SIGKILL
# and SIGSTOP, which cannot be caught: those of the machine's list that it
# has (SIGSTKFLT, for one, is not on every architecture), and each
# real-time signal.
signals=(HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM STKFLT XCPU XFSZ
         VTALRM PROF IO PWR SYS)
for ((number = $(kill -l RTMIN); number <= $(kill -l RTMAX); number++)); do
    signals+=("$(kill -l "$number")")
done
for signal in "${signals[@]}"; do
    begin "replaced: SIG$signal while the table is written leaves the old table"
    if ! kill -l "$signal" > /dev/null 2>&1; then
        skip "no SIG$signal on this machine"
        continue
    fi
    # qemu-user hands the host's real-time signal N to its guest as N - 2,
    # so that the host's first two reach the guest as the two its C library
    # keeps for itself, which no program can catch.
    [[ $signal == RT* ]] &&
        skip_emulated "%s hands a real-time signal to plyx as another" && continue
    signal_while_written "$signal" --default-signal
    end
done

# A signal the caller ignores is no reason to stop: SIGINT, as a
# background job of a script starts with it, and SIGUSR1.
for signal in INT USR1; do
    begin "replaced: SIG$signal ignored by the caller stays ignored, the table written"
    signal_while_written "$signal" --ignore-signal
    end
done

# changed_while_written CHANGE: while plyx writes out, the shell command
# CHANGE is run on out, and then the input ends. The case goes on to judge
# what out is.
changed_while_written() {
    start_writing && eval "$1"
    exec 3>&-
    stop_writing
}

# What the name leads to when the table is whole is judged as the old file
# was: a file of someone's put there meanwhile is left as it is, and the
# run refused as for an output that holds no table.
begin 'replaced: a file of other bytes put in place of the output meanwhile is kept'
changed_while_written 'put new "user data\n" && mv new out'
expect 2 '' "$(not_table out)"
expect_file out 'user data\n'
expect_alone gridloom.json in rows out fifo stdout stderr
end

# The old file is given as it is when the table is whole: a mode taken
# away meanwhile is not given back.
begin 'replaced: a mode changed meanwhile is the one the table gets'
changed_while_written 'chmod 600 out'
expect 0 '' ''
{ printf '%b' "$HEAD"; cat rows; printf '%b' "$TAIL"; } > want
compare want out; rm want
[[ $(stat -c %a out) == 600 ]] || problem "out has mode $(stat -c %a out), not 600"
expect_alone gridloom.json in rows out fifo stdout stderr
end

# A new file that cannot be made for want of descriptors leaves the old
# table as it is: written in place, a later failure would cut it. Seven
# descriptors replace it: the three standard ones, the input, the old file,
# its directory and the new file.
begin 'replaced: no descriptor for the new file leaves the old table'
if ! skip_emulated 'the descriptors are shared with %s'; then
    settings 64 4 1 ';'
    { run_of 64; printf ';b;c;d\n'; } > in
    put out "$OLD_TABLE"
    (ulimit -n 6 && exec timeout 10 "$PLYX" in out > stdout 2> stderr); status=$?
    expect 2 '' 'plyx: out: cannot write output: Too many open files\n'
    expect_file out "$OLD_TABLE"
    expect_alone gridloom.json in out stdout stderr
    end
fi

# Two runs writing one output at once each write a new file of their own;
# the one that finishes last leaves its table, whole. Both are held at
# their FIFOs until both new files hold bytes; then FIRST's input ends,
# and once it has finished, the other's.
for first in a b; do
    begin "replaced: two runs into one output, $first finishing first, leave the last table"
    settings 64 4 1 ';'
    standard_table 30000 a.rows > a.in
    sed 's/closed$/shut/' a.in > b.in
    sed 's/closed\[\[/shut[[/g' a.rows > b.rows
    mkfifo a.fifo b.fifo
    exec 3<> a.fifo 4<> b.fifo
    timeout 20 "$PLYX" a.fifo out 3>&- 4>&- 2> a.err & a=$!
    timeout 20 "$PLYX" b.fifo out 3>&- 4>&- 2> b.err & b=$!
    cat a.in >&3; cat b.in >&4
    for _ in $(seq 500); do
        news=(.plyx-*)
        ((${#news[@]} == 2)) && [[ -s ${news[0]} && -s ${news[1]} ]] && break
        sleep 0.02
    done
    ((${#news[@]} == 2)) || problem 'the two runs did not both write a new file within 10 s'
    if [[ $first == a ]]; then
        exec 3>&-; wait "$a"; status=$?; expect_status 0
        exec 4>&-; wait "$b"; status=$?; expect_status 0
        last=b
    else
        exec 4>&-; wait "$b"; status=$?; expect_status 0
        exec 3>&-; wait "$a"; status=$?; expect_status 0
        last=a
    fi
    { printf '%b' "$HEAD"; cat "$last.rows"; printf '%b' "$TAIL"; } > want
    compare want out
    expect_file a.err ''; expect_file b.err ''
    expect_alone gridloom.json a.in b.in a.rows b.rows a.fifo b.fifo a.err b.err out want
    end
done

# --------------------------------------- a descriptor that cannot be examined

# bare COMMAND...: COMMAND under the time limit with no descriptor open but
# the standard three, so that plyx's own descriptors have the numbers the
# cases expect (CTest, for one, leaves its log open on 3).
bare() {
    timeout 10 bash -c 'for fd in /proc/self/fd/*; do fd=${fd##*/}; ((fd > 2)) && exec {fd}>&-; done
        exec "$@"' _ "$@"
}

# with_fault NAME=VALUE ARGS...: plyx ARGS, bare, with the shim's fault NAME.
with_fault() { bare env LD_PRELOAD="$FAULT_SHIM" "$1" "$PLYX" "${@:2}"; }

# stat_fails NAME FD STDERR: plyx in out, where fstat() of descriptor FD
# fails (3 is the input and 4 the output, as the settings file is closed by
# then): status 2 and STDERR, naming the file, before anything is written,
# so that out keeps its old contents, in place or replaced alike.
stat_fails() {
    begin "$1"
    no_shim && return
    settings 16 3 0 ';'
    put in 'a;b;c\n'
    put out "$OLD_TABLE"
    with_fault FAIL_FSTAT_FD="$2" in out > stdout 2> stderr; status=$?
    expect 2 '' "$3"; expect_file out "$OLD_TABLE"
    in_place out
    with_fault FAIL_FSTAT_FD="$2" in out > stdout 2> stderr; status=$?
    expect 2 '' "$3"; expect_file out "$OLD_TABLE"
    end
}

#          name                                          fd  stderr
stat_fails 'fstat of the opened input fails: nothing written'  3   'plyx: in: cannot stat input: Input/output error\n'
stat_fails 'fstat of the opened output fails: nothing written' 4   'plyx: out: cannot stat output: Input/output error\n'

# A close of the new file that fails, as a network file system may report
# only then that the data could not be stored, keeps it from the output's
# place: descriptor 6, after the input (3), the old file (4), kept open for
# the attributes that the new one is given again at the end, and the
# output's directory (5).
begin 'close of a replaced output fails: the old table stays'
if ! no_shim; then
    settings 16 3 0 ';'
    put in 'a;b;c\n'
    put out "$OLD_TABLE"
    with_fault FAIL_CLOSE_FD=6 in out > stdout 2> stderr; status=$?
    expect 2 '' 'plyx: out: cannot write output: Input/output error\n'
    expect_file out "$OLD_TABLE"
    expect_alone gridloom.json in out stdout stderr
    end
fi

# ------------------------------------- no placeholder for a closed stream

# no_placeholder NAME HOW FDS STDERR: plyx in out with a long field, the
# standard descriptors FDS closed, and no placeholder to be had for them
# (HOW: "shim", every pipe fails with ENFILE; "ulimit", ulimit -n 3 leaves no
# number above 2): the run stops at once with status 2, before any file can
# take a closed stream's number, so out is never made and nothing lands in
# it or on stdout. A stderr open from the start is told STDERR; a closed
# one gets nothing.
no_placeholder() {
    begin "$1"
    local limit=: command=("$PLYX")
    case $2 in
    shim)
        no_shim && return
        command=(env LD_PRELOAD="$FAULT_SHIM" NO_PLACEHOLDER=1 "$PLYX") ;;
    ulimit)
        # The builds without the shim, sanitized or emulated, are those
        # whose runtime needs descriptors of its own (the sanitizers' does
        # not even start in three).
        if [[ -z $FAULT_SHIM ]]; then
            skip 'a sanitized or emulated program cannot start under ulimit -n 3'
            return
        fi
        limit='ulimit -n 3' ;;
    esac
    settings 4 3 0 ';'
    put in 'abcd;b;c\n'
    bare bash -c 'for fd in $0; do exec {fd}>&-; done; '"$limit"' && exec "$@"' "$3" \
        "${command[@]}" in out > stdout 2> stderr
    status=$?
    expect 2 '' "$4"; expect_absent out
    end
}

NO_HOLD='plyx: no placeholder for the closed standard'
NFILE='Too many open files in system\n'
MFILE='Too many open files\n'
#              name                                                            how    closed stderr
no_placeholder 'no placeholder for a closed stdin: the run stops at once'        shim   0   "$NO_HOLD input: $NFILE"
no_placeholder 'no placeholder for a closed stdout: the run stops at once'       shim   1   "$NO_HOLD output: $NFILE"
no_placeholder 'no placeholder for a closed stderr: the run stops at once'       shim   2   ''
no_placeholder 'no placeholder for closed stdout and stderr: no message in the output' shim '1 2' ''
no_placeholder 'ulimit -n 3, closed stdin: no number for its placeholder'       ulimit 0   "$NO_HOLD input: $MFILE"
no_placeholder 'ulimit -n 3, closed stdout: no number for its placeholder'      ulimit 1   "$NO_HOLD output: $MFILE"
no_placeholder 'ulimit -n 3, closed stderr: no number, and no message'          ulimit 2   ''
no_placeholder 'ulimit -n 3, closed stdin and stdout: stdin held, stdout not'   ulimit '0 1' "$NO_HOLD output: $MFILE"
no_placeholder 'ulimit -n 3, closed stdin and stderr: stdin held, no message'   ulimit '0 2' ''

# ------------------------------------ a full non-blocking stdout, interrupted

# On a non-blocking stdout the write never waits: plyx waits in poll(),
# which a signal ends with EINTR whatever SA_RESTART says.
interrupted_writes 'interrupted: waits on a full non-blocking pipe, again and again' \
    perl -MFcntl -e 'fcntl(STDOUT, F_SETFL, O_NONBLOCK | fcntl(STDOUT, F_GETFL, 0)) or die "fcntl: $!\n";
        exec @ARGV or die "exec: $!\n"'

# -------------------------------------------- the settings file's descriptor

# Were the settings file left open, the input would need a fifth
# descriptor, and /dev/fd/3 would name the settings file.
begin 'one descriptor to spare: the input takes the one the settings had'
if ! skip_emulated 'the descriptors are shared with %s'; then
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    bare bash -c 'ulimit -n 4 && exec "$0" t.txt' "$PLYX" > stdout 2> stderr; status=$?
    expect 0 "$HEAD$ROW_ABC$TAIL" ''
    end
fi

begin 'no descriptor 3: /dev/fd/3 is not the settings file'
if ! skip_emulated 'the descriptors are shared with %s'; then
    settings 1000 1 0 ';'
    plyx /dev/fd/3 3>&- > stdout 2> stderr; status=$?
    expect 2 '' ''
    end
fi

# ------------------------------------ placeholders that leak no descriptor

# A run with a named input and a new output needs six descriptors: the
# three standard ones, then the input, which takes the number the settings
# file had, the output's directory and the new file made in it; a
# placeholder's pipe needs a fourth only for a moment.
# spare_descriptors NAME CLOSED: plyx t.txt out, bare, with the standard
# descriptors CLOSED closed, fails under ulimit -n 5 and renders the table
# under 6; an end of a placeholder's pipe left open would take the new
# file's number.
spare_descriptors() {
    begin "$1"
    skip_emulated 'the descriptors are shared with %s' && return
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    local most
    for most in 5 6; do
        rm -f out
        bare bash -c 'for fd in $1; do exec {fd}>&-; done; ulimit -n "$2" && exec "$0" t.txt out' \
            "$PLYX" "$2" "$most" > stdout 2> stderr
        status=$?
        ((most == 6)) || [[ $status == 2 ]] || problem "under ulimit -n $most: status $status, not 2"
    done
    expect 0 '' ''; expect_file out "$HEAD$ROW_ABC$TAIL"
    end
}

#                 name                                                          closed
spare_descriptors 'six descriptors: the least for a new named output, stdin closed'   0
spare_descriptors 'six descriptors: the least for a new named output, stdout closed'  1
spare_descriptors 'six descriptors: the least for a new named output, stderr closed'  2
spare_descriptors 'six descriptors: the least for a new named output, all three closed' '0 1 2'

# ---------------------------------------------------- truncation denied

# untruncatable ARGS...: runs ARGS where no file may be truncated, in a
# Landlock domain that handles that right alone and so leaves all else
# allowed; exits 77 where the kernel has none (it needs Landlock ABI 3,
# Linux 6.2). Its system calls, landlock_create_ruleset (444) and
# landlock_restrict_self (446), have those numbers on every architecture
# Debian builds for.
untruncatable() {
    timeout 10 setpriv --no-new-privs perl -e 'syscall(444, 0, 0, 1) >= 3 or exit 77;
        my $handled = pack("Q", 1 << 14);    # LANDLOCK_ACCESS_FS_TRUNCATE
        my $ruleset = syscall(444, $handled, length $handled, 0);
        $ruleset >= 0 && syscall(446, $ruleset, 0) == 0 or die "landlock: $!\n";
        exec @ARGV or die "exec: $!\n"' "$@"
}
untruncatable true; landlock=$?

# truncation_denied NAME OLD LINKS STATUS OUT STDERR: plyx in out where no
# file may be truncated, out holding OLD before (- for none) with LINKS
# names: STATUS and STDERR, and out holds OUT. One name is replaced by a
# new file, which needs no truncation; two are written in place.
truncation_denied() {
    begin "$1"
    skip_emulated 'the sandbox would judge the system calls of %s, not of plyx' && return
    if ((landlock == 77)); then
        skip 'the kernel cannot deny truncation alone (Landlock ABI 3, Linux 6.2)'
        return
    fi
    settings 16 3 0 ';'
    put in 'a;b;c\n'
    [[ $2 == - ]] || put out "$2"
    ((${3} == 1)) || in_place out
    untruncatable "$PLYX" in out > stdout 2> stderr; status=$?
    expect "$4" '' "$6"; expect_file out "$5"
    end
}

TABLE_ABC="$HEAD$ROW_ABC$TAIL"
#                 name                                             old          links status out          stderr
truncation_denied 'truncation denied: a new output is written'     -            1     0      "$TABLE_ABC" ''
truncation_denied 'truncation denied: an empty output is written'  ''           1     0      "$TABLE_ABC" ''
truncation_denied 'truncation denied: a full output is replaced'   "$OLD_TABLE" 1     0      "$TABLE_ABC" ''
truncation_denied 'truncation denied: an empty output in place is written' '' 2 0      "$TABLE_ABC" ''
truncation_denied 'truncation denied: a full output in place is left as is' "$OLD_TABLE" 2 2 "$OLD_TABLE" 'plyx: out: cannot write output: Permission denied\n'

finish
