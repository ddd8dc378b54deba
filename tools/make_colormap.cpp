// make_colormap: writes colors/colormap.png from the atom module's element table.
// Element i of the sorted element list becomes column i of a 109 x 1 RGB image, so the colour
// a shader looks up at an atom's colour-map position is the colour atom_new gave that atom.
// Run from the repository root: build/tools/make_colormap [output.png]
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include <lodepng.h>

#include "model/atom.h"
#include "model/fatal.h"

int main(int argc, char **argv) {
    std::set_new_handler(fatal_new_handler);
    const char *path = argc > 1 ? argv[1] : "colors/colormap.png";
    std::vector<unsigned char> rgb;
    for (int i = 0; i < ELEMENT_COUNT; i++) {
        Atom *atom = atom_new("A", "X", 1, "UNK", element_symbols[i], 0, 0, 0);
        for (float c : atom->color)
            rgb.push_back((unsigned char)std::lround(c * 255.0f));
    }
    unsigned error = lodepng_encode24_file(path, rgb.data(), ELEMENT_COUNT, 1);
    if (error) {
        fprintf(stderr, "make_colormap: cannot write %s: %s\n", path, lodepng_error_text(error));
        return 1;
    }
    printf("Colour map of %d elements written to %s\n", ELEMENT_COUNT, path);
    return 0;
}
