#!/bin/bash
# Makes the README's gallery: renders examples/1tii.pdb with the viewer's batch mode (no window,
# no display), all pictures in one run (one load, one occlusion), each at the size of the
# viewer's screenshot of its start view (2320 x 2400, so scaling it down antialiases it). The
# pictures share one crop around the molecule and go to docs/gallery/ as small JPEG files,
# with the figure of the README's "Figures from the command line" beside them.
#   docs/make_gallery.sh [build dir, default build]
# Needs ImageMagick (convert).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}
viewer="$build/molvane"
structure=examples/1tii.pdb
out=docs/gallery
width=320 # Of every picture, in pixels: three abreast in the README

# name, structural abstraction, illustrativeness, depth cueing, perspective distortion,
# colour scheme.
shots="
realistic-level-0              0     0 0 none element
realistic-level-1-8            0.125 0 0 none element
realistic-level-1-4            0.25  0 0 none element
realistic-level-1-2            0.5   0 0 none element
realistic-level-3-4            0.75  0 0 none element
realistic-level-1              1     0 0 none element
illustrative-level-1           1     1 0 none element
illustrative-level-3-4         0.75  1 0 none element
illustrative-level-1-2         0.5   1 0 none element
illustrative-level-1-4         0.25  1 0 none element
illustrative-level-1-8         0.125 1 0 none element
illustrative-level-0           0     1 0 none element
illustrative-level-0-depth-cue 0     1 1 none element
realistic-level-0-depth-cue    0     0 1 none element
realistic-level-1-8-attenuation 0.125 0 0 attenuation element
colour-chain-level-0           0     0 0 none chain
colour-bfactor-level-0         0     0 0 none bfactor
"
# The README's command-line example, as it is printed there.
example=(--abstraction 0.125 --abstraction A=1 --illustrativeness 1 --rotate 30,0,1,0)
# The export example: a transparent background, kept as an RGBA PNG.
transparent=(--background transparent --abstraction 1 --abstraction A=0 --illustrativeness 1
    --rotate 30,0,1,0)

fail() {
    echo "make_gallery: $*" >&2
    exit 1
}

command -v convert >/dev/null || fail "convert is missing (make gallery installs ImageMagick)"
[ -x "$viewer" ] || fail "no viewer at $viewer: build it first (make gallery does)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

names=()
args=()
while read -r name level illustrative cue perspective colour; do
    [ -n "$name" ] || continue
    names+=("$name")
    args+=(--render "$tmp/$name.png" --abstraction "$level" --illustrativeness "$illustrative"
        --depth-cueing "$cue" --perspective "$perspective" --colour "$colour")
done <<<"$shots"
args+=(--render "$tmp/command-line.png" "${example[@]}")
args+=(--render "$tmp/transparent.png" "${transparent[@]}")
env -u DISPLAY "$viewer" "${args[@]}" "$structure" >"$tmp/out" 2>&1 ||
    fail "the batch run ended with status $? ($(tail -n 1 "$tmp/out"))"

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
# Pictures of names no longer in the list go too; the ligand pictures stay unless made again.
rm -f "$out"/realistic-*.jpg "$out"/illustrative-*.jpg "$out"/colour-*.jpg
pictures=()
for name in "${names[@]}"; do
    convert "$tmp/$name.png" -crop "$box" +repage -filter Lanczos -resize "${width}x" \
        -strip -interlace Plane -sampling-factor 4:2:0 -quality 80 "$out/$name.jpg"
    pictures+=("$out/$name.jpg")
done
convert "$tmp/command-line.png" -trim +repage -filter Lanczos -resize 400x -strip \
    -interlace Plane -sampling-factor 4:2:0 -quality 88 "$out/command-line.jpg"
pictures+=("$out/command-line.jpg")
# Scaled with its alpha (ImageMagick weighs colours by alpha), so the edges stay fringe-free.
convert "$tmp/transparent.png" -trim +repage -filter Lanczos -resize "${width}x" -strip \
    -define png:compression-level=9 "PNG32:$out/transparent-background.png"
pictures+=("$out/transparent-background.png")
# The ligand pictures, where the shared archive entries are beside the checkout: the whole
# molecule at abstraction 1, trimmed.
ligands=../shared/data/mmcif
for entry in 1pfe:1pfe.cif.gz 5i55:5i55.cif; do
    name=${entry%%:*} file="$ligands/${entry#*:}"
    [ -f "$file" ] || continue
    env -u DISPLAY "$viewer" --render "$tmp/ligand-$name.png" --abstraction 1 "$file" \
        >"$tmp/out" 2>&1 || fail "the batch run of $file ended with status $?"
    convert "$tmp/ligand-$name.png" -trim +repage -bordercolor white -border 5% -filter Lanczos \
        -resize "${width}x" -strip -interlace Plane -sampling-factor 4:2:0 -quality 85 \
        "$out/ligand-$name-level-1.jpg"
    pictures+=("$out/ligand-$name-level-1.jpg")
done
echo "make_gallery: ${#pictures[@]} pictures in $out/ from the crop $box of the batch pictures," \
    "$(du -ck "${pictures[@]}" | tail -n 1 | cut -f1) kB in all"
