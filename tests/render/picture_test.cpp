// What the frame programs make of their inputs, measured on pictures read back: the realistic
// and the hand-drawn look of illustrativeness 0 and 1 and the blend between, depth cueing
// towards the white background, and object attenuation.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/protein.h"
#include "render/shaders.h"
#include "render_scene.h"
#include "support/test_support.h"

namespace {

constexpr float MOLECULE_RADIUS = 5.0f; // Angstrom per model unit in the hand-made molecules
constexpr double OUTLINE_PIXELS = 0.005 * SCENE_H; // The outline: a share of the view's height

struct Rgb {
    int r, g, b;
};

Rgb pixel(const ScenePicture &p, int x, int y) {
    const unsigned char *c = p.at(x, y);
    return {c[0], c[1], c[2]};
}

int brightness(Rgb c) {
    return c.r + c.g + c.b;
}

int channel_distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The panel's settings for the next frames.
void set_depth_cueing(float v) {
    scene_settings.depth_cueing = v;
}

void set_attenuate(float v) {
    scene_settings.zoom_mode = v != 0.0f ? FRAME_ZOOM_ATTENUATE : FRAME_ZOOM_NONE;
}

// Window position of a model-space point under the last frame's camera.
void window_of(float x, float y, float z, double *wx, double *wy) {
    const float p[3] = {x, y, z};
    double depth;
    scene_project(p, wx, wy, &depth);
}

// One atom at the origin at space-filling size, with the chain at this illustrativeness.
ScenePicture isolated_atom(const char *element, float illustrativeness) {
    scene_molecule({{0, 0, 0, element, 0, 'A'}}, {}, MOLECULE_RADIUS, 4);
    scene_build_buffers();
    scene_set_illustrativeness(illustrativeness);
    return scene_draw(SCENE_SPHERES);
}

struct Illustrated {
    const char *element;
    Rgb light, dark; // The pastels the illustration shows
};

// Carbon's light grey lifted a third of the way to white; the other rows as the model has them.
const Illustrated ILLUSTRATED[] = {
    {"C", {185, 185, 185}, {0, 0, 0}},
    {"O", {251, 106, 74}, {103, 0, 13}},
    {"N", {107, 174, 214}, {8, 48, 107}},
    {"S", {253, 141, 60}, {127, 39, 4}},
};

void PrintTo(const Illustrated &c, std::ostream *os) {
    *os << c.element;
}

class IllustratedAtom : public testing::TestWithParam<Illustrated> {};

TEST_P(IllustratedAtom, IsAFlatLightPastelInsideADarkRingOfTheOutlineWidth) {
    const Illustrated &c = GetParam();
    ScenePicture picture = isolated_atom(c.element, 1.0f);
    int cx = SCENE_W / 2, cy = SCENE_H / 2;
    // Flat: the same pastel over the inner disc, wherever the light falls.
    double r = scene_silhouette_radius(1.548 / MOLECULE_RADIUS);
    if (std::string(c.element) != "C")
        r = scene_silhouette_radius((c.element[0] == 'O'   ? 1.348
                                     : c.element[0] == 'N' ? 1.4
                                                           : 1.808) /
                                    MOLECULE_RADIUS);
    ASSERT_GT(r, 6 * OUTLINE_PIXELS) << "the atom is large enough to measure its ring";
    for (double a = 0; a < 2 * M_PI; a += M_PI / 4)
        for (double share : {0.0, 0.4, 0.75}) {
            int x = cx + (int)std::lround(share * r * std::cos(a));
            int y = cy + (int)std::lround(share * r * std::sin(a));
            EXPECT_LE(channel_distance(pixel(picture, x, y), c.light), 3) << "at " << x << "," << y;
        }
    // Along each of four radii, the dark pixels at the silhouette: as many as the width.
    for (int dir = 0; dir < 4; dir++) {
        int dx = dir == 0 ? 1 : dir == 1 ? -1 : 0, dy = dir == 2 ? 1 : dir == 3 ? -1 : 0;
        int dark = 0, last = 0;
        for (int k = 0; k < SCENE_H / 2 - 1; k++) {
            int x = cx + k * dx, y = cy + k * dy;
            if (!picture.covered(x, y)) break;
            last = k;
            Rgb p = pixel(picture, x, y);
            dark += channel_distance(p, c.dark) < channel_distance(p, c.light);
        }
        SCOPED_TRACE(dir);
        EXPECT_NEAR(last + 1, r, 1.5) << "the silhouette is the atom's";
        EXPECT_NEAR(dark, OUTLINE_PIXELS, 1.0);
        Rgb edge = pixel(picture, cx + last * dx, cy + last * dy);
        EXPECT_LE(channel_distance(edge, c.dark), 12) << "the outline is the dark pastel";
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, IllustratedAtom, testing::ValuesIn(ILLUSTRATED),
                         [](const auto &info) { return std::string(info.param.element); });

TEST(RealisticAtom, ShowsANearWhiteHighlightWhereTheHalfVectorMeetsItAndNoRing) {
    ScenePicture picture = isolated_atom("C", 0.0f);
    int bx = 0, by = 0, best = -1;
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++)
            if (picture.covered(x, y) && brightness(pixel(picture, x, y)) > best) {
                best = brightness(pixel(picture, x, y));
                bx = x;
                by = y;
            }
    EXPECT_GE(best, 3 * 235) << "near white";
    // Where the normal halves the angle between the light (eye space) and the eye; the atom's
    // centre is in the middle of the view, so the eye looks along -z at it.
    const double light[3] = {0.37139, 0.55709, 0.74278};
    double h[3] = {light[0], light[1], light[2] + 1}, n = 0;
    for (double v : h)
        n += v * v;
    n = std::sqrt(n);
    double r = scene_silhouette_radius(1.548 / MOLECULE_RADIUS);
    EXPECT_NEAR(bx, SCENE_W / 2 + r * h[0] / n, 3.0);
    EXPECT_NEAR(by, SCENE_H / 2 + r * h[1] / n, 3.0);
    // The realistic look has no outline: the rim on the lit side is as bright as further in.
    int x = SCENE_W / 2 + (int)(0.45 * r), y = SCENE_H / 2 + (int)(0.7 * r);
    int inner =
        brightness(pixel(picture, SCENE_W / 2 + (int)(0.3 * r), SCENE_H / 2 + (int)(0.47 * r)));
    EXPECT_GT(brightness(pixel(picture, x, y)), inner / 2);
}

TEST(Illustrativeness, BlendsMonotonicallyFromTheRealisticToTheIllustratedPicture) {
    std::vector<ScenePicture> pictures;
    for (float i : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        pictures.push_back(isolated_atom("O", i));
    const ScenePicture &end = pictures.back();
    double before = 1e30;
    for (size_t k = 0; k + 1 < pictures.size(); k++) {
        double d = 0;
        for (size_t j = 0; j < end.rgb.size(); j++)
            d += std::abs(pictures[k].rgb[j] - end.rgb[j]);
        SCOPED_TRACE(k);
        EXPECT_LT(d, before) << "each step nearer the illustration";
        EXPECT_GT(d, 0.0);
        before = d;
    }
}

TEST(Illustrativeness, OfOneChainChangesOnlyThatChainsPixels) {
    scene_molecule(
        {{-0.4f, 0, 0, "C", 0, 'A'}, {0.4f, 0, 0, "O", 0, 'B'}, {-0.4f, 0.35f, 0, "N", 0, 'A'}},
        {{0, 2}}, MOLECULE_RADIUS, 4);
    scene_build_buffers();
    scene_set_level(0.125f); // Balls and a stick: both programs draw
    ScenePicture before = scene_draw();
    scene_set_illustrativeness(1.0f, 'A');
    ScenePicture after = scene_draw();
    int changed_a = 0, changed_b = 0, covered_b = 0;
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++) {
            bool changed = channel_distance(pixel(before, x, y), pixel(after, x, y)) > 0 ||
                           before.depth_at(x, y) != after.depth_at(x, y);
            (x < SCENE_W / 2 ? changed_a : changed_b) += changed;
            covered_b += x >= SCENE_W / 2 && after.covered(x, y);
        }
    EXPECT_GT(changed_a, 500);
    EXPECT_GT(covered_b, 500);
    EXPECT_EQ(changed_b, 0) << "colour or depth of the other chain";
}

// A bond along x between two carbons with its atoms, or 1TII, at a level where the program of
// `kinds` draws the items whose outline is measured.
struct Outlined {
    const char *what;
    float level;
    int kinds;
};

// Runs of covered pixels across each row and column, from background to background: how many
// are wider than the outline's band on both sides, and how many of those begin and end dark.
void count_outlined_runs(const ScenePicture &p, int *runs, int *outlined) {
    *runs = *outlined = 0;
    for (int axis = 0; axis < 2; axis++) {
        int lines = axis == 0 ? SCENE_H : SCENE_W, length = axis == 0 ? SCENE_W : SCENE_H;
        for (int l = 0; l < lines; l += 4) {
            auto at = [&](int k) { return axis == 0 ? pixel(p, k, l) : pixel(p, l, k); };
            auto covered = [&](int k) { return axis == 0 ? p.covered(k, l) : p.covered(l, k); };
            for (int k = 1; k < length; k++) {
                if (!covered(k) || covered(k - 1)) continue;
                int end = k;
                while (end + 1 < length && covered(end + 1))
                    end++;
                if (end - k + 1 >= 6 * OUTLINE_PIXELS && end + 1 < length) {
                    ++*runs;
                    // Every light pastel is brighter than this, every dark one darker.
                    const int dark = 330;
                    *outlined += brightness(at(k)) < dark && brightness(at(end)) < dark;
                }
                k = end;
            }
        }
    }
}

void PrintTo(const Outlined &c, std::ostream *os) {
    *os << c.what;
}

class OutlinedItems : public testing::TestWithParam<Outlined> {};

TEST_P(OutlinedItems, BeginAndEndInADarkBandAtIllustrativenessOne) {
    const Outlined &c = GetParam();
    if (c.kinds == SCENE_ALL)
        scene_molecule({{-0.5f, 0, 0, "C", 0, 'A'}, {0.5f, 0, 0, "C", 1, 'A'}}, {{0, 1}},
                       MOLECULE_RADIUS / 2, 4);
    else
        scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(c.level);
    scene_set_illustrativeness(1.0f);
    int runs, outlined;
    count_outlined_runs(scene_draw(c.kinds), &runs, &outlined);
    EXPECT_GT(runs, 20);
    EXPECT_GT(outlined, 0.9 * runs);
}

const Outlined OUTLINED[] = {
    {"LicoriceStick", 0.25f, SCENE_ALL},
    {"Ribbon", 1.0f, SCENE_RIBBONS},
    {"SpaceFilling", 0.0f, SCENE_SPHERES},
};

INSTANTIATE_TEST_SUITE_P(Items, OutlinedItems, testing::ValuesIn(OUTLINED),
                         [](const auto &info) { return std::string(info.param.what); });

// 1TII at a level where the program of `kinds` draws it, in one projection.
struct Cued {
    const char *what;
    float level;
    int kinds;
    bool orthographic;
};

// Mean brightness (0..765) of the nearest and the farthest third of the covered pixels.
void near_and_far(const ScenePicture &p, double *near_mean, double *far_mean) {
    std::vector<float> depths;
    for (float d : p.depth)
        if (d < 1.0f) depths.push_back(d);
    std::sort(depths.begin(), depths.end());
    float near_end = depths[depths.size() / 3], far_start = depths[2 * depths.size() / 3];
    double sums[2] = {0, 0};
    int counts[2] = {0, 0};
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++) {
            float d = p.depth_at(x, y);
            if (d >= 1.0f || (d > near_end && d < far_start)) continue;
            int k = d >= far_start;
            sums[k] += brightness(pixel(p, x, y));
            counts[k]++;
        }
    *near_mean = sums[0] / counts[0];
    *far_mean = sums[1] / counts[1];
}

void PrintTo(const Cued &c, std::ostream *os) {
    *os << c.what;
}

class DepthCueing : public testing::TestWithParam<Cued> {
  protected:
    void TearDown() override {
        set_depth_cueing(0.0f);
        scene_orthographic = false;
    }
};

TEST_P(DepthCueing, FadesTheFarSideTowardsWhiteAndZeroChangesNothing) {
    const Cued &c = GetParam();
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(c.level);
    scene_orthographic = c.orthographic;
    ScenePicture plain = scene_draw(c.kinds);
    set_depth_cueing(1.0f);
    ScenePicture cued = scene_draw(c.kinds);
    set_depth_cueing(0.0f);
    ScenePicture zero = scene_draw(c.kinds);
    EXPECT_EQ(zero.rgb, plain.rgb) << "0 is no depth cueing";
    EXPECT_EQ(cued.depth, plain.depth) << "only colours change";
    double plain_near, plain_far, cued_near, cued_far;
    near_and_far(plain, &plain_near, &plain_far);
    near_and_far(cued, &cued_near, &cued_far);
    EXPECT_GT(cued_far - plain_far, 90) << "the far side fades";
    EXPECT_GT((cued_far - cued_near) - (plain_far - plain_near), 60) << "more than the near side";
    EXPECT_LT(cued_far, 3 * 250) << "but the molecule's back is not gone";
}

const Cued CUED[] = {
    {"SpaceFilling", 0.0f, SCENE_SPHERES, false},
    {"SpaceFillingOrthographic", 0.0f, SCENE_SPHERES, true},
    {"Licorice", 0.25f, SCENE_CYLINDERS, false},
    {"LicoriceOrthographic", 0.25f, SCENE_CYLINDERS, true},
    {"Ribbon", 1.0f, SCENE_RIBBONS, false},
    {"RibbonOrthographic", 1.0f, SCENE_RIBBONS, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, DepthCueing, testing::ValuesIn(CUED),
                         [](const auto &info) { return std::string(info.param.what); });

class Attenuation : public testing::Test {
  protected:
    void TearDown() override { set_attenuate(0.0f); }
};

TEST_F(Attenuation, FarAtomCoversFewerPixelsThanPerspectiveAloneGivesIt) {
    // Two carbons, one at the front of the molecule's sphere and one at its back.
    scene_molecule({{-0.4f, 0, 0.8f, "C", 0, 'A'}, {0.4f, 0, -0.8f, "C", 0, 'A'}}, {},
                   MOLECULE_RADIUS, 4);
    scene_build_buffers();
    int counts[2][2] = {}; // [attenuate][near, far]
    for (int a = 0; a < 2; a++) {
        set_attenuate((float)a);
        ScenePicture p = scene_draw(SCENE_SPHERES);
        double near_x, far_x, y;
        window_of(-0.4f, 0, 0.8f, &near_x, &y);
        window_of(0.4f, 0, -0.8f, &far_x, &y);
        for (int yy = 0; yy < SCENE_H; yy++)
            for (int x = 0; x < SCENE_W; x++)
                if (p.covered(x, yy)) counts[a][std::fabs(x - far_x) < std::fabs(x - near_x)]++;
    }
    EXPECT_GT(counts[0][1], 500);
    EXPECT_LT(counts[1][1], 0.7 * counts[0][1]) << "the far atom shrinks";
    EXPECT_GT(counts[1][0], 0.8 * counts[0][0]) << "the near one hardly";
    EXPECT_LT((double)counts[1][1] / counts[1][0], 0.8 * counts[0][1] / counts[0][0])
        << "smaller than perspective alone makes it";
}

// The model-space point under a pixel at its window depth.
void unproject(int x, int y, float depth, double p[3]) {
    double o[3], d[3];
    scene_ray(x, y, o, d);
    // The ray from the near plane; step to the depth by bisection on the projected depth.
    double lo = 0, hi = 10;
    for (int k = 0; k < 60; k++) {
        double t = 0.5 * (lo + hi);
        float q[3] = {(float)(o[0] + t * d[0]), (float)(o[1] + t * d[1]), (float)(o[2] + t * d[2])};
        double wx, wy, wz;
        scene_project(q, &wx, &wy, &wz);
        (wz < depth ? lo : hi) = t;
    }
    for (int k = 0; k < 3; k++)
        p[k] = o[k] + 0.5 * (lo + hi) * d[k];
}

// Nearest hit of a ray with a sphere, or a negative value.
double sphere_hit(const double o[3], const double d[3], const float c[3], double r) {
    double oc[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
    double b = oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2];
    double disc = b * b - (oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2]) + r * r;
    return disc < 0 ? -1 : -b - std::sqrt(disc);
}

TEST_F(Attenuation, ShrunkenAtomsKeepSphericalSurfacesAndMeetWhereTheyCross) {
    // A carbon and, nearer the viewer, an oxygen overlapping it, both towards the back.
    const float carbon[3] = {-0.1f, 0.0f, -0.6f}, oxygen[3] = {0.1f, 0.0f, -0.5f};
    const float *centres[2] = {carbon, oxygen};
    scene_molecule({{carbon[0], carbon[1], carbon[2], "C", 0, 'A'},
                    {oxygen[0], oxygen[1], oxygen[2], "O", 0, 'A'}},
                   {}, MOLECULE_RADIUS, 4);
    scene_build_buffers();
    set_attenuate(1.0f);
    ScenePicture picture = scene_draw(SCENE_SPHERES);
    // Every pixel's surface point lies on a sphere around the centre of the atom it shows.
    struct Seen {
        int x, y, atom;
        double radius;
    };
    std::vector<Seen> seen;
    std::vector<double> radii[2];
    for (int y = SCENE_H / 2 - 40; y <= SCENE_H / 2 + 40; y += 8)
        for (int x = 0; x < SCENE_W; x++) {
            if (!picture.covered(x, y)) continue;
            Rgb c = pixel(picture, x, y);
            int k = c.r > c.g + 40; // Red: the oxygen
            double p[3], r2 = 0;
            unproject(x, y, picture.depth_at(x, y), p);
            for (int j = 0; j < 3; j++)
                r2 += (p[j] - centres[k][j]) * (p[j] - centres[k][j]);
            seen.push_back({x, y, k, std::sqrt(r2)});
            radii[k].push_back(std::sqrt(r2));
        }
    const double vdw[2] = {1.548 / MOLECULE_RADIUS, 1.348 / MOLECULE_RADIUS};
    double median[2];
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        ASSERT_GT(radii[k].size(), 100u);
        std::sort(radii[k].begin(), radii[k].end());
        median[k] = radii[k][radii[k].size() / 2];
        EXPECT_LT(median[k], 0.85 * vdw[k]) << "shrunken";
        EXPECT_GT(median[k], 0.5 * vdw[k]);
    }
    // Pixels at an edge may go either way; nearly all lie on their sphere, and where the ray
    // meets both spheres the nearer one shows.
    size_t off = 0, wrong = 0, both = 0;
    for (const Seen &s : seen) {
        off += std::fabs(s.radius - median[s.atom]) > 0.01 * median[s.atom];
        double o[3], d[3];
        scene_ray(s.x, s.y, o, d);
        double t[2] = {sphere_hit(o, d, carbon, median[0]), sphere_hit(o, d, oxygen, median[1])};
        if (t[0] < 0 || t[1] < 0) continue;
        both++;
        wrong += (t[1] < t[0]) != (s.atom == 1) && std::fabs(t[1] - t[0]) > 0.005;
    }
    EXPECT_LT(off, seen.size() / 50) << "the depth is the shrunken surface's";
    EXPECT_GT(both, 50u) << "the atoms overlap on screen";
    EXPECT_LT(wrong, both / 50 + 1) << "the nearer surface is the one seen";
}

} // namespace

// 1TII as mmCIF is the same molecule as 1TII as PDB to the last bit, so every picture is too:
// at a few levels, with one chain set apart through its own table entry.
TEST(FormatPicture, OneTiiAsMmcifDrawsExactlyThePdbPicture) {
    const float levels[] = {0.0f, 0.5f, 1.0f};
    std::vector<ScenePicture> pictures[2];
    const char *paths[2] = {"tests/data/1tii.pdb", "tests/data/1tii.cif.gz"};
    for (int f = 0; f < 2; f++) {
        scene_load(paths[f]);
        scene_build_buffers();
        for (float level : levels) {
            scene_set_level(level);
            scene_set_illustrativeness(0.5f, 'A');
            pictures[f].push_back(scene_draw());
            scene_set_illustrativeness(0.0f);
        }
    }
    for (size_t k = 0; k < pictures[0].size(); k++) {
        SCOPED_TRACE(levels[k]);
        EXPECT_GT(pictures[0][k].covered_count(), 1000);
        EXPECT_TRUE(pictures[0][k].rgb == pictures[1][k].rgb);
        EXPECT_TRUE(pictures[0][k].depth == pictures[1][k].depth);
    }
}

namespace {

// 1TII with every coordinate moved by `offset` Angstrom along all three axes, as a file.
std::string moved_1tii(float offset) {
    std::ifstream in("tests/data/1tii.pdb");
    std::string text;
    char field[16];
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0)
            for (int k = 0; k < 3; k++) {
                float v = strtof(line.substr(30 + 8 * k, 8).c_str(), nullptr) + offset;
                snprintf(field, sizeof field, "%8.3f", v);
                line.replace(30 + 8 * k, 8, field);
            }
        text += line + "\n";
    }
    return support_write_file("1tii_moved_" + std::to_string((int)offset) + ".pdb", text);
}

// The covered pixels' bounding box: left, bottom, right, top.
std::vector<int> covered_box(const ScenePicture &p) {
    std::vector<int> box = {SCENE_W, SCENE_H, -1, -1};
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++)
            if (p.covered(x, y))
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
                       std::max(box[3], y)};
    return box;
}

} // namespace

// Where the molecule sits in the file's frame does not change how it is framed: 1TII and 1TII
// moved by +9000 Angstrom give the same picture, the molecule inside the view with a margin
// and filling most of its shorter side (the height here), as spheres and as the ribbon.
TEST(FramePicture, OneTiiMovedFarFromTheFileOriginGivesTheSamePicture) {
    const float levels[] = {0.0f, 1.0f};
    std::vector<ScenePicture> pictures[2];
    const std::string paths[2] = {"tests/data/1tii.pdb", moved_1tii(9000.0f)};
    float radius[2] = {0, 0};
    for (int f = 0; f < 2; f++) {
        radius[f] = scene_load(paths[f])->max_radius;
        scene_build_buffers();
        for (float level : levels) {
            scene_set_level(level);
            pictures[f].push_back(scene_draw());
        }
    }
    EXPECT_NEAR(radius[1], radius[0], 1e-3f);
    for (size_t k = 0; k < pictures[0].size(); k++) {
        SCOPED_TRACE(levels[k]);
        const ScenePicture &near = pictures[0][k], &far = pictures[1][k];
        size_t differing = 0;
        for (int y = 0; y < SCENE_H; y++)
            for (int x = 0; x < SCENE_W; x++)
                differing += channel_distance(pixel(near, x, y), pixel(far, x, y)) > 32;
        // Coordinates 9000 Angstrom out keep a thousandth of an Angstrom: edges may move.
        EXPECT_LT(differing, (size_t)(0.002 * SCENE_W * SCENE_H));
        EXPECT_NEAR(far.covered_count(), near.covered_count(), 0.002 * near.covered_count());
        const std::vector<int> box = covered_box(near);
        for (int side : {box[0], box[1], SCENE_W - 1 - box[2], SCENE_H - 1 - box[3]})
            EXPECT_GE(side, 2) << "the molecule touches an edge of the view";
        if (k == 0) {
            EXPECT_GT(box[3] - box[1], SCENE_H / 2) << "the molecule fills the view";
        }
    }
}
