#!/bin/bash
# batch_bench: figures from the command line, whole process, beside PyMOL's scripted figure.
# molvane --render of 1TII at 2320 x 2400 with occlusion, with no display; PyMOL's
# `png out.png, width=2320, height=2400, ray=1` (its only off-screen path) on the same file;
# and six pictures (six abstraction levels) in one run against one. Medians of BENCH_RUNS (3)
# runs, wall-clock seconds. Usage: bench/batch_bench.sh <build dir>, from the repository root.
set -u

build=${1:?Usage: bench/batch_bench.sh <build dir>}
runs=${BENCH_RUNS:-3}
work=$(pwd)/$build/bench/batch
pdb=$(pwd)/tests/data/1tii.pdb
molvane=$(pwd)/$build/molvane
export PATH=/usr/bin:$PATH # PyMOL's Debian wrapper runs the python3 it finds first
rm -rf "$work"
mkdir -p "$work"

# Median wall time of a command, seconds; the command's output goes to the log.
median() {
    local times=()
    for ((r = 0; r < runs; r++)); do
        local start end
        start=$(date +%s.%N)
        "$@" >> "$work/log" 2>&1 || { echo "failed: $*" >&2; exit 1; }
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc)")
    done
    printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p"
}

six=()
for level in 0 0.125 0.25 0.5 0.75 1; do
    six+=(--render "$work/six_$level.png" --abstraction "$level")
done

one=$(median env -u DISPLAY "$molvane" --render "$work/one.png" "$pdb")
many=$(median env -u DISPLAY "$molvane" "${six[@]}" "$pdb")
pymol=$(cd "$work" && median pymol -cq "$pdb" -d "png pymol.png, width=2320, height=2400, ray=1")

printf 'batch figure, 1TII, 2320 x 2400, occlusion, whole process: %.2f s; PyMOL ray-traced png: %.2f s; ratio %.2f (target at most 0.5)\n' \
    "$one" "$pymol" "$(echo "$one / $pymol" | bc -l)"
printf 'six pictures (abstraction 0 to 1) in one run: %.2f s; one picture: %.2f s; ratio %.2f (target under 2)\n' \
    "$many" "$one" "$(echo "$many / $one" | bc -l)"
