// molvane: program entry. Loads the structure file named on the command line, or builds the
// fallback molecule when there is not exactly one argument.
#include <cstdio>

#include "input/loader.h"

int main(int argc, char **argv) {
    if (argc == 2) {
        load_protein(argv[1]);
    } else {
        fprintf(stderr, "Usage: ./molvane <ProteinFile.pdb>\n");
        fprintf(stderr, "Falling back to mockup protein");
        mockup_protein();
    }
    // The window does not exist yet: loading and its report are the whole run.
    return 0;
}
