#!/usr/bin/env bash
# Runs every fuzz target for a set time.
#
#   bash fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
#
# BUILD_DIR is the fuzz preset's build directory. Each target starts from
# its seed corpus in fuzz/corpus/<target>/ and from what earlier runs found,
# kept in BUILD_DIR/fuzz/corpus/<target>/, so the seeds in the tree stay a
# few hand-made files. A crash, a mismatch or a hang leaves the input in
# BUILD_DIR/fuzz/artifacts/<target>/ and fails the run.

set -u

if [[ $# -lt 2 ]]; then
    echo "usage: bash $0 BUILD_DIR SECONDS [TARGET...]" >&2
    exit 2
fi
BUILD=$(realpath -- "$1")
SECONDS_EACH=$2
shift 2
HERE=$(dirname -- "$(realpath -- "$0")")
TARGETS=("$@")
[[ ${#TARGETS[@]} -gt 0 ]] || TARGETS=(fuzz_settings fuzz_table)

failed=0
for target in "${TARGETS[@]}"; do
    program=$BUILD/fuzz/$target
    if [[ ! -x $program ]]; then
        echo "$target: $program not built (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
        failed=1
        continue
    fi
    found=$BUILD/fuzz/corpus/$target
    artifacts=$BUILD/fuzz/artifacts/$target
    log=$BUILD/fuzz/$target.log
    mkdir -p "$found" "$artifacts"
    echo "$target: fuzzing for $SECONDS_EACH s (log $log)"
    started=$SECONDS
    # -timeout turns a hang on one input into a failure of its own.
    "$program" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$found" "$HERE/corpus/$target" > "$log" 2>&1
    status=$?
    elapsed=$((SECONDS - started))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    # The seconds of every run so far, to tell how long a target has been
    # fuzzed in all.
    total_file=$BUILD/fuzz/$target.seconds
    total=$(( $(cat "$total_file" 2>/dev/null || echo 0) + elapsed ))
    echo "$total" > "$total_file"
    if [[ $status -ne 0 ]]; then
        failed=1
        echo "$target: FAILED (status $status) after ${runs:-?} runs in $elapsed s; the log ends:"
        grep -Ev '^#[0-9]|^ +#[0-9]+ 0x' "$log" | tail -n 30 | sed 's/^/    /'
        echo "$target: the input is in $artifacts/; replay it with"
        echo "    $program $artifacts/<file>"
        echo "  then add it as a case to table/render_table_test.cc or"
        echo "  settings/table_settings_test.cc, and copy it into $HERE/corpus/$target/."
    else
        echo "$target: ok, $runs runs, corpus of $(ls "$found" | wc -l) found inputs," \
             "$total s of fuzzing in this build"
    fi
done
exit "$failed"
