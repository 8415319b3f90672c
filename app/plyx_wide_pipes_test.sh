#!/usr/bin/env bash
# End-to-end tests of plyx, pipes that the caller widened, which plyx never
# shrinks, and the demo table.
#
#   bash app/plyx_wide_pipes_test.sh /path/to/plyx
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

begin 'example: the demo table renders to its expected mark-up'
cp -- "$EXAMPLES/gridloom.json" "$EXAMPLES/table.txt" .
run table.txt
expect_status 0; compare "$EXAMPLES/table.expected" stdout; expect_file stderr ''
end

finish
