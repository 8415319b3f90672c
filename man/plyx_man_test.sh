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

source "$(dirname -- "$0")/../app/plyx_test_lib.sh"
[[ $# -eq 1 && -r $1 ]] || usage path/to/plyx.1
page=$(realpath -- "$1")

# silent COMMAND...: COMMAND, run on the page, must print nothing.
silent() {
    begin "$* is silent"
    local warnings
    warnings=$("$@" "$page" 2>&1)
    [[ -z $warnings ]] || problem "$warnings"
    end
}

silent groff -man -ww -z
if command -v mandoc > /dev/null; then
    silent mandoc -Tlint -W warning
else
    begin 'mandoc -Tlint -W warning is silent'
    skip_tool mandoc mandoc
fi

# -rLL sets the line length man(1) would use on an 80-column terminal;
# -Tascii makes every character one byte, so awk's length is the width.
begin 'every line fits in 80 columns'
long=$(groff -man -Tascii -rLL=78n "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' |
       awk 'length > 80 { printf "%d: %s\n", NR, $0 }')
[[ -z $long ]] || problem "lines longer than 80 columns:"$'\n'"$long"
end

finish
