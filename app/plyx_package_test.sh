#!/usr/bin/env bash
# Tests the Debian package:
#
#   bash app/plyx_package_test.sh PACKER VERSION SOURCE_DIR [ARCH]
#
# ARCH is the Debian architecture the build is for, the machine's own when
# not given; a cross build's unpacked program runs through PLYX_EMULATOR,
# and is not installed on a machine of another architecture.
# Builds the package of SOURCE_DIR with PACKER (.ci/package, what make
# package runs: dpkg-buildpackage through debian/) into a scratch
# directory, so no earlier `make package` is needed and its results are
# left alone; checks what it built, the control fields and the file list;
# unpacks it with dpkg -x and runs the unpacked program; and has lintian
# and hardening-check judge it where they are installed. As root, with
# dpkg usable, it also installs the package with dpkg -i, runs the
# installed plyx on the example and removes the package again;
# PLYX_PACKAGE_TEST_INSTALL=0 leaves that out on a machine whose packages
# should not be touched.
#
# A skip (SKIP_STATUS) means a tool was missing (dpkg-buildpackage, debhelper,
# lintian or hardening-check), so the test did not check everything; CTest
# reports it as skipped, or as failed where every tool is required.

source "$(dirname -- "$0")/../testing/plyx_test_lib.sh"
[[ $# -eq 3 || $# -eq 4 ]] || usage 'PACKER VERSION SOURCE_DIR [ARCH]'
PACKER=$(realpath -- "$1") VERSION=$2 SOURCE_DIR=$(realpath -- "$3")
need_tool dpkg-buildpackage dpkg-dev
need_tool dh debhelper
need_tool dpkg-deb dpkg
ARCH=${4:-$(dpkg --print-architecture)}
# The emulator, if any, unquoted where it is used: an empty one is no word.
EMULATOR=${PLYX_EMULATOR:-}

SCRATCH=$TEST_TMP/package
mkdir -- "$SCRATCH" || exit 2
installed_here=0
on_exit() {
    if ((installed_here)); then
        dpkg -r plyx > /dev/null 2>&1
    fi
}

# ------------------------------------------------------------------- pack

begin 'dpkg-buildpackage builds the source package, the package and its -dbgsym'
OUT=$SCRATCH/out
DEB=$OUT/plyx_${VERSION}_$ARCH.deb DBGSYM=$OUT/plyx-dbgsym_${VERSION}_$ARCH.deb
CHANGES=$OUT/plyx_${VERSION}_$ARCH.changes
if JOBS=2 bash "$PACKER" "$OUT" "$ARCH" > pack.log 2>&1; then
    for file in "$DEB" "$DBGSYM" "$CHANGES" "$OUT/plyx_$VERSION.dsc" "$OUT/plyx_$VERSION.tar.xz"; do
        [[ -f $file ]] || problem "no ${file##*/}; the build made: $(ls "$OUT")"
    done
else
    problem "the build failed: $(tail -n 20 pack.log)"
fi
end
# Without the package nothing else can be checked.
((failed == 0)) || finish

# ---------------------------------------------------------- control fields

begin 'control fields'
field() { dpkg-deb -f "$DEB" "$1"; }
[[ $(field Package) == plyx ]] || problem "Package is not plyx: $(field Package)"
[[ $(field Version) == "$VERSION" ]] || problem "Version is not $VERSION: $(field Version)"
[[ $(field Architecture) == "$ARCH" ]] ||
    problem "Architecture is not $ARCH, the build's: $(field Architecture)"
# dpkg-shlibdeps writes each library package with a version floor, such as
# "libacl1 (>= 2.2.23), libattr1 (>= 1:2.4.44), libc6 (>= 2.34), libcjson1
# (>= 1.7.10)".
person='^[^<>]+ <[^<>@]+@[^<>]+>$'
for library in libcjson1 libacl1 libattr1 libc6; do
    [[ $(field Depends) =~ (^|, )$library( \(>= [^\)]+\))?(,|$) ]] ||
        problem "Depends does not name $library: $(field Depends)"
done
# The CSV converter among the examples runs with python3, which the
# package suggests, as Debian names what an example needs.
[[ $(field Suggests) =~ (^|, )python3(,|$) ]] || problem "Suggests does not name python3: $(field Suggests)"
[[ $(field Maintainer) =~ $person ]] ||
    problem "Maintainer is not a name and an address: $(field Maintainer)"
[[ -n $(field Description) ]] || problem 'Description is missing'
end

# --------------------------------------------------------------- contents

begin 'file list'
# What make install installs, but that the README is compressed, as Debian
# does with every document over 4 kB.
want=(./usr/bin/plyx ./usr/share/man/man1/plyx.1.gz ./usr/share/doc/plyx/README.md.gz
      ./usr/share/doc/plyx/copyright ./usr/share/doc/plyx/changelog.gz
      ./usr/share/doc/plyx/examples/gridloom.json ./usr/share/doc/plyx/examples/table.txt
      ./usr/share/doc/plyx/examples/table.expected
      ./usr/share/doc/plyx/examples/csv-to-plyx)
listing=$(dpkg-deb -c "$DEB" | awk '{ print $NF }')
for path in "${want[@]}"; do
    grep -qxF -- "$path" <<< "$listing" || problem "the package lacks $path"
done
# Nothing of the build or the tests may slip in.
extra=$(grep -vxF -f <(printf '%s\n' "${want[@]}") <<< "$listing" | grep -v '/$')
[[ -z $extra ]] || problem "the package holds more:"$'\n'"$extra"
end

# ------------------------------------------------------- unpacked, dpkg -x

begin 'unpacked program runs'
UNPACKED=$SCRATCH/root
if ! dpkg -x "$DEB" "$UNPACKED"; then
    problem 'dpkg -x cannot unpack the package'
    end
    finish
fi
out=$($EMULATOR "$UNPACKED/usr/bin/plyx" -h 2>&1); status=$?
[[ $status == 0 && $out == 'Usage: plyx <file name>' ]] ||
    problem "unpacked plyx -h does not print the usage line: status $status, output: $out"
(cd "$UNPACKED/usr/share/doc/plyx/examples" && $EMULATOR "$UNPACKED/usr/bin/plyx" table.txt) > x.out
status=$?
[[ $status == 0 ]] && cmp -s "$EXAMPLES/table.expected" x.out ||
    problem "unpacked plyx does not render the unpacked example: status $status"
# The CSV converter is shipped runnable, as it lies among the examples.
if [[ -x /usr/bin/python3 ]]; then
    out=$(printf 'a,"b,c"\r\n' | "$UNPACKED/usr/share/doc/plyx/examples/csv-to-plyx" 2>&1)
    [[ $out == $'a\x1fb,c\x1f*' ]] || problem "the unpacked csv-to-plyx does not convert a CSV: $out"
fi
end

# The converter's own tests, on the unpacked converter, its tables read
# back by the unpacked plyx where this machine runs it.
begin 'the unpacked csv-to-plyx passes the converter tests'
if [[ -x /usr/bin/python3 ]]; then
    plyx_here=()
    [[ -n $EMULATOR ]] || plyx_here=("$UNPACKED/usr/bin/plyx")
    bash "$SOURCE_DIR/examples/csv_to_plyx_test.sh" "$UNPACKED/usr/share/doc/plyx/examples/csv-to-plyx" \
        "${plyx_here[@]}" > csv.log 2>&1 || problem "$(grep -v '^ok - ' csv.log)"
    end
else
    skip_tool python3 python3
fi

begin 'version, changelog, documents, no build path'
th=$(gzip -dc "$UNPACKED/usr/share/man/man1/plyx.1.gz" | grep '^\.TH ')
[[ $th == *" \"plyx $VERSION\" "* ]] || problem "the manual page does not name plyx $VERSION: $th"
log=$(gzip -dc "$UNPACKED/usr/share/doc/plyx/changelog.gz" | head -n 1)
[[ $log == "plyx ($VERSION) "* ]] || problem "the changelog's newest entry is not $VERSION: $log"
gzip -dc "$UNPACKED/usr/share/doc/plyx/README.md.gz" | cmp -s - "$SOURCE_DIR/README.md" ||
    problem "the README is not the tree's README.md"
cmp -s "$UNPACKED/usr/share/doc/plyx/copyright" "$SOURCE_DIR/debian/copyright" ||
    problem 'the copyright file is not debian/copyright'
# A build path in the program would make every checkout's package differ.
for dir in "$SOURCE_DIR" "$OUT/plyx-$VERSION"; do
    ! grep -qaF -- "$dir" "$UNPACKED/usr/bin/plyx" || problem "the program holds a build path: $dir"
done
end

# The debugging symbols are split off, not stripped and lost: the -dbgsym
# package holds them under the program's build ID.
begin 'the -dbgsym package holds the debugging symbols of the program'
id=$(readelf -n "$UNPACKED/usr/bin/plyx" | sed -n 's/^ *Build ID: \([0-9a-f]\{3,\}\)$/\1/p')
if [[ -z $id ]]; then
    problem 'the program has no build ID'
else
    debug=./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    dpkg-deb -c "$DBGSYM" | awk '{ print $NF }' | grep -qxF -- "$debug" ||
        problem "the -dbgsym package lacks $debug: $(dpkg-deb -c "$DBGSYM")"
fi
end

# ------------------------------------------------ lintian, hardening-check

begin 'lintian --pedantic --info finds nothing in the source, the package, the -dbgsym'
if command -v lintian > /dev/null; then
    # lintian warns on stderr that it runs as root; its tags go to stdout.
    tags=$(lintian --pedantic --info "$CHANGES" 2> /dev/null); status=$?
    [[ $status == 0 && -z $tags ]] || problem "status $status"$'\n'"$tags"
    end
else
    skip_tool lintian lintian
fi
begin 'hardening-check: PIE, stack protector, fortify, RELRO, immediate binding'
if command -v hardening-check > /dev/null; then
    report=$(hardening-check "$UNPACKED/usr/bin/plyx")
    for protection in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
                      'Read-only relocations' 'Immediate binding'; do
        grep -q "^ $protection: yes" <<< "$report" || problem "no $protection:"$'\n'"$report"
    done
    end
else
    skip_tool hardening-check devscripts
fi

# ---------------------------------------------------- installed, dpkg -i

# install_test: the case of dpkg -i, which ends with end or skip on every path.
install_test() {
    begin 'dpkg -i, run on the example, dpkg -r'
    if [[ ${PLYX_PACKAGE_TEST_INSTALL:-1} == 0 ]]; then
        skip 'PLYX_PACKAGE_TEST_INSTALL=0'
        return
    fi
    if [[ $ARCH != "$(dpkg --print-architecture)" ]]; then
        skip "the package is for $ARCH, this machine is $(dpkg --print-architecture)"
        return
    fi
    if [[ $(id -u) != 0 ]] || ! dpkg --version > /dev/null 2>&1 || [[ ! -w /var/lib/dpkg ]]; then
        skip 'needs root and a writable dpkg database'
        return
    fi
    # Someone's own installation of plyx is not ours to replace or remove.
    # Two builds tested at once would meet in the dpkg database, so they take
    # turns on a lock of the database's own directory: nothing is left
    # behind, and only those who may install ever take it.
    exec 9< /var/lib/dpkg
    if ! flock -w 120 9; then
        problem 'another package test held the lock for 2 minutes'
        end
        return
    fi
    if dpkg-query -W -f='${Status}' plyx 2>/dev/null | grep -q 'installed'; then
        skip 'plyx is already installed on this machine'
        return
    fi
    if ! dpkg -i "$DEB" > dpkg.log 2>&1; then
        installed_here=1
        problem "dpkg -i fails: $(tail -n 10 dpkg.log)"
        end
        return
    fi
    installed_here=1
    cp -- "$EXAMPLES/gridloom.json" "$EXAMPLES/table.txt" .
    /usr/bin/plyx table.txt > out 2> err
    status=$?
    [[ $status == 0 && ! -s err ]] && cmp -s "$EXAMPLES/table.expected" out ||
        problem "installed plyx does not render the example: status $status, stderr: $(cat err)"
    [[ -f /usr/share/man/man1/plyx.1.gz ]] || problem 'dpkg -i does not put the manual page in place'
    if ! dpkg -r plyx > dpkg.log 2>&1; then
        problem "dpkg -r fails: $(tail -n 10 dpkg.log)"
        end
        return
    fi
    installed_here=0
    [[ ! -e /usr/bin/plyx ]] || problem 'dpkg -r leaves /usr/bin/plyx'
    end
}

install_test

finish
