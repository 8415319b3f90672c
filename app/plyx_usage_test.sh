#!/usr/bin/env bash
# End-to-end tests of plyx, usage: -h and its kin alone, and the arguments
# that only look like them.
#
#   bash app/plyx_usage_test.sh /path/to/plyx
#
# One section of the end-to-end suite; plyx_end_to_end_lib.sh holds
# what the sections share.

source "$(dirname -- "$0")/plyx_end_to_end_lib.sh"
use_plyx "${1:-}" /path/to/plyx

for args in '-h' '-help' '-hx'; do
    begin "usage: lone '$args' without settings"
    run "$args"
    expect 0 "$USAGE" ''
    end
done

begin 'usage: comes before the settings are read'
printf '{ broken' > gridloom.json
run -h
expect 0 "$USAGE" ''
end

begin "usage: '-h x' is not usage, so the settings are read"
run -h x
expect 2 'Cannot read gridloom.json: No such file or directory\n' "$(searched_here)$NOT_LOADED"
end

begin "usage: '-h x' names input file -h, which is missing"
settings 16 3 0 ';'
run -h x
expect 2 '' ''
expect_absent x
end

begin "usage: '-h out' reads the file named -h"
settings 16 3 0 ';'
put ./-h 'a;b;c\n'
run -h out
expect 0 '' ''
expect_file out "$HEAD$(row - a b c)$TAIL"
end

# Past the second operand plyx says it converts one file a run, and where
# the manual shows how to convert many; the first extra name is the one
# named. Nothing is read or written.
for extra in '3.txt 4.txt' '3.txt 4.txt 5.txt'; do
    begin "usage: extra operands $extra"
    printf '{ broken' > gridloom.json
    put 1.txt 'a;b;c\n'
    read -r -a names <<< "$extra"
    run 1.txt 2.txt "${names[@]}"
    expect 2 '' "plyx: extra operand '3.txt'; plyx converts one file a run; to convert many, see \"Many files\" in EXAMPLES of plyx(1)\n"
    expect_alone gridloom.json stdout stderr 1.txt
    end
done

for name in '-H' '-'; do
    begin "usage: lone '$name' is an input file name, not usage or stdin"
    settings 16 3 0 ';'
    put "./$name" 'a;b;c\n'
    put stdin 'x;y;z\n'
    plyx "$name" < stdin > stdout 2> stderr; status=$?
    expect 0 "$HEAD$(row - a b c)$TAIL" ''
    end
done

finish
