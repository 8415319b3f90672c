#!/usr/bin/env bash
# Tests the Debian package:
#
#   bash app/plyx_package_test.sh CPACK CPACK_CONFIG VERSION SOURCE_DIR [ARCH]
#
# ARCH is the Debian architecture the build is for, the machine's own when
# not given; a cross build's unpacked program runs through PLYX_EMULATOR,
# and is not installed on a machine of another architecture.
# Packs the build that CPACK_CONFIG describes into a scratch directory (so
# no earlier `make package` is needed and the build's own .deb is left
# alone), checks the control fields and the file list, unpacks it with
# dpkg -x and runs the unpacked program, and has lintian and hardening-check
# judge it where they are installed. As root, with dpkg usable, it also
# installs the package with dpkg -i, runs the installed plyx on the example
# and removes the package again; PLYX_PACKAGE_TEST_INSTALL=0 leaves that out
# on a machine whose packages should not be touched.
#
# Exit status 77 means a tool was missing (dpkg-deb, lintian or
# hardening-check), so the test did not check everything; CTest reports it
# as skipped, or as failed where every tool is required.

set -u

if [[ $# -ne 4 && $# -ne 5 ]]; then
    echo "usage: bash $0 CPACK CPACK_CONFIG VERSION SOURCE_DIR [ARCH]" >&2
    exit 2
fi
CPACK=$1 CONFIG=$2 VERSION=$3 SOURCE_DIR=$(realpath -- "$4")
EXAMPLES=$SOURCE_DIR/examples
ARCH=${5:-$(dpkg --print-architecture)}
# The emulator, if any, unquoted where it is used: an empty one is no word.
EMULATOR=${PLYX_EMULATOR:-}

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
    echo "skip: dpkg-deb and dpkg-shlibdeps (package dpkg-dev) are needed"
    exit 77
fi

SCRATCH=$(mktemp -d)
installed_here=0
cleanup() {
    if ((installed_here)); then
        dpkg -r plyx > /dev/null 2>&1
    fi
    cd / && rm -rf -- "$SCRATCH"
}
trap cleanup EXIT

failed=0 step_failed=0 tool_missing=0
fail() { echo "FAIL - $1"; shift; for line; do echo "    $line"; done; failed=1 step_failed=1; }
# ok NAME: closes a step, which passed if nothing failed since the last one.
ok() { ((step_failed)) || echo "ok - $1"; step_failed=0; }

# ------------------------------------------------------------------- pack

if ! "$CPACK" --config "$CONFIG" -B "$SCRATCH/out" > "$SCRATCH/cpack.log" 2>&1; then
    fail 'cpack builds the package' "$(tail -n 20 "$SCRATCH/cpack.log")"
    exit 1
fi
debs=("$SCRATCH"/out/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
    fail 'cpack makes exactly one .deb' "found: ${debs[*]}"
    exit 1
fi
DEB=${debs[0]}
ok "cpack builds $(basename -- "$DEB")"

# ---------------------------------------------------------- control fields

field() { dpkg-deb -f "$DEB" "$1"; }
[[ $(field Package) == plyx ]] || fail 'Package is plyx' "got: $(field Package)"
[[ $(field Version) == "$VERSION" ]] || fail "Version is $VERSION" "got: $(field Version)"
[[ $(field Architecture) == "$ARCH" ]] ||
    fail "Architecture is $ARCH, the build's" "got: $(field Architecture)"
# dpkg-shlibdeps writes the library package with a version floor, such as
# "libcjson1 (>= 1.7.10), libc6 (>= 2.34)".
cjson='(^|, )libcjson1( \(>= [^)]+\))?(,|$)' libc='(^|, )libc6( |,|$)'
person='^[^<>]+ <[^<>@]+@[^<>]+>$'
[[ $(field Depends) =~ $cjson ]] || fail 'Depends names libcjson1' "got: $(field Depends)"
[[ $(field Depends) =~ $libc ]] || fail 'Depends names libc6' "got: $(field Depends)"
[[ $(field Maintainer) =~ $person ]] ||
    fail 'Maintainer is a name and an address' "got: $(field Maintainer)"
[[ -n $(field Description) ]] || fail 'Description is given'
ok 'control fields'

# --------------------------------------------------------------- contents

want=(./usr/bin/plyx ./usr/share/man/man1/plyx.1.gz ./usr/share/doc/plyx/README.md
      ./usr/share/doc/plyx/copyright ./usr/share/doc/plyx/changelog.gz
      ./usr/share/doc/plyx/examples/gridloom.json ./usr/share/doc/plyx/examples/table.txt
      ./usr/share/doc/plyx/examples/table.expected)
listing=$(dpkg-deb -c "$DEB" | awk '{ print $NF }')
for path in "${want[@]}"; do
    grep -qxF -- "$path" <<< "$listing" || fail "the package holds $path"
done
# Nothing of the build or the tests may slip in.
extra=$(grep -vxF -f <(printf '%s\n' "${want[@]}") <<< "$listing" | grep -v '/$')
[[ -z $extra ]] || fail 'the package holds nothing else' $extra
ok 'file list'

# ------------------------------------------------------- unpacked, dpkg -x

ROOT=$SCRATCH/root
dpkg -x "$DEB" "$ROOT" || { fail 'dpkg -x unpacks the package'; exit 1; }
out=$($EMULATOR "$ROOT/usr/bin/plyx" -h 2>&1); status=$?
[[ $status == 0 && $out == 'Usage: plyx <file name>' ]] ||
    fail 'unpacked plyx -h prints the usage line' "status $status, output: $out"
(cd "$ROOT/usr/share/doc/plyx/examples" && $EMULATOR "$ROOT/usr/bin/plyx" table.txt) > "$SCRATCH/x.out"
status=$?
[[ $status == 0 ]] && cmp -s "$EXAMPLES/table.expected" "$SCRATCH/x.out" ||
    fail 'unpacked plyx renders the unpacked example' "status $status"
ok 'unpacked program runs'

th=$(gzip -dc "$ROOT/usr/share/man/man1/plyx.1.gz" | grep '^\.TH ')
[[ $th == *" \"plyx $VERSION\" "* ]] || fail "the manual page names plyx $VERSION" "got: $th"
log=$(gzip -dc "$ROOT/usr/share/doc/plyx/changelog.gz" | head -n 1)
[[ $log == "plyx ($VERSION) "* ]] || fail "the changelog's newest entry is $VERSION" "got: $log"
# A build path in the program would make every checkout's package differ.
for dir in "$SOURCE_DIR" "$(dirname -- "$CONFIG")"; do
    ! grep -qaF -- "$dir" "$ROOT/usr/bin/plyx" || fail "the program holds no build path" "found: $dir"
done
ok 'version, changelog, no build path'

# ------------------------------------------------ lintian, hardening-check

if command -v lintian > /dev/null; then
    # lintian warns on stderr that it runs as root; its tags go to stdout.
    tags=$(lintian --pedantic --info "$DEB" 2> /dev/null); status=$?
    [[ $status == 0 && -z $tags ]] || fail 'lintian --pedantic --info finds nothing' "status $status" "$tags"
    ok 'lintian --pedantic --info'
else
    echo "skip - lintian: not installed (package lintian)"
    tool_missing=1
fi
if command -v hardening-check > /dev/null; then
    report=$(hardening-check "$ROOT/usr/bin/plyx")
    for protection in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
                      'Read-only relocations' 'Immediate binding'; do
        grep -q "^ $protection: yes" <<< "$report" || fail "hardening-check: $protection" "$report"
    done
    ok 'hardening-check: PIE, stack protector, fortify, RELRO, immediate binding'
else
    echo "skip - hardening-check: not installed (package devscripts)"
    tool_missing=1
fi

# ---------------------------------------------------- installed, dpkg -i

install_test() {
    if [[ ${PLYX_PACKAGE_TEST_INSTALL:-1} == 0 ]]; then
        echo "ok - dpkg -i # skip PLYX_PACKAGE_TEST_INSTALL=0"
        return
    fi
    if [[ $ARCH != "$(dpkg --print-architecture)" ]]; then
        echo "ok - dpkg -i # skip the package is for $ARCH, this machine is $(dpkg --print-architecture)"
        return
    fi
    if [[ $(id -u) != 0 ]] || ! dpkg --version > /dev/null 2>&1 || [[ ! -w /var/lib/dpkg ]]; then
        echo "ok - dpkg -i # skip needs root and a writable dpkg database"
        return
    fi
    # Someone's own installation of plyx is not ours to replace or remove.
    # Two builds tested at once would meet in the dpkg database, so they take
    # turns on a lock of the database's own directory: nothing is left
    # behind, and only those who may install ever take it.
    exec 9< /var/lib/dpkg
    if ! flock -w 120 9; then
        fail 'dpkg -i: another package test held the lock for 2 minutes'
        return
    fi
    if dpkg-query -W -f='${Status}' plyx 2>/dev/null | grep -q 'installed'; then
        echo "ok - dpkg -i # skip plyx is already installed on this machine"
        return
    fi
    if ! dpkg -i "$DEB" > "$SCRATCH/dpkg.log" 2>&1; then
        installed_here=1
        fail 'dpkg -i installs the package' "$(tail -n 10 "$SCRATCH/dpkg.log")"
        return
    fi
    installed_here=1
    local work=$SCRATCH/work
    mkdir -p "$work" && cp -- "$EXAMPLES/gridloom.json" "$EXAMPLES/table.txt" "$work/"
    (cd "$work" && /usr/bin/plyx table.txt) > "$work/out" 2> "$work/err"
    status=$?
    [[ $status == 0 && ! -s $work/err ]] && cmp -s "$EXAMPLES/table.expected" "$work/out" ||
        fail 'installed plyx renders the example' "status $status, stderr: $(cat "$work/err")"
    [[ -f /usr/share/man/man1/plyx.1.gz ]] || fail 'dpkg -i puts the manual page in place'
    if ! dpkg -r plyx > "$SCRATCH/dpkg.log" 2>&1; then
        fail 'dpkg -r removes the package' "$(tail -n 10 "$SCRATCH/dpkg.log")"
        return
    fi
    installed_here=0
    [[ ! -e /usr/bin/plyx ]] || fail 'dpkg -r removes /usr/bin/plyx'
    ok 'dpkg -i, run on the example, dpkg -r'
}

install_test

((failed)) && exit 1
((tool_missing)) && exit 77
exit 0
