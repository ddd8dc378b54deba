/*
 * Builds atoms with atom_new and compares what it derives from the element text (colours, radii,
 * type, colour-map position, console warning) with a table of expected values. The remaining tests
 * cover the fields copied from the arguments, the cutting of long text, the order of the element
 * list that the colour-map positions rely on, and the line atom_inspect prints.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/atom.h"

namespace {

struct ElementCase {
    const char *symbol;
    int color[3]; // 0-255
    char pastel_row; // First letter whose pastel row applies, or 0 for the default
    float radius, cradius, type;
    int map_index; // -1: colour-map position 0 without being the list's first entry
    bool warns;
};

// The rows pin down which rule wins. CA has values of its own although it starts with C, while CX
// has none and takes carbon's colour and radii. Case counts: FE is matched as a whole, but Fe gets
// a different colour and radius and no map position. Only the empty symbol and D end in the
// warning.
const ElementCase element_cases[] = {
    {"CA", {128, 128, 144}, 'C', 1.948f, 0.992f, 0.5f, 16, false},
    {"C", {128, 128, 128}, 'C', 1.548f, 0.72f, 1.5f, 15, false},
    {"HG", {255, 20, 147}, 'H', 1.1f, 0.32f, 0.5f, 41, false},
    {"Fe", {218, 165, 32}, 0, 1.47f, 0.72f, 0.5f, -1, false},
    {"CX", {128, 128, 128}, 'C', 1.548f, 0.72f, 0.5f, -1, false},
    {"", {0, 0, 255}, 0, 1.5f, 0.72f, 0.5f, -1, true},
    {"D", {0, 0, 255}, 0, 1.5f, 0.72f, 0.5f, -1, true},
    {"N", {143, 143, 255}, 'N', 1.4f, 0.68f, 2.5f, 58, false},
    {"O", {240, 0, 0}, 'O', 1.348f, 0.68f, 3.5f, 66, false},
    {"S", {255, 200, 50}, 'S', 1.808f, 1.02f, 0.5f, 84, false},
    {"FE", {255, 165, 0}, 0, 1.948f, 1.42f, 0.5f, 32, false},
    {"ZN", {165, 42, 42}, 0, 1.5f, 1.448f, 0.5f, 107, false},
    {"CL", {0, 255, 0}, 'C', 1.89f, 0.72f, 0.5f, 20, false},
    {"NA", {0, 0, 255}, 'N', 1.4f, 0.68f, 0.5f, 59, false},
    {"K", {255, 20, 147}, 0, 1.5f, 0.72f, 0.5f, 47, false},
    {"ZR", {255, 20, 147}, 0, 1.5f, 0.72f, 0.5f, 108, false},
    {"AC", {255, 20, 147}, 0, 1.5f, 0.72f, 0.5f, 0, false},
};

struct PastelRow {
    char letter;
    int light[3], dark[3];
};
const PastelRow pastel_rows[] = {
    {'C', {150, 150, 150}, {0, 0, 0}},    {'H', {255, 255, 255}, {82, 82, 82}},
    {'N', {107, 174, 214}, {8, 48, 107}}, {'O', {251, 106, 74}, {103, 0, 13}},
    {'S', {253, 141, 60}, {127, 39, 4}},
};

} // namespace

TEST(Atom, ElementRulesMatchByExactPrefixOrFirstLetter) {
    for (const ElementCase &c : element_cases) {
        SCOPED_TRACE(std::string("element \"") + c.symbol + "\"");
        // The capture encloses atom_new alone, so out holds just what creating this atom printed.
        testing::internal::CaptureStdout();
        Atom *a = atom_new("A", "X", 1, "ALA", c.symbol, 1, 2, 3);
        std::string out = testing::internal::GetCapturedStdout();
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(a->color[i], c.color[i] / 255.0f);
        // Stays null when pastel_row is 0, since no row has that letter; the defaults 0.8 and 0.2
        // are then expected.
        const PastelRow *row = nullptr;
        for (const PastelRow &r : pastel_rows)
            if (r.letter == c.pastel_row) row = &r;
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(a->pastel_light[i], row ? row->light[i] / 255.0f : 0.8f);
            EXPECT_FLOAT_EQ(a->pastel_dark[i], row ? row->dark[i] / 255.0f : 0.2f);
        }
        EXPECT_EQ(a->radius, c.radius);
        EXPECT_EQ(a->cradius, c.cradius);
        EXPECT_EQ(a->type, c.type);
        // Positions run from 0 to 1 over indices 0 to 108, so CA at 16 gives 16 / 108. AC at index
        // 0 and an unlisted element both give 0.
        EXPECT_EQ(a->element_coord, c.map_index < 0 ? 0.0f : (float)c.map_index / 108.0f);
        if (c.warns)
            EXPECT_EQ(out, std::string("Unknown color for atom with element ") + c.symbol + "\n");
        else
            EXPECT_EQ(out, "");
    }
}

TEST(Atom, NewAtomKeepsItsFieldsAndStartsFarFromTheBackbone) {
    // The chain ID is one byte above 127, which is negative where char is signed, and the residue
    // number is below zero; both must come back unchanged.
    Atom *a = atom_new("\xC8", "OXT", -7, "GLU", "O", -1.5f, 0.25f, 99.0f);
    EXPECT_STREQ(a->chainID, "\xC8");
    EXPECT_STREQ(a->name, "OXT");
    EXPECT_STREQ(a->resName, "GLU");
    EXPECT_STREQ(a->element, "O");
    EXPECT_EQ(a->resSeq, -7);
    EXPECT_EQ(a->rank, 1000);
    EXPECT_EQ(a->on_helix, 0);
    EXPECT_EQ(a->abstraction_lookup_pos, 0.0f);
    float xyz[3];
    atom_get_coord(a, xyz);
    EXPECT_EQ(xyz[0], -1.5f);
    EXPECT_EQ(xyz[1], 0.25f);
    EXPECT_EQ(xyz[2], 99.0f);
}

TEST(Atom, OverlongTextIsCutToItsField) {
    Atom *a = atom_new("A", "ABCDEFG", 1, "LONGNAME", "XYZ", 0, 0, 0);
    EXPECT_STREQ(a->name, "ABCD");
    EXPECT_STREQ(a->resName, "LONG");
    EXPECT_STREQ(a->element, "XY");
}

TEST(Atom, ElementListIsSortedAndColourMapPositionsSpanIt) {
    // Strictly less, so a symbol listed twice fails as well as one out of order.
    for (int i = 1; i < ELEMENT_COUNT; i++)
        EXPECT_LT(strcmp(element_symbols[i - 1], element_symbols[i]), 0) << element_symbols[i];
    EXPECT_STREQ(element_symbols[0], "AC");
    EXPECT_STREQ(element_symbols[ELEMENT_COUNT - 1], "ZR");
}

TEST(Atom, InspectLine) {
    Atom *a = atom_new("B", "CA", 42, "GLY", "C", 1.5f, -2.25f, 10.125f);
    testing::internal::CaptureStdout();
    atom_inspect(a);
    char want[160];
    // The coordinates are exact in binary, so three decimals involve no rounding. Each number is
    // padded to end eight characters after its colon.
    snprintf(want, sizeof want,
             "Atom[%p] chainID:B resSeq:42 x:   1.500 y:  -2.250 z:  10.125\n", (void *)a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}
