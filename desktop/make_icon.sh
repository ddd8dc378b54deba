#!/bin/bash
# Makes desktop/molvane.png, the desktop entry's icon: the viewer's own screenshot (key p) of
# examples/1tii.pdb in its start view, on a private virtual display, with the white background
# around the molecule made transparent, trimmed, and scaled into a 256 x 256 square.
#   desktop/make_icon.sh [build dir, default build]
# Needs Xvfb, xdotool, xwininfo and ImageMagick's convert. The viewer runs in a scratch folder
# (it finds its run-time data beside its executable); waits for console lines, never for a
# fixed time, and leaves no process or file behind but the icon.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
viewer="$root/$build/molvane"
size=256         # Of the icon, in pixels; the molecule fills all but a small margin
inner=240
wait_seconds=600 # Bound on each wait; the first frame of 1TII takes 5 to 15 s here

fail() {
    echo "make_icon: $*" >&2
    exit 1
}
for tool in Xvfb xdotool xwininfo convert; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
[ -x "$viewer" ] || fail "no viewer at $viewer: build it first (make)"

tmp=$(mktemp -d)
xvfb_pid=
viewer_pid=
viewer_may_end=0
cleanup() {
    for pid in $viewer_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

wait_for() { # what, command: until the command succeeds, the viewer ends or time runs out
    local what=$1
    shift
    local deadline=$((SECONDS + wait_seconds))
    until "$@"; do
        if [ -n "$viewer_pid" ] && [ $viewer_may_end = 0 ] && ! kill -0 "$viewer_pid" 2>/dev/null; then
            cat "$tmp/err" >&2
            fail "the viewer ended while waiting for $what"
        fi
        [ $SECONDS -lt $deadline ] || fail "no $what within $wait_seconds s"
        sleep 0.2 # Between polls of the console
    done
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
display_ready() { grep -q '^[0-9][0-9]*$' "$tmp/display"; }
wait_for "virtual display" display_ready
export DISPLAY=":$(cat "$tmp/display")"

mkdir "$tmp/run"
(cd "$tmp/run" && exec "$viewer" "$root/examples/1tii.pdb") >"$tmp/out" 2>"$tmp/err" &
viewer_pid=$!
first_frame() { [ "$(grep -c '^============= ' "$tmp/out")" -ge 2 ]; }
wait_for "first frame" first_frame
main=$(xwininfo -root -children | awk '/^ +0x[0-9a-f]+ /{print $1; exit}')
[ -n "$main" ] || fail "no viewer window on $DISPLAY"

xdotool mousemove --window "$main" 10 10 key p
saved() { grep -q '^Screenshot saved as ' "$tmp/out"; }
wait_for "screenshot" saved
shot="$tmp/run/$(sed -n 's/^Screenshot saved as \(screenshots\/.*\.png\)$/\1/p' "$tmp/out")"
xdotool mousemove --window "$main" 10 10 key Escape
ended() { ! kill -0 "$viewer_pid" 2>/dev/null; }
viewer_may_end=1
wait_for "end of the viewer" ended
wait "$viewer_pid" || fail "the viewer ended with status $?"
viewer_pid=

# The background reached from a corner becomes transparent; white inside the molecule stays.
convert "$shot" -alpha set -fuzz 6% -fill none -draw 'color 0,0 floodfill' -trim +repage \
    -resize "${inner}x${inner}" -background none -gravity center -extent "${size}x${size}" \
    -strip "PNG32:$root/desktop/molvane.png"
echo "make_icon: wrote desktop/molvane.png"
