#!/usr/bin/env bash
# End-to-end tests of plyx, a named output replaced by a new file that
# keeps what the old one was given, or written in place where a rename
# could not keep what it is; links the kernel will not follow.
#
#   bash app/plyx_replaced_output_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

# The table goes into a new file beside the output, which takes its name
# once the table is whole: the output's inode changes, and its mode stays.
# Each entry: the mode of the old file, or "new" with the umask after it.
for entry in 600 640 604 755 'new 022' 'new 027' 'new 000'; do
    begin "replaced: the output keeps its mode, $entry"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    read -r mode mask <<< "$entry"
    if [[ $mode == new ]]; then
        want=$(printf '%o' $((0666 & ~8#$mask)))
        (umask "$mask" && exec timeout 10 "$PLYX" t.txt out > stdout 2> stderr); status=$?
    else
        want=$mode
        put out "$OLD_TABLE"; chmod "$mode" out
        before=$(inode out)
        run t.txt out
        [[ $(inode out) != "$before" ]] || problem 'out was written in place, not replaced'
    fi
    expect 0 '' ''; expect_file out "$HEAD$(row - a b c)$TAIL"
    [[ $(stat -c %a out) == "$want" ]] || problem "out has mode $(stat -c %a out), not $want"
    expect_alone gridloom.json stdout stderr t.txt out
    end
done

begin 'replaced: the output keeps its group'
if [[ $(id -u) == 0 ]]; then
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    put out "$OLD_TABLE"; chgrp nogroup out
    before=$(inode out)
    run t.txt out
    expect 0 '' ''; expect_file out "$HEAD$(row - a b c)$TAIL"
    [[ $(inode out) != "$before" ]] || problem 'out was written in place, not replaced'
    [[ $(stat -c %G out) == nogroup ]] || problem "out has group $(stat -c %G out), not nogroup"
    end
else
    skip 'only root can give a file a group it is not in'
fi

# shown KIND FILE: what of FILE a run must keep, by KIND: its access ACL
# (owner and group with it), its user extended attributes, or its mode
# and group; the line that names FILE is left out.
shown() {
    case $1 in
    acl) getfacl -p -- "$2" | grep -v '^# file:' ;;
    xattr) getfattr -d -- "$2" | grep -v '^# file:' ;;
    mode) stat -c '%a %G' -- "$2" ;;
    flags) lsattr -d -- "$2" | cut -d ' ' -f 1 ;;
    esac
}

# shown_differs KIND FILE BEFORE: records how FILE's KIND differs from
# BEFORE, as a diff (- BEFORE, + now).
shown_differs() {
    [[ $(shown "$1" "$2") == "$3" ]] && return
    problem "$2: its $1 differs (- expected, + actual):"
    problem "$(diff <(grep -v '^$' <<< "$3") <(shown "$1" "$2" | grep -v '^$') | grep '^[<>]' | sed 's/^</-/; s/^>/+/')"
}

# A replaced output keeps more than its mode: the new file is given the
# old one's group first, then its mode, as a chown would clear the set-ID
# bits; its access ACL, whose mask is not the group's bits of the mode;
# its extended attributes, those too that /etc/xattr.conf tells a copy to
# skip; and its inode flags. Each entry: what the old file was given, then
# the KIND of shown that must stay.
for entry in 'an access ACL, group r and mask rw:acl' 'a user extended attribute:xattr' \
             'an attribute that xattr.conf skips in copies:xattr' \
             'set-ID bits and a group root is not in:mode' 'the inode flag no dump:flags'; do
    given=${entry%:*} kind=${entry##*:}
    begin "replaced: the output keeps $given"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    put out "$OLD_TABLE"
    case $kind in
    acl)
        command -v setfacl > /dev/null || { skip_tool setfacl acl; continue; }
        setfacl -m g::r,m::rw out 2> /dev/null || { skip 'the file system takes no ACL'; continue; } ;;
    xattr)
        command -v setfattr > /dev/null || { skip_tool setfattr attr; continue; }
        name=user.plyx
        [[ $given != *skips* ]] || name=user.Beagle.plyx
        setfattr -n "$name" -v kept out 2> /dev/null ||
            { skip 'the file system refuses user extended attributes'; continue; } ;;
    mode)
        if [[ $(id -u) != 0 ]]; then skip 'only root can give a file a group it is not in'; continue; fi
        chgrp nogroup out; chmod 6755 out ;;
    flags)
        command -v chattr > /dev/null || { skip_tool chattr e2fsprogs; continue; }
        chattr +d out 2> /dev/null || { skip 'the file system takes no inode flags'; continue; } ;;
    esac
    before=$(shown "$kind" out) number=$(inode out)
    run t.txt out
    expect 0 '' ''; expect_file out "$HEAD$(row - a b c)$TAIL"
    [[ $(inode out) != "$number" ]] || problem 'out was written in place, not replaced'
    shown_differs "$kind" out "$before"
    expect_alone gridloom.json stdout stderr t.txt out
    end
done

# A new output is made as open(2) makes one: under a default ACL of its
# directory the umask counts for nothing, and the file's ACL, mask and all,
# comes from the default one, as a file the shell makes there gets it. Each
# entry: the default ACL given to the directory.
for default in 'u:nobody:rw,m::rw' 'g::-,o::-'; do
    begin "new: the output gets its directory's default ACL, $default"
    if ! command -v setfacl > /dev/null; then skip_tool setfacl acl; continue; fi
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    mkdir dir
    setfacl -d -m "$default" dir 2> /dev/null || { skip 'the file system takes no ACL'; continue; }
    (umask 022 && : > dir/ref && exec timeout 10 "$PLYX" t.txt dir/out > stdout 2> stderr); status=$?
    expect 0 '' ''; expect_file dir/out "$HEAD$(row - a b c)$TAIL"
    shown_differs acl dir/out "$(shown acl dir/ref)"
    [[ $default != *m::rw* ]] || getfacl -p -- dir/out | grep -qx 'mask::rw-' ||
        problem "dir/out has the mask $(getfacl -p -- dir/out | grep '^mask::'), not mask::rw-"
    [[ $(ls -A dir | sort | tr '\n' ' ') == 'out ref ' ]] || problem "dir holds $(ls -A dir | tr '\n' ' ')"
    end
done

# A symbolic link is followed to the file it names, which is replaced: the
# links stay as they were, even through a relative link in another
# directory and one whose file is not there yet.
begin 'replaced: the file at the end of a chain of links, the links kept'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
mkdir sub
put real.wiki "$OLD_TABLE"
ln -s ../real.wiki sub/link; ln -s sub/link chain; ln -s absent.wiki dangling
before=$(inode real.wiki)
run t.txt chain
expect 0 '' ''; expect_file real.wiki "$HEAD$(row - a b c)$TAIL"
# Without openat2, which qemu-user lacks, plyx cannot tell a link from one
# that stands for a descriptor, and writes a link's file in place.
[[ -n ${PLYX_EMULATOR:-} || $(inode real.wiki) != "$before" ]] ||
    problem 'real.wiki was written in place, not replaced'
[[ $(readlink chain) == sub/link && $(readlink sub/link) == ../real.wiki ]] || problem 'a link was changed'
run t.txt dangling
expect 0 '' ''; expect_file absent.wiki "$HEAD$(row - a b c)$TAIL"
[[ $(readlink dangling) == absent.wiki ]] || problem 'the dangling link was changed'
expect_alone gridloom.json stdout stderr t.txt sub real.wiki chain dangling absent.wiki
[[ $(ls -A sub) == link ]] || problem "sub holds $(ls -A sub)"
end

# A relative name whose link names its file by an absolute path: the file
# is found in its own directory and replaced, so a run that fails, on a
# field too long, leaves the old table there.
begin 'replaced: the file of a link to an absolute path, kept by a failed run'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put long.txt 'a;b;c\nabcdefghijklmnopq;b;c\n'
mkdir dir
put dir/real.wiki "$OLD_TABLE"
ln -s "$PWD/dir/real.wiki" out
run long.txt out
expect 2 '' 'plyx: long.txt: field 1 of row 2 (line 2) is longer than 15 bytes\n'
# Without openat2 (qemu-user) the link's file is written in place, which a
# failed run cannot keep.
[[ -n ${PLYX_EMULATOR:-} ]] || expect_file dir/real.wiki "$OLD_TABLE"
put dir/real.wiki "$OLD_TABLE"
before=$(inode dir/real.wiki)
run t.txt out
expect 0 '' ''; expect_file dir/real.wiki "$HEAD$(row - a b c)$TAIL"
[[ -n ${PLYX_EMULATOR:-} || $(inode dir/real.wiki) != "$before" ]] ||
    problem 'dir/real.wiki was written in place, not replaced'
[[ $(readlink out) == "$PWD/dir/real.wiki" ]] || problem 'the link was changed'
[[ $(ls -A dir) == real.wiki ]] || problem "dir holds $(ls -A dir | tr '\n' ' ')"
expect_alone gridloom.json stdout stderr t.txt long.txt dir out
end

# An empty output holds no one's data, and is replaced as a table is: a
# run that fails leaves it empty, the same file, and one that succeeds
# puts a new file in its place.
begin 'replaced: an empty output, kept empty by a failed run'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put long.txt 'a;b;c\nabcdefghijklmnopq;b;c\n'
: > out
before=$(inode out)
run long.txt out
expect 2 '' 'plyx: long.txt: field 1 of row 2 (line 2) is longer than 15 bytes\n'
expect_file out ''
[[ $(inode out) == "$before" ]] || problem 'out is another file after a failed run'
run t.txt out
expect 0 '' ''; expect_file out "$HEAD$(row - a b c)$TAIL"
[[ $(inode out) != "$before" ]] || problem 'out was written in place, not replaced'
expect_alone gridloom.json stdout stderr t.txt long.txt out
end

# The file that a dangling link leads to, which the run's open made, is
# the run's own: a run that fails removes it again, and leaves the link.
begin 'new: a failed run leaves no file at the end of a dangling link'
settings 16 3 0 ';'
put long.txt 'a;b;c\nabcdefghijklmnopq;b;c\n'
ln -s absent.wiki dangling
run long.txt dangling
expect 2 '' 'plyx: long.txt: field 1 of row 2 (line 2) is longer than 15 bytes\n'
expect_absent absent.wiki
[[ $(readlink dangling) == absent.wiki ]] || problem 'the dangling link was changed'
expect_alone gridloom.json stdout stderr long.txt dangling
end

# A name that the kernel will not follow to a file is refused with its
# reason, and nothing is made: a loop of links, named or on the way, and a
# link whose file cannot be made or opened. Each entry: a description, the
# output's name, then the reason.
for entry in 'a loop of two links:a:Too many levels of symbolic links' \
             'a link to itself:self:Too many levels of symbolic links' \
             'a loop of links on the way to it:loop/out:Too many levels of symbolic links' \
             'a link into a missing directory:lost:No such file or directory' \
             'a link to a directory:todir:Is a directory'; do
    IFS=: read -r description name reason <<< "$entry"
    begin "links: an output through $description is refused"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    mkdir dir
    ln -s b a; ln -s a b; ln -s self self; ln -s loop loop; ln -s nodir/out lost; ln -s dir todir
    run t.txt "$name"
    expect 2 '' "plyx: $name: cannot open output: $reason\n"
    expect_alone gridloom.json stdout stderr t.txt dir a b self loop lost todir
    [[ -z $(ls -A dir) ]] || problem "dir holds $(ls -A dir | tr '\n' ' ')"
    end
done

# fs.protected_symlinks keeps a link of another user's in a sticky
# directory that anyone may write from being followed, even by root.
begin "links: a link planted by nobody in a sticky world-writable directory is not followed"
if [[ $(id -u) != 0 ]]; then
    skip 'needs root, whom the link is planted for'
elif [[ $(sysctl -n fs.protected_symlinks 2> /dev/null) != 1 ]]; then
    skip 'fs.protected_symlinks is not 1 here'
else
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    mkdir d; chmod 1777 d
    ln -s target d/out.wiki; chown -h nobody d/out.wiki
    run t.txt d/out.wiki
    expect 2 '' 'plyx: d/out.wiki: cannot open output: Permission denied\n'
    [[ $(ls -A d) == out.wiki ]] || problem "d holds $(ls -A d | tr '\n' ' ')"
    end
fi

# On a file system mounted nosymfollow no link is followed: neither one to
# an old table nor a dangling one, whose file is not made. The mount is a
# tmpfs of a private mount namespace, which goes with it.
begin 'links: a link on a nosymfollow mount is not followed'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
mkdir mnt
timeout 20 unshare --mount --propagation private bash -c '
    mount -t tmpfs -o nosymfollow plyx-test mnt 2> /dev/null || exit
    printf "%b" "$1" > mnt/real.wiki && ln -s real.wiki mnt/out.wiki && ln -s absent.wiki mnt/new.wiki || exit
    for name in out.wiki new.wiki; do
        timeout 10 "$0" t.txt "mnt/$name" > "stdout.$name" 2> "stderr.$name"; echo "$?" > "status.$name"
    done
    cp mnt/real.wiki real.after && ls -A mnt > listing' "$PLYX" "$OLD_TABLE" 2> /dev/null
if [[ -e listing ]]; then
    for name in out.wiki new.wiki; do
        status=$(< "status.$name")
        expect_status 2; expect_file "stdout.$name" ''
        expect_file "stderr.$name" "plyx: mnt/$name: cannot open output: Too many levels of symbolic links\n"
    done
    expect_file real.after "$OLD_TABLE"
    [[ $(tr '\n' ' ' < listing) == 'new.wiki out.wiki real.wiki ' ]] || problem "mnt held $(tr '\n' ' ' < listing)"
    end
else
    skip 'no tmpfs can be mounted nosymfollow in a private mount namespace here (needs root and unshare)'
fi

# A name whose last part is the file itself stands for no descriptor,
# though its directory is reached through one of /proc's links to what a
# process holds: the file is replaced, not written in place.
begin 'replaced: an output named through /proc/self/cwd'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put out "$OLD_TABLE"
before=$(inode out)
run t.txt /proc/self/cwd/out
expect 0 '' ''; expect_file out "$HEAD$(row - a b c)$TAIL"
[[ $(inode out) != "$before" ]] || problem 'out was written in place, not replaced'
expect_alone gridloom.json stdout stderr t.txt out
end

# A directory that takes only new names (chattr +a) lets a new file be made
# but neither renamed nor removed: the output is written in place, and
# nothing is left beside it.
begin 'in place: an output in a directory that takes only new names'
if [[ $(id -u) != 0 ]]; then
    skip 'only root can make a directory append-only'
elif ! command -v chattr > /dev/null; then
    skip_tool chattr e2fsprogs
else
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    mkdir dir
    put dir/out "$OLD_TABLE"
    before=$(inode dir/out)
    if chattr +a dir 2> /dev/null; then
        run t.txt dir/out
        chattr -a dir
        expect 0 '' ''; expect_file dir/out "$HEAD$(row - a b c)$TAIL"
        [[ $(inode dir/out) == "$before" ]] || problem 'dir/out was replaced, not written in place'
        [[ $(ls -A dir) == out ]] || problem "dir holds $(ls -A dir | tr '\n' ' ')"
        end
    else
        skip 'the file system takes no inode flags'
    fi
fi

# Where a rename could not keep what the file is, or the name stands for a
# descriptor, the file itself is written, as ever: its inode stays. Each
# entry: a description, then how out is named (with what the shell opens).
for entry in 'a second name:out' 'another owner:out' '/dev/fd/3:/dev/fd/3 3< out' \
             '/proc/self/fd/3:/proc/self/fd/3 3< out' '/dev/stdout:/dev/stdout 1<> out'; do
    description=${entry%%:*} arguments=${entry#*:}
    begin "in place: an output with $description"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    put out "$OLD_TABLE"
    files=(gridloom.json stderr t.txt out)
    case $description in
    'a second name') in_place out; files+=(out.link) ;;
    'another owner')
        if [[ $(id -u) != 0 ]]; then skip 'only root can give a file to another owner'; continue; fi
        chown nobody out ;;
    esac
    before=$(inode out)
    timeout 10 bash -c "exec \"\$0\" t.txt $arguments" "$PLYX" 2> stderr; status=$?
    expect_status 0; expect_file stderr ''; expect_file out "$HEAD$(row - a b c)$TAIL"
    [[ $(inode out) == "$before" ]] || problem 'out was replaced, not written in place'
    [[ $description != 'another owner' || $(stat -c %U out) == nobody ]] || problem 'out changed owner'
    expect_alone "${files[@]}"
    end
done

# Nobody may neither read the old output nor make a file beside it, so it
# is written in place, and not refused for bytes that cannot be read.
begin 'in place: a directory the caller may not write, an output it may not read'
settings 16 3 0 ';'
put t.txt 'a;b;c\n'
put out 'old contents\n'
if [[ $(id -u) == 0 ]]; then
    chmod o+x "$TEST_TMP"; chmod o+rx .; chmod o+r gridloom.json t.txt
    chown nobody out; chmod 200 out
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    if timeout 10 "${as_nobody[@]}" "$PLYX" -h > /dev/null 2>&1; then
        timeout 10 "${as_nobody[@]}" "$PLYX" t.txt out > stdout 2> stderr; status=$?
        expect 0 '' ''
        chmod 600 out; expect_file out "$HEAD$(row - a b c)$TAIL"
        # A file of nobody's that nobody may not write, in a directory
        # nobody may: it cannot be opened, and so is not replaced either.
        mkdir sub; put sub/ro.wiki "$OLD_TABLE"; chmod 444 sub/ro.wiki
        chown nobody:nogroup sub sub/ro.wiki
        timeout 10 "${as_nobody[@]}" "$PLYX" t.txt sub/ro.wiki > stdout 2> stderr; status=$?
        expect 2 '' ''; expect_file sub/ro.wiki "$OLD_TABLE"
        [[ $(ls -A sub) == ro.wiki ]] || problem "sub holds $(ls -A sub)"
        expect_alone gridloom.json stdout stderr t.txt out sub
        end
    else
        skip "nobody cannot run $PLYX"
    fi
else
    skip 'needs root to run as nobody'
fi

# Where the new file could not be given all that the old one has, the old
# one is written in place: its inode, ACL, group and attributes stay, and
# no group gains access. Each runs as nobody on a file of nobody's with one
# name, in a directory of nobody's, so that only what the entry names keeps
# it from being replaced.
for entry in 'a group the caller is not in' 'an extended attribute the caller may not read'; do
    begin "in place: an output with $entry"
    if [[ $(id -u) != 0 ]]; then skip 'needs root to run as nobody'; continue; fi
    if ! command -v setfattr > /dev/null; then skip_tool setfattr attr; continue; fi
    if ! command -v getfacl > /dev/null; then skip_tool getfacl acl; continue; fi
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    if ! timeout 10 "${as_nobody[@]}" "$PLYX" -h > /dev/null 2>&1; then skip "nobody cannot run $PLYX"; continue; fi
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    chmod o+x "$TEST_TMP"; chmod o+rx .; chmod o+r gridloom.json t.txt
    mkdir sub; put sub/out "$OLD_TABLE"
    case $entry in
    *group*)
        # Group root may write it, nobody is not in that group: a new file
        # of nobody's would be of nogroup, and give it what root's had.
        chown nobody:root sub/out; chmod 664 sub/out ;;
    *attribute*)
        # A user attribute can be read only by one who may read the file,
        # and nobody may only write this one.
        setfattr -n user.plyx -v kept sub/out 2> /dev/null ||
            { skip 'the file system refuses user extended attributes'; continue; }
        chown nobody:nogroup sub/out; chmod 200 sub/out ;;
    esac
    chown nobody:nogroup sub
    acl=$(shown acl sub/out) xattrs=$(shown xattr sub/out) number=$(inode sub/out)
    timeout 10 "${as_nobody[@]}" "$PLYX" t.txt sub/out > stdout 2> stderr; status=$?
    expect 0 '' ''; expect_file sub/out "$HEAD$(row - a b c)$TAIL"
    [[ $(inode sub/out) == "$number" ]] || problem 'sub/out was replaced, not written in place'
    shown_differs acl sub/out "$acl"; shown_differs xattr sub/out "$xattrs"
    [[ $(ls -A sub) == out ]] || problem "sub holds $(ls -A sub)"
    end
done

# A device and a FIFO are written as they are, never replaced by a file.
# The device is a null device of the case's own, where root may make one.
for entry in 'character device:character special file' 'FIFO:fifo'; do
    kind=${entry%%:*} type=${entry#*:}
    begin "in place: an output that is a $kind"
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    if [[ $kind == FIFO ]]; then
        mkfifo out
        timeout 10 cat out > got & reader=$!
    elif [[ $(id -u) != 0 ]] || ! mknod out c 1 3 2> /dev/null || ! { : > out; } 2> /dev/null; then
        skip 'no null device node can be made and opened here (needs root, and a file system mounted without nodev)'
        continue
    fi
    number=$(inode out)
    run t.txt out
    expect 0 '' ''
    [[ $(inode out) == "$number" && $(stat -c %F out) == "$type" ]] ||
        problem "out is now a $(stat -c %F out) of inode $(inode out), not the $kind of inode $number"
    files=(gridloom.json stdout stderr t.txt out)
    if [[ $kind == FIFO ]]; then
        wait "$reader"
        expect_file got "$HEAD$(row - a b c)$TAIL"; files+=(got)
    fi
    expect_alone "${files[@]}"
    end
done

# A file bound over the output by a mount cannot be renamed over, so it is
# written in place: the bound file gets the table, and the one beneath the
# mount is left as it was. The mount is in a private mount namespace.
begin 'in place: an output that another file is bind-mounted over'
if [[ $(id -u) == 0 ]]; then
    settings 16 3 0 ';'
    put t.txt 'a;b;c\n'
    put src "$OLD_TABLE"; : > out
    timeout 20 unshare --mount --propagation private bash -c '
        mount --bind src out 2> /dev/null || exit
        timeout 10 "$0" t.txt out > stdout 2> stderr; echo "$?" > status' "$PLYX" 2> /dev/null
    if [[ -e status ]]; then
        status=$(< status)
        expect 0 '' ''; expect_file src "$HEAD$(row - a b c)$TAIL"; expect_file out ''
        expect_alone gridloom.json stdout stderr status t.txt src out
        end
    else
        skip 'no file can be bind-mounted in a private mount namespace here'
    fi
else
    skip 'needs root to mount in a private mount namespace'
fi

# The new file is made beside an output whose directory's name is so long
# that the new file's name would pass PATH_MAX: a directory of 4,086 bytes,
# 16 names of 250 bytes and one of 70. A good table replaces or makes the
# output; a failed run leaves the old one, or none. Each entry: the input,
# then whether an old table is there.
deep=$(run_of 250)
for _ in $(seq 15); do deep+=/$(run_of 250); done
deep+=/$(run_of 70)
for input in good 'too long' UTF-16LE; do
    for there in 'an old table' nothing; do
        begin "replaced: an output near PATH_MAX, $input over $there"
        settings 16 3 0 ';'
        mkdir -p "$deep"
        [[ $there == nothing ]] || put "$deep/out" "$OLD_TABLE"
        number=$(inode "$deep/out" 2> /dev/null)
        case $input in
        good) put in 'a;b;c\n' ;;
        'too long') put in 'a;b;c\nabcdefghijklmnopq;b;c\n' ;;
        UTF-16LE) put in '\xff\xfea\x00;\x00b\x00' ;;
        esac
        run in "$deep/out"
        case $input in
        good) expect 0 '' '' ;;
        'too long') expect 2 '' 'plyx: in: field 1 of row 2 (line 2) is longer than 15 bytes\n' ;;
        UTF-16LE) expect 2 '' 'plyx: in: input is UTF-16LE (it starts with its byte-order mark); convert it to UTF-8 first: iconv -f UTF-16 -t UTF-8\n' ;;
        esac
        # Judged from within, so that a message names out, not all the way.
        here=$PWD
        cd "$deep" || exit 2
        if [[ $input == good ]]; then
            expect_file out "$HEAD$(row - a b c)$TAIL"
            [[ -z $number || $(inode out) != "$number" ]] || problem 'out was written in place, not replaced'
            expect_alone out
        elif [[ $there == nothing ]]; then
            expect_alone
        else
            expect_file out "$OLD_TABLE"; expect_alone out
        fi
        cd "$here" || exit 2
        end
    done
done

finish
