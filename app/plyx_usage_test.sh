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
