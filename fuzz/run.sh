#!/usr/bin/env bash
# Runs each fuzz target for a set time and reports its executions and findings.
#   fuzz/run.sh BUILD_DIR SECONDS JOBS [TARGETS]
# Each target runs JOBS libFuzzer processes at once for SECONDS, on a working corpus in
# BUILD_DIR/fuzz/corpus/<target> that starts from the committed seeds (fuzz/corpus/<target>) and
# every input that ever crashed (tests/data/regressions/<target>). Inputs that crash, leak, hang
# or run out of memory land in BUILD_DIR/fuzz/findings/<target>/. Exits 1 when any was found.
# TARGETS, "pdb conect mmcif" unless given, names the targets to run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "$1" && pwd)
seconds=$2
jobs=$3
targets=${4:-pdb conect mmcif}

# The harness writes each input to a file: in memory where possible, and removed afterwards.
shm=/dev/shm
[ -d "$shm" ] || shm=${TMPDIR:-/tmp}
TMPDIR=$(mktemp -d "$shm/molvane-fuzz-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# Inputs larger than this only slow the search down: the seeds are a few kilobytes.
max_len=8192
found_any=0
for target in $targets; do
    binary=$build/fuzz/fuzz_$target
    work=$build/fuzz/corpus/$target
    findings=$build/fuzz/findings/$target
    logs=$build/fuzz/logs/$target
    mkdir -p "$work" "$findings" "$logs" "$root/tests/data/regressions/$target"
    rm -f "$logs"/fuzz-*.log
    find "$findings" -type f | sort > "$logs/before.txt"
    # libFuzzer writes one log per job into its working directory.
    (cd "$logs" && UBSAN_OPTIONS=print_stacktrace=1 "$binary" -jobs="$jobs" -workers="$jobs" \
        -max_total_time="$seconds" -max_len=$max_len -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -dict="$root/fuzz/$target.dict" -artifact_prefix="$findings/" \
        "$work" "$root/fuzz/corpus/$target" "$root/tests/data/regressions/$target" \
        > "$logs/driver.log" 2>&1) || true
    executions=$(cat "$logs"/fuzz-*.log 2>/dev/null |
        awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }')
    find "$findings" -type f | sort | comm -13 "$logs/before.txt" - > "$logs/new.txt"
    new=$(wc -l < "$logs/new.txt")
    echo "fuzz_$target: $executions executions in ${seconds} s with $jobs job(s), $new new finding(s)"
    if [ "$new" -gt 0 ]; then
        found_any=1
        sed 's/^/    /' "$logs/new.txt"
        grep -h -A3 "^==[0-9]*==ERROR\|runtime error\|broken invariant" "$logs"/fuzz-*.log |
            head -40 | sed 's/^/    /'
    fi
done
if [ "$found_any" -ne 0 ]; then
    echo "Findings: copy each input to tests/data/regressions/<target>/ once it is fixed."
    exit 1
fi
