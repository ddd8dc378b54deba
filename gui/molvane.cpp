// molvane: program entry. Reads the structure file named on the command line and reports it.
#include <cstdio>

#include "input/parser.h"
#include "model/protein.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: ./molvane <ProteinFile.pdb>\n");
        return 1;
    }
    Protein *protein = parser_parsePDB(argv[1]);
    protein_inspect(protein);
    protein_summary(protein);
    return 0;
}
