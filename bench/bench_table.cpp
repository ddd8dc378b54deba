// bench_table: prints the benchmark's table from the result lines that run_bench.sh collected:
// every figure of ours beside the peers' on the same inputs, as a median of the runs, with each
// of our figures as a ratio to the peer's, the targets met or not, and how each figure is
// measured. Input: lines "input<TAB>viewer<TAB>figure<TAB>value"; lines starting with '#' are
// printed first as they are (the machine and the versions). Measures nothing itself.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

// Inputs in the order of the table, with the label run_bench.sh gives them.
const char *const table_inputs[] = {"1TII", "1TII x8", "1TII x27", "1TII x64"};

// Each row is printed once per input. Its names are parts of the lookup key, so they must match
// the result lines exactly; a name without results gives "-" in the table rather than an error.
// That is how a peer_figure of "-" blanks both peers' columns, as no figure goes by that name.
struct TableRow {
    const char *figure; // Result name
    const char *title;  // What the row shows, with its unit
    const char *format; // printf format of one value
    // The peers' figure beside it, when it is another one (null: the same), and the viewer in
    // the PyMOL column (null: "pymol", spheres).
    const char *peer_figure = nullptr;
    // Replaces only the viewer part of the key; the figure looked up is still peer_figure, or
    // figure when that is null. The level 1 row thus reads "1TII|pymol_cartoon|frame_ms" for this
    // column and "1TII|qutemol|frame_ms" for the other.
    const char *pymol = nullptr;
};

// The order here is the order of printing. Each format is applied to our value and to both peers'
// values, so it must take exactly one double. Titles are padded to 38 characters; a longer one
// pushes its row's columns to the right.
const TableRow table_rows[] = {
    {"load_s", "load: parse, dictionary, bonds (s)", "%.3f"},
    {"first_frame_s", "first complete frame (s)", "%.2f"},
    {"first_picture_s", "first picture (s)", "%.2f"},
    {"occlusion_complete_s", "occlusion complete (s)", "%.2f", nullptr, "none"},
    {"occlusion_complete_2cores_s", "  on 2 cores, occlusion complete (s) [2]", "%.2f", "-"},
    {"frame_ms", "frame while turning, 512 x 512 (ms)", "%.1f"},
    {"interval_ms", "swap interval while turning (ms)", "%.1f"},
    {"frame_s0_ms", "frame while turning, level 0 (ms)", "%.1f", "frame_ms"},
    {"frame_s1_8_ms", "frame while turning, level 1/8 (ms)", "%.1f", "frame_ms"},
    {"frame_s1_2_ms", "frame while turning, level 1/2 (ms)", "%.1f", "frame_ms"},
    {"frame_s1_ms", "frame while turning, level 1 (ms) [1]", "%.1f", "frame_ms", "pymol_cartoon"},
    {"frame_s0_2cores_ms", "  on 2 cores, level 0 (ms) [2]", "%.1f", "-"},
    {"frame_s1_2cores_ms", "  on 2 cores, level 1 (ms) [2]", "%.1f", "-"},
    {"shot_s", "4x screenshot, 2048 x 2048 (s)", "%.2f"},
    {"shot_after_swap_s", "  of it after the frame (s)", "%.2f"},
    {"peak_mb", "peak memory (MiB)", "%.0f"},
};

// Printed as they stand, one per line, after the targets. They go through "%s", so a percent sign
// needs no doubling. The marks [1] and [2] are the ones in the row titles above and have to change
// together with them.
const char *const table_notes[] = {
    "How each figure is measured (medians of the runs; ratio = ours / peer's, below 1 is better;",
    "a viewer whose first frame took more than 20 s on an input ran once on it):",
    "- load: ours is load_protein (structure file, dictionary, bonds) in a fresh process,",
    "  median of 7; PyMOL's is its whole process `pymol -cq <file> -d quit`, start to exit.",
    "- first complete frame: from starting the viewer's process to the last change of its",
    "  window before the window stays unchanged and the process idle for 1 s (pixels read",
    "  with XGetImage every 15 ms). Ours includes loading, start-up, the occlusion generation",
    "  and the buffers; QuteMol's includes its occlusion; PyMOL's shows spheres.",
    "- first picture: the first of the window's changes on the way to that frame that shows",
    "  90% of the pixels the settled frame draws apart from its background (its most",
    "  frequent colour), neither as background nor black; ours without its occlusion yet.",
    "- occlusion complete: the first complete frame of a viewer with occlusion (ours and",
    "  QuteMol's; PyMOL draws none). Ours again on cores 0 and 1 [2], without the drag.",
    "- frame while turning: a left-button drag by XTest at the view's centre, the pointer",
    "  moving 2 px every 2 ms; each buffer swap is logged by a preloaded glXSwapBuffers",
    "  wrapper, which also adds up the drawing thread's waits for events (poll, select);",
    "  figure = median over at least 100 frames of the swap-to-swap interval less those",
    "  waits, in the first run (the drag takes minutes at 350k atoms). The swap interval",
    "  itself is the next row: QuteMol's toolkit holds frames back to 60 per second, so its",
    "  interval stays near 16.7 ms. All views 512 x 512 (ours resized to it after the first",
    "  frame, QuteMol's by default, PyMOL's by `viewport 512,512`).",
    "- 4x screenshot: from the request (key p for ours; `png <file>, width=2048,",
    "  height=2048, ray=0` on PyMOL's standard input) to the console line that reports",
    "  the file; \"of it after the frame\" is the part after the capture frame's swap",
    "  (read-back, flip, encoding, writing).",
    "- peak memory: sum of the high-water marks (VmHWM) of the viewer's processes after",
    "  the first frame and the turning, before the screenshot.",
    "- frame while turning at a level: bench/frame_bench, the viewer in its own process with",
    "  the view 512 x 512, every chain at that level by the Global slider, the trackball",
    "  turned 1 degree a frame; median of 15 to 120 frames, each the real frame to its swap",
    "  and glFinish. The peers draw the same at every level: their row is their frame while",
    "  turning above. [1] PyMOL column: PyMOL `as cartoon` (the ribbon alone, as at level 1).",
    "  [2] Ours on cores 0 and 1 (taskset, LP_NUM_THREADS=2); its target is our figure",
    "  on all the cores used, not a peer's.",
};

// One comparison, judged on medians at each input. With factor 0.5, ours at 40 ms against a peer's
// 100 ms is met, since 40 <= 50; 60 ms would not be.
struct Target {
    const char *figure, *peer;
    double factor; // Met when ours <= factor x peer's
    const char *text;
    bool large_only;                   // Only at 148k and 350k atoms
    // Null means the same figure as ours. A target whose peer is "molvane" must set it: without it
    // our figure would be compared with itself, and any factor of 1 or more would be met.
    const char *peer_figure = nullptr; // The peer's figure when it is another one
};

// Entries with the peer "molvane" set one of our figures against another, here the run on 2 cores
// against the run on all the cores.
const Target table_targets[] = {
    {"first_frame_s", "qutemol", 1.0, "first complete frame no later than QuteMol's", false},
    {"first_picture_s", "qutemol", 0.5, "first picture by half QuteMol's finished picture", false,
     "occlusion_complete_s"},
    {"occlusion_complete_s", "qutemol", 1.0, "occlusion complete by QuteMol's first frame", false,
     "first_frame_s"},
    {"occlusion_complete_2cores_s", "molvane", 3.0,
     "occlusion on 2 cores at most 3 times all cores'", false, "occlusion_complete_s"},
    {"frame_ms", "qutemol", 1.0, "frame while turning no more than QuteMol's", false},
    {"frame_ms", "pymol", 0.5, "frame while turning at most half of PyMOL's", false},
    {"frame_s0_ms", "qutemol", 1.0, "level 0 frame no more than QuteMol's", false, "frame_ms"},
    {"frame_s0_ms", "pymol", 0.5, "level 0 frame at most half of PyMOL's spheres", false,
     "frame_ms"},
    {"frame_s1_ms", "pymol_cartoon", 0.5, "level 1 frame at most half of PyMOL's cartoon", false,
     "frame_ms"},
    {"frame_s0_2cores_ms", "molvane", 2.0, "level 0 frame on 2 cores at most twice all cores'",
     false, "frame_s0_ms"},
    {"frame_s1_2cores_ms", "molvane", 2.0, "level 1 frame on 2 cores at most twice all cores'",
     false, "frame_s1_ms"},
    {"load_s", "pymol", 0.2, "load at least 5 times faster than PyMOL's (148k, 350k)", true},
    {"peak_mb", "qutemol", 1.0, "peak memory no more than QuteMol's", false},
};

using Results = std::map<std::string, std::vector<double>>; // "input|viewer|figure" -> runs

// main joins the same three parts by hand when it stores a value, so the order and the separator
// have to stay alike in both places, or every lookup misses.
std::string table_key(const std::string &input, const char *viewer, const char *figure) {
    return input + "|" + viewer + "|" + figure;
}

// The median of the runs, or a negative value when there is none (failed runs are negative).
double table_value(const Results &r, const std::string &input, const char *viewer,
                   const char *figure) {
    // find leaves the map as it is; a missing key is an ordinary case here, since not every viewer
    // has every figure.
    auto found = r.find(table_key(input, viewer, figure));
    if (found == r.end()) return -1;
    // Failed runs are dropped before the median, so they do not pull it down: runs of -1, 2.0 and
    // 3.0 leave 2.0 and 3.0, and bench_median takes the upper one, 3.0.
    std::vector<double> good;
    for (double v : found->second)
        if (v >= 0) good.push_back(v);
    // bench_median returns 0 for an empty list, which would pass for a measured zero; -1 keeps "no
    // result" apart from it.
    return good.empty() ? -1 : bench_median(good);
}

// Turns the negative "no result" of table_value into "-". The result is text in either case, so
// one %s column holds both.
std::string table_cell(double v, const char *format) {
    if (v < 0) return "-";
    char text[32];
    snprintf(text, sizeof text, format, v);
    return text;
}

// A peer value of 0 gives "-" as a missing one does, which avoids the division by zero. Ours at
// 12.5 against 50 gives "0.25".
std::string table_ratio(double ours, double peer) {
    return ours < 0 || peer <= 0 ? "-" : table_cell(ours / peer, "%.2f");
}

// The column widths of the heading and of the rows are written twice and must be changed together.
// Atom and bond counts are looked up like any figure, from our viewer's result lines for that
// input.
void table_print(const Results &r) {
    printf("%-38s %-9s %7s %7s %9s %9s %6s %9s %6s\n", "figure", "input", "atoms", "bonds",
           "molvane", "QuteMol", "ratio", "PyMOL", "ratio");
    for (const TableRow &row : table_rows) {
        for (const char *input : table_inputs) {
            // The substitute figure holds for both peers; only the PyMOL column can also change
            // its viewer.
            const char *peer = row.peer_figure ? row.peer_figure : row.figure;
            double ours = table_value(r, input, "molvane", row.figure);
            double qute = table_value(r, input, "qutemol", peer);
            double pymol = table_value(r, input, row.pymol ? row.pymol : "pymol", peer);
            printf("%-38s %-9s %7.0f %7.0f %9s %9s %6s %9s %6s\n", row.title, input,
                   table_value(r, input, "molvane", "atoms"),
                   table_value(r, input, "molvane", "bonds"), table_cell(ours, row.format).c_str(),
                   table_cell(qute, row.format).c_str(), table_ratio(ours, qute).c_str(),
                   table_cell(pymol, row.format).c_str(), table_ratio(ours, pymol).c_str());
        }
    }
}

// A target is judged over the inputs where both sides have a value; the others neither count
// against it nor appear in its list. One miss is enough: a pass on 1TII and a miss on 1TII x8
// print "NOT met: 1TII yes; 1TII x8 no;".
void table_print_targets(const Results &r) {
    printf("\nTargets (met where ours <= factor x peer's at every size shown):\n");
    for (const Target &t : table_targets) {
        std::string sizes;
        // met starts true and can only turn false, so without measured a target that has no data
        // at all would be reported as met.
        bool met = true, measured = false;
        // Runs by index because large_only depends on the position; the bound is the length of
        // table_inputs and has to follow it.
        for (int i = 0; i < 4; i++) {
            // Relies on table_inputs being in order of size, with the two small structures first.
            if (t.large_only && i < 2) continue;
            double ours = table_value(r, table_inputs[i], "molvane", t.figure);
            double peer =
                table_value(r, table_inputs[i], t.peer, t.peer_figure ? t.peer_figure : t.figure);
            if (ours < 0 || peer <= 0) continue;
            measured = true;
            bool ok = ours <= t.factor * peer;
            met = met && ok;
            sizes += std::string(" ") + table_inputs[i] + (ok ? " yes" : " no") + ";";
        }
        printf("- %-56s %s%s\n", t.text, measured ? (met ? "met:" : "NOT met:") : "not measured",
               sizes.c_str());
    }
    // This limit is a fixed time with no peer, so it doesn't fit table_targets. The missing case
    // is tested first, because -1 would otherwise count as under 0.8. The comparison is strict,
    // unlike the targets above: exactly 0.8 s is not met.
    double beyond = table_value(r, "1TII", "molvane", "shot_after_swap_s");
    printf("- %-56s %s (%s s)\n", "4x screenshot under 0.8 s beyond the frame itself (1TII)",
           beyond < 0     ? "not measured"
           : beyond < 0.8 ? "met"
                          : "NOT met",
           table_cell(beyond, "%.2f").c_str());
}

} // namespace

// The whole input is read before the table is printed, since a median needs all runs of its key,
// and these may be spread over the file. Lines with '#' are printed during the reading, which puts
// them ahead of the table. Returns 2 for wrong usage and 1 for an unreadable file.
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: bench_table <results.tsv>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "bench_table: cannot read %s\n", argv[1]);
        return 1;
    }
    // Repeated lines with the same input, viewer and figure add to one list, one entry per run.
    Results results;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            // Only the '#' itself is cut off, so a space after it stays in the output.
            printf("%s\n", line.c_str() + 1);
            continue;
        }
        std::istringstream fields(line);
        std::string input, viewer, figure, value;
        // A line with fewer than four fields fails one of these reads and is skipped silently;
        // text after a fourth tab is ignored.
        if (std::getline(fields, input, '\t') && std::getline(fields, viewer, '\t') &&
            std::getline(fields, figure, '\t') && std::getline(fields, value, '\t'))
            results[input + "|" + viewer + "|" + figure].push_back(std::stod(value));
    }
    printf("\n");
    table_print(results);
    table_print_targets(results);
    printf("\n");
    for (const char *note : table_notes)
        printf("%s\n", note);
    return 0;
}
