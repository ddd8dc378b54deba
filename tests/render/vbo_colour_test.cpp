// The colour schemes as the frame draws them on 1TII: the colour seen where each atom is in
// front (its centre's pixel, read back with its depth), the ribbon of each chain drawn alone,
// and the element colours kept to the bit while every chain is by element.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "input/loader.h"
#include "model/colour_scheme.h"
#include "model/protein.h"
#include "render/frame.h"
#include "render/vbo_colour.h"
#include "render_scene.h"

namespace {

struct Rgb {
    double r, g, b;
};

// Colour without brightness: lighting scales all channels alike, so this is what the scheme
// decides.
Rgb chromaticity(Rgb c) {
    double sum = c.r + c.g + c.b;
    if (sum <= 0) return {1 / 3.0, 1 / 3.0, 1 / 3.0};
    return {c.r / sum, c.g / sum, c.b / sum};
}

double distance(Rgb a, Rgb b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}

// Palette colour k, or the illustration's fill made from it: a third of the way to white.
Rgb palette(int k, bool illustrated = false) {
    unsigned char c[3];
    colour_chain(k, c);
    double lift = illustrated ? 1 / 3.0 : 0.0;
    return chromaticity(
        {c[0] + lift * (255 - c[0]), c[1] + lift * (255 - c[1]), c[2] + lift * (255 - c[2])});
}

// The palette entry of the first seven whose chromaticity is nearest.
int nearest_chain(Rgb seen, bool illustrated = false) {
    int best = 0;
    for (int k = 1; k < 7; k++)
        if (distance(seen, palette(k, illustrated)) < distance(seen, palette(best, illustrated)))
            best = k;
    return best;
}

// Every chain and group entry in this scheme.
void use_scheme(int scheme) {
    scene_settings.colour_schemes.assign((size_t)prot->chain_table_size, (unsigned char)scheme);
}

// An atom of a sequence whose centre's pixel shows it: the depth there lies between the
// atom's front and its centre (the start view looks along -z, so the front is at +z).
struct Seen {
    const Atom *atom;
    Rgb colour;
};
std::vector<Seen> seen_atoms(const ScenePicture &p) {
    std::vector<Seen> seen;
    for (int i = 0; i < prot->atom_count; i++) {
        const Atom *a = prot->atoms[i];
        if (a->hetero) continue;
        float centre[3] = {a->x, a->y, a->z}, front[3] = {a->x, a->y, a->z};
        front[2] += a->radius / prot->max_radius;
        double x, y, dc, df;
        scene_project(centre, &x, &y, &dc);
        scene_project(front, &x, &y, &df);
        int px = (int)x, py = (int)y;
        if (px < 0 || py < 0 || px >= SCENE_W || py >= SCENE_H) continue;
        double d = p.depth_at(px, py);
        if (d < df - 1e-6 || d > dc) continue;
        const unsigned char *c = p.at(px, py);
        seen.push_back({a, {(double)c[0], (double)c[1], (double)c[2]}});
    }
    return seen;
}

class ColourPicture : public testing::Test {
  protected:
    void SetUp() override {
        scene_load("tests/data/1tii.pdb");
        scene_build_buffers();
        scene_set_level(0.0f);
        scene_set_illustrativeness(0.0f);
    }
    void TearDown() override {
        scene_settings.colour_schemes.clear();
        scene_set_illustrativeness(0.0f);
    }
};

// The share of the seen atoms whose chromaticity is nearest their own chain's palette colour.
double own_chain_share(const ScenePicture &p, bool illustrated = false) {
    std::vector<Seen> seen = seen_atoms(p);
    int own = 0;
    for (const Seen &s : seen)
        own +=
            nearest_chain(chromaticity(s.colour), illustrated) == colour_sequence_of(prot, s.atom);
    EXPECT_GT(seen.size(), 300u) << "many atoms are seen";
    return seen.empty() ? 0.0 : (double)own / seen.size();
}

} // namespace

// In the chain scheme every seen atom shows its own chain's colour among the seven, in the
// realistic and in the illustrated style; by element almost none does.
TEST_F(ColourPicture, ChainSchemeTellsEverySequenceApartByColour) {
    double element = own_chain_share(scene_draw(SCENE_SPHERES));
    use_scheme(COLOUR_CHAIN);
    double chain = own_chain_share(scene_draw(SCENE_SPHERES));
    scene_set_illustrativeness(1.0f);
    double illustrated = own_chain_share(scene_draw(SCENE_SPHERES), true);
    EXPECT_GT(chain, 0.95);
    EXPECT_GT(illustrated, 0.9) << "the pastels follow the scheme";
    EXPECT_LT(element, 0.5);
    // Each of the seven colours is seen, and they lie apart from one another.
    for (int a = 0; a < 7; a++)
        for (int b = a + 1; b < 7; b++)
            EXPECT_GT(distance(palette(a), palette(b)), 0.1) << a << " " << b;
}

// Carbons take their chain's colour; oxygens stay the colour map's red.
TEST_F(ColourPicture, ChainCarbonsLeavesTheOtherElementsTheirColours) {
    use_scheme(COLOUR_CHAIN_CARBONS);
    std::vector<Seen> seen = seen_atoms(scene_draw(SCENE_SPHERES));
    int carbons = 0, carbons_own = 0, oxygens = 0, oxygens_red = 0;
    for (const Seen &s : seen) {
        Rgb c = chromaticity(s.colour);
        if (strcmp(s.atom->element, "C") == 0) {
            carbons++;
            carbons_own += nearest_chain(c) == colour_sequence_of(prot, s.atom);
        } else if (strcmp(s.atom->element, "O") == 0) {
            oxygens++;
            oxygens_red += c.r > 0.6;
        }
    }
    ASSERT_GT(carbons, 100);
    ASSERT_GT(oxygens, 50);
    EXPECT_GT(carbons_own, 0.95 * carbons);
    EXPECT_GT(oxygens_red, 0.95 * oxygens);
}

// Hydrophobic residues orange, polar bluish green, charged blue: told apart by their red and
// blue.
TEST_F(ColourPicture, ResidueTypeColoursTheThreeClasses) {
    use_scheme(COLOUR_RESIDUE_TYPE);
    std::vector<Seen> seen = seen_atoms(scene_draw(SCENE_SPHERES));
    int counted[4] = {}, right[4] = {};
    for (const Seen &s : seen) {
        Rgb c = chromaticity(s.colour);
        int k = colour_residue_class(s.atom->resName);
        counted[k]++;
        if (k == COLOUR_HYDROPHOBIC) right[k] += c.r > 0.5 && c.b < 0.1;
        if (k == COLOUR_POLAR) right[k] += c.r < 0.1 && c.g > c.b;
        if (k == COLOUR_CHARGED) right[k] += c.r < 0.1 && c.b > c.g;
    }
    for (int k : {COLOUR_HYDROPHOBIC, COLOUR_POLAR, COLOUR_CHARGED}) {
        ASSERT_GT(counted[k], 50) << k;
        EXPECT_GT(right[k], 0.95 * counted[k]) << k;
    }
}

// Green against blue rises along viridis: the seen atoms of the highest B-factors are far
// greener than those of the lowest, and the colour follows B over the whole range.
TEST_F(ColourPicture, BfactorRampIsOrderedByB) {
    use_scheme(COLOUR_BFACTOR);
    std::vector<Seen> seen = seen_atoms(scene_draw(SCENE_SPHERES));
    ASSERT_GT(seen.size(), 300u);
    std::sort(seen.begin(), seen.end(),
              [](const Seen &a, const Seen &b) { return a.atom->tempFactor < b.atom->tempFactor; });
    auto greenness = [](const Seen &s) {
        Rgb c = chromaticity(s.colour);
        return c.g - c.b;
    };
    const size_t quarter = seen.size() / 4;
    double low = 0, high = 0;
    for (size_t k = 0; k < quarter; k++) {
        low += greenness(seen[k]);
        high += greenness(seen[seen.size() - 1 - k]);
    }
    EXPECT_GT((high - low) / quarter, 0.2);
    // In four bands of B, each greener than the one before.
    double before = -1;
    for (int band = 0; band < 4; band++) {
        double sum = 0;
        for (size_t k = band * quarter; k < (band + 1) * quarter; k++)
            sum += greenness(seen[k]);
        EXPECT_GT(sum / quarter, before) << band;
        before = sum / quarter;
    }
}

// The ribbon takes its residues' colour: each chain's ribbon, drawn alone, shows that chain's
// colour, realistic and illustrated.
TEST_F(ColourPicture, EachChainsRibbonTakesItsChainsColour) {
    use_scheme(COLOUR_CHAIN);
    for (float illustrative : {0.0f, 1.0f}) {
        scene_set_illustrativeness(illustrative);
        for (int k = 0; k < prot->seqres_count; k++) {
            scene_set_level(0.0f);
            scene_set_level(1.0f, (unsigned char)prot->seqres[k]->chainID[0]);
            ScenePicture p = scene_draw(SCENE_RIBBONS);
            Rgb sum = {0, 0, 0};
            int n = 0;
            for (int y = 0; y < SCENE_H; y++)
                for (int x = 0; x < SCENE_W; x++) {
                    if (!p.covered(x, y)) continue;
                    const unsigned char *c = p.at(x, y);
                    sum.r += c[0];
                    sum.g += c[1];
                    sum.b += c[2];
                    n++;
                }
            ASSERT_GT(n, 1000) << "chain " << k;
            EXPECT_EQ(nearest_chain(chromaticity(sum), illustrative > 0), k)
                << "chain " << prot->seqres[k]->chainID << ", illustrative " << illustrative;
        }
    }
}

// By element the frame binds no colour buffer and draws what it drew before schemes existed:
// the same picture to the bit as an empty list, also after another scheme came and went.
TEST_F(ColourPicture, ElementSchemeDrawsTheElementColoursToTheBit) {
    scene_set_level(0.25f);
    ScenePicture start = scene_draw(SCENE_ALL);
    use_scheme(COLOUR_ELEMENT);
    ScenePicture element = scene_draw(SCENE_ALL);
    EXPECT_FALSE(vbo_colour_in_use());
    use_scheme(COLOUR_BFACTOR);
    ScenePicture bfactor = scene_draw(SCENE_ALL);
    EXPECT_TRUE(vbo_colour_in_use());
    use_scheme(COLOUR_ELEMENT);
    ScenePicture back = scene_draw(SCENE_ALL);
    EXPECT_FALSE(vbo_colour_in_use());
    EXPECT_EQ(element.rgb, start.rgb);
    EXPECT_EQ(back.rgb, start.rgb);
    EXPECT_NE(bfactor.rgb, start.rgb);
    EXPECT_EQ(bfactor.depth, start.depth) << "a scheme changes colours only";
}

// One chain's scheme leaves the others by element: chain D by chain, the rest as they were.
TEST_F(ColourPicture, OneChainsSchemeLeavesTheOthersByElement) {
    ScenePicture element = scene_draw(SCENE_SPHERES);
    scene_settings.colour_schemes.assign((size_t)prot->chain_table_size, COLOUR_ELEMENT);
    int d = colour_sequence_of(prot, prot->atoms[0]);
    ASSERT_STREQ(prot->seqres[d]->chainID, "D");
    scene_settings.colour_schemes[(size_t)d] = COLOUR_CHAIN;
    ScenePicture one = scene_draw(SCENE_SPHERES);
    std::vector<Seen> before = seen_atoms(element), after = seen_atoms(one);
    ASSERT_EQ(before.size(), after.size());
    int d_own = 0, d_count = 0;
    for (size_t k = 0; k < after.size(); k++) {
        if (colour_sequence_of(prot, after[k].atom) != d) {
            EXPECT_EQ(distance(after[k].colour, before[k].colour), 0.0) << k;
            continue;
        }
        d_count++;
        d_own += nearest_chain(chromaticity(after[k].colour)) == d;
    }
    ASSERT_GT(d_count, 50);
    EXPECT_GT(d_own, 0.95 * d_count);
}
