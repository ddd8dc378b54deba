// parse_bench: time of reading and finalising a structure file, for 1TII and tiled 1TII.
// The tiled input is generated into the build tree and not kept in the repository.
#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "input/parser.h"
#include "tools/tile.h"

static void bench_parse(const char *label, const std::string &path, int runs) {
    int atoms = 0;
    double seconds = bench_median_seconds(runs, [&] {
        BenchQuiet quiet;
        atoms = parser_parsePDB(path.c_str())->atom_count;
    });
    printf("%-22s %9d atoms  median %8.4f s  %6.2f M atoms/s  (%d runs)\n", label, atoms, seconds,
           atoms / seconds / 1e6, runs);
}

int main() {
    const std::string real = "tests/data/1tii.pdb";
    const std::string tiled = std::string(MOLVANE_BINARY_DIR) + "/bench/1tii_x27.pdb";
    if (tile_pdb(real, 3, tiled) < 0) {
        fprintf(stderr, "parse_bench: cannot write %s\n", tiled.c_str());
        return 1;
    }
    printf("parser_parsePDB with finalisation, wall time:\n");
    bench_parse("1TII", real, 21);
    bench_parse("1TII tiled x27", tiled, 11);
    return 0;
}
