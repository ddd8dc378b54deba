// The pick pass against the frame: on 1TII, at the stages of the structural abstraction and in
// the perspective modes, every pixel of a grid names an item exactly where the frame draws one,
// at the frame's depth there; and the numbering of the pass's items, the ribbon's residues and
// the status line, without GL.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <string>

#include "input/loader.h"
#include "model/atom.h"
#include "model/bond.h"
#include "render/pick.h"
#include "render/vbo_layout.h"
#include "render_scene.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// 1TII as the viewer builds it, read once per test process; its buffers made again when tests
// in between have drawn other molecules through the same globals.
Protein *one_tii() {
    static Protein *p = nullptr;
    static float abstraction_max = 0;
    static unsigned long built = ~0ul; // vbo_builds once they were made
    if (!p) {
        p = scene_load("tests/data/1tii.pdb");
        abstraction_max = mol_abstraction_max;
    }
    if (prot != p || vbo_builds != built) {
        scene_use(p, abstraction_max);
        scene_build_buffers();
        built = vbo_builds;
    }
    return p;
}

struct PickCase {
    const char *name;
    float level;
    int zoom_mode;    // FRAME_ZOOM_*
    int orthographic; // The tests' measuring view
    float dolly;      // The dolly zoom's setting, 0 to 1
    float turn;       // Degrees about the vertical axis
};

const PickCase PICK_CASES[] = {
    {"SpaceFilling", 0.0f, FRAME_ZOOM_NONE, 0, 0.0f, 0.0f},
    {"BallAndStick", 0.125f, FRAME_ZOOM_NONE, 0, 0.0f, 30.0f},
    {"Backbone", 0.5f, FRAME_ZOOM_NONE, 0, 0.0f, 0.0f},
    {"RibbonAroundBackbone", 0.7f, FRAME_ZOOM_NONE, 0, 0.0f, 0.0f},
    {"Ribbon", 1.0f, FRAME_ZOOM_NONE, 0, 0.0f, 60.0f},
    {"AttenuatedBalls", 0.125f, FRAME_ZOOM_ATTENUATE, 0, 0.0f, 0.0f},
    {"AttenuatedRibbon", 1.0f, FRAME_ZOOM_ATTENUATE, 0, 0.0f, 0.0f},
    {"DollyZoom", 0.0f, FRAME_ZOOM_DOLLY, 0, 1.0f, 0.0f},
    {"Orthographic", 0.5f, FRAME_ZOOM_NONE, 1, 0.0f, 0.0f},
};

class PickMatchesFrame : public testing::TestWithParam<PickCase> {
  protected:
    void TearDown() override { scene_settings = frame_settings_default(); }
};

FrameCamera case_camera(const PickCase &c) {
    FrameCamera camera = scene_frame_camera();
    if (c.dolly > 0.0f) {
        FrameCamera dolly = frame_camera_start(c.dolly);
        camera.fovy = dolly.fovy;
        camera.distance = dolly.distance;
    }
    double a = c.turn * PI / 180.0;
    float *r = camera.rotation;
    r[0] = r[10] = (float)std::cos(a);
    r[8] = (float)std::sin(a);
    r[2] = -r[8];
    camera.orthographic = c.orthographic;
    return camera;
}

TEST_P(PickMatchesFrame, EveryGridPixelNamesAnItemWhereTheFrameDrawsOneAtItsDepth) {
    const PickCase &c = GetParam();
    Protein *p = one_tii();
    scene_set_level(c.level);
    scene_settings.zoom_mode = c.zoom_mode;
    FrameCamera camera = case_camera(c);
    ScenePicture frame = scene_draw_with(&camera);
    constexpr int STEP = 23;
    int points = 0, covered = 0, kinds[4] = {0, 0, 0, 0}, disagree = 0, apart = 0;
    // The frame's and the pass's verdicts on a grid of pixels.
    for (int y = STEP / 2; y < SCENE_H; y += STEP)
        for (int x = STEP / 2; x < SCENE_W; x += STEP) {
            points++;
            int row = SCENE_H - 1 - y; // The frame's rows count from the bottom
            PickHit hit = pick_at(p, &camera, SCENE_W, SCENE_H, x, y);
            kinds[hit.kind]++;
            covered += frame.covered(x, row);
            if ((hit.kind != PICK_NONE) != frame.covered(x, row))
                disagree++;
            else if (hit.kind != PICK_NONE && std::fabs(hit.depth - frame.depth_at(x, row)) > 1e-4f)
                apart++;
        }
    EXPECT_GT(covered, 20) << "the molecule fills part of the view";
    // A pixel at an edge, or where two items meet, may go either way in the two passes'
    // arithmetic; and the frame draws a ribbon small on screen from every second to eighth
    // sample, within a fifth of a pixel of the pick pass's.
    EXPECT_LE(disagree, covered / 50 + 1) << points << " points, " << covered << " covered";
    EXPECT_LE(apart, covered / 50 + 1) << "hits at another depth than the frame's";
    EXPECT_EQ(kinds[PICK_BOND], 0) << "a bond names the atom of its half";
    if (c.level >= 0.78f) {
        EXPECT_EQ(kinds[PICK_ATOM], 0) << "the atoms are inside the ribbon";
    }
    if (c.level >= 0.7f) {
        EXPECT_GT(kinds[PICK_RIBBON], 0);
    }
    if (c.level <= 0.62f) {
        EXPECT_EQ(kinds[PICK_RIBBON], 0) << "no ribbon has grown yet";
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Levels, PickMatchesFrame, testing::ValuesIn(PICK_CASES),
                         [](const testing::TestParamInfo<PickCase> &info) {
                             return std::string(info.param.name);
                         });

// The pass leaves the state the frame relies on as it found it: a frame after a pick is the
// frame before it.
TEST(Pick, LeavesTheFrameAsItWas) {
    Protein *p = one_tii();
    scene_set_level(0.0f);
    FrameCamera camera = scene_frame_camera();
    ScenePicture before = scene_draw_with(&camera);
    PickHit hit = pick_at(p, &camera, SCENE_W, SCENE_H, SCENE_W / 2, SCENE_H / 2);
    EXPECT_EQ(hit.kind, PICK_ATOM);
    ScenePicture after = scene_draw_with(&camera);
    EXPECT_EQ(before.rgb, after.rgb);
    GLint framebuffer = -1, program = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(program, 0);
}

// The nearer half of a bond names its atom: at ball and stick, the middle of a bond seen side
// on, a little towards either end.
TEST(Pick, BondNamesTheAtomOfTheHalfUnderThePointer) {
    Protein *p = one_tii();
    scene_set_level(0.25f); // Licorice: sticks as thick as the atoms' joints
    FrameCamera camera = scene_frame_camera(20.0f); // Closer, so that bonds are long on screen
    ScenePicture frame = scene_draw_with(&camera);
    int checked = 0;
    for (int j = 0; j < p->bond_count && checked < 5; j++) {
        const Bond *b = p->bonds[j];
        const float a1[3] = {b->atom1->x, b->atom1->y, b->atom1->z};
        const float a2[3] = {b->atom2->x, b->atom2->y, b->atom2->z};
        double x1, y1, d1, x2, y2, d2;
        scene_project(a1, &x1, &y1, &d1);
        scene_project(a2, &x2, &y2, &d2);
        if (std::hypot(x2 - x1, y2 - y1) < 12) continue; // Seen side on, long enough
        // A quarter of the way from each end; the pixel must show this bond's atoms.
        PickHit near1 = pick_at(p, &camera, SCENE_W, SCENE_H, (int)(0.75 * x1 + 0.25 * x2),
                                SCENE_H - 1 - (int)(0.75 * y1 + 0.25 * y2));
        PickHit near2 = pick_at(p, &camera, SCENE_W, SCENE_H, (int)(0.25 * x1 + 0.75 * x2),
                                SCENE_H - 1 - (int)(0.25 * y1 + 0.75 * y2));
        if (near1.atom != b->atom1 && near1.atom != b->atom2) continue; // Something in front
        if (near2.atom != b->atom1 && near2.atom != b->atom2) continue;
        EXPECT_EQ(near1.atom, b->atom1) << "bond " << j;
        EXPECT_EQ(near2.atom, b->atom2) << "bond " << j;
        checked++;
    }
    EXPECT_EQ(checked, 5) << "five bonds in view";
}

// ---- The numbering, without GL

TEST(PickIdentity, ReadsTheFourBytesLowestFirst) {
    const unsigned char zero[4] = {0, 0, 0, 0}, one[4] = {1, 0, 0, 0};
    const unsigned char mixed[4] = {0x78, 0x56, 0x34, 0x12}, top[4] = {255, 255, 255, 255};
    EXPECT_EQ(pick_identity(zero), 0u);
    EXPECT_EQ(pick_identity(one), 1u);
    EXPECT_EQ(pick_identity(mixed), 0x12345678u);
    EXPECT_EQ(pick_identity(top), 0xffffffffu);
}

TEST(PickDecode, NamesAtomsBondsAndSegmentsByTheirRanges) {
    // Three atoms, two bonds, then sequences of 4, 0 and 3 samples.
    PickLayout layout;
    layout.first_bond = 4;
    layout.first_ribbon = 6;
    layout.ribbon_first = {6, 10, 10, 13};
    struct {
        uint32_t identity;
        PickItem item;
    } cases[] = {
        {0, {PICK_NONE, -1, -1}},
        {1, {PICK_ATOM, 0, -1}},
        {3, {PICK_ATOM, 2, -1}},
        {4, {PICK_BOND, 0, -1}},
        {5, {PICK_BOND, 1, -1}},
        {6, {PICK_RIBBON, 0, 0}},
        {9, {PICK_RIBBON, 3, 0}},
        {10, {PICK_RIBBON, 0, 2}},
        {12, {PICK_RIBBON, 2, 2}},
        {13, {PICK_NONE, -1, -1}},
        {0xffffffffu, {PICK_NONE, -1, -1}},
    };
    for (const auto &c : cases) {
        PickItem got = pick_decode(c.identity, &layout);
        EXPECT_EQ(got.kind, c.item.kind) << c.identity;
        EXPECT_EQ(got.index, c.item.index) << c.identity;
        EXPECT_EQ(got.sequence, c.item.sequence) << c.identity;
    }
}

TEST(PickDecode, LayoutOf1TIINumbersEveryItemOnce) {
    Protein *p = one_tii();
    PickLayout layout = pick_layout(p);
    EXPECT_EQ(layout.first_bond, 1u + (uint32_t)p->atom_count);
    EXPECT_EQ(layout.first_ribbon, layout.first_bond + (uint32_t)p->bond_count);
    ASSERT_EQ(layout.ribbon_first.size(), (size_t)p->seqres_max + 1);
    uint32_t last = layout.ribbon_first.back() - 1;
    PickItem item = pick_decode(last, &layout);
    EXPECT_EQ(item.kind, PICK_RIBBON);
    EXPECT_EQ(item.sequence, p->seqres_max - 1);
    EXPECT_EQ(item.index, p->seqres[p->seqres_max - 1]->num_samples - 1);
    EXPECT_EQ(pick_decode(last + 1, &layout).kind, PICK_NONE);
}

// 16 samples between backbone knots N, CA, C, N, ...: a segment belongs to the knot of its half.
TEST(PickSegment, BelongsToTheResidueOfTheBackboneAtomOfItsHalf) {
    const int cases[][2] = {
        {0, 0},  {7, 0},  {8, 0},  {15, 0}, {16, 0},          {39, 0},           {40, 1},
        {47, 1}, {48, 1}, {87, 1}, {88, 2}, {48 * 10 - 9, 9}, {48 * 10 - 8, 10}, {48 * 10 + 7, 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pick_segment_residue(c[0]), c[1]) << "segment " << c[0];
}

// The line of a hit, from hand-made records.
TEST(PickDescribe, GivesChainResidueAtomElementAndBFactor) {
    Atom *lys = atom_new("A", "CA", 42, "LYS", "C", 0, 0, 0);
    lys->tempFactor = 23.456f;
    Atom *coded = atom_new("B", "NZ", 52, "LYS", "N", 0, 0, 0);
    coded->iCode = 'A';
    Atom *water = atom_new("A", "O", 301, "HOH", "O", 0, 0, 0);
    water->hetero = HETERO_WATER;
    water->tempFactor = 30;
    Atom *blank = atom_new(" ", "ZN", 1, "ZN", "", 0, 0, 0);
    blank->hetero = HETERO_ION;
    struct {
        const Atom *atom;
        const char *line;
    } cases[] = {
        {lys, "Chain A, residue LYS 42, atom CA, element C, B-factor 23.46"},
        {coded, "Chain B, residue LYS 52A, atom NZ, element N, B-factor 0.00"},
        {water, "Chain A, water HOH 301, atom O, element O, B-factor 30.00"},
        {blank, "Chain -, ion ZN 1, atom ZN, element -, B-factor 0.00"},
    };
    Protein empty = {};
    for (const auto &c : cases) {
        PickHit hit = {PICK_ATOM, c.atom, -1, -1, 0.5f};
        EXPECT_EQ(pick_describe(&empty, &hit), c.line);
    }
    PickHit none = PICK_NOTHING;
    EXPECT_EQ(pick_describe(&empty, &none), "");
}

TEST(PickDescribe, RibbonGivesTheResidueAndItsPositionIsItsCA) {
    Protein *p = one_tii();
    const Seqres *s = p->seqres[0];
    PickHit hit = {PICK_RIBBON, nullptr, 0, 3, 0.5f};
    const Residue *r = &s->residues[3];
    std::string want = std::string("Chain ") + s->chainID + ", residue " + r->name + " " +
                       std::to_string(r->atoms[0]->resSeq);
    EXPECT_EQ(pick_describe(p, &hit), want);
    float at[3];
    ASSERT_TRUE(pick_position(p, &hit, at));
    const Atom *ca = residue_find_atom(r, "CA");
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(at[0], ca->x);
    EXPECT_EQ(at[1], ca->y);
    EXPECT_EQ(at[2], ca->z);
}

// The translation that centres a point puts it on the line of sight through the view's middle,
// whatever the turn and the translation before.
TEST(PickCentring, PutsThePointAtTheViewsCentre) {
    one_tii();
    FrameCamera camera = case_camera({"", 0.0f, FRAME_ZOOM_NONE, 0, 0.0f, 40.0f});
    camera.translation[0] = 0.1f;
    camera.translation[1] = -0.2f;
    const float point[3] = {0.3f, -0.25f, 0.4f};
    pick_centring_translation(&camera, SCENE_W, SCENE_H, point, camera.translation);
    scene_draw_with(&camera, 0);
    double x, y, depth;
    scene_project(point, &x, &y, &depth);
    EXPECT_NEAR(x, SCENE_W / 2.0, 1e-3);
    EXPECT_NEAR(y, SCENE_H / 2.0, 1e-3);
}

} // namespace
