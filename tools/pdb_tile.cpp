// pdb_tile: command-line front of the tiling tool, for benchmark inputs.
#include <cstdio>
#include <cstdlib>

#include "tools/tile.h"

int main(int argc, char **argv) {
    if (argc != 4 || atoi(argv[2]) < 1) {
        fprintf(stderr, "Usage: pdb_tile <input.pdb> <copies per axis> <output.pdb>\n");
        return 2;
    }
    long atoms = tile_pdb(argv[1], atoi(argv[2]), argv[3]);
    if (atoms < 0) {
        fprintf(stderr, "pdb_tile: cannot tile %s into %s\n", argv[1], argv[3]);
        return 1;
    }
    printf("%ld atoms written to %s\n", atoms, argv[3]);
    return 0;
}
