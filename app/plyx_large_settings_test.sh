#!/usr/bin/env bash
# End-to-end tests of plyx, settings as large as memory allows: parse
# messages and styles of megabytes under a memory limit, and 300 MB of rows
# through a pipe.
#
#   bash app/plyx_large_settings_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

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
