#!/usr/bin/env bash
# The viewer under valgrind's memcheck on a private virtual display, driven as a user drives it:
# start-up through the first frame, a screenshot (key p), key o as many times as a run asks
# (each rebuild waited for), then Escape. One run per count of rebuilds given.
#   tests/valgrind/run_memcheck.sh [build dir] [structure file] [rebuild counts, "0 3"]
# Prints memcheck's error count and leak summary of each run. Fails when memcheck sees an
# invalid access or another error, when the viewer does not end with status 0, or when definite
# leaks grow with the rebuilds. Nothing is freed at exit by design, so leaks at exit are only
# reported. The suppressions cover only the loader's, driver's and X libraries' own reports.
# Slow: on 1TII one run takes about 25 minutes, most of it the first frame's occlusion.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${1:-build}
STRUCTURE=${2:-tests/data/1tii.pdb}
REBUILD_COUNTS=${3:-0 3}
# Generous bounds: llvmpipe under memcheck takes minutes for the occlusion's 130 directions.
BOUND=${MEMCHECK_BOUND:-5400}
MEMCHECK_FAILED=99 # Not a status of the viewer's own

for tool in valgrind Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "run_memcheck: $tool is missing" >&2; exit 2; }
done
BINARY=$ROOT/$BUILD/molvane
[ -x "$BINARY" ] || { echo "run_memcheck: no $BINARY (build first)" >&2; exit 2; }
case $STRUCTURE in /*) ;; *) STRUCTURE=$ROOT/$STRUCTURE ;; esac

# A working directory of its own, so that the screenshots land outside the repository.
WORK=$(mktemp -d /tmp/molvane-memcheck-XXXXXX)
XVFB=
VIEWER=
cleanup() {
    [ -n "$VIEWER" ] && kill "$VIEWER" 2>/dev/null || true
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
for data in glsl data colors; do ln -s "$ROOT/$data" "$WORK/$data"; done
mkdir "$WORK/screenshots"

# The server picks a free display number and writes it once it listens.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB=$!
for _ in $(seq 600); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "run_memcheck: Xvfb did not start" >&2; exit 2; }
export DISPLAY=:$(head -n1 "$WORK/display")
# Rasterising in the viewer's own thread: memcheck runs one thread at a time anyway.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

# Waits until the viewer's output holds text count times; fails when it ends first or the
# bound passes.
wait_for() {
    local text=$1 count=$2 deadline=$(($(date +%s) + BOUND))
    while [ "$(grep -cF -- "$text" "$WORK/out" || true)" -lt "$count" ]; do
        if ! kill -0 "$VIEWER" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; then
            echo "run_memcheck: no \"$text\" x $count after $(($(date +%s) - START)) s" >&2
            tail -n 20 "$WORK/out" "$WORK/err" "$WORK/memcheck.log" >&2
            exit 1
        fi
        sleep 1
    done
}

# A real key press with the pointer over the view, so that the key goes there.
key() {
    xdotool mousemove --window "$WINDOW" 100 100 key "$1"
}

# Bytes definitely lost, from the leak summary of the last run.
definitely_lost() {
    sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$WORK/memcheck.log" | tr -d ,
}

# One run with this many rebuilds; its memcheck log stays in $WORK/memcheck.log.
run_viewer() {
    local rebuilds=$1
    rm -f "$WORK/out" "$WORK/err" "$WORK/memcheck.log"
    START=$(date +%s)
    (cd "$WORK" && exec valgrind --tool=memcheck --error-exitcode=$MEMCHECK_FAILED \
        --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=none \
        --num-callers=30 --keep-debuginfo=yes \
        --suppressions="$ROOT/tests/valgrind/memcheck.supp" ${MEMCHECK_OPTIONS:-} \
        --log-file="$WORK/memcheck.log" "$BINARY" "$STRUCTURE" >"$WORK/out" 2>"$WORK/err") &
    VIEWER=$!
    # Start-up sets the static uniforms once, the first frame once more.
    local frame_line="============= "
    wait_for "$frame_line" 2
    local first_frame=$(($(date +%s) - START))
    WINDOW=$(xdotool search --name '^Tessaline$' | head -n1)
    [ -n "$WINDOW" ] || { echo "run_memcheck: no window titled Tessaline" >&2; exit 1; }
    key p
    wait_for "Screenshot saved as" 1
    for rebuild in $(seq "$rebuilds"); do
        key o # Cleared flag: the next frame builds occlusion and buffers again
        wait_for "$frame_line" $((2 + rebuild))
    done
    key Escape
    local status=0
    wait "$VIEWER" || status=$?
    VIEWER=
    echo "memcheck of $BUILD/molvane on $(basename "$STRUCTURE"), $rebuilds rebuilds (key o):" \
        "first frame after $first_frame s, ended after $(($(date +%s) - START)) s," \
        "status $status"
    grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:|still reachable:" \
        "$WORK/memcheck.log" | sed 's/^==[0-9]*== */  /'
    if [ -n "${MEMCHECK_SHOW_LEAKS:-}" ]; then
        sed -n '/definitely lost in loss record/,/^==[0-9]*== $/p' "$WORK/memcheck.log"
    fi
    if [ "$status" -ne 0 ]; then
        [ "$status" -eq $MEMCHECK_FAILED ] && echo "run_memcheck: memcheck found errors" >&2
        cat "$WORK/memcheck.log" >&2
        exit 1
    fi
}

FIRST_LOST=
for rebuilds in $REBUILD_COUNTS; do
    run_viewer "$rebuilds"
    lost=$(definitely_lost)
    lost=${lost:-0}
    if [ -z "$FIRST_LOST" ]; then
        FIRST_LOST=$lost FIRST_REBUILDS=$rebuilds
    elif [ "$rebuilds" -gt "$FIRST_REBUILDS" ] && [ "$lost" -gt "$FIRST_LOST" ]; then
        echo "run_memcheck: definite leaks grow with key o: $FIRST_LOST bytes after" \
            "$FIRST_REBUILDS rebuilds, $lost after $rebuilds" >&2
        sed -n '/definitely lost in loss record/,/^==[0-9]*== $/p' "$WORK/memcheck.log" >&2
        exit 1
    fi
done
