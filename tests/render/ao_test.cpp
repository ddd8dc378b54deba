// Ambient occlusion: the layout of blocks and strips, the light table, the render targets with
// their failure exits, and whole generations for tiny molecules in the test window, read back
// from ao_tex[0]; the rebuild of key o through the renderer's own frame.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>
#include <GL/glut.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/loader.h"
#include "model/bond.h"
#include "model/fatal.h"
#include "oglf/gl_window.h"
#include "oglf/oglf_trackball.h"
#include "render/ao.h"
#include "render/ao_cpu.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_sphere.h"
#include "render_scene.h"
#include "support/test_support.h"

namespace {

// ---- Layout -------------------------------------------------------------------------------

struct Side {
    int count, side, per_row;
};

const Side BLOCK_SIDES[] = {
    {1, 256, 4},   {2, 256, 4},    {3, 256, 4},     {4, 256, 4},       {5, 256, 4},
    {6, 256, 4},   {7, 256, 4},    {8, 256, 4},     {9, 256, 4},       {10, 242, 4},
    {100, 76, 13}, {1000, 24, 42}, {10000, 7, 146}, {589824, 1, 1024}, {589825, 0, 0},
};

const Side STRIP_WIDTHS[] = {
    {1, 256, 4},   {2, 256, 4},    {3, 256, 4},     {4, 256, 4},       {6, 221, 4},
    {100, 54, 18}, {1000, 17, 60}, {10000, 5, 204}, {294912, 1, 1024}, {294913, 0, 0},
};

TEST(AoLayout, BlockSideShrinksWithTheSquareRootOfTheAtomCount) {
    for (const Side &c : BLOCK_SIDES) {
        AoLayout layout = ao_atom_layout(c.count);
        EXPECT_EQ(layout.side, c.side) << c.count << " atoms";
        EXPECT_EQ(layout.per_row, c.per_row) << c.count << " atoms";
    }
}

TEST(AoLayout, StripWidthShrinksWithTheSquareRootOfTheBondCount) {
    for (const Side &c : STRIP_WIDTHS) {
        AoLayout layout = ao_bond_layout(c.count);
        EXPECT_EQ(layout.side, c.side) << c.count << " bonds";
        EXPECT_EQ(layout.per_row, c.per_row) << c.count << " bonds";
    }
}

struct Growth {
    int atoms, bonds, largest, size, atom_side, bond_side;
};

// Tiled 1TII as the viewer loads it (2, 3, 4 and 6 copies a side) and the rule's edges. The
// processor's texture keeps the card's 1024 while its layout has blocks of 3 x 3 and strips of
// 2 x 4 texels at least; beyond, it grows by 256 at a time to the smallest that holds blocks and
// strips of just that size, up to the driver's largest and 4096, where the last items get
// smaller ones while they fit one to a texel.
const Growth GROWTH[] = {
    {5684, 5570, 16384, 1024, 10, 7},       {43752, 44560, 16384, 1024, 3, 2},
    {147663, 150517, 16384, 1280, 3, 2},    {350016, 356866, 16384, 1792, 3, 2},
    {1181304, 1204570, 16384, 3328, 3, 2},  {589825, 294913, 16384, 2560, 3, 2},
    {1000000, 1000000, 2048, 2048, 2, 1},   {16777216, 8388608, 16384, 4096, 1, 1},
    {16777217, 8388609, 16384, 4096, 0, 0},
};

TEST(AoLayout, ProcessorsTextureGrowsUntilBlocksHaveAFewTexels) {
    for (const Growth &c : GROWTH) {
        int size = ao_texture_size(c.atoms, c.bonds, c.largest);
        EXPECT_EQ(size, c.size) << c.atoms << " atoms";
        AoLayout atoms = ao_atom_layout_fitted(c.atoms, size);
        AoLayout bonds = ao_bond_layout_fitted(c.bonds, size);
        EXPECT_EQ(atoms.side, c.atom_side) << c.atoms << " atoms";
        EXPECT_EQ(bonds.side, c.bond_side) << c.bonds << " bonds";
    }
}

// Rows of `height` x side texels that n items fill, texels, at `per_row` items a row.
long long rows_texels(int n, AoLayout layout, int height) {
    return static_cast<long long>((n - 1) / layout.per_row + 1) * height * layout.side;
}

// One kind's fitted layout against the rule: the card's where that has `few` texels a side,
// otherwise `few` exactly, or below it only at the largest size and only when `few` does not
// fit; always inside the texture, and never a side that a larger one would have fitted below
// `few`.
void expect_fitted(int n, AoLayout card, AoLayout fitted, int few, int height, int size, int most) {
    ASSERT_EQ(fitted.size, size) << n;
    if (fitted.side == 0) {
        EXPECT_GT(n, static_cast<long long>(size) * (size / height)) << n << " fit one a texel";
        return;
    }
    EXPECT_EQ(fitted.per_row, size / fitted.side) << n;
    EXPECT_LE(rows_texels(n, fitted, height), size) << n << " items, side " << fitted.side;
    if (card.side >= few) {
        EXPECT_EQ(fitted.side, card.side) << n;
        return;
    }
    EXPECT_LE(fitted.side, few) << n << ": no more texels than a few";
    if (fitted.side < few) {
        EXPECT_EQ(size, most) << n << " items get fewer texels below the largest size";
        AoLayout larger = {fitted.side + 1, size / (fitted.side + 1), size};
        EXPECT_GT(rows_texels(n, larger, height), size) << n << " would fit larger blocks";
    }
}

// Counts from one item to beyond what the largest texture holds: the texture is the smallest
// of 1024 + k 256 for which both kinds' fitted layouts keep a few texels, and each layout
// follows the rule.
TEST(AoLayout, ProcessorsTextureIsTheSmallestThatHoldsAFewTexelsPerItem) {
    for (int largest : {16384, 2048})
        for (double n = 1; n < 2.0e7; n = n * 1.3 + 1)
            for (double bond_share : {0.1, 1.0, 2.0}) {
                int atom_count = static_cast<int>(n);
                int bond_count = static_cast<int>(n * bond_share);
                int most = std::min(largest, AO_TEXTURE_MOST);
                int size = ao_texture_size(atom_count, bond_count, largest);
                ASSERT_GE(size, AO_TEXTURE_SIZE);
                ASSERT_LE(size, most);
                EXPECT_EQ((size - AO_TEXTURE_SIZE) % AO_TEXTURE_STEP, 0) << size;
                AoLayout atoms = ao_atom_layout_fitted(atom_count, size);
                AoLayout bonds = ao_bond_layout_fitted(bond_count, size);
                expect_fitted(atom_count, ao_atom_layout(atom_count), atoms, AO_SIDE_FEW_ATOMS, 1,
                              size, most);
                expect_fitted(bond_count, ao_bond_layout(bond_count), bonds, AO_SIDE_FEW_BONDS, 2,
                              size, most);
                bool few = atoms.side >= AO_SIDE_FEW_ATOMS && bonds.side >= AO_SIDE_FEW_BONDS;
                EXPECT_TRUE(few || size == most) << atom_count << " atoms grow to the largest";
                if (size == AO_TEXTURE_SIZE) continue;
                int smaller = size - AO_TEXTURE_STEP;
                EXPECT_TRUE(ao_atom_layout_fitted(atom_count, smaller).side < AO_SIDE_FEW_ATOMS ||
                            ao_bond_layout_fitted(bond_count, smaller).side < AO_SIDE_FEW_BONDS)
                    << atom_count << " atoms and " << bond_count << " bonds fit " << smaller;
            }
}

TEST(AoLayout, PositionsAreTheCentresOfTheirBlocksAndStrips) {
    float at[2];
    ao_atom_tex_pos(ao_atom_layout(100), 14, at); // Column 1, row 1 of 76-texel blocks
    EXPECT_FLOAT_EQ(at[0], 0.111328125f);
    EXPECT_FLOAT_EQ(at[1], 0.111328125f);
    ao_bond_tex_pos(ao_bond_layout(100), 20, at); // Column 2, row 1 of 54 x 108 strips
    EXPECT_FLOAT_EQ(at[0], 0.1318359375f);
    EXPECT_FLOAT_EQ(at[1], 0.158203125f);
}

// The last item's block or strip ends inside the texture for every count that has room.
TEST(AoLayout, EveryCountWithRoomFitsIntoTheTexture) {
    std::vector<int> counts;
    for (int n = 1; n <= 3000; n++)
        counts.push_back(n);
    for (int n = 3000; n <= 589824; n = n * 21 / 20)
        counts.push_back(n);
    counts.push_back(294912);
    counts.push_back(589824);
    for (int n : counts) {
        AoLayout atoms = ao_atom_layout(n);
        ASSERT_GT(atoms.side, 0) << n;
        EXPECT_LE((n - 1) / atoms.per_row * atoms.side + atoms.side, AO_TEXTURE_SIZE) << n;
        if (n > 294912) continue;
        AoLayout bonds = ao_bond_layout(n);
        ASSERT_GT(bonds.side, 0) << n;
        EXPECT_LE((n - 1) / bonds.per_row * 2 * bonds.side + 2 * bonds.side, AO_TEXTURE_SIZE) << n;
    }
}

// ---- Light table ---------------------------------------------------------------------------

double angle_deg(const float *a, const float *b) {
    double d = 0, la = 0, lb = 0;
    for (int k = 0; k < 3; k++) {
        d += a[k] * b[k];
        la += a[k] * a[k];
        lb += b[k] * b[k];
    }
    return std::acos(std::clamp(d / std::sqrt(la * lb), -1.0, 1.0)) * 180.0 / M_PI;
}

std::vector<double> nearest_neighbour_angles() {
    std::vector<double> nearest(AO_LIGHT_COUNT, 180.0);
    for (int i = 0; i < AO_LIGHT_COUNT; i++)
        for (int j = 0; j < AO_LIGHT_COUNT; j++)
            if (i != j)
                nearest[i] = std::min(nearest[i], angle_deg(light_sources[i], light_sources[j]));
    return nearest;
}

TEST(AoLights, OneHundredThirtyDirectionsAtDistanceTwo) {
    static_assert(AO_LIGHT_COUNT == 130, "the number of light directions");
    for (const auto &l : light_sources)
        EXPECT_NEAR(std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]), 2.0, 1e-5);
}

TEST(AoLights, EvenPackingWithTheSameNearestNeighbourAngleForAll) {
    std::vector<double> nearest = nearest_neighbour_angles();
    auto [low, high] = std::minmax_element(nearest.begin(), nearest.end());
    EXPECT_NEAR(*low, 18.5, 0.1) << "smallest angle between neighbours";
    EXPECT_LT(*high - *low, 0.05) << "every direction's nearest neighbour, in degrees";
}

TEST(AoLights, SumIsZeroAndNoTwoAreOpposite) {
    double sum[3] = {0, 0, 0};
    for (const auto &l : light_sources)
        for (int k = 0; k < 3; k++)
            sum[k] += l[k];
    for (double s : sum)
        EXPECT_NEAR(s, 0.0, 1e-3);
    double least = 180;
    for (int i = 0; i < AO_LIGHT_COUNT; i++)
        for (int j = i + 1; j < AO_LIGHT_COUNT; j++)
            least = std::min(least, 180.0 - angle_deg(light_sources[i], light_sources[j]));
    EXPECT_GT(least, 2.0) << "degrees from the nearest pair to opposite";
}

// Every depth view has a side direction: none looks along the x axis, and none but views 10
// and 11 (whose up vector is x) along the y axis.
TEST(AoLights, NoneParallelToTheXOrTheYAxis) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    for (int k = 0; k < AO_LIGHT_COUNT; k++) {
        double off_x = angle_deg(light_sources[k], x), off_y = angle_deg(light_sources[k], y);
        EXPECT_GT(std::min(off_x, 180 - off_x), 5.0) << k;
        if (k == 10 || k == 11) continue;
        EXPECT_GT(std::min(off_y, 180 - off_y), 5.0) << k;
    }
}

// ---- Framebuffer status lines --------------------------------------------------------------

struct StatusLine {
    GLenum status;
    const char *line;
};

// Dropped from later versions of GL_EXT_framebuffer_object, so GLEW no longer names it.
constexpr GLenum INCOMPLETE_DUPLICATE_ATTACHMENT = 0x8CD8;

const StatusLine STATUS_LINES[] = {
    {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT,
     "Error!   missing a required image/buffer attachment!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT,
     "Error!   has no images/buffers attached!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT,
     "Error!   has mismatched image/buffer dimensions!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT,
     "Error!  's colorbuffer attachments have different types!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT,
     "Error!   trying to draw to non-attached color buffer!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT,
     "Error!   trying to read from a non-attached color buffer!\n"},
    {GL_FRAMEBUFFER_UNSUPPORTED_EXT,
     "Error!   format is not supported by current graphics card/driver!\n"},
    {INCOMPLETE_DUPLICATE_ATTACHMENT,
     "*UNKNOWN ERROR* reported from glCheckFramebufferStatusEXT() for !\n"},
    {0x1234, "*UNKNOWN ERROR* reported from glCheckFramebufferStatusEXT() for !\n"},
};

TEST(AoFramebuffer, EachIncompleteStatusHasItsLine) {
    for (const StatusLine &c : STATUS_LINES)
        EXPECT_STREQ(ao_framebuffer_status_line(c.status), c.line) << std::hex << c.status;
}

// ---- GL fixtures ---------------------------------------------------------------------------

int window() {
    return gl_window_start().window;
}

Protein *fallback = nullptr; // The built-in molecule, loaded first as start-up loads it

// The occlusion's textures and targets as start-up makes them on `route`.
void setup_targets_as_on(AoRoute route) {
    AoRoute was = ao_route;
    ao_route = route;
    ao_setup_textures();
    ao_setup_framebuffer(window());
    ao_setup_depth_buffer(window());
    ao_route = was;
}

// Programs, static uniforms, textures and framebuffers in start-up's order, once per process.
void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    testing::internal::CaptureStdout();
    mockup_protein();
    testing::internal::GetCapturedStdout();
    fallback = prot;
    scene_use(fallback, mol_abstraction_max);
    // The card's targets full, as on the card's route: the passes below draw into them.
    setup_targets_as_on(AO_ROUTE_GPU);
    glEnable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 0);
}

// A molecule of carbon atoms at these positions (Angstrom, centred already), scaled into model
// space by max_radius, with bonds between the listed index pairs; every rank 0.
struct Fixture {
    std::vector<std::array<float, 3>> atoms;
    std::vector<std::pair<int, int>> bonds;
    float max_radius = 10.0f;
};

Protein *molecule(const Fixture &f) {
    Protein *p = protein_new(0, static_cast<int>(f.atoms.size()), 0, 0);
    p->max_radius = f.max_radius;
    for (const auto &at : f.atoms) {
        Atom *a = atom_new("A", "C", 1, "GLY", "C", at[0] / f.max_radius, at[1] / f.max_radius,
                           at[2] / f.max_radius);
        a->rank = 0;
        p->atoms[p->atom_count++] = a;
    }
    for (const auto &b : f.bonds)
        protein_add_bond(p, p->atoms[b.first], p->atoms[b.second]);
    return p;
}

// What a generation for this molecule prints, with its result read back from ao_tex[0].
struct Generated {
    std::string out;
    std::vector<unsigned char> rgba;
    int red(int x, int y) const { return rgba[4 * (y * AO_TEXTURE_SIZE + x)]; }
    int green(int x, int y) const { return rgba[4 * (y * AO_TEXTURE_SIZE + x) + 1]; }
};

std::vector<unsigned char> read_result() {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
    GLint size = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size);
    std::vector<unsigned char> rgba(4u * size * size);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

Generated generate(Protein *p) {
    setup_once();
    testing::internal::CaptureStdout();
    create_ao_textures(p, window());
    Generated g;
    g.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    g.rgba = read_result();
    return g;
}

// A generation on one route, read back, the route restored afterwards.
Generated generate_on(Protein *p, AoRoute route) {
    setup_once(); // Start-up chooses a route; this one wins
    AoRoute before = ao_route;
    ao_route = route;
    Generated g = generate(p);
    ao_route = before;
    return g;
}

// Texel (column, row) of the block of atom i that stands for model-space direction n: the
// octahedral map, with the block's outer texel centres at -1 and 1.
std::pair<int, int> block_texel(const Protein *p, int i, float nx, float ny, float nz) {
    AoLayout layout = ao_atom_layout(p->atom_count);
    float l1 = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
    float ex = nx / l1, ey = ny / l1;
    if (nz < 0) {
        float sx = ex >= 0 ? 1.0f : -1.0f, sy = ey >= 0 ? 1.0f : -1.0f;
        float fx = (1 - std::fabs(ey)) * sx, fy = (1 - std::fabs(ex)) * sy;
        ex = fx;
        ey = fy;
    }
    int c = i % layout.per_row, r = i / layout.per_row, f = layout.side;
    return {c * f + static_cast<int>(std::lround((ex + 1) * 0.5f * (f - 1))),
            r * f + static_cast<int>(std::lround((ey + 1) * 0.5f * (f - 1)))};
}

// ---- Response function and bindings ---------------------------------------------------------

TEST(AoTextures, ResponseFunctionIsTheSquareRootOnUnitThree) {
    setup_once();
    std::vector<float> texels(4 * 256, -1.0f);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_1D, ao_func_texture);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, texels.data());
    const std::pair<int, float> expected[] = {{0, 0.0f}, {64, 0.50098f}, {255, 1.0f}};
    for (const auto &[i, v] : expected)
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(texels[4 * i + k], v, 0.5 / 255) << "texel " << i << " channel " << k;
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
}

TEST(AoTextures, BindingPutsTheOcclusionOnUnitsOneToThreeAndLeavesUnitFourActive) {
    setup_once();
    ao_bind_textures();
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE4);
    const std::pair<GLenum, GLuint> units[] = {{GL_TEXTURE1, ao_tex[0]}, {GL_TEXTURE2, ao_tex[1]}};
    for (const auto &[unit, texture] : units) {
        glActiveTexture(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), texture);
    }
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_1D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), ao_func_texture);
    glActiveTexture(GL_TEXTURE0);
}

TEST(AoFramebuffer, BothTargetsAreCompleteAndUnboundAfterStartUp) {
    setup_once();
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
    for (GLuint fbo : {framebuffer, depthBuffer}) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

GLint texture_width(GLuint texture) {
    GLint width = 0;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
    return width;
}

// On the processor's route start-up makes the card's targets one texel, complete all the same;
// a card generation afterwards makes them full and gives what it gives after a full start-up.
TEST(AoFramebuffer, ProcessorRouteStartsWithOneTexelCardTargets) {
    setup_once();
    Generated full = generate_on(fallback, AO_ROUTE_GPU);
    setup_targets_as_on(AO_ROUTE_CPU);
    EXPECT_EQ(texture_width(depthTex), 1);
    for (GLuint t : buff_tex)
        EXPECT_EQ(texture_width(t), 1);
    for (GLuint fbo : {framebuffer, depthBuffer}) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    Generated again = generate_on(fallback, AO_ROUTE_GPU);
    EXPECT_EQ(texture_width(depthTex), AO_TEXTURE_SIZE);
    for (GLuint t : buff_tex)
        EXPECT_EQ(texture_width(t), AO_TEXTURE_SIZE);
    EXPECT_EQ(again.out, full.out);
    EXPECT_TRUE(again.rgba == full.rgba) << "the same texture as after a full start-up";
}

// ---- Incomplete framebuffers, in a fresh process each -----------------------------------------

struct DepthFailure {
    const char *what;
    void (*depth_texture)(); // Puts something unusable into depthTex
    const char *line;
};

const DepthFailure DEPTH_FAILURES[] = {
    {"NoDepthTexture", [] { depthTex = 0; }, "Error!   has no images/buffers attached!"},
    {"ColourTextureAsDepth",
     [] {
         glGenTextures(1, &depthTex);
         glBindTexture(GL_TEXTURE_2D, depthTex);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
     },
     "Error!   missing a required image/buffer attachment!"},
    {"EmptyDepthTexture",
     [] {
         glGenTextures(1, &depthTex);
         glBindTexture(GL_TEXTURE_2D, depthTex);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 0, 0, 0, GL_DEPTH_COMPONENT,
                      GL_UNSIGNED_BYTE, nullptr);
     },
     "Error!   missing a required image/buffer attachment!"},
};

void PrintTo(const DepthFailure &c, std::ostream *os) {
    *os << c.what;
}

class AoDepthFramebufferFailure : public testing::TestWithParam<DepthFailure> {};

TEST_P(AoDepthFramebufferFailure, PrintsBothLinesAndEndsWithThirteen) {
    const DepthFailure &c = GetParam();
    setup_once();
    std::string pattern =
        std::string("^GL_FRAMEBUFFER_COMPLETE_EXT failed, CANNOT use FBO\n") + c.line + "\n$";
    EXPECT_EXIT(
        {
            support_stdout_to_stderr();
            c.depth_texture();
            ao_setup_depth_buffer(window());
            fatal_exit(0);
        },
        testing::ExitedWithCode(13), pattern);
}

INSTANTIATE_TEST_SUITE_P(Table, AoDepthFramebufferFailure, testing::ValuesIn(DEPTH_FAILURES),
                         [](const auto &info) { return std::string(info.param.what); });

// The accumulation textures are defined from client memory; with a pixel unpack buffer bound
// that memory is not read, the textures stay undefined and the target is incomplete.
TEST(AoFramebuffer, IncompleteAccumulationTargetEndsWithTwentyOne) {
    setup_once();
    EXPECT_EXIT(
        {
            GLuint unpack = 0;
            glGenBuffers(1, &unpack);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
            glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
            ao_setup_framebuffer(window());
            fatal_exit(0);
        },
        testing::ExitedWithCode(21), "^Framebuffer status incomplete!\n$");
}

// ---- Generation ----------------------------------------------------------------------------

TEST(AoGeneration, FallbackMoleculeGetsItsWidthsAndPositions) {
    setup_once();
    Protein *p = fallback; // Its bonds carry no identity colour
    Generated g = generate(p);
    EXPECT_FLOAT_EQ(p->ao_block_width, 0.12451171875f);
    EXPECT_FLOAT_EQ(p->ao_strip_width, 0.107421875f);
    EXPECT_FLOAT_EQ(p->atoms[6]->ao_tex_pos[0], 2.5f * 256 / 1024);
    EXPECT_FLOAT_EQ(p->atoms[6]->ao_tex_pos[1], 1.5f * 256 / 1024);
    EXPECT_FLOAT_EQ(p->bonds[5]->ao_tex_pos[0], 1.5f * 221 / 1024);
    EXPECT_FLOAT_EQ(p->bonds[5]->ao_tex_pos[1], 1.5f * 442 / 1024);
    EXPECT_EQ(g.out, "");
    for (size_t t = 0; t < g.rgba.size(); t += 4) {
        ASSERT_EQ(g.rgba[t + 2], 0) << "blue, texel " << t / 4;
        ASSERT_EQ(g.rgba[t + 3], 255) << "alpha, texel " << t / 4;
    }
}

// Red of the texels of atom i's block: the count of lights reaching each point, twice.
std::vector<int> block_reds(const Generated &g, const Protein *p, int i) {
    AoLayout layout = ao_atom_layout(p->atom_count);
    int c = i % layout.per_row, r = i / layout.per_row, f = layout.side;
    std::vector<int> reds;
    for (int y = r * f; y < (r + 1) * f; y++)
        for (int x = c * f; x < (c + 1) * f; x++)
            reds.push_back(g.red(x, y));
    return reds;
}

// Model-space direction that texel k (of n across) of a block stands for in each axis, by the
// octahedral map with the outer texel centres at -1 and 1.
std::array<double, 3> texel_direction(int kx, int ky, int n) {
    double ex = (2.0 * kx + 1 - n) / (n - 1), ey = (2.0 * ky + 1 - n) / (n - 1);
    double z = 1 - std::fabs(ex) - std::fabs(ey);
    if (z < 0) {
        double fx = (1 - std::fabs(ey)) * (ex >= 0 ? 1 : -1),
               fy = (1 - std::fabs(ex)) * (ey >= 0 ? 1 : -1);
        ex = fx;
        ey = fy;
    }
    double l = std::sqrt(ex * ex + ey * ey + z * z);
    return {ex / l, ey / l, z / l};
}

// Lights above the tangent plane of the direction n.
int lights_above(const std::array<double, 3> &n) {
    int count = 0;
    for (const auto &l : light_sources)
        count += n[0] * l[0] + n[1] * l[1] + n[2] * l[2] > 0;
    return count;
}

// An atom alone is lit, at every point, by exactly the lights of the half sky above it: no
// texel is shadowed by its own sphere, and the block maps its texels to the sphere as the
// display reads them.
TEST(AoGeneration, IsolatedAtomIsLitEvenlyOverItsBlock) {
    Protein *p = molecule({{{0, 0, 0}}, {}});
    Generated g = generate(p);
    int f = ao_atom_layout(1).side, worst = 0, off = 0;
    for (int y = 0; y < f; y++)
        for (int x = 0; x < f; x++) {
            int miss = std::abs(g.red(x, y) - 2 * lights_above(texel_direction(x, y, f)));
            worst = std::max(worst, miss);
            off += miss > 0;
        }
    EXPECT_LE(worst, 2) << "one light at the horizon, two steps of the 8-bit total";
    EXPECT_LT(off, f * f / 100) << "texels with a light at their horizon counted otherwise";
    std::vector<int> reds = block_reds(g, p, 0);
    auto [low, high] = std::minmax_element(reds.begin(), reds.end());
    EXPECT_GE(*low, 2 * 58) << "even: only the packing's variation of the half sky";
    EXPECT_LE(*high, 2 * 72);
}

// Two overlapping atoms along x: on either, the side that faces the other is buried.
TEST(AoGeneration, TouchingAtomsAreDarkerWhereTheyFaceEachOther) {
    Protein *p = molecule({{{-0.8f, 0, 0}, {0.8f, 0, 0}}, {}});
    Generated g = generate(p);
    auto red = [&](int i, float nx, float ny, float nz) {
        auto [x, y] = block_texel(p, i, nx, ny, nz);
        return g.red(x, y);
    };
    EXPECT_LT(red(0, 1, 0, 0), 10) << "left atom towards the right one";
    EXPECT_GT(red(0, -1, 0, 0), 2 * 58) << "left atom away from the right one";
    EXPECT_LT(red(1, -1, 0, 0), 10) << "right atom towards the left one";
    EXPECT_GT(red(1, 1, 0, 0), 2 * 58) << "right atom away from the left one";
    // Halfway round, the other atom hides part of the sky.
    EXPECT_LT(red(0, 0, 0, 1), red(0, -1, 0, 0));
    EXPECT_GT(red(0, 0, 0, 1), red(0, 1, 0, 0));
}

// Bond strips: mean red of each row of bond j's strip, from its first atom to its second.
std::vector<double> strip_rows(const Generated &g, const Protein *p, int j, bool green,
                               bool least_of_row = false) {
    AoLayout layout = ao_bond_layout(p->bond_count);
    int c = j % layout.per_row, r = j / layout.per_row, o = layout.side;
    std::vector<double> rows;
    for (int y = r * 2 * o; y < (r + 1) * 2 * o; y++) {
        double sum = 0, least = 255;
        for (int x = c * o; x < (c + 1) * o; x++) {
            int v = green ? g.green(x, y) : g.red(x, y);
            sum += v;
            least = std::min<double>(least, v);
        }
        rows.push_back(least_of_row ? least : sum / o);
    }
    return rows;
}

// An ethane-like skeleton of carbons: the bond between the two middle atoms, each of which
// has three more neighbours, staggered.
Fixture ethane_skeleton() {
    Fixture f;
    const float half = 0.77f, reach = 1.54f, cos_t = 0.334f, sin_t = 0.943f; // 109.5 degrees
    f.atoms = {{-half, 0, 0}, {half, 0, 0}};
    for (int side = 0; side < 2; side++)
        for (int k = 0; k < 3; k++) {
            float turn =
                2.0f * static_cast<float>(M_PI) * k / 3 + (side ? static_cast<float>(M_PI) / 3 : 0);
            float dir = side ? 1.0f : -1.0f;
            f.atoms.push_back({dir * (half + reach * cos_t), reach * sin_t * std::cos(turn),
                               reach * sin_t * std::sin(turn)});
            f.bonds.push_back({side, static_cast<int>(f.atoms.size()) - 1});
        }
    f.bonds.insert(f.bonds.begin(), {0, 1});
    return f;
}

TEST(AoGeneration, BondIsDarkerNearItsAtomsThanInItsMiddle) {
    Protein *p = molecule(ethane_skeleton());
    Generated g = generate(p);
    std::vector<double> rows = strip_rows(g, p, 0, true);
    std::vector<double> least = strip_rows(g, p, 0, true, true);
    size_t n = rows.size(), middle = n / 2;
    // Means over the angle around the bond, and the darkest texel of a row: where the 1.5 A
    // cylinder passes the neighbours' balls and sticks.
    EXPECT_LT(rows[0], rows[middle] - 2);
    EXPECT_LT(rows[n - 1], rows[middle] - 2);
    EXPECT_LT(least[0], least[middle] - 10) << "five lights fewer, at least";
    EXPECT_LT(least[n - 1], least[middle] - 10);
}

// A molecule without bonds: the bond passes draw nothing and the atoms come out as with a
// bond hidden inside them.
TEST(AoGeneration, MoleculeWithoutBondsLeavesTheAtomResultUnchanged) {
    Fixture pair = {{{-0.75f, 0, 0}, {0.75f, 0, 0}}, {}};
    Protein *alone = molecule(pair);
    Generated without = generate(alone);
    EXPECT_FLOAT_EQ(alone->ao_strip_width, 255 / 2048.0f);
    pair.bonds = {{0, 1}};
    Protein *bonded = molecule(pair);
    Generated with = generate(bonded);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(block_reds(without, alone, i), block_reds(with, bonded, i)) << "atom " << i;
}

TEST(AoGeneration, ViewportIsRestoredAlsoWhenRepeated) {
    setup_once();
    Protein *p = molecule({{{0, 0, 0}}, {}});
    for (int run = 0; run < 2; run++) {
        glViewport(3, 5, 200 + run, 100);
        generate(p);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 3);
        EXPECT_EQ(viewport[1], 5);
        EXPECT_EQ(viewport[2], 200 + run);
        EXPECT_EQ(viewport[3], 100);
        GLint depth = -1, fbo = -1;
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 0) << "every viewport save undone";
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fbo);
        EXPECT_EQ(fbo, 0);
    }
    glViewport(0, 0, 320, 240);
}

// Heap in use, main arena and mapped blocks together.
size_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A repeated generation clears the totals first, so it gives the first one's result.
TEST(AoGeneration, RepeatedGenerationGivesTheSameResult) {
    Protein *p = molecule({{{-0.75f, 0, 0}, {0.75f, 0, 0}}, {{0, 1}}});
    Generated first = generate(p);
    EXPECT_TRUE(generate(p).rgba == first.rgba) << "the totals start from zero again";
}

// On the card's route, with more atoms than blocks fit and more bonds than strips fit, both
// kinds are skipped with one line each; the widths are negative, so the display programs draw them
// fully lit. One atom and one bond stand for all, so the test stays small.
TEST(AoGeneration, TooManyItemsAreSkippedWithOneLineEach) {
    static Atom atom = *atom_new("A", "C", 1, "GLY", "C", 0, 0, 0), other = atom;
    static Bond bond = {&atom, &other, {0, 0, 0, 0}, {0, 0}};
    Protein *p = protein_new(0, 589825, 0, 0);
    p->max_radius = 10;
    for (int i = 0; i < 589825; i++)
        p->atoms[p->atom_count++] = &atom;
    p->bonds = static_cast<Bond **>(calloc(294913, sizeof(Bond *)));
    for (int j = 0; j < 294913; j++)
        p->bonds[p->bond_count++] = &bond;
    Generated g = generate_on(p, AO_ROUTE_GPU);
    EXPECT_EQ(g.out, "Ambient occlusion skipped for 589825 atoms: room for 589824; they are "
                     "drawn fully lit\n"
                     "Ambient occlusion skipped for 294913 bonds: room for 294912; they are "
                     "drawn fully lit\n");
    EXPECT_LT(p->ao_block_width, 0.0f);
    EXPECT_LT(p->ao_strip_width, 0.0f);
    EXPECT_EQ(atom.ao_tex_pos[0], 0.0f);
    EXPECT_EQ(bond.ao_tex_pos[1], 0.0f);
}

// ---- Drawing from buffers ------------------------------------------------------------------

// The passes as immediate mode sends them: every atom and bond anew for each pass, the target
// cleared first, hidden groups (1TII's waters) left out. The generation draws the same vertices
// from one buffer instead, and leaves the bonds hidden inside their atoms out of the
// space-filling view.
void immediate_depth_view(const Protein *p, int level, float displacement) {
    const IdSphereShader *s = shader_idSphere;
    glUseProgram(s->program);
    glUniform1f(s->protein_radius, p->max_radius);
    glUniform1f(s->mol_abstractionmax, static_cast<float>(p->max_rank));
    glUniform1f(s->structural_abstraction, abs_levels[level]);
    glUniform1f(s->depth_displacement, displacement);
    glBegin(GL_POINTS);
    for (int i = 0; i < p->atom_count; i++) {
        const Atom *a = p->atoms[i];
        if (!protein_atom_shown(p, a)) continue;
        glVertexAttrib1f(s->radius, a->radius);
        glVertexAttrib1f(s->rank, static_cast<float>(a->rank));
        glVertex3f(a->x, a->y, a->z);
    }
    glEnd();
    const IdCylinderShader *c = shader_idCylinder;
    glUseProgram(c->program);
    glUniform1f(c->protein_radius, p->max_radius);
    glUniform1f(c->mol_abstractionmax, static_cast<float>(p->max_rank));
    glUniform1f(c->structural_abstraction, abs_levels[level]);
    glBegin(GL_POINTS);
    for (int j = 0; j < p->bond_count; j++) {
        const Atom *a = p->bonds[j]->atom1, *b = p->bonds[j]->atom2;
        if (!protein_atom_shown(p, a) || !protein_atom_shown(p, b)) continue;
        glColor4fv(p->bonds[j]->id_color);
        glVertexAttrib3f(c->direction, b->x - a->x, b->y - a->y, b->z - a->z);
        glVertexAttrib2f(c->ranks, static_cast<float>(a->rank), static_cast<float>(b->rank));
        glVertex3f(a->x, a->y, a->z);
    }
    glEnd();
}

// One accumulation pass of atoms (bonds = false) or bonds; returns the pair's new index.
int immediate_accumulation(const Protein *p, bool bonds, int last) {
    AoLayout layout = bonds ? ao_bond_layout(p->bond_count) : ao_atom_layout(p->atom_count);
    int first = bonds ? 2 : 0, next = (last + 1) % 2, height = (bonds ? 2 : 1) * layout.side;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, buff_tex[first + last]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                              buff_tex[first + next], 0);
    GLuint program = bonds ? shader_aoGenCyl->program : shader_aoGen->program;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "id_tex"), 0);
    glUniform1i(glGetUniformLocation(program, "ao_tex"), 1);
    glUniform1f(glGetUniformLocation(program, "nr_lights"), 130.0f);
    glUniform1f(glGetUniformLocation(program, "protein_radius"), p->max_radius);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, AO_TEXTURE_SIZE, 0, AO_TEXTURE_SIZE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    int count = bonds ? p->bond_count : p->atom_count;
    for (int i = 0; i < count; i++) {
        glColor4f((i % 10) / 10.0f, ((i >> 8) & 255) / 255.0f, ((i >> 16) & 255) / 255.0f, 1.0f);
        if (bonds) {
            const Atom *a = p->bonds[i]->atom1, *b = p->bonds[i]->atom2;
            glVertexAttrib3f(shader_aoGenCyl->start, a->x, a->y, a->z);
            glVertexAttrib3f(shader_aoGenCyl->dir, b->x - a->x, b->y - a->y, b->z - a->z);
            glVertexAttrib1f(shader_aoGenCyl->radius, AO_BOND_SAMPLE_RADIUS);
        } else {
            const Atom *a = p->atoms[i];
            glVertexAttrib3f(shader_aoGen->atom_pos, a->x, a->y, a->z);
            glVertexAttrib1f(shader_aoGen->atom_radius, a->radius);
        }
        int x0 = i % layout.per_row * layout.side, y0 = i / layout.per_row * height;
        const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto &k : corners) {
            glTexCoord2f(k[0] ? 1.0f : -1.0f, k[1] ? 1.0f : -1.0f);
            glVertex2i(x0 + k[0] * layout.side, y0 + k[1] * height);
        }
    }
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return next;
}

// What a few lights leave behind: the two depth views of each, and the totals of both pairs.
struct Lights {
    std::vector<std::vector<float>> depths;
    std::vector<unsigned char> atoms, bonds;
};

std::vector<float> read_depth_view() {
    std::vector<float> depth(AO_TEXTURE_SIZE * AO_TEXTURE_SIZE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
}

std::vector<unsigned char> read_texture(GLuint texture) {
    std::vector<unsigned char> rgba(4u * AO_TEXTURE_SIZE * AO_TEXTURE_SIZE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// The lights' passes in the generation's order, from zero totals, drawn either way.
Lights run_lights(Protein *p, const std::vector<int> &lights, bool immediate) {
    std::vector<unsigned char> zeros(4u * AO_TEXTURE_SIZE * AO_TEXTURE_SIZE, 0);
    for (GLuint t : buff_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE, GL_RGBA,
                        GL_UNSIGNED_BYTE, zeros.data());
    }
    AoLayout atoms = ao_atom_layout(p->atom_count), bonds = ao_bond_layout(p->bond_count);
    Lights out;
    int atoms_last = 0, bonds_last = 0;
    for (int k : lights)
        for (int level = 0; level < 2; level++) {
            setup_render_depth_buffer(light_sources[k], k);
            if (immediate)
                immediate_depth_view(p, level, static_cast<float>(level));
            else
                render_depth_buffer(p, level, static_cast<float>(level));
            set_camera_matrix();
            glPopAttrib();
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            out.depths.push_back(read_depth_view());
            int &last = level == 0 ? atoms_last : bonds_last;
            if (immediate)
                last = immediate_accumulation(p, level == 1, last);
            else if (level == 0)
                last = ao_accumulate_atoms(p, atoms, last);
            else
                last = ao_accumulate_bonds(p, bonds, last);
        }
    out.atoms = read_texture(buff_tex[atoms_last]);
    out.bonds = read_texture(buff_tex[2 + bonds_last]);
    glUseProgram(0);
    return out;
}

// Red of every texel inside the blocks (or strips) of `count` items; the rest means nothing.
std::vector<int> item_reds(const std::vector<unsigned char> &rgba, AoLayout layout, int count,
                           int height) {
    std::vector<int> reds;
    for (int i = 0; i < count; i++) {
        int x0 = i % layout.per_row * layout.side, y0 = i / layout.per_row * height;
        for (int y = y0; y < y0 + height; y++)
            for (int x = x0; x < x0 + layout.side; x++)
                reds.push_back(rgba[4 * (y * AO_TEXTURE_SIZE + x)]);
    }
    return reds;
}

// 1TII, three lights among them the two whose up vector is x: the depth views and the totals
// drawn from the buffer are those of immediate mode, texel for texel, though the space-filling
// view leaves out nearly every bond.
TEST(AoBuffers, PassesDrawnFromTheBufferMatchImmediateMode) {
    setup_once();
    Protein *p = scene_load("tests/data/1tii.pdb");
    const std::vector<int> lights = {0, 10, 77};
    Lights immediate = run_lights(p, lights, true);
    Lights buffered = run_lights(p, lights, false);
    ASSERT_EQ(buffered.depths.size(), immediate.depths.size());
    for (size_t v = 0; v < immediate.depths.size(); v++) {
        const std::vector<float> &a = immediate.depths[v], &b = buffered.depths[v];
        int covered = 0, differ = 0;
        for (size_t t = 0; t < a.size(); t++) {
            covered += a[t] < 1.0f;
            differ += a[t] != b[t];
        }
        EXPECT_GT(covered, 50000) << "depth view " << v;
        EXPECT_EQ(differ, 0) << "depth view " << v << " of " << covered << " covered texels";
    }
    AoLayout atoms = ao_atom_layout(p->atom_count), bonds = ao_bond_layout(p->bond_count);
    std::vector<int> atom_reds = item_reds(immediate.atoms, atoms, p->atom_count, atoms.side);
    EXPECT_TRUE(atom_reds == item_reds(buffered.atoms, atoms, p->atom_count, atoms.side));
    EXPECT_GT(*std::max_element(atom_reds.begin(), atom_reds.end()), 0) << "some light came";
    EXPECT_TRUE(item_reds(immediate.bonds, bonds, p->bond_count, 2 * bonds.side) ==
                item_reds(buffered.bonds, bonds, p->bond_count, 2 * bonds.side));
}

// The value of `name` in one of the depth programs' files.
float shader_constant(const char *file, const std::string &name) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    std::string s = text.str();
    if (!std::regex_search(s, m, std::regex("const float " + name + " = ([0-9.]+);"))) return -1;
    return std::stof(m[1]);
}

// The bond test assumes the stick's radius at abstraction 0 that the bond shape gives.
TEST(AoBuffers, SpaceFillingStickIsTheBondShapesThinStick) {
    EXPECT_FLOAT_EQ(shader_constant("glsl/id-cylinder.vert", "THIN_STICK"), AO_FILLED_STICK);
    EXPECT_FLOAT_EQ(shader_constant("glsl/id-cylinder.vert", "ABSTRACTION_BALLS"), 0.125f)
        << "sticks thicken only beyond abstraction 0";
}

// A bond is left out only while its stick stays inside its atoms.
TEST(AoBuffers, SpaceFillingViewLeavesOutOnlyBondsInsideTheirAtoms) {
    float r = molecule({{{0, 0, 0}}, {}})->atoms[0]->radius; // Carbon, Angstrom
    // Farthest apart two such atoms can be with the stick's rim still inside one of them.
    float reach = 2 * std::sqrt(r * r - AO_FILLED_STICK * AO_FILLED_STICK);
    struct Case {
        const char *what;
        float length; // Angstrom
        bool shown;
    };
    const Case cases[] = {{"Single bond", 1.54f, false},
                          {"Just covered", reach - 0.05f, false},
                          {"Stick showing between the balls", reach + 0.05f, true}};
    for (const Case &c : cases) {
        Protein *p = molecule({{{0, 0, 0}, {c.length, 0, 0}}, {{0, 1}}});
        std::vector<GLuint> bonds;
        ao_space_filling_bonds(p, &bonds);
        EXPECT_EQ(bonds, c.shown ? std::vector<GLuint>{0} : std::vector<GLuint>{}) << c.what;
    }
}

// ---- What the display programs read ----------------------------------------------------------

// The picture of p's spheres or cylinders with the occlusion bound as the frame binds it and
// the widths p holds; the buffers are made now, so they carry p's texture positions.
ScenePicture draw_occluded(Protein *p, int kinds, float zoom = 0) {
    scene_use(p, static_cast<float>(p->max_rank));
    scene_build_buffers();
    ao_bind_textures();
    return scene_draw(kinds, zoom);
}

// Brightness of the pixel at a model-space point's projection, over the same pixel lit fully.
double ratio_at(const ScenePicture &occluded, const ScenePicture &lit, float x, float y, float z) {
    const float point[3] = {x, y, z};
    double px, py, depth;
    scene_project(point, &px, &py, &depth);
    const unsigned char *o = occluded.at(static_cast<int>(px), static_cast<int>(py));
    const unsigned char *l = lit.at(static_cast<int>(px), static_cast<int>(py));
    EXPECT_TRUE(lit.covered(static_cast<int>(px), static_cast<int>(py))) << x << ", " << y;
    return (o[0] + o[1] + o[2]) / std::max(1.0, double(l[0] + l[1] + l[2]));
}

// Every covered pixel's brightness over the fully lit picture's: least and greatest.
std::pair<double, double> ratio_range(const ScenePicture &occluded, const ScenePicture &lit) {
    double low = 10, high = 0;
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++) {
            if (!lit.covered(x, y)) continue;
            const unsigned char *o = occluded.at(x, y), *l = lit.at(x, y);
            double r = (o[0] + o[1] + o[2] + 3.0) / (l[0] + l[1] + l[2] + 3.0);
            low = std::min(low, r);
            high = std::max(high, r);
        }
    return {low, high};
}

Protein *carbons(const std::vector<std::array<float, 3>> &at,
                 const std::vector<std::pair<int, int>> &bonds) {
    std::vector<SceneAtom> atoms;
    for (const auto &a : at)
        atoms.push_back({a[0], a[1], a[2], "C", 0, 'A'});
    return scene_molecule(atoms, bonds, 10.0f, 0);
}

// Its whole half sky open, an isolated atom is drawn as bright as without occlusion.
TEST(AoDisplay, IsolatedAtomIsDrawnFullyLit) {
    setup_once();
    Protein *p = carbons({{0, 0, 0}}, {});
    ScenePicture lit = draw_occluded(p, SCENE_SPHERES);
    generate(p);
    ScenePicture occluded = draw_occluded(p, SCENE_SPHERES);
    auto [low, high] = ratio_range(occluded, lit);
    EXPECT_GT(low, 0.95);
    EXPECT_LT(high, 1.02);
}

// Two overlapping atoms side by side: the groove between them is drawn darker than their
// outer sides.
TEST(AoDisplay, GrooveBetweenTouchingAtomsIsDark) {
    setup_once();
    Protein *p = carbons({{-0.08f, 0, 0}, {0.08f, 0, 0}}, {});
    ScenePicture lit = draw_occluded(p, SCENE_SPHERES);
    generate(p);
    ScenePicture occluded = draw_occluded(p, SCENE_SPHERES);
    // Towards the crease (model units, on the front), and on the outer side of either atom.
    double near = ratio_at(occluded, lit, -0.004f, 0, 0.15f);
    double nearer = ratio_at(occluded, lit, -0.015f, 0, 0.15f);
    double off = ratio_at(occluded, lit, -0.04f, 0, 0.15f);
    EXPECT_LT(near, 0.92);
    EXPECT_LT(near, nearer);
    EXPECT_LT(nearer, off);
    EXPECT_GT(ratio_at(occluded, lit, -0.2f, 0, 0.1f), 0.97);
    EXPECT_GT(ratio_at(occluded, lit, 0.2f, 0, 0.1f), 0.97);
}

// The result texture filled by hand: `inside` over item i's block (or strip) where `keep`
// holds for its place (-1..1 at the outer texel centres), `outside` everywhere else.
// The texture is as large as the layout's and keeps red and green, as the generation's does.
void fill_result(bool bond, AoLayout layout, int i, unsigned char inside, unsigned char outside,
                 bool (*keep)(double ex, double ey)) {
    size_t size = layout.size;
    std::vector<unsigned char> rgba(4u * size * size, outside);
    int w = layout.side, h = bond ? 2 * layout.side : layout.side;
    int x0 = i % layout.per_row * w, y0 = i / layout.per_row * h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double ex = (2.0 * x + 1 - w) / (w - 1), ey = (2.0 * y + 1 - h) / (h - 1);
            rgba[4 * ((y0 + y) * size + x0 + x) + (bond ? 1 : 0)] = keep(ex, ey) ? inside : outside;
        }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, layout.size, layout.size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
}

// One atom's occlusion laid out by hand as item i of `layout`, and the atom in the middle of
// the view.
Protein *atom_with_block(AoLayout layout = ao_atom_layout(1), int i = 0) {
    Protein *p = carbons({{0, 0, 0}}, {});
    p->ao_block_width = (layout.side - 1) / (2.0f * layout.size);
    ao_atom_tex_pos(layout, i, p->atoms[0]->ao_tex_pos);
    return p;
}

// A block lit throughout, among dark neighbours: linear filtering never reaches them, not even
// at the silhouette, where the mapped normal meets the block's edge.
TEST(AoDisplay, AtomReadsNothingOutsideItsBlock) {
    setup_once();
    Protein *p = atom_with_block();
    fill_result(false, ao_atom_layout(1), 0, 255, 255, [](double, double) { return true; });
    ScenePicture lit = draw_occluded(p, SCENE_SPHERES);
    fill_result(false, ao_atom_layout(1), 0, 255, 0, [](double, double) { return true; });
    auto [low, high] = ratio_range(draw_occluded(p, SCENE_SPHERES), lit);
    EXPECT_GT(low, 0.99);
    EXPECT_LT(high, 1.01);
}

// Light only for the half of the normals pointing to -x: the atom's left half is lit, its
// right half gets no ambient or diffuse light.
TEST(AoDisplay, AtomReadsAlongItsModelSpaceNormal) {
    setup_once();
    Protein *p = atom_with_block();
    fill_result(false, ao_atom_layout(1), 0, 255, 255, [](double, double) { return true; });
    ScenePicture lit = draw_occluded(p, SCENE_SPHERES);
    fill_result(false, ao_atom_layout(1), 0, 255, 0, [](double ex, double) { return ex < 0; });
    ScenePicture half = draw_occluded(p, SCENE_SPHERES);
    EXPECT_GT(ratio_at(half, lit, -0.1f, 0.0f, 0.13f), 0.99);
    EXPECT_GT(ratio_at(half, lit, -0.1f, -0.1f, 0.05f), 0.99);
    EXPECT_LT(ratio_at(half, lit, 0.1f, 0.0f, 0.13f), 0.1);
    EXPECT_LT(ratio_at(half, lit, 0.1f, 0.1f, 0.05f), 0.1);
}

// Before the first generation (width 0) and for atoms without room (negative width) the
// display reads nothing, even from a texture that holds no light at all.
TEST(AoDisplay, AtomWithoutOcclusionIsDrawnFullyLit) {
    setup_once();
    Protein *p = atom_with_block();
    fill_result(false, ao_atom_layout(1), 0, 255, 255, [](double, double) { return true; });
    ScenePicture lit = draw_occluded(p, SCENE_SPHERES);
    fill_result(false, ao_atom_layout(1), 0, 0, 0, [](double, double) { return true; });
    for (float width : {0.0f, -1 / 2048.0f}) {
        p->ao_block_width = width;
        auto [low, high] = ratio_range(draw_occluded(p, SCENE_SPHERES), lit);
        EXPECT_GT(low, 0.99) << width;
        EXPECT_LT(high, 1.01) << width;
    }
}

// One bond along x, magnified, its strip laid out by hand as item j of `layout`.
Protein *bond_with_strip(AoLayout layout = ao_bond_layout(1), int j = 0) {
    Protein *p = carbons({{-0.1f, 0, 0}, {0.1f, 0, 0}}, {{0, 1}});
    p->ao_strip_width = (layout.side - 1) / (2.0f * layout.size);
    ao_bond_tex_pos(layout, j, p->bonds[0]->ao_tex_pos);
    return p;
}

constexpr float BOND_ZOOM = 20; // Degrees off the field of view: the thin stick fills pixels

TEST(AoDisplay, BondReadsNothingOutsideItsStrip) {
    setup_once();
    Protein *p = bond_with_strip();
    fill_result(true, ao_bond_layout(1), 0, 255, 255, [](double, double) { return true; });
    ScenePicture lit = draw_occluded(p, SCENE_CYLINDERS, BOND_ZOOM);
    ASSERT_GT(lit.covered_count(), 2000);
    fill_result(true, ao_bond_layout(1), 0, 255, 0, [](double, double) { return true; });
    auto [low, high] = ratio_range(draw_occluded(p, SCENE_CYLINDERS, BOND_ZOOM), lit);
    EXPECT_GT(low, 0.99);
    EXPECT_LT(high, 1.01);
}

// Light only for the half of the strip at the first atom: the bond is lit there and dark
// beyond its middle.
TEST(AoDisplay, BondReadsAlongItsAxis) {
    setup_once();
    Protein *p = bond_with_strip();
    fill_result(true, ao_bond_layout(1), 0, 255, 255, [](double, double) { return true; });
    ScenePicture lit = draw_occluded(p, SCENE_CYLINDERS, BOND_ZOOM);
    fill_result(true, ao_bond_layout(1), 0, 255, 0, [](double, double ey) { return ey < 0; });
    ScenePicture half = draw_occluded(p, SCENE_CYLINDERS, BOND_ZOOM);
    const float front = 0.014f; // Model units: on the stick's surface facing the viewer
    EXPECT_GT(ratio_at(half, lit, -0.05f, 0, front), 0.99);
    EXPECT_LT(ratio_at(half, lit, 0.05f, 0, front), 0.1);
    p->ao_strip_width = 0;
    auto [low, high] = ratio_range(draw_occluded(p, SCENE_CYLINDERS, BOND_ZOOM), lit);
    EXPECT_GT(low, 0.99) << "no occlusion yet: fully lit";
}

// The processor's smallest blocks and strips, in a texture grown past 1024 for 1TII tiled 27
// times, read only their own texels, the item placed near the texture's middle among dark
// neighbours.
TEST(AoDisplay, SmallestBlocksAndStripsOfAGrownTextureReadOnlyTheirOwn) {
    setup_once();
    const int atom_count = 147663, bond_count = 150517;
    int size = ao_texture_size(atom_count, bond_count, 16384);
    AoLayout atoms = ao_atom_layout_fitted(atom_count, size);
    AoLayout bonds = ao_bond_layout_fitted(bond_count, size);
    ASSERT_GT(size, AO_TEXTURE_SIZE);
    ASSERT_EQ(atoms.side, AO_SIDE_FEW_ATOMS);
    ASSERT_EQ(bonds.side, AO_SIDE_FEW_BONDS);
    auto all = [](double, double) { return true; };
    int i = atom_count / 2 + atoms.per_row / 2, j = bond_count / 2 + bonds.per_row / 2;
    Protein *atom = atom_with_block(atoms, i);
    fill_result(false, atoms, i, 255, 255, all);
    ScenePicture lit = draw_occluded(atom, SCENE_SPHERES);
    fill_result(false, atoms, i, 255, 0, all);
    auto [low, high] = ratio_range(draw_occluded(atom, SCENE_SPHERES), lit);
    EXPECT_GT(low, 0.99) << "atom block";
    EXPECT_LT(high, 1.01) << "atom block";
    Protein *bond = bond_with_strip(bonds, j);
    fill_result(true, bonds, j, 255, 255, all);
    lit = draw_occluded(bond, SCENE_CYLINDERS, BOND_ZOOM);
    ASSERT_GT(lit.covered_count(), 2000);
    fill_result(true, bonds, j, 255, 0, all);
    std::tie(low, high) = ratio_range(draw_occluded(bond, SCENE_CYLINDERS, BOND_ZOOM), lit);
    EXPECT_GT(low, 0.99) << "bond strip";
    EXPECT_LT(high, 1.01) << "bond strip";
}

GLint level0(GLenum name) {
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    return value;
}

// On either route the result keeps red and green only (all the display programs read), at
// its layout's side, while reading it back as RGBA still gives blue 0 and alpha 255; the
// second texture, which nothing writes, stays one texel, bound on its unit.
TEST(AoTextures, ResultIsRedAndGreenAtItsLayoutsSideAndTheSecondIsOneTexel) {
    setup_once();
    Protein *p = carbons({{-0.08f, 0, 0}, {0.08f, 0, 0}}, {{0, 1}});
    for (AoRoute route : {AO_ROUTE_GPU, AO_ROUTE_CPU}) {
        Generated g = generate_on(p, route);
        glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
        EXPECT_EQ(level0(GL_TEXTURE_INTERNAL_FORMAT), GL_RG8) << route;
        EXPECT_EQ(level0(GL_TEXTURE_WIDTH), AO_TEXTURE_SIZE) << route;
        EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), AO_TEXTURE_SIZE) << route;
        EXPECT_EQ(level0(GL_TEXTURE_BLUE_SIZE), 0) << route;
        int lit = 0;
        for (size_t t = 0; t < g.rgba.size(); t += 4)
            lit += g.rgba[t] > 0;
        EXPECT_GT(lit, 0) << route;
        EXPECT_EQ(g.rgba[2], 0) << route;
        EXPECT_EQ(g.rgba[3], 255) << route;
    }
    ao_bind_textures();
    glActiveTexture(GL_TEXTURE2);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), ao_tex[1]);
    EXPECT_EQ(level0(GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), 1);
    glActiveTexture(GL_TEXTURE0);
}

// ---- The processor's route -------------------------------------------------------------------

// Texels of the atom blocks (red) or bond strips (green) that differ between two results, and
// by how many lights at most (one light is 2 of 255).
struct Difference {
    long texels = 0, compared = 0;
    int most = 0;
};
Difference difference(const Generated &a, const Generated &b, int channel, AoLayout layout,
                      int count, int height) {
    Difference d;
    for (int i = 0; i < count; i++) {
        int c = i % layout.per_row, r = i / layout.per_row;
        for (int y = r * height; y < (r + 1) * height; y++)
            for (int x = c * layout.side; x < (c + 1) * layout.side; x++) {
                size_t t = 4 * (static_cast<size_t>(y) * AO_TEXTURE_SIZE + x) + channel;
                int delta = std::abs(a.rgba[t] - b.rgba[t]);
                d.compared++;
                d.texels += delta != 0;
                d.most = std::max(d.most, delta);
            }
    }
    return d;
}

// The tolerance: all but AO_CPU_ATOM_SHARE of the atom texels and AO_CPU_BOND_SHARE of the bond
// texels identical, none off by more than AO_CPU_MOST_LIGHTS lights. Measured on llvmpipe: 1TII
// 79 of 546,900 atom texels and 768 of 545,860 bond texels differ, by one light; 3AL1 34 of
// 554,497 (two lights at most) and 168 of 574,600 (one). The differences are ties at the edges
// of the thinnest sticks and points tested exactly at a depth view's surface.
constexpr double AO_CPU_ATOM_SHARE = 0.001, AO_CPU_BOND_SHARE = 0.005;
constexpr int AO_CPU_MOST_LIGHTS = 2;

// The card's depth view of light k, read back.
std::vector<float> card_depth_view(Protein *p, int k, int kind) {
    setup_render_depth_buffer(light_sources[k], k);
    render_depth_buffer(p, kind, kind == 0 ? 0.0f : 1.0f);
    glPopAttrib();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    std::vector<float> depth(AO_TEXTURE_SIZE * AO_TEXTURE_SIZE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
}

// The processor draws the card's depth views: the same pixels covered, the same depths but at a
// few edge pixels of the thinnest sticks, in both kinds of view, from three lights.
TEST(AoProcessorRoute, DepthViewsAreTheCards) {
    setup_once();
    // Full targets whatever ran before in this process: a processor route's set-up leaves them
    // at one texel.
    setup_targets_as_on(AO_ROUTE_GPU);
    Protein *p = scene_load("tests/data/1tii.pdb");
    for (int kind = 0; kind < 2; kind++)
        for (int k : {0, 10, 77}) {
            std::vector<float> card = card_depth_view(p, k, kind);
            std::vector<float> cpu = ao_cpu_depth_view(p, k, kind, AO_TEXTURE_SIZE);
            long differ = 0, covered = 0;
            for (size_t t = 0; t < card.size(); t++) {
                covered += card[t] < 1.0f;
                differ += std::fabs(card[t] - cpu[t]) > 1e-5f;
            }
            EXPECT_GT(covered, 50000) << "light " << k << ", kind " << kind;
            EXPECT_LE(differ, 10) << "light " << k << ", kind " << kind;
        }
}

// 1TII, 3AL1 and the crafted geometries.
std::vector<std::string> real_and_crafted_structures() {
    std::vector<std::string> files = {"tests/data/1tii.pdb", "tests/data/3al1.pdb"};
    for (const std::string &file : support_crafted_geometries())
        files.push_back(file);
    return files;
}

// A short stick drawn over its pixels listed across its rows gets the depths that its rows
// drawn in whole groups get, bit for bit: its narrower spans leave out no pixel it reaches. Both
// kinds of view from three lights, on the real structures and the crafted geometries.
TEST(AoProcessorRoute, ListedSticksDrawTheDepthsOfTheirRows) {
    setup_once();
    for (const std::string &file : real_and_crafted_structures()) {
        Protein *p = scene_load(file);
        int size = ao_cpu_depth_size(p);
        for (int kind = 0; kind < 2; kind++)
            for (int k : {0, 10, 77})
                EXPECT_TRUE(ao_cpu_depth_view(p, k, kind, size) ==
                            ao_cpu_depth_view(p, k, kind, size, 0))
                    << file << ", light " << k << ", kind " << kind;
    }
}

// Drawn and tested band by band, each view gives the image it gives whole, byte for byte: no
// point is judged twice or left out at a band's edge, no item drawn short of one. On the real
// structures and the crafted geometries, in 2, 4 and 16 bands, on three workers.
TEST(AoProcessorRoute, BandsGiveTheWholeViewsImage) {
    setup_once();
    for (const std::string &file : real_and_crafted_structures()) {
        Protein *p = scene_load(file);
        AoLayout atoms = ao_atom_layout(p->atom_count), bonds = ao_bond_layout(p->bond_count);
        std::vector<unsigned char> whole = ao_cpu_finish(ao_cpu_start(p, atoms, bonds, 3, false, 1));
        for (int bands : {2, 4, 16})
            EXPECT_TRUE(ao_cpu_finish(ao_cpu_start(p, atoms, bonds, 3, false, bands)) == whole)
                << file << ", " << bands << " bands";
    }
}

class AoProcessorRoute : public testing::TestWithParam<const char *> {};

// The processor's texture matches the card's texel for texel within the tolerance, with the
// same lines, widths and positions, and a second run gives it again bit for bit.
TEST_P(AoProcessorRoute, MatchesTheCardsGenerationAndRepeatsExactly) {
    setup_once();
    Protein *p = scene_load(GetParam());
    Generated card = generate_on(p, AO_ROUTE_GPU);
    float widths[2] = {p->ao_block_width, p->ao_strip_width};
    float atom_pos[2] = {p->atoms[7]->ao_tex_pos[0], p->atoms[7]->ao_tex_pos[1]};
    Generated cpu = generate_on(p, AO_ROUTE_CPU);
    EXPECT_EQ(cpu.out, card.out);
    EXPECT_EQ(p->ao_block_width, widths[0]);
    EXPECT_EQ(p->ao_strip_width, widths[1]);
    EXPECT_EQ(p->atoms[7]->ao_tex_pos[0], atom_pos[0]);
    EXPECT_EQ(p->atoms[7]->ao_tex_pos[1], atom_pos[1]);
    AoLayout atoms = ao_atom_layout(p->atom_count), bonds = ao_bond_layout(p->bond_count);
    Difference a = difference(card, cpu, 0, atoms, p->atom_count, atoms.side);
    Difference b = difference(card, cpu, 1, bonds, p->bond_count, 2 * bonds.side);
    printf("%s: atom texels differing %ld of %ld (at most %d / 255), bond texels %ld of %ld "
           "(at most %d / 255)\n",
           GetParam(), a.texels, a.compared, a.most, b.texels, b.compared, b.most);
    EXPECT_LE(a.texels, AO_CPU_ATOM_SHARE * a.compared);
    EXPECT_LE(b.texels, AO_CPU_BOND_SHARE * b.compared);
    EXPECT_LE(a.most, 2 * AO_CPU_MOST_LIGHTS);
    EXPECT_LE(b.most, 2 * AO_CPU_MOST_LIGHTS);
    EXPECT_TRUE(generate_on(p, AO_ROUTE_CPU).rgba == cpu.rgba) << "a second run differs";
    for (size_t t = 0; t < cpu.rgba.size(); t += 4)
        ASSERT_TRUE(cpu.rgba[t + 2] == 0 && cpu.rgba[t + 3] == 255) << "texel " << t / 4;
}

// In the background: the positions are there at once (the buffers can be made), the widths and
// the texture only once the workers are done and the main thread takes the result in; then they
// are those of a generation in one go.
TEST(AoProcessorRoute, BackgroundGenerationArrivesWithTheSameResult) {
    setup_once();
    Protein *p = scene_load("tests/data/3al1.pdb");
    Generated whole = generate_on(p, AO_ROUTE_CPU);
    float widths[2] = {p->ao_block_width, p->ao_strip_width};
    p->ao_block_width = p->ao_strip_width = 0.0f;
    p->atoms[9]->ao_tex_pos[0] = p->atoms[9]->ao_tex_pos[1] = -1.0f;
    AoRoute before = ao_route;
    ao_route = AO_ROUTE_CPU;
    testing::internal::CaptureStdout();
    ao_generation_start(p, window());
    EXPECT_TRUE(ao_generation_pending());
    EXPECT_GE(p->atoms[9]->ao_tex_pos[0], 0.0f);
    EXPECT_EQ(p->ao_block_width, 0.0f) << "no width before the texture";
    while (!ao_generation_ready()) // The workers end on their own; no GL is needed meanwhile
        std::this_thread::yield();
    EXPECT_EQ(p->ao_block_width, 0.0f);
    EXPECT_TRUE(ao_generation_finish(p));
    EXPECT_FALSE(ao_generation_pending());
    EXPECT_FALSE(ao_generation_finish(p)) << "taken in once";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), whole.out);
    ao_route = before;
    EXPECT_EQ(p->ao_block_width, widths[0]);
    EXPECT_EQ(p->ao_strip_width, widths[1]);
    EXPECT_TRUE(read_result() == whole.rgba);
}

// Held for the first frame: the workers begin when released, or when asked whether they are
// done, or when waited for; each way the texture is the one of a generation not held, and a
// held generation started again is stopped like a running one.
TEST(AoProcessorRoute, HeldGenerationBeginsWhenReleasedWithTheSameResult) {
    setup_once();
    Protein *p = scene_load("tests/data/3al1.pdb");
    Generated whole = generate_on(p, AO_ROUTE_CPU);
    AoRoute before = ao_route;
    ao_route = AO_ROUTE_CPU;
    testing::internal::CaptureStdout();
    ao_generation_start(p, window(), true);
    ao_generation_release();
    while (!ao_generation_ready())
        std::this_thread::yield();
    EXPECT_TRUE(ao_generation_finish(p));
    EXPECT_TRUE(read_result() == whole.rgba) << "released";
    ao_generation_start(p, window(), true);
    while (!ao_generation_ready()) // Asking releases it
        std::this_thread::yield();
    EXPECT_TRUE(ao_generation_finish(p));
    EXPECT_TRUE(read_result() == whole.rgba) << "asked";
    ao_generation_start(p, window(), true);
    ao_generation_start(p, window(), true); // Stops the held one
    EXPECT_TRUE(ao_generation_wait(p));
    EXPECT_TRUE(read_result() == whole.rgba) << "waited for";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), whole.out + whole.out + whole.out);
    ao_route = before;
}

// Key o during a generation: the one running is stopped, the new one gives the same result.
TEST(AoProcessorRoute, StartingAgainStopsTheRunningGeneration) {
    setup_once();
    Protein *p = scene_load("tests/data/3al1.pdb");
    Generated whole = generate_on(p, AO_ROUTE_CPU);
    AoRoute before = ao_route;
    ao_route = AO_ROUTE_CPU;
    ao_generation_start(p, window());
    ao_generation_start(p, window());
    while (!ao_generation_ready())
        std::this_thread::yield();
    EXPECT_TRUE(ao_generation_finish(p));
    ao_route = before;
    EXPECT_TRUE(read_result() == whole.rgba);
}

// The depth views' pixels per item stay within a small factor of 1TII's whatever the geometry,
// and the whole generation ends (the test's own time limit guards against a hang).
TEST(AoProcessorRoute, CostIsBoundedByTheFileNotItsGeometry) {
    setup_once();
    Protein *p = scene_load("tests/data/1tii.pdb");
    auto per_item = [](const Protein *m) {
        return ao_cpu_depth_work(m, ao_cpu_depth_size(m)) / (m->atom_count + m->bond_count);
    };
    double real = per_item(p);
    for (const std::string &file : support_crafted_geometries()) {
        SCOPED_TRACE(file);
        p = scene_load(file);
        double work = per_item(p);
        printf("%s: %d atoms, depth side %d, %.0f pixels per item against 1TII's %.0f\n",
               file.c_str(), p->atom_count, ao_cpu_depth_size(p), work, real);
        EXPECT_LE(work, 4.0 * real);
        Generated g = generate_on(p, AO_ROUTE_CPU);
        EXPECT_EQ(g.out, "");
        EXPECT_GT(p->ao_block_width, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Structures, AoProcessorRoute,
                         testing::Values("tests/data/1tii.pdb", "tests/data/3al1.pdb"));

// ---- Key o ------------------------------------------------------------------------------------

// A frame, and on the processor's route the frame that takes its occlusion in.
void display_with_occlusion() {
    renderer_display();
    while (ao_generation_pending()) {
        while (!ao_generation_ready())
            std::this_thread::yield();
        renderer_display();
    }
}

// The frame after key o rebuilds the occlusion and the buffers: the same result, the buffers it
// replaces deleted, and no memory kept from one rebuild to the next.
TEST(AoRebuild, KeyORebuildsIdenticallyAndReleasesWhatItReplaces) {
    setup_once();
    window_id = window();
    prot = fallback;
    mol_abstraction_max = 100;
    created_ao_textures = 0;
    testing::internal::CaptureStdout();
    display_with_occlusion();
    std::vector<unsigned char> first = read_result();
    std::vector<GLuint> replaced;
    size_t before = 0;
    for (int rebuild = 0; rebuild < 2; rebuild++) {
        replaced.push_back(vbo_sphere.buffer);
        replaced.push_back(vbo_cylinder.buffer);
        if (rebuild == 1) before = heap_in_use(); // After the first rebuild, whatever it set up
        EXPECT_EQ(keyboard('o', 0, 0), 0);
        EXPECT_EQ(created_ao_textures, 0);
        display_with_occlusion();
        EXPECT_EQ(created_ao_textures, 1);
        EXPECT_TRUE(read_result() == first) << "rebuild " << rebuild;
    }
    size_t after = heap_in_use();
    testing::internal::GetCapturedStdout();
    for (GLuint b : replaced)
        EXPECT_FALSE(glIsBuffer(b)) << "buffer " << b;
    EXPECT_TRUE(glIsBuffer(vbo_sphere.buffer));
    EXPECT_LT(after, before + (1u << 20)) << "each rebuild allocates 12 MiB of staging memory";
    glUseProgram(0);
}

} // namespace
