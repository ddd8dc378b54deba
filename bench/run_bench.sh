#!/bin/bash
# run_bench: the whole-pipeline benchmark behind `make bench`. Makes the tiled inputs, then
# runs molvane, QuteMol and PyMOL on each input on this X display (make bench starts a private
# one), BENCH_RUNS times each, drives them with drive_viewer, and prints the table.
# Usage: bench/run_bench.sh <build dir>, from the repository root. Everything it writes goes to
# <build dir>/bench/run/. BENCH_RUNS (3) sets the runs per figure; BENCH_CPUS (all cores but
# the first four on a machine of more than eight) the cores every viewer runs on; a viewer whose
# first frame took more than BENCH_LONG seconds (20) runs only once on that input; BENCH_INPUTS
# (4) how many of the inputs, from the smallest, are measured.
set -u

build=${1:?Usage: bench/run_bench.sh <build dir>}
root=$(pwd)
runs=${BENCH_RUNS:-3}
long=${BENCH_LONG:-20}
inputs=${BENCH_INPUTS:-4}
cores=$(nproc)
cpus=${BENCH_CPUS:-$([ "$cores" -gt 8 ] && echo "4-$((cores - 1))" || echo "0-$((cores - 1))")}
work=$root/$build/bench/run
results=$work/results.tsv
drive=$root/$build/bench/drive_viewer
swap_clock=$root/$build/bench/libswap_clock.so
sprintf_shim=$root/$build/bench/libsprintf_shim.so

# Mesa's software renderer starts one thread per core it sees; give it the cores it may use.
used=$(taskset -c "$cpus" nproc)
export LP_NUM_THREADS=$used
pin="taskset -c $cpus"
# PyMOL's Debian wrapper runs the python3 it finds first: it must be the system's.
export PATH=/usr/bin:$PATH

rm -rf "$work"
mkdir -p "$work/molvane/screenshots" "$work/logs"
: > "$results"

# The inputs: 1TII and its tilings of 2, 3 and 4 copies per axis (8, 27, 64 copies).
labels=("1TII" "1TII x8" "1TII x27" "1TII x64")
files=("$root/tests/data/1tii.pdb" "$work/1tii_x8.pdb" "$work/1tii_x27.pdb" "$work/1tii_x64.pdb")
for per_axis in 2 3 4; do
    "$build/tools/pdb_tile" tests/data/1tii.pdb $per_axis "${files[$per_axis - 1]}" > /dev/null ||
        exit 1
done

# Our viewer runs in a directory of its own that holds its run-time data, so that its
# screenshots stay out of the repository.
for data in glsl data colors; do ln -s "$root/$data" "$work/molvane/$data"; done

# Appends drive_viewer's numeric key=value lines as result lines of this input and viewer.
record() { # label viewer
    local key value
    while IFS='=' read -r key value; do
        [[ $value =~ ^-?[0-9.]+$ ]] || continue
        printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$key" "$value" >> "$results"
    done
}

# The drag takes at least 100 frames, which is minutes for the largest input in a software
# renderer: the first run turns the view, later runs measure the rest.
drag() { # run point
    [ "$1" = 1 ] && echo "--drag $2"
}

# True when the viewer's first frame on this input took longer than BENCH_LONG seconds.
slow() { # label viewer
    awk -F'\t' -v input="$1" -v viewer="$2" -v long="$long" \
        '$1 == input && $2 == viewer && $3 == "first_frame_s" && $4 > long { found = 1 }
         END { exit !found }' "$results"
}

run_molvane() { # label file run
    (cd "$work/molvane" && $pin "$drive" --timeout 1200 --preload "$swap_clock" --window Tessaline \
        --view 512x512 $(drag "$3" 256,256) --shot-key p --shot-line "Screenshot saved as" \
        --log "$work/logs/molvane-$1-$3.log" -- "$root/$build/molvane" "$2") | record "$1" molvane
}

# Ours again on cores 0 and 1, for the occlusion's time on two cores beside the one on all.
run_molvane_2cores() { # label file run
    (cd "$work/molvane" && LP_NUM_THREADS=2 taskset -c 0,1 "$drive" --timeout 1200 \
        --preload "$swap_clock" --window Tessaline --view 512x512 \
        --log "$work/logs/molvane-2cores-$1-$3.log" -- "$root/$build/molvane" "$2") |
        sed -n 's/^occlusion_complete_s=/occlusion_complete_2cores_s=/p' | record "$1" molvane
}

# QuteMol opens with its default 512 x 512 view.
run_qutemol() { # label file run
    $pin "$drive" --preload "$sprintf_shim $swap_clock" --window QuteMol $(drag "$3" 256,256) \
        --log "$work/logs/qutemol-$1-$3.log" -- qutemol "$2" | record "$1" qutemol
}

# PyMOL's view sits below its command area; `viewport` makes the view 512 x 512.
run_pymol() { # label file run
    $pin "$drive" --preload "$swap_clock" --window PyMOL $(drag "$3" 256,451) \
        --shot-stdin "png $work/pymol.png, width=2048, height=2048, ray=0" \
        --shot-line "ScenePNG: wrote" --log "$work/logs/pymol-$1-$3.log" \
        -- pymol -p "$2" -d "show_as spheres; viewport 512,512" | record "$1" pymol
}

# PyMOL's ribbon, the peer of our level 1: only its frame while turning is taken.
run_pymol_cartoon() { # label file
    $pin "$drive" --preload "$swap_clock" --window PyMOL --drag 256,451 \
        --log "$work/logs/pymol-cartoon-$1.log" \
        -- pymol -p "$2" -d "as cartoon; viewport 512,512" | grep '^frame_ms=' |
        record "$1" pymol_cartoon
}

run_pymol_load() { # label file
    $pin "$drive" --run-only -- pymol -cq "$2" -d quit | sed -n 's/^wall_s=/load_s=/p' |
        record "$1" pymol
}

echo "Benchmark: $runs runs per figure on cores $cpus ($used of $cores); results in $work"
specs=()
for i in 0 1 2 3; do specs+=("${labels[$i]}=${files[$i]}"); done
$pin "$build/bench/parse_bench" --results "${specs[@]}" >> "$results"
# Our frame at the abstraction levels, on the cores used and on two.
echo "  frames at the levels"
$pin "$build/bench/frame_bench" --results "${specs[@]}" >> "$results" 2> "$work/logs/frame_bench.log"
LP_NUM_THREADS=2 taskset -c 0,1 "$build/bench/frame_bench" --results --suffix _2cores \
    "${specs[@]}" >> "$results" 2> "$work/logs/frame_bench_2cores.log"
for i in $(seq 0 $((inputs - 1))); do
    echo "  ${labels[$i]}"
    for run in $(seq "$runs"); do
        run_pymol_load "${labels[$i]}" "${files[$i]}"
        slow "${labels[$i]}" molvane || {
            run_molvane "${labels[$i]}" "${files[$i]}" "$run"
            run_molvane_2cores "${labels[$i]}" "${files[$i]}" "$run"
        }
        run_qutemol "${labels[$i]}" "${files[$i]}" "$run"
        run_pymol "${labels[$i]}" "${files[$i]}" "$run"
        [ "$run" = 1 ] && run_pymol_cartoon "${labels[$i]}" "${files[$i]}"
    done
done

{
    echo "#molvane beside PyMOL $(dpkg-query -W -f='${Version}' pymol) and QuteMol" \
        "$(dpkg-query -W -f='${Version}' qutemol), same inputs, same X display"
    echo "#Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $used of" \
        "$cores cores used; $(grep -m1 -h 'GL_RENDERER' "$work"/logs/pymol-* | sed 's/^ *//')," \
        "Xvfb; medians of $runs runs"
} >> "$results"
"$build/bench/bench_table" "$results"
