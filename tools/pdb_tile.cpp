// pdb_tile: command-line front of the tiling tool, for benchmark inputs; an output name ending
// in .cif gets the mmCIF tiling with chain names of two or more characters.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "model/fatal.h"
#include "tools/tile.h"

int main(int argc, char **argv) {
    // A tiling too large for memory ends with one line and status 101, as the viewer does.
    std::set_new_handler(fatal_new_handler);
    if (argc != 4 || atoi(argv[2]) < 1) {
        fprintf(stderr, "Usage: pdb_tile <input.pdb> <copies per axis> <output.pdb|output.cif>\n");
        return 2;
    }
    std::string output = argv[3];
    bool mmcif = output.size() > 4 && output.compare(output.size() - 4, 4, ".cif") == 0;
    long atoms = mmcif ? tile_mmcif(argv[1], atoi(argv[2]), output)
                       : tile_pdb(argv[1], atoi(argv[2]), output);
    if (atoms == -2) {
        fprintf(stderr, "pdb_tile: %d copies per axis need residue numbers beyond 9999\n",
                atoi(argv[2]));
        return 1;
    }
    if (atoms < 0) {
        fprintf(stderr, "pdb_tile: cannot tile %s into %s\n", argv[1], argv[3]);
        return 1;
    }
    printf("%ld atoms written to %s\n", atoms, argv[3]);
    return 0;
}
