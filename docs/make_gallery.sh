#!/bin/bash
# Makes the README's gallery: renders examples/1tii.pdb through the real viewer on a private
# virtual display, setting the panel's sliders and buttons as a user would (Ctrl + click on a
# slider, the value typed, Enter), and takes each picture with the viewer's own screenshot
# (key p: four times the view, so scaling it down antialiases it). The pictures share one crop
# around the molecule and go to docs/gallery/ as small JPEG files.
#   docs/make_gallery.sh [build dir, default build]
# Needs Xvfb, xdotool, xwininfo, ImageMagick (import, convert) and python3; waits for the
# viewer's console lines and for the panel to show each new value, never for a fixed time.
# Leaves no process behind and none of its screenshots in screenshots/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}
viewer="$build/molvane"
structure=examples/1tii.pdb
out=docs/gallery
width=320        # Of every picture, in pixels: three abreast in the README
wait_seconds=600 # Bound on each wait; the first frame of 1TII alone takes 5 to 15 s here

# name, structural abstraction, illustrativeness, depth cueing, perspective distortion
# (0 none, 2 object attenuation); taken in this order, each from the settings before it.
shots="
realistic-level-0              0     0 0 0
realistic-level-1-8            0.125 0 0 0
realistic-level-1-4            0.25  0 0 0
realistic-level-1-2            0.5   0 0 0
realistic-level-3-4            0.75  0 0 0
realistic-level-1              1     0 0 0
illustrative-level-1           1     1 0 0
illustrative-level-3-4         0.75  1 0 0
illustrative-level-1-2         0.5   1 0 0
illustrative-level-1-4         0.25  1 0 0
illustrative-level-1-8         0.125 1 0 0
illustrative-level-0           0     1 0 0
illustrative-level-0-depth-cue 0     1 1 0
realistic-level-0-depth-cue    0     0 1 0
realistic-level-1-8-attenuation 0.125 0 0 2
"

fail() {
    echo "make_gallery: $*" >&2
    exit 1
}

for tool in Xvfb xdotool xwininfo import convert python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (make gallery installs it)"
done
[ -x "$viewer" ] || fail "no viewer at $viewer: build it first (make gallery does)"

tmp=$(mktemp -d)
xvfb_pid=
viewer_pid=
viewer_may_end=0
cleanup() {
    if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then
        kill "$viewer_pid" 2>/dev/null || true
        wait "$viewer_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    # Screenshots of this run that were not moved away yet.
    if [ -f "$tmp/out" ]; then
        sed -n 's/^Screenshot saved as \(screenshots\/.*\.png\)$/\1/p' "$tmp/out" |
            while read -r path; do rm -f "$path"; done
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Runs the command until it succeeds; fails after wait_seconds or when the viewer has ended.
wait_for() {
    local what=$1
    shift
    local deadline=$((SECONDS + wait_seconds))
    until "$@"; do
        if [ -n "$viewer_pid" ] && [ $viewer_may_end = 0 ] &&
            ! kill -0 "$viewer_pid" 2>/dev/null; then
            cat "$tmp/err" >&2
            fail "the viewer ended while waiting for $what"
        fi
        [ $SECONDS -lt $deadline ] || fail "no $what within $wait_seconds s"
        sleep 0.2 # Between polls of the console and the panel
    done
}

# ---- The display and the viewer

# Xvfb names a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
display_ready() { grep -q '^[0-9][0-9]*$' "$tmp/display"; }
wait_for "virtual display" display_ready
DISPLAY=":$(cat "$tmp/display")"
export DISPLAY

"$viewer" "$structure" >"$tmp/out" 2>"$tmp/err" &
viewer_pid=$!
# The static uniforms are set at start-up and again after the first frame's occlusion.
first_frame() { [ "$(grep -c '^============= ' "$tmp/out")" -ge 2 ]; }
wait_for "first frame" first_frame

# The viewer's one top-level window and, inside it, the panel window.
first_child() { xwininfo -children -id "$1" | awk '/^ +0x[0-9a-f]+ /{print $1; exit}'; }
main=$(first_child "$(xwininfo -root | awk '/Window id:/{print $4}')")
panel=$(first_child "$main")
if [ -z "$main" ] || [ -z "$panel" ]; then fail "no viewer window on $DISPLAY"; fi

# ---- The panel, read from a capture of its window

read_panel() {
    import -window "$panel" -depth 8 ppm:- | python3 docs/gallery_panel.py >"$tmp/panel"
}
# Field k (from 1) of the n-th (from 0) control of a kind: slider or radio.
control() { awk -v kind="$1" -v n="$2" -v k="$3" '$1 == kind && i++ == n {print $(k + 1)}' \
    "$tmp/panel"; }

# The panel draws its first frame after the view's.
panel_drawn() {
    read_panel
    [ "$(grep -c '^slider' "$tmp/panel")" -ge 4 ] && [ "$(grep -c '^radio' "$tmp/panel")" -eq 3 ]
}
wait_for "panel with its sliders and three radio buttons" panel_drawn
sliders=$(grep -c '^slider' "$tmp/panel")
# Two panels of per-sequence sliders ("Global" first), then depth cueing and ambient light.
per_panel=$(((sliders - 2) / 2))
abstraction_slider=0
illustrativeness_slider=$per_panel
depth_slider=$((2 * per_panel))

grab_at() { # slider, value: its grab shows the value (all these sliders run from 0 to 1)
    read_panel
    awk -v f="$(control slider "$1" 5)" -v v="$2" 'BEGIN {exit !(f >= 0 && (f - v) ^ 2 < 0.0004)}'
}
radio_selected() {
    read_panel
    [ "$(control radio "$1" 5)" = 1 ]
}
typing_into() {
    read_panel
    [ "$(control slider "$1" 5)" = "-1.0000" ]
}

# Ctrl + click, the value typed, Enter; then the pointer leaves the panel.
set_slider() {
    grab_at "$1" "$2" && return
    xdotool mousemove --window "$panel" "$(control slider "$1" 1)" "$(control slider "$1" 2)" \
        keydown ctrl click 1 keyup ctrl
    wait_for "text field in slider $1" typing_into "$1"
    xdotool type -- "$2"
    xdotool key Return mousemove --window "$main" 10 10
    wait_for "slider $1 at $2" grab_at "$1" "$2"
}

set_radio() {
    radio_selected "$1" && return
    xdotool mousemove --window "$panel" "$(control radio "$1" 1)" "$(control radio "$1" 2)" \
        click 1 mousemove --window "$main" 10 10
    wait_for "radio button $1" radio_selected "$1"
}

# The panel has drawn every new value, so the frame after the key shows them all.
shot() {
    local before
    before=$(grep -c '^Screenshot saved as ' "$tmp/out" || true)
    saved() { [ "$(grep -c '^Screenshot saved as ' "$tmp/out" || true)" -gt "$before" ]; }
    xdotool mousemove --window "$main" 10 10 key p
    wait_for "screenshot $1" saved
    local path
    path=$(sed -n 's/^Screenshot saved as \(screenshots\/.*\.png\)$/\1/p' "$tmp/out" | tail -n 1)
    [ -s "$path" ] || fail "screenshot $path is missing"
    mv "$path" "$tmp/$1.png"
    echo "$1"
}

names=()
# The list comes on its own descriptor, so that no tool in the loop can read it.
while read -r name level illustrativeness depth mode <&4; do
    [ -n "$name" ] || continue
    set_slider "$abstraction_slider" "$level"
    set_slider "$illustrativeness_slider" "$illustrativeness"
    set_slider "$depth_slider" "$depth"
    set_radio "$mode"
    shot "$name"
    names+=("$name")
done 4<<<"$shots"

xdotool mousemove --window "$main" 10 10 key Escape
ended() { ! kill -0 "$viewer_pid" 2>/dev/null; }
viewer_may_end=1
wait_for "end of the viewer" ended
wait "$viewer_pid" || fail "the viewer ended with status $?"

# ---- One crop for all: the union of the molecule's extents, with a margin

box=$(for name in "${names[@]}"; do
    convert "$tmp/$name.png" -fuzz 1% -format '%@\n' info:
done | awk -F'[x+]' '
    { x0 = $3; y0 = $4; x1 = $3 + $1; y1 = $4 + $2
      if (NR == 1 || x0 < l) l = x0; if (NR == 1 || y0 < t) t = y0
      if (NR == 1 || x1 > r) r = x1; if (NR == 1 || y1 > b) b = y1 }
    END { m = int(0.04 * (r - l)); l -= m; t -= m; r += m; b += m
          if (l < 0) l = 0; if (t < 0) t = 0
          printf "%dx%d+%d+%d\n", r - l, b - t, l, t }')

mkdir -p "$out"
rm -f "$out"/*.jpg # Pictures of names no longer in the list go too
pictures=()
for name in "${names[@]}"; do
    convert "$tmp/$name.png" -crop "$box" +repage -filter Lanczos -resize "${width}x" \
        -strip -interlace Plane -sampling-factor 4:2:0 -quality 80 "$out/$name.jpg"
    pictures+=("$out/$name.jpg")
done
echo "make_gallery: ${#pictures[@]} pictures in $out/ from the crop $box of the screenshots," \
    "$(du -ck "${pictures[@]}" | tail -n 1 | cut -f1) kB in all"
