// The committed colour map agrees with the element colours atom_new gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <lodepng.h>

#include "model/atom.h"

TEST(ColorMap, ColumnOfEachElementHoldsItsAtomColour) {
    unsigned char *rgb = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode24_file(&rgb, &w, &h, "colors/colormap.png"), 0u);
    ASSERT_EQ(w, (unsigned)ELEMENT_COUNT);
    ASSERT_GE(h, 1u);
    for (int i = 0; i < ELEMENT_COUNT; i++) {
        Atom *atom = atom_new("A", "X", 1, "UNK", element_symbols[i], 0, 0, 0);
        // The texel a nearest-filtered lookup at element_coord lands on is column i.
        int column = std::min((int)std::floor(atom->element_coord * w), (int)w - 1);
        ASSERT_EQ(column, i) << element_symbols[i];
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(rgb[3 * column + c], std::lround(atom->color[c] * 255.0f))
                << element_symbols[i] << " channel " << c;
    }
    free(rgb);
}
