#!/usr/bin/env bash
# End-to-end tests of plyx, memory: a huge cell_size, fields, settings,
# parse messages and styles that fit where their buffers cannot double or
# run out of memory, said as such, and 300 MB of rows through a pipe.
#
#   bash app/plyx_memory_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

# settings_out_of_memory KB: under a limit of KB kilobytes the settings
# written to gridloom.json run out of memory: that is said on stderr, and
# nothing is written on stdout.
settings_out_of_memory() {
    put in 'a;b;c\n'
    limited "$1" 30 in > stdout 2> stderr; status=$?
    expect 2 '' 'plyx: out of memory\n'
}

begin 'memory: a huge cell_size costs nothing while fields are short'
if ((MEMORY_LIMITED)); then
    settings 2000000000 4 1 ';'
    put in '*;a;b;c\nd;e;f;g\n'
    limited "$LIMIT_KB" 10 in > stdout 2> stderr; status=$?
    expect 0 "$HEAD$(row '*' a b c)$(row - e f g)$TAIL" ''
    end
else
    skip "cannot run under ulimit -v $LIMIT_KB"
fi

begin 'memory: a field larger than the memory limit'
if ((MEMORY_LIMITED)); then
    settings 2000000000 1 0 ';'
    run_of 300000000 | limited "$LIMIT_KB" 60 > stdout 2> stderr
    status=${PIPESTATUS[1]}
    expect_status 2; expect_file stderr 'plyx: out of memory\n'
    end
else
    skip "cannot run under ulimit -v $LIMIT_KB"
fi

# Doubling a buffer of 32 MiB asks for 64 MiB, more than the 55 MB limit
# allows; 40 MB fit, in the input buffer as in the settings file's.
begin 'memory: a 40 MB field fits where its buffer cannot double'
if ((MEMORY_LIMITED)); then
    settings 2000000000 1 0 ';'
    one_cell_through_pipe 40000000 55000 60
    end
else
    skip "cannot run under ulimit -v 55000"
fi

# settings_blanks NAME BYTES STATUS STDOUT STDERR: gridloom.json is BYTES
# blanks before the usual settings, read under the 55 MB limit.
settings_blanks() {
    begin "$1"
    if ((MEMORY_LIMITED)); then
        settings 16 3 0 ';'
        { head -c "$2" /dev/zero | tr '\0' ' '; cat gridloom.json; } > padded
        mv padded gridloom.json
        put in 'a;b;c\n'
        limited 55000 30 in > stdout 2> stderr; status=$?
        expect "$3" "$4" "$5"
        end
    else
        skip "cannot run under ulimit -v 55000"
    fi
}
settings_blanks 'memory: 40 MB of settings fit where their buffer cannot double' 40000000 \
    0 "$HEAD$(row - a b c)$TAIL" ''
settings_blanks 'memory: 60 MB of settings run out of memory' 60000000 \
    2 '' 'plyx: out of memory\n'

# The parse message quotes the rest of the text, 40 MB here: what memory
# cannot hold of it is reported, never cut short and passed off as whole.
begin 'memory: a parse message too large to gather is out of memory'
if ((MEMORY_LIMITED)); then
    { printf x; run_of 40000000; } > gridloom.json
    settings_out_of_memory 100000
    end
else
    skip "cannot run under ulimit -v 100000"
fi

# With stdin closed, a read after a failed allocation would report the
# closed stream instead. The limits rise in steps smaller than the read
# buffer, so that one falls between the writer's start (the opener is out)
# and the first input buffer. Only a native 64-bit program has that gap: on
# i386 malloc finds the buffer room at the top of the heap, and qemu's own
# memory moves the limits.
begin 'memory: out of memory before the first read is reported as such'
if ((MEMORY_LIMITED)) && [[ $(od -An -tx1 -N5 -- "$PLYX") == ' 7f 45 4c 46 02' ]]; then
    settings 16 3 0 ';'
    seen=0
    for ((kb = 1024; kb <= 32768; kb += 32)); do
        limited "$kb" 10 <&- > stdout 2> stderr
        cmp -s stdout <(printf '%b' "$HEAD") || continue
        [[ $(< stderr) == 'plyx: out of memory' ]] || break
        seen=1
    done
    ((seen)) || problem "no limit up to $kb KB ended in out of memory after the opener: $(< stderr)"
    end
else
    skip "needs ulimit -v and a native 64-bit program"
fi

# A style needs its size in memory while the settings are parsed, and
# three times more in the writer's pieces when it is the cell style. Under
# a limit of 90 MB, 40 MB of row style fit while the file is read, not once
# it is parsed as well; 30 MB of cell style fit through the parse, not into
# the pieces.
for entry in 'row_style cell_style 40000000 parsing the settings' \
             'cell_style row_style 30000000 starting the writer'; do
    read -r member other bytes when <<< "$entry"
    begin "memory: runs out $when"
    if ((MEMORY_LIMITED)); then
        { printf '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "%s": "' "$member"
          run_of "$bytes"
          printf '", "%s": "s"}\n' "$other"; } > gridloom.json
        settings_out_of_memory 90000
        end
    else
        skip "cannot run under ulimit -v $LIMIT_KB"
    fi
done

# The parse message of "x" and 20 MB quotes all of it, 20 MB, beside the
# 32 MiB buffer that read the file. Growing the message by doubling would
# ask for 40 MB at its last piece, more than a limit of 66 MB leaves, so it
# takes the size it needs instead.
begin 'memory: a 20 MB parse message fits where its buffer cannot double'
if ((MEMORY_LIMITED)); then
    { printf x; run_of 20000000; } > gridloom.json
    put in 'a;b;c\n'
    limited 66000 30 in > stdout 2> stderr; status=$?
    expect_status 2; expect_file stderr "$(stopped_at 1 1)$NOT_LOADED"
    cmp -s stdout <(printf 'Error before: [x'; run_of 20000000; printf ']\n') ||
        problem 'stdout is not the whole parse message'
    end
else
    skip "cannot run under ulimit -v 66000"
fi

# Valid settings with an extra member of a million numbers, 2 MB of text:
# parsed, they take some 80 MB, and they load where that is allowed. Under
# 20 MB the parse runs out of memory partway, where the message quoting the
# rest of the text would fit: out of memory it is all the same.
begin 'memory: a parse that runs out of memory is not a parse message'
if ((MEMORY_LIMITED)); then
    { printf '{"cell_size": 16, "column_count": 3, "control_column": 0, "separator": ";", '
      printf '"cell_style": "c", "row_style": "r", "numbers": ['
      yes 1, | head -n 999999 | tr -d '\n'; printf '1]}\n'; } > gridloom.json
    put in 'a;b;c\n'
    limited "$LIMIT_KB" 30 in > stdout 2> stderr; status=$?
    expect 0 "$HEAD$(row - a b c)$TAIL" ''
    settings_out_of_memory 20000
    end
else
    skip "cannot run under ulimit -v $LIMIT_KB"
fi

# A style is held by the parsed settings, and once more in the writer's
# pieces, three times over for the cell style: in the opener of a row and of
# a marked row, and between two cells. 16 MB of style fit, the row style
# under 42 MB (the file and its parse take the most), the cell style under
# 74 MB (64 MB in the settings and the pieces); neither would with room for
# one more copy of it in the pieces.
# style MEMBER: the style MEMBER as the case writes it, large when it is the
# case's member.
style() { if [[ $1 == "$member" ]]; then run_of 16000000; else printf s; fi; }
for entry in 'row_style cell_style 42000' 'cell_style row_style 74000'; do
    read -r member other kb <<< "$entry"
    # Where no limit can be set, the sanitizers still watch the pieces.
    ((MEMORY_LIMITED)) && under="under $kb KB" || under='(memory not limited)'
    begin "memory: 16 MB of $member fit $under"
    { printf '{"cell_size": 16, "column_count": 3, "control_column": 1, "separator": ";", "%s": "' "$member"
      run_of 16000000
      printf '", "%s": "s"}\n' "$other"; } > gridloom.json
    put in '*;a;b\n'
    limited "$kb" 30 in > stdout 2> stderr; status=$?
    expect_status 0; expect_file stderr ''
    cmp -s stdout <(printf '%b[[row style="' "$HEAD"; style row_style
                    printf '"]][[cell style="'; style cell_style; printf '"]]a[[/cell]][[cell style="'
                    style cell_style; printf '%b' "\"]]b[[/cell]][[/row]]\n$TAIL") ||
        problem "stdout is not the row with its styles"
    end
done

begin 'memory: 300 MB of rows through a pipe stay within the limit'
if ((MEMORY_LIMITED)); then
    # 3,000,000 rows of 100 bytes, each only a control field, so that the
    # output stays small.
    settings 128 1 1 ';'
    yes "$(run_of 99)" | head -c 300000000 | limited "$LIMIT_KB" 60 2> stderr |
        cmp -s - <(printf '%b' "$HEAD"; yes '[[row]][[/row]]' | head -n 3000000; printf '%b' "$TAIL")
    statuses=("${PIPESTATUS[@]}")
    status=${statuses[2]}
    expect_status 0; expect_file stderr ''
    [[ ${statuses[3]} == 0 ]] || problem 'the output is not the 3,000,000 rows'
    end
else
    skip "cannot run under ulimit -v $LIMIT_KB"
fi

finish
