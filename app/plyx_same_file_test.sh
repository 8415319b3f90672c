#!/usr/bin/env bash
# End-to-end tests of plyx, input and output that are one file: by any
# name, link, loop device, FIFO or pipe, and a named input or output that
# meets stdin or stdout on one file.
#
#   bash app/plyx_same_file_test.sh /path/to/plyx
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

# Each entry: description, then the second argument, another name of t.txt.
for entry in 'same name:t.txt' 'dot path:./t.txt' 'hard link:hard' 'symbolic link:soft'; do
    begin "same file: input and output by $(cut -d: -f1 <<< "$entry")"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    ln t.txt hard; ln -s t.txt soft
    run t.txt "${entry#*:}"
    expect 2 '' "$SAME"
    expect_file t.txt 'a;b;c\n'
    end
done

begin 'same file: named input appended to by stdout'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
plyx t.txt >> t.txt 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"
expect_file t.txt 'a;b;c\n'
end

begin 'same file: stdin and stdout on one file'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
plyx < t.txt >> t.txt 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"
expect_file t.txt 'a;b;c\n'
end

# Where standard output is the input's file, empty and open for writing from
# its start, as the shell's > leaves it, the refusal says the table went
# before plyx started, and the way out. Each entry: description, the table
# t.txt holds first, what follows plyx on its command line, and whether
# the line is added.
EMPTIED="${SAME}plyx: it is empty: the shell's > emptied it before plyx started, and its table is lost unless kept elsewhere; write to a new name, then mv: plyx IN > NEW && mv NEW IN\n"
for entry in 'plyx t.txt > t.txt, the shell emptying it|a;b;c\n|t.txt > t.txt|added' \
             'plyx < t.txt > t.txt|a;b;c\n|< t.txt > t.txt|added' \
             'an empty t.txt appended to||t.txt >> t.txt|not added' \
             'an empty t.txt opened read-write||t.txt 1<> t.txt|not added' \
             'an empty t.txt named as the output||t.txt t.txt|not added' \
             'a t.txt not empty, opened read-write|a;b;c\n|t.txt 1<> t.txt|not added'; do
    IFS='|' read -r description table command_line added <<< "$entry"
    begin "same file: $description"
    settings 16 3 0 ';'
    put t.txt "$table"
    timeout 10 bash -c "exec \"\$0\" $command_line" "$PLYX" 2> stderr; status=$?
    expect_status 2
    if [[ $added == added ]]; then expect_file stderr "$EMPTIED"; else expect_file stderr "$SAME"; fi
    end
done

# Only an empty file is told as the shell's > leaves it: one that stdout
# was opened on for writing alone, as > opens it, without being emptied,
# holds the table yet.
begin 'same file: a t.txt not empty, stdout opened on it for writing alone'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
timeout 10 perl -MFcntl -e 'sysopen(STDOUT, "t.txt", O_WRONLY) or die "t.txt: $!\n"; exec @ARGV or die' \
    "$PLYX" t.txt 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"; expect_file t.txt 'a;b;c\n'
end

# Standard output, where the settings messages go, is compared with the
# input before the settings are read, so that no message lands in the
# table: with the settings missing as with good ones, and when the table
# itself goes to a named file. Each entry: description, then what follows
# plyx on its command line.
for settings_kind in missing good; do
    for entry in 'named input appended to by stdout:t.txt >> t.txt' \
                 'named input opened read-write as stdout:t.txt 1<> t.txt' \
                 'stdin and stdout opened read-write on one file:< t.txt 1<> t.txt' \
                 'named input as stdout beside a named output:t.txt out 1<> t.txt'; do
        begin "same file: ${entry%%:*}, settings $settings_kind"
        [[ $settings_kind == missing ]] || settings 16 3 0 ';'
        put t.txt 'a;b;c\n'
        timeout 10 bash -c "exec \"\$0\" ${entry#*:}" "$PLYX" 2> stderr; status=$?
        expect_status 2; expect_file stderr "$SAME"
        expect_file t.txt 'a;b;c\n'; expect_absent out
        end
    done
done

# Loop devices that the cases set up, detached when the case ends or, should
# the script be stopped, when it exits. Copies of this suite that run at
# once share the machine's loop devices, so each entry is a device and the
# file it was bound to (its inode and file system), and a device is used,
# and let go of, only while it is bound to that file: one that another copy
# holds, or that was handed on to one once ours let go, is never touched.
LOOPS=()
detach_loops() {
    local entry
    for entry in "${LOOPS[@]}"; do
        [[ $(loop_file "${entry%% *}") != "${entry#* }" ]] || losetup --detach "${entry%% *}"
    done
    LOOPS=()
}
on_exit() { detach_loops 2> /dev/null; }
LOOP_SKIP='no loop device can be set up here (needs root and /dev/loop-control)'

# loop_file DEVICE: the inode and file system of the file DEVICE is bound
# to, as "INODE MAJOR:MINOR"; nothing for a device that is free.
loop_file() {
    local inode device
    read -r inode device < <(losetup --list --noheadings --output BACK-INO,BACK-MAJ:MIN -- "$1" 2> /dev/null)
    [[ -z $inode ]] || printf '%s %s' "$inode" "$device"
}

# attach VARIABLE FILE: a new loop device over FILE, its name in VARIABLE;
# false where none can be set up. A device that losetup shows but that is
# not bound to FILE once it is looked at is another copy's: a new one is
# asked for.
attach() {
    local device file tries
    [[ $(id -u) == 0 ]] || return 1
    file=$(realpath -- "$2")
    for tries in 1 2 3 4 5; do
        device=$(losetup --find --show -- "$file" 2> /dev/null) || return 1
        if [[ $(loop_file "$device") == "$(stat -c '%i %Hd:%Ld' -- "$file")" ]]; then
            LOOPS+=("$device $(loop_file "$device")")
            printf -v "$1" '%s' "$device"
            return 0
        fi
    done
    return 1
}

# One block device read and written at once would be overwritten ahead of
# the reading, by whatever name each side reaches it: a loop device over a
# file, named once as itself and once through a node of its own.
begin 'same file: one block device as input and output'
{ printf 'a;b;c\n'; head -c 4090 /dev/zero; } > disk
cp disk want
if attach loop disk; then
    settings 16 3 0 ';'
    names=("$loop")
    # The check is made on the names before either is opened, so a node on
    # a file system mounted nodev serves as well.
    mknod node b $(stat -c '%Hr %Lr' -- "$loop") 2> /dev/null && names+=(node)
    for second in "${names[@]}"; do
        run "$loop" "$second"
        expect 2 '' "$SAME"
    done
    detach_loops
    compare want disk
    end
else
    skip "$LOOP_SKIP"
fi

# A null device of the case's own, where root may make one and the file
# system lets it be opened: one character device as both input and output
# holds nothing to overwrite ahead of the reading.
begin 'same file: a null device as both is not refused'
if [[ $(id -u) == 0 ]] && mknod null c 1 3 2> /dev/null && { : < null > null; } 2> /dev/null; then
    settings 16 3 0 ';'
    run null null
    expect 0 '' "$(WARNED_AS='null: ' empty_warning)"
    [[ -c null ]] || problem 'null is no longer a character device'
    end
else
    skip 'no null device node can be made and opened here (needs root, and a file system mounted without nodev)'
fi

# Nothing else holds the FIFO open: an open that waited for a writer before
# the check would wait for ever (the time limit ends it).
begin 'same file: one FIFO named as input and output'
settings 16 3 0 ';'
mkfifo fifo
run fifo fifo
expect 2 '' "$SAME"
end

# A loop device reads and writes the file it is bound to, so it is that
# file: with the file on one side and the device on the other, or two
# devices over one file, the file would be overwritten ahead of the
# reading. L and L2 are two loop devices over img; each entry is a
# description, then what follows plyx on its command line. Refused from
# the names, before the settings, as well as from the descriptors.
for settings_kind in missing good; do
    for entry in 'the loop device over the input as the output:img "$L"' \
                 'input through a loop device, its file as the output:"$L" img' \
                 'two loop devices over one file:"$L" "$L2"' \
                 'the loop device over the input as stdout:img 1<> "$L"' \
                 'stdin through a loop device, its file as stdout:< "$L" 1<> img' \
                 'loop device over the input as stdout beside a named output:img out 1<> "$L"'; do
        begin "same file: ${entry%%:*}, settings $settings_kind"
        { printf 'a;b;c\n'; head -c 4090 /dev/zero; } > img
        cp img want
        if attach L img && attach L2 img; then
            [[ $settings_kind == missing ]] || settings 16 3 0 ';'
            L=$L L2=$L2 timeout 10 bash -c "exec \"\$0\" ${entry#*:}" "$PLYX" > stdout 2> stderr
            status=$?
            expect_status 2; expect_file stderr "$SAME"; expect_absent out
            detach_loops
            compare want img
            end
        else
            detach_loops
            skip "$LOOP_SKIP"
        fi
    done
done

begin 'same file: a loop device over another file is an output like any other'
head -c 4096 /dev/zero > img
if attach L img; then
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    run t.txt "$L"
    expect 0 '' ''
    detach_loops
    printf '%b' "$HEAD$(row - a b c)$TAIL" > want
    cmp -s -n "$(stat -c %s want)" want img || problem 'img does not start with the table'
    end
else
    skip "$LOOP_SKIP"
fi

# The name of one side leads to a plain file while the names are checked
# and to a loop device over the other side's file once plyx opens it: plyx
# is held at the settings, read from a FIFO, while the name is changed. Only
# the check on the opened descriptors can find the device's file. Each
# entry: the side swapped, then the arguments, where link is that name.
for entry in 'output:img link' 'input:link img'; do
    begin "same file: a loop device over the other file swapped in for the ${entry%%:*}"
    { printf 'a;b;c\n'; head -c 4090 /dev/zero; } > img
    cp img want
    if attach L img; then
        settings 16 3 0 ';'
        mv gridloom.json settings.json
        mkfifo gridloom.json
        : > plain
        ln -s plain link
        read -r -a args <<< "${entry#*:}"
        plyx "${args[@]}" > stdout 2> stderr & pid=$!
        timeout 10 bash -c 'exec 3> gridloom.json && ln -sfn "$0" link && cat settings.json >&3' "$L" ||
            problem 'plyx did not read its settings'
        wait "$pid"; status=$?
        expect 2 '' "$SAME"
        detach_loops
        compare want img
        end
    else
        skip "$LOOP_SKIP"
    fi
done

# A loop swaps the output's name between a link to the input and a plain
# file while plyx runs again and again. Whichever it opens, the input is
# never emptied or written: the check is made on the opened descriptors.
# An input that starts as a table does is not refused as an output that
# holds other bytes, so only the same-file checks keep it whole: the
# table's opening line without its newline, as with one the input would be
# refused as a page before any output is opened (it is told of as a tag).
for input in 'a;b;c\n' '[[table style="border-collapse:collapse"]]'; do
    begin "same file: the output name swapped under the check, input '${input:0:8}'"
    settings 64 1 0 ';'
    put t.txt "$input"
    warned=''
    [[ $input == '[['* ]] && warned=$(WARNED_AS='t.txt: ' tag_warning 1 1)
    cp t.txt t.old
    timeout 20 perl -e 'for (;;) {
        symlink("t.txt", "link.new") && rename("link.new", "out") or die "link: $!\n";
        open(PLAIN, ">", "plain.new") && close(PLAIN) && rename("plain.new", "out") or die "plain: $!\n";
    }' & swapper=$!
    for _ in $(seq 100); do
        run t.txt out
        if [[ $status == 0 ]]; then expect 0 '' "$warned"; else expect 2 '' "$SAME"; fi
        cmp -s t.txt t.old || { problem 't.txt was changed'; break; }
    done
    kill "$swapper"; wait "$swapper" 2> /dev/null
    end
done

begin 'same file: stdin and stdout on one FIFO'
settings 16 3 0 ';'
mkfifo fifo
exec 3<> fifo
plyx < fifo > fifo 2> stderr; status=$?
exec 3>&-
expect_status 2; expect_file stderr "$SAME"
end

begin 'same file: stdin and stdout on the two ends of one pipe'
settings 16 3 0 ';'
timeout 10 perl -e 'pipe(my $r, my $w) or die "pipe: $!\n";
    open(STDIN, "<&", $r) && open(STDOUT, ">&", $w) or die "dup: $!\n";
    exec @ARGV or die "exec: $!\n"' "$PLYX" 2> stderr; status=$?
expect_status 2; expect_file stderr "$SAME"
end

finish
