// What the draws leave out on the CPU, from the chains' levels: every atom, bond and ribbon
// segment left out would have drawn nothing, and something is left out where the levels say so;
// and the values the ribbon's compact sub-arrays hold.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <ios>

#include "input/loader.h"
#include "render/shaders.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_layout.h"
#include "render/vbo_ribbon.h"
#include "render/vbo_sphere.h"
#include "render_scene.h"

namespace {

// Vertices the draw submitted and primitives its geometry stage emitted.
struct DrawCount {
    GLuint vertices, primitives;
};

DrawCount count_draw(void (*draw)()) {
    GLuint queries[2] = {0, 0};
    glGenQueries(2, queries);
    glBeginQuery(GL_VERTICES_SUBMITTED_ARB, queries[0]);
    glBeginQuery(GL_GEOMETRY_SHADER_PRIMITIVES_EMITTED_ARB, queries[1]);
    draw();
    glEndQuery(GL_GEOMETRY_SHADER_PRIMITIVES_EMITTED_ARB);
    glEndQuery(GL_VERTICES_SUBMITTED_ARB);
    DrawCount n = {0, 0};
    glGetQueryObjectuiv(queries[0], GL_QUERY_RESULT, &n.vertices);
    glGetQueryObjectuiv(queries[1], GL_QUERY_RESULT, &n.primitives);
    glDeleteQueries(2, queries);
    glUseProgram(0);
    return n;
}

// Makes the CPU's decisions draw everything: every run and ribbon record reads table entry 0,
// set on the CPU only to a level that shows all kinds, and no bond counts as enclosed. The
// programs still read each item's own chain from the buffers in the texture as it was.
void draw_everything() {
    prot->chain_abstraction[0] = 0.7f;
    for (VboRun *runs : {vbo_sphere.runs, vbo_cylinder.runs}) {
        int n = runs == vbo_sphere.runs ? vbo_sphere.run_count : vbo_cylinder.run_count;
        for (int k = 0; k < n; k++) {
            runs[k].lookup = 0.0f;
            runs[k].enclosed_at_zero = false;
        }
    }
    for (int i = 0; i < prot->seqres_max; i++)
        vbo_ribbon[i].lookup = 0.0f;
}

struct LeftOut {
    const char *what;
    void (*draw)();
    float level;       // Of every chain...
    float chain_level; // ...but chain A, at this one
};

const LeftOut LEFT_OUT[] = {
    {"RibbonsAtLevelZero", render_ribbons, 0.0f, 0.0f},
    {"RibbonsWhereTheTubeStartsToGrow", render_ribbons, 0.62f, 0.62f},
    {"RibbonsOfTheChainsBelowTheTube", render_ribbons, 0.5f, 1.0f},
    {"AtomsAtLevelOne", render_spheres, 1.0f, 1.0f},
    {"AtomsWhereTheBackboneIsGone", render_spheres, 0.78f, 0.78f},
    {"AtomsOfTheChainWhoseLevelWithdrewThem", render_spheres, 0.3f, 0.9f},
    {"BondsAtLevelOne", render_cylinders, 1.0f, 1.0f},
    {"BondsTheirAtomsEncloseAtLevelZero", render_cylinders, 0.0f, 0.0f},
    {"BondsOfTheChainWhoseLevelWithdrewThem", render_cylinders, 0.0f, 0.8f},
};

void PrintTo(const LeftOut &c, std::ostream *os) {
    *os << c.what;
}

class LeftOutDraws : public testing::TestWithParam<LeftOut> {};

TEST_P(LeftOutDraws, WouldHaveDrawnNothingAndAreLeftOut) {
    const LeftOut &c = GetParam();
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(c.level);
    scene_set_level(c.chain_level, 'A');
    scene_camera();
    // The atoms' quads, whose geometry stage counts what they emit.
    const ShaderImpostors chosen = shader_impostors;
    shaders_impostors_use(SHADER_IMPOSTORS_GEOMETRY);
    // Every sample, so that the two ribbon programs' strides do not change the count.
    ribbon_stride_most = 1;
    DrawCount drawn = count_draw(c.draw);
    draw_everything();
    DrawCount all = count_draw(c.draw);
    ribbon_stride_most = 8;
    shaders_impostors_use(chosen);
    EXPECT_LT(drawn.vertices, all.vertices) << "something is left out";
    EXPECT_EQ(drawn.primitives, all.primitives) << "what is left out draws nothing";
}

INSTANTIATE_TEST_SUITE_P(Levels, LeftOutDraws, testing::ValuesIn(LEFT_OUT),
                         [](const testing::TestParamInfo<LeftOut> &info) {
                             return std::string(info.param.what);
                         });

} // namespace

namespace {

// The ribbon's half floats, bit for bit as IEEE 754 has them: the nearest half, ties to even,
// through the subnormals down to zero and up to infinity.
struct HalfCase {
    float value;
    uint16_t half;
};
const HalfCase HALF_CASES[] = {
    {0.0f, 0x0000},
    {-0.0f, 0x8000},
    {1.0f, 0x3c00},
    {-2.0f, 0xc000},
    {1.0f / 16, 0x2c00},
    {15.0f / 16, 0x3b80},
    {0.1f, 0x2e66},               // 0.0999755..., the nearer of two
    {1.0f + 1.0f / 2048, 0x3c00}, // Halfway: to the even one below...
    {1.0f + 3.0f / 2048, 0x3c02}, // ...and to the even one above
    {65504.0f, 0x7bff},           // The largest half
    {65519.0f, 0x7bff},           // Still nearer to it than to 65536
    {65520.0f, 0x7c00},           // Infinity
    {1e9f, 0x7c00},
    {0x1p-14f, 0x0400},   // The smallest normal half
    {0x1p-24f, 0x0001},   // The smallest subnormal
    {0x1.8p-24f, 0x0002}, // Halfway between 1 and 2 units: to 2
    {0x1p-25f, 0x0000},   // Halfway between 0 and 1 unit: to 0
    {0x1.8p-25f, 0x0001},
    {-0x1p-20f, 0x8010},
    {0x1.ffcp-15f, 0x0400}, // A subnormal that rounds up into the normals
};

TEST(VboLayout, HalfFloatsAreTheNearestHalvesTiesToEven) {
    for (const HalfCase &c : HALF_CASES)
        EXPECT_EQ(vbo_half(c.value), c.half) << std::hexfloat << c.value;
    EXPECT_EQ(vbo_half(std::nanf("")) & 0x7c00, 0x7c00);
    EXPECT_NE(vbo_half(std::nanf("")) & 0x03ff, 0) << "not a number stays one";
}

TEST(VboLayout, UnitValuesAreTheNearestBytesAndShortsFromZeroToOne) {
    const struct {
        float value;
        unsigned char byte;
        uint16_t short_value;
    } cases[] = {
        {0.0f, 0, 0},           {1.0f, 255, 65535},
        {0.5f, 128, 32768},     {150 / 255.0f, 150, 150 * 257}, // An element colour, exact in both
        {0.8f, 204, 52428},     {7.0f / 15, 119, 30583},        // The ramp's steps: 7 x 17
        {-0.1f, 0, 0},          {1.5f, 255, 65535},
        {0.499f / 255, 0, 128}, {0.501f / 255, 1, 129},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vbo_unit<unsigned char>(c.value), c.byte) << c.value;
        EXPECT_EQ(vbo_unit<uint16_t>(c.value), c.short_value) << c.value;
    }
}

} // namespace
