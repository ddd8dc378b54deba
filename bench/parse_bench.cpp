// parse_bench: time of reading and finalising a structure file, of sampling its chains on one
// thread and on the default threads, and of the whole loading sequence (structure file,
// dictionary, bonds), for 1TII and 1TII tiled 8, 27 and 64 times.
// Then the formats: loader_read_structure of 1TII x27 and x64 as .pdb, .cif and .cif.gz beside
// PyMOL's cmd.load of the same files (when PyMOL is installed), with the ratios.
// Then the groups outside the chains: load_protein of 1TII x27 with its waters kept beside
// PyMOL's load of the same file, and the distance bonding of a water box of 1,000,002 atoms.
// The tiled input is generated into the build tree and not kept in the repository. Runs in the
// repository root, which holds the dictionary in data/. With `--results label=path ...` it
// prints the loading figures of those files as result lines for the benchmark's table instead.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "input/loader.h"
#include "input/parser.h"
#include "model/distance_bond.h"
#include "tools/tile.h"

static void bench_parse(const char *label, const std::string &path, int runs) {
    int atoms;
    {
        BenchQuiet quiet;
        atoms = parser_parsePDB(path.c_str())->atom_count;
    }
    double seconds = bench_median_seconds_fresh(runs, [&] {
        BenchQuiet quiet;
        return bench_seconds([&] { parser_parsePDB(path.c_str()); });
    });
    printf("%-16s %7d atoms  median %7.4f s  %6.2f M atoms/s  (%d runs)\n", label, atoms, seconds,
           atoms / seconds / 1e6, runs);
}

// Chain sampling alone, on one thread and on the threads finalisation uses, each run in a fresh
// process on a freshly read molecule: the sample arrays are new memory, as in the viewer.
static void bench_sampling(const char *label, const std::string &path, int runs) {
    int workers = seqres_default_workers();
    auto sampling = [&](int threads) {
        return bench_median_seconds_fresh(runs, [&] {
            Protein *p;
            {
                BenchQuiet quiet;
                p = parser_parsePDB(path.c_str());
            }
            return bench_seconds(
                [&] { seqres_finalize_all(p->seqres, p->seqres_count, p, threads); });
        });
    };
    double one = sampling(1), several = sampling(workers);
    printf("%-16s chain sampling  1 thread %7.4f s  %d threads %7.4f s  (%d runs)\n", label, one,
           workers, several, runs);
}

struct LoadFigures {
    int atoms, bonds;
    double parse, dictionary, bonding, whole; // Median seconds
};

// The three steps of the loading sequence one by one, then load_protein as a whole, each run
// in a fresh process as the viewer runs it.
static LoadFigures bench_load_figures(const std::string &path, int runs) {
    int atoms = 0, bonds = 0;
    {
        BenchQuiet quiet;
        load_protein(path.c_str());
        atoms = prot->atom_count;
        bonds = prot->bond_count;
    }
    double parse = bench_median_seconds_fresh(runs, [&] {
        BenchQuiet quiet;
        return bench_seconds([&] { parser_parsePDB(path.c_str()); });
    });
    double dictionary = bench_median_seconds_fresh(runs, [&] {
        BenchQuiet quiet;
        return bench_seconds([&] { parse_parseConect("data"); });
    });
    double bonding = bench_median_seconds_fresh(runs, [&] {
        BenchQuiet quiet;
        Protein *p = parser_parsePDB(path.c_str());
        BondData *bond_data = parse_parseConect("data");
        return bench_seconds([&] { protein_add_bonds(p, bond_data); });
    });
    double whole = bench_median_seconds_fresh(runs, [&] {
        BenchQuiet quiet;
        return bench_seconds([&] { load_protein(path.c_str()); });
    });
    return {atoms, bonds, parse, dictionary, bonding, whole};
}

static void bench_load(const char *label, const std::string &path, int runs) {
    LoadFigures f = bench_load_figures(path, runs);
    printf("%-16s %7d atoms %7d bonds  parse %7.4f s  dictionary %7.4f s  bonds %7.4f s"
           "  load_protein %7.4f s  (%d runs)\n",
           label, f.atoms, f.bonds, f.parse, f.dictionary, f.bonding, f.whole, runs);
}

// The median seconds of PyMOL's cmd.load of the file, in a fresh PyMOL whose runs load it
// again after deleting it; 0 when PyMOL cannot be run.
static double bench_pymol_load(const std::string &path, int runs) {
    std::string script = std::string(MOLVANE_BINARY_DIR) + "/bench/pymol_load.py";
    FILE *s = fopen(script.c_str(), "w");
    if (!s) return 0.0;
    fprintf(s,
            "import time\nfrom pymol import cmd\nts = []\nfor i in range(%d):\n"
            "    cmd.delete('all')\n    t = time.perf_counter()\n    cmd.load(%s, 'm')\n"
            "    ts.append(time.perf_counter() - t)\n"
            "print('pymol_load_s', sorted(ts)[len(ts) // 2], cmd.count_atoms('all'))\n",
            runs, ("'" + path + "'").c_str());
    fclose(s);
    // Debian's wrapper runs the python3 it finds first: it must be the system's.
    std::string command = "PATH=/usr/bin:$PATH pymol -cq " + script + " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return 0.0;
    double seconds = 0.0;
    char line[256];
    while (fgets(line, sizeof line, p))
        sscanf(line, "pymol_load_s %lf", &seconds);
    pclose(p);
    return seconds;
}

static bool bench_gzip(const std::string &from, const std::string &to) {
    FILE *in = fopen(from.c_str(), "rb");
    gzFile out = gzopen(to.c_str(), "wb6");
    bool ok = in && out;
    char block[1 << 16];
    for (size_t n; ok && (n = fread(block, 1, sizeof block, in)) > 0;)
        ok = gzwrite(out, block, (unsigned)n) == (int)n;
    if (in) fclose(in);
    if (out) gzclose(out);
    return ok;
}

// Reading and finalising through the loader's format detection, as the viewer opens a file.
static double bench_read_structure(const std::string &path, int runs) {
    return bench_median_seconds_fresh(runs, [&] {
        BenchQuiet quiet;
        return bench_seconds([&] { loader_read_structure(path.c_str()); });
    });
}

static int bench_formats(const std::string &dir) {
    printf("Formats: loader_read_structure (read and finalise) beside PyMOL's cmd.load, medians "
           "of wall time:\n");
    for (int per_axis : {3, 4}) {
        std::string base = dir + "1tii_x" + std::to_string(per_axis * per_axis * per_axis);
        if (tile_pdb("tests/data/1tii.pdb", per_axis, base + ".pdb") < 0 ||
            tile_mmcif("tests/data/1tii.pdb", per_axis, base + ".cif") < 0 ||
            !bench_gzip(base + ".cif", base + ".cif.gz"))
            return 1;
        double plain = 0.0;
        for (const char *ext : {".pdb", ".cif", ".cif.gz"}) {
            std::string path = base + ext;
            int atoms;
            {
                BenchQuiet quiet;
                atoms = loader_read_structure(path.c_str())->atom_count;
            }
            double ours = bench_read_structure(path, 7);
            if (std::string(ext) == ".cif") plain = ours;
            double pymol = bench_pymol_load(path, 3);
            printf("1TII x%-3d %-7s %7d atoms  molvane %7.4f s  PyMOL %7.4f s  PyMOL / molvane "
                   "%5.2f",
                   per_axis * per_axis * per_axis, ext, atoms, ours, pymol,
                   ours > 0 ? pymol / ours : 0.0);
            if (std::string(ext) == ".cif.gz") printf("  compressed / plain %4.2f", ours / plain);
            printf("\n");
            fflush(stdout);
        }
    }
    return 0;
}

// 333,334 waters with their hydrogens on a lattice of 3.1 Angstrom, in Angstrom.
static std::vector<Atom *> bench_water_box() {
    std::vector<Atom *> atoms;
    for (int w = 0; w < 333334; w++) {
        float x = 3.1f * (float)(w % 70), y = 3.1f * (float)(w / 70 % 70),
              z = 3.1f * (float)(w / 4900);
        atoms.push_back(atom_new("W", "O", w, "HOH", "O", x, y, z));
        atoms.push_back(atom_new("W", "H1", w, "HOH", "H", x + 0.96f, y, z));
        atoms.push_back(atom_new("W", "H2", w, "HOH", "H", x - 0.24f, y + 0.93f, z));
    }
    return atoms;
}

static int bench_hetero(const std::string &dir) {
    printf("Groups outside the chains, medians of wall time:\n");
    for (bool waters : {false, true}) {
        std::string path = dir + (waters ? "1tii_x27_waters.pdb" : "1tii_x27.pdb");
        if (tile_pdb("tests/data/1tii.pdb", 3, path, waters) < 0) return 1;
        LoadFigures f = bench_load_figures(path, 7);
        double pymol = bench_pymol_load(path, 5);
        printf("1TII x27 %-13s %7d atoms %7d bonds  load_protein %7.4f s  PyMOL %7.4f s  "
               "PyMOL / molvane %5.2f\n",
               waters ? "with waters" : "ATOM only", f.atoms, f.bonds, f.whole, pymol,
               f.whole > 0 ? pymol / f.whole : 0.0);
    }
    std::vector<Atom *> box = bench_water_box();
    std::vector<DistanceBondPair> pairs;
    std::vector<double> runs;
    for (int i = 0; i < 5; i++)
        runs.push_back(
            bench_seconds([&] { distance_bond_find(box.data(), (int)box.size(), 1.0f, &pairs); }));
    std::sort(runs.begin(), runs.end());
    printf("Distance bonding of a water box %7zu atoms %7zu bonds  median %7.4f s  (5 runs)\n",
           box.size(), pairs.size(), runs[2]);
    fflush(stdout);
    return 0;
}

// One line per figure: input label, viewer, figure, value, separated by tabs.
static int bench_results(int count, char **inputs, int runs) {
    for (int i = 0; i < count; i++) {
        std::string input = inputs[i];
        size_t equals = input.find('=');
        if (equals == std::string::npos) {
            fprintf(stderr, "parse_bench: expected label=path, got %s\n", inputs[i]);
            return 2;
        }
        std::string label = input.substr(0, equals);
        LoadFigures f = bench_load_figures(input.substr(equals + 1), runs);
        const char *l = label.c_str();
        printf("%s\tmolvane\tatoms\t%d\n%s\tmolvane\tbonds\t%d\n", l, f.atoms, l, f.bonds);
        printf("%s\tmolvane\tparse_s\t%.5f\n%s\tmolvane\tdictionary_s\t%.5f\n", l, f.parse, l,
               f.dictionary);
        printf("%s\tmolvane\tbonds_s\t%.5f\n%s\tmolvane\tload_s\t%.5f\n", l, f.bonding, l, f.whole);
        fflush(stdout);
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--formats")
        return bench_formats(std::string(MOLVANE_BINARY_DIR) + "/bench/");
    if (argc > 1 && std::string(argv[1]) == "--hetero")
        return bench_hetero(std::string(MOLVANE_BINARY_DIR) + "/bench/");
    if (argc > 1 && std::string(argv[1]) == "--results")
        return bench_results(argc - 2, argv + 2, 7);
    struct Input {
        std::string label, path;
        int per_axis, runs;
    };
    const std::string dir = std::string(MOLVANE_BINARY_DIR) + "/bench/";
    const Input inputs[] = {{"1TII", "tests/data/1tii.pdb", 1, 21},
                            {"1TII tiled x8", dir + "1tii_x8.pdb", 2, 11},
                            {"1TII tiled x27", dir + "1tii_x27.pdb", 3, 11},
                            {"1TII tiled x64", dir + "1tii_x64.pdb", 4, 7}};
    for (const Input &in : inputs)
        if (in.per_axis > 1 && tile_pdb("tests/data/1tii.pdb", in.per_axis, in.path) < 0) {
            fprintf(stderr, "parse_bench: cannot write %s\n", in.path.c_str());
            return 1;
        }
    printf("parser_parsePDB with finalisation, medians of wall time, one fresh process per run:\n");
    for (const Input &in : inputs)
        bench_parse(in.label.c_str(), in.path, in.runs);
    printf(
        "Chain sampling of the finalisation, medians of wall time, one fresh process per run:\n");
    for (const Input &in : inputs)
        bench_sampling(in.label.c_str(), in.path, in.runs);
    printf("Loading sequence, medians of wall time, one fresh process per run:\n");
    for (const Input &in : inputs)
        bench_load(in.label.c_str(), in.path, in.runs);
    if (bench_formats(dir) != 0) return 1;
    return bench_hetero(dir);
}
