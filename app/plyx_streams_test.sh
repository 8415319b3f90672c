#!/usr/bin/env bash
# End-to-end tests of plyx, the standard streams on pipes, FIFOs and
# sockets: pipes that the caller widened, which plyx never shrinks; rows
# written before plyx waits for more input; non-blocking streams and an
# interrupted read; and the demo table.
#
#   bash app/plyx_streams_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

# wide_pipe FD INPUT FILE ARGS...: plyx ARGS with descriptor FD (0 or 1) on
# a pipe that the caller widened to 1 MiB, more than plyx's blocks. As
# stdin it holds INPUT and its writer is gone; as stdout nobody reads it
# until plyx has exited, within 20 s, which a table smaller than the pipe
# allows unless plyx shrank it. Then the pipe's size is written to the
# file size, and what stdout held to FILE. Exits 77 where the pipe cannot
# be widened (a lower pipe-max-size, or the user's share of pipes used up).
wide_pipe() {
    timeout 60 perl -MPOSIX -e 'my ($fd, $input, $file, @command) = @ARGV;
        my ($set_size, $get_size, $size) = (1031, 1032, 1 << 20);    # F_SETPIPE_SZ, F_GETPIPE_SZ
        pipe(my $r, my $w) or die "pipe: $!\n";
        fcntl($w, $set_size, $size) && fcntl($w, $get_size, 0) == $size or exit 77;
        if ($fd == 0) {
            open(IN, "<", $input) or die "$input: $!\n";
            defined(syswrite($w, do { local $/; <IN> })) or die "pipe: $!\n";
        }
        my $pid = fork() // die "fork: $!\n";
        if ($pid == 0) {
            defined(POSIX::dup2(fileno($fd == 0 ? $r : $w), $fd)) or die "dup2: $!\n";
            exec(@command) or die "exec: $!\n";
        }
        close($w);
        local $SIG{ALRM} = sub { kill("KILL", $pid) };
        alarm(20);
        waitpid($pid, 0);
        my $status = $? & 127 ? 128 + ($? & 127) : $? >> 8;
        alarm(0);
        open(SIZE, ">", "size") && print(SIZE fcntl($r, $get_size, 0), "\n") && close(SIZE)
            or die "size: $!\n";
        if ($fd == 1) {
            my $all = do { local $/; <$r> };
            open(OUT, ">", $file) && print(OUT $all) && close(OUT) or die "$file: $!\n";
        }
        exit($status)' "$@"
}

# wide_pipe_kept NAME FD ROWS: a pipe that the caller made larger than
# plyx's block is never shrunk: plyx renders the standard table of ROWS
# rows to it or from it. (A pipe that holds more than the size asked for
# cannot shrink, so stdin's table is small.)
wide_pipe_kept() {
    begin "$1"
    settings 64 4 1 ';'
    standard_table "$3" rows > in
    { printf '%b' "$HEAD"; cat rows; printf '%b' "$TAIL"; } > want
    if [[ $2 == 0 ]]; then
        wide_pipe 0 in - "$PLYX" > stdout 2> stderr
    else
        wide_pipe 1 - stdout "$PLYX" in 2> stderr
    fi
    status=$?
    if ((status == 77)); then
        skip 'cannot widen a pipe to 1 MiB'
        return
    fi
    expect_status 0; compare want stdout; expect_file stderr ''; expect_file size '1048576\n'
    end
}

# The 5,000 rows come to 600 kB of mark-up, more than a block, less than
# the pipe.
wide_pipe_kept 'pipe: a stdin wider than the read block keeps its size' 0 10
wide_pipe_kept 'pipe: a stdout wider than the write block keeps its size, nobody waited for' 1 5000

# arrives NAME FIRST SECOND ROWS: a FIFO that stays open is fed FIRST, then
# SECOND; the table's opener and ROWS must be written by then, before
# plyx waits for more input, and the table closes once the FIFO does.
arrives() {
    begin "$1"
    settings 16 3 0 ';'
    mkfifo fifo
    exec 3<> fifo
    timeout 20 "$PLYX" < fifo 3>&- > stdout 2> stderr & pid=$!
    printf '%b' "$2" >&3
    sleep 0.1
    printf '%b' "$3" >&3
    printf '%b' "$HEAD$4" > early
    for _ in $(seq 50); do cmp -s early stdout && break; sleep 0.1; done
    cmp -s early stdout || problem 'the rows at hand were not written within 5 s while the pipe stayed open'
    exec 3>&-
    wait "$pid"; status=$?
    expect 0 "$HEAD$4$TAIL" ''
    end
}

arrives 'pipe: a row is written before the program waits for more input' 'a;b;c\n' '' "$(row - a b c)"
arrives 'pipe: the rows behind one that crossed two reads are written too' 'a;b' ';c\nd;e;f\n' \
    "$(row - a b c)$(row - d e f)"

# nonblocking SIGPIPE_OPTION ARGS...: plyx with O_NONBLOCK set on its stdin
# and stdout, as a parent may hand them over, and SIGPIPE set by the env
# option either way (the test may have been started with it ignored).
nonblocking() {
    timeout 20 env "$1" perl -MFcntl -e 'for my $fh (*STDIN, *STDOUT) {
            my $flags = fcntl($fh, F_GETFL, 0) or die "fcntl: $!\n";
            fcntl($fh, F_SETFL, $flags | O_NONBLOCK) or die "fcntl: $!\n";
        }
        exec @ARGV or die "exec: $!\n"' "$PLYX" "${@:2}"
}

begin 'non-blocking: stdin and stdout on pipes with slow peers, every byte once'
settings 32 4 1 ';'
# Rows that all differ, so that a byte written twice or lost shows. The
# output, megabytes, goes out in chunks far larger than a pipe holds, so
# writes come up short while the reader sleeps, and plyx must wait and
# resume each where it stopped; the input pauses inside a row.
standard_table 30000 rows > in
{ printf '%b' "$HEAD"; cat rows; printf '%b' "$TAIL"; } > want
{ head -c 300001 in; sleep 0.3; tail -c +300002 in; } |
    nonblocking --default-signal=PIPE 2> stderr | { sleep 0.5; cat; } > stdout
status=${PIPESTATUS[1]}
expect_status 0; compare want stdout; expect_file stderr ''
end

begin 'non-blocking: a reader that goes away while plyx waits is a write error'
settings 64 4 1 ';'
standard_table 300000 > big.txt
nonblocking --ignore-signal=PIPE big.txt 2> stderr | { sleep 0.3; head -c 100 > head.out; }
status=${PIPESTATUS[0]}
expect_status 2; expect_file stderr 'plyx: cannot write output: Broken pipe\n'
[[ $(stat -c %s head.out) == 100 ]] || problem 'head.out does not hold the first 100 bytes'
end

# into_full_pipe FD FILE ARGS...: plyx ARGS with descriptor FD (1 or 2) on
# a non-blocking pipe that is full when plyx starts and is drained only half
# a second later, into FILE, less the bytes that filled it.
into_full_pipe() {
    timeout 20 perl -MFcntl -MPOSIX -e 'my ($fd, $file, @command) = @ARGV;
        pipe(my $r, my $w) or die "pipe: $!\n";
        my $flags = fcntl($w, F_GETFL, 0) or die "fcntl: $!\n";
        fcntl($w, F_SETFL, $flags | O_NONBLOCK) or die "fcntl: $!\n";
        my $filled = 0;
        for my $size (4096, 1) {
            while (defined(my $n = syswrite($w, "x" x $size))) { $filled += $n }
        }
        my $pid = fork() // die "fork: $!\n";
        if ($pid == 0) {
            defined(POSIX::dup2(fileno($w), $fd)) or die "dup2: $!\n";
            exec(@command) or die "exec: $!\n";
        }
        close($w);
        select(undef, undef, undef, 0.5);
        my $all = do { local $/; <$r> };
        open(OUT, ">", $file) && print(OUT substr($all, $filled)) && close(OUT)
            or die "$file: $!\n";
        waitpid($pid, 0);
        exit($? & 127 ? 128 + ($? & 127) : $? >> 8)' "$@"
}

# message_into_full_pipe NAME FD STATUS TEXT: every kind of message arrives
# whole on a full non-blocking stream, whatever its size, as the table does.
message_into_full_pipe() {
    begin "$1"
    case $4 in
    usage) want=$USAGE; args=(-h) ;;
    missed) want=$ALL_MISSED; args=(in); printf '{}' > gridloom.json ;;
    parse) want="Error before: [$(run_of 1000000)]\n"; args=(in)
           { printf '['; run_of 1000000; } > gridloom.json ;;
    long) want='plyx: in: field 1 of row 1 (line 1) is longer than 3 bytes\n'; args=(in)
          settings 4 3 0 ';' ;;
    esac
    put in 'abcd;b;c\n'
    into_full_pipe "$2" drained "$PLYX" "${args[@]}" > stdout 2> stderr; status=$?
    expect_status "$3"; expect_file drained "$want"
    end
}

message_into_full_pipe 'non-blocking: the usage line on a full stdout' 1 0 usage
message_into_full_pipe 'non-blocking: six settings messages on a full stdout' 1 2 missed
message_into_full_pipe 'non-blocking: a 1 MB parse message on a full stdout' 1 2 parse
message_into_full_pipe 'non-blocking: a long field message on a full stderr' 2 2 long

# On a socket with a receive timeout of its own, a read that waits is ended
# with EINTR when plyx is stopped and continued; it must be tried again, not
# reported. (A write interrupted so is in the fault tests.) It is stopped
# once it sleeps after the exec (no longer perl, nor the shell of an
# emulator's wrapper), which it does only in that read.
begin 'interrupted: a read from a socket, stopped and continued'
settings 16 3 0 ';'
timeout 20 perl -MSocket -MPOSIX -MCwd=abs_path -e 'socketpair(my $mine, my $theirs, AF_UNIX, SOCK_STREAM, PF_UNSPEC)
        or die "socketpair: $!\n";
    setsockopt($theirs, SOL_SOCKET, SO_RCVTIMEO, pack("l!l!", 10, 0)) or die "setsockopt: $!\n";
    my $pid = fork() // die "fork: $!\n";
    if ($pid == 0) {
        defined(POSIX::dup2(fileno($theirs), 0)) or die "dup2: $!\n";
        exec(@ARGV) or die "exec: $!\n";
    }
    close($theirs);
    my %starters = map { $_ => 1 } (abs_path("/proc/self/exe"), abs_path("/bin/sh"));
    for (my $tries = 0;; ++$tries) {
        $tries < 1000 or die "plyx never waited for its input\n";
        my $exe = readlink("/proc/$pid/exe") // "";
        open(my $stat, "<", "/proc/$pid/stat") or die "stat: $!\n";
        my $line = <$stat>;
        my $state = (split(" ", substr($line, rindex($line, ")") + 1)))[0];
        last if $state eq "S" && !$starters{$exe};
        select(undef, undef, undef, 0.01);
    }
    kill("STOP", $pid); select(undef, undef, undef, 0.2); kill("CONT", $pid);
    select(undef, undef, undef, 0.2);
    $SIG{PIPE} = "IGNORE";
    syswrite($mine, "a;b;c\n");
    close($mine);
    waitpid($pid, 0);
    exit($? & 127 ? 128 + ($? & 127) : $? >> 8)' "$PLYX" > stdout 2> stderr
status=$?
expect 0 "$HEAD$(row - a b c)$TAIL" ''
end

begin 'example: the demo table renders to its expected mark-up'
cp -- "$EXAMPLES/gridloom.json" "$EXAMPLES/table.txt" .
run table.txt
expect_status 0; compare "$EXAMPLES/table.expected" stdout; expect_file stderr ''
end

finish
