// The colour schemes without GL: names, residue classes, the ramp, and what 1TII's atoms take
// in each scheme; the B-factors both readers give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "input/loader.h"
#include "model/colour_scheme.h"
#include "model/protein.h"

namespace {

Protein *quietly(const char *path) {
    testing::internal::CaptureStdout();
    Protein *p = loader_read_structure(path);
    testing::internal::GetCapturedStdout();
    return p;
}

Protein *tii() {
    static Protein *p = quietly("tests/data/1tii.pdb");
    return p;
}

int green_minus_blue(const unsigned char rgb[3]) {
    return (int)rgb[1] - (int)rgb[2];
}

} // namespace

TEST(ColourScheme, NamesAreStableAndReadBackToTheirScheme) {
    const char *names[] = {"element", "chain", "chain-carbons", "residue-type", "bfactor"};
    static_assert(sizeof names / sizeof names[0] == COLOUR_SCHEMES, "every scheme");
    for (int k = 0; k < COLOUR_SCHEMES; k++) {
        EXPECT_STREQ(colour_scheme_name(k), names[k]);
        EXPECT_EQ(colour_scheme_from_name(names[k]), k);
        EXPECT_NE(colour_scheme_label(k), nullptr);
        EXPECT_NE(strstr(colour_scheme_name_list(), names[k]), nullptr) << names[k];
    }
    EXPECT_EQ(COLOUR_ELEMENT, 0) << "the start, and what a zero-filled setting means";
    for (const char *bad : {"Element", "", "b-factor", "chains", "element "})
        EXPECT_EQ(colour_scheme_from_name(bad), -1) << bad;
    EXPECT_EQ(colour_scheme_name(COLOUR_SCHEMES), nullptr);
    EXPECT_EQ(colour_scheme_name(-1), nullptr);
}

TEST(ColourScheme, ResidueTypesSortTheAminoAcidsIntoThreeClasses) {
    const struct {
        const char *name;
        int residue_class;
    } cases[] = {
        {"ALA", COLOUR_HYDROPHOBIC},   {"LEU", COLOUR_HYDROPHOBIC},   {"TRP", COLOUR_HYDROPHOBIC},
        {"GLY", COLOUR_HYDROPHOBIC},   {"MSE", COLOUR_HYDROPHOBIC},   {"SER", COLOUR_POLAR},
        {"TYR", COLOUR_POLAR},         {"HIS", COLOUR_POLAR},         {"ASN", COLOUR_POLAR},
        {"ASP", COLOUR_CHARGED},       {"GLU", COLOUR_CHARGED},       {"LYS", COLOUR_CHARGED},
        {"ARG", COLOUR_CHARGED},       {"HIP", COLOUR_CHARGED},       {"DA", COLOUR_OTHER_RESIDUE},
        {"HOH", COLOUR_OTHER_RESIDUE}, {"ala", COLOUR_OTHER_RESIDUE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(colour_residue_class(c.name), c.residue_class) << c.name;
}

// Dark purple to yellow, and green against blue rises all the way: the order of the values
// reads from the colours.
TEST(ColourScheme, ViridisRunsFromDarkPurpleToYellowInOrder) {
    unsigned char low[3], high[3];
    colour_viridis(0.0f, low);
    colour_viridis(1.0f, high);
    EXPECT_EQ(low[0], 68);
    EXPECT_EQ(low[2], 84);
    EXPECT_EQ(high[0], 253);
    EXPECT_EQ(high[1], 231);
    int before = -1000;
    for (int k = 0; k <= 100; k++) { // Never falls, though rounding may hold it a step
        unsigned char c[3];
        colour_viridis(k / 100.0f, c);
        EXPECT_GE(green_minus_blue(c), before) << k;
        before = green_minus_blue(c);
    }
    before = -1000;
    for (int k = 0; k <= 16; k++) { // And rises over every sixteenth
        unsigned char c[3];
        colour_viridis(k / 16.0f, c);
        EXPECT_GT(green_minus_blue(c), before) << k;
        before = green_minus_blue(c);
    }
    unsigned char clamped[3];
    colour_viridis(7.0f, clamped);
    EXPECT_EQ(clamped[0], high[0]);
    colour_viridis(NAN, clamped);
    EXPECT_EQ(clamped[0], low[0]);
}

// 1TII's seven chains take seven different colours of the palette; chain carbons leave the
// other elements to the colour map; the waters keep their element in every scheme but B.
TEST(ColourScheme, EachOf1TIIsChainsTakesItsOwnPaletteColour) {
    Protein *p = tii();
    ASSERT_EQ(p->seqres_count, 7);
    std::set<int> colours;
    for (int k = 0; k < 7; k++) {
        unsigned char c[3];
        colour_chain(k, c);
        colours.insert(c[0] << 16 | c[1] << 8 | c[2]);
    }
    EXPECT_EQ(colours.size(), 7u);
    for (int i = 0; i < p->atom_count; i++) {
        const Atom *a = p->atoms[i];
        unsigned char chain[4], carbons[4], element[4], type[4];
        ColourRange range = colour_bfactor_range(p);
        colour_scheme_atom(p, a, COLOUR_CHAIN, range, chain);
        colour_scheme_atom(p, a, COLOUR_CHAIN_CARBONS, range, carbons);
        colour_scheme_atom(p, a, COLOUR_ELEMENT, range, element);
        colour_scheme_atom(p, a, COLOUR_RESIDUE_TYPE, range, type);
        SCOPED_TRACE(std::string(a->chainID) + " " + a->resName + " " + a->name);
        EXPECT_EQ(element[3], 0) << "the colour map's";
        if (a->hetero == HETERO_WATER) {
            EXPECT_EQ(chain[3], 0);
            EXPECT_EQ(type[3], 0);
            continue;
        }
        unsigned char own[3];
        colour_chain(colour_sequence_of(p, a), own);
        EXPECT_EQ(chain[3], 255);
        EXPECT_EQ(std::string((char *)chain, 3), std::string((char *)own, 3));
        bool carbon = strcmp(a->element, "C") == 0;
        EXPECT_EQ(carbons[3], carbon ? 255 : 0);
        EXPECT_EQ(type[3], 255);
        if (i > 0 && a->chainID[0] != p->atoms[i - 1]->chainID[0] && !p->atoms[i - 1]->hetero) {
            EXPECT_NE(colour_sequence_of(p, a), colour_sequence_of(p, p->atoms[i - 1]));
        }
    }
}

// The ramp spans the file's B-factors: its lowest atom is the ramp's low end, its highest the
// high end; and the mmCIF reader gives every atom the B-factor the fixed-column reader does.
TEST(ColourScheme, BfactorRampSpans1TIIsBfactorsAsBothReadersGiveThem) {
    Protein *p = tii();
    ColourRange range = colour_bfactor_range(p);
    EXPECT_FLOAT_EQ(range.low, 2.89f);
    EXPECT_FLOAT_EQ(range.high, 94.62f);
    unsigned char low[3], high[3];
    colour_viridis(0.0f, low);
    colour_viridis(1.0f, high);
    for (int i = 0; i < p->atom_count; i++) {
        unsigned char c[4];
        colour_scheme_atom(p, p->atoms[i], COLOUR_BFACTOR, range, c);
        EXPECT_EQ(c[3], 255);
        if (p->atoms[i]->tempFactor == range.low) {
            EXPECT_EQ(c[2], low[2]);
        }
        if (p->atoms[i]->tempFactor == range.high) {
            EXPECT_EQ(c[1], high[1]);
        }
    }
    Protein *cif = quietly("tests/data/1tii.cif.gz");
    ASSERT_EQ(cif->atom_count, p->atom_count);
    for (int i = 0; i < p->atom_count; i++)
        ASSERT_FLOAT_EQ(cif->atoms[i]->tempFactor, p->atoms[i]->tempFactor) << i;
}
