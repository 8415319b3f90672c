#!/usr/bin/env bash
# Checks the manual page:
#
#   bash man/plyx_man_test.sh man/plyx.1
#
# groff must read it without a single warning (it exits 0 even when it
# warns, so its messages are what counts), and so must mandoc's stricter
# lint where mandoc is installed; and no line of the page as a
# reader sees it at 80 columns may run past the edge: groff does not wrap
# example blocks, so an over-long example line would go unnoticed.

set -u

if [[ $# -ne 1 || ! -r $1 ]]; then
    echo "usage: bash $0 path/to/plyx.1" >&2
    exit 2
fi
page=$1
failed=0 tool_missing=0

# silent COMMAND...: COMMAND, run on the page, must print nothing.
silent() {
    local warnings
    warnings=$("$@" "$page" 2>&1)
    if [[ -n $warnings ]]; then
        echo "FAIL - $* warns:"
        printf '%s\n' "$warnings" | sed 's/^/    /'
        failed=1
    else
        echo "ok - $* is silent"
    fi
}

silent groff -man -ww -z
if command -v mandoc > /dev/null; then
    silent mandoc -Tlint -W warning
else
    echo "skip - mandoc -Tlint: not installed (package mandoc)"
    tool_missing=1
fi

# -rLL sets the line length man(1) would use on an 80-column terminal;
# -Tascii makes every character one byte, so awk's length is the width.
long=$(groff -man -Tascii -rLL=78n "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' |
       awk 'length > 80 { printf "    %d: %s\n", NR, $0 }')
if [[ -n $long ]]; then
    echo "FAIL - lines longer than 80 columns:"
    printf '%s\n' "$long"
    failed=1
else
    echo "ok - every line fits in 80 columns"
fi

((failed)) && exit 1
# 77: CTest reports the test as skipped, as it did not check everything.
((tool_missing)) && exit 77
exit 0
