// The ribbon buffers read back from GL for real chains (helix ramps and directions, a sequence
// of one residue), and pictures of the whole abstraction: the ribbon alone at its end, broad in
// helices, one chain's level changing only that chain, no jump between nearby levels, and the
// smooth program's pixels where it stands in for the ribbon program.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/loader.h"
#include "model/bond.h"
#include "model/colour_scheme.h"
#include "render/shaders.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_ribbon.h"
#include "render_scene.h"
#include "support/test_support.h"

namespace {

// One residue of an ideal alpha helix (100 degrees and 1.5 Angstrom per residue) as ATOM
// records of alanine, moved along x by `shift`.
std::string helical_residue(int *serial, char chain, int number, float shift) {
    struct Place {
        const char *name, *element;
        float radius, degrees, rise;
    };
    const Place places[] = {{" N  ", "N", 1.55f, -28, -0.85f},
                            {" CA ", "C", 2.3f, 0, 0},
                            {" C  ", "C", 1.6f, 27, 0.6f},
                            {" O  ", "O", 2.0f, 40, 1.8f},
                            {" CB ", "C", 3.3f, -10, -0.5f}};
    std::string text;
    for (const Place &p : places) {
        double angle = (100.0 * number + p.degrees) * M_PI / 180;
        text += support_atom_line(
            (*serial)++, p.name, "ALA", chain, number, shift + p.radius * (float)std::cos(angle),
            p.radius * (float)std::sin(angle), 1.5f * number + p.rise, p.element);
    }
    return text;
}

// Six sequences side by side: A of 8 residues with a helix over 3 to 5; B of 8 with helices
// 2 to 4 and 5 to 7, one straight after the other; C of 6 with a helix over 4 to 6, to its
// end; D of one residue; E of 4 without helices; F of 10 with a helix over 2 to 8, long enough
// for an axis (helices of three residues have none).
Protein *ramp_molecule() {
    struct Chain {
        char id;
        int residues;
    };
    const Chain chains[] = {{'A', 8}, {'B', 8}, {'C', 6}, {'D', 1}, {'E', 4}, {'F', 10}};
    std::string atoms;
    int serial = 1;
    for (int k = 0; k < 6; k++)
        for (int n = 1; n <= chains[k].residues; n++)
            atoms += helical_residue(&serial, chains[k].id, n, 15.0f * k);
    std::string text =
        support_master_line(5, 0, serial - 1, 6) + support_helix_line('A', 3, 'A', 5, 1) +
        support_helix_line('B', 2, 'B', 4, 1) + support_helix_line('B', 5, 'B', 7, 1) +
        support_helix_line('C', 4, 'C', 6, 1) + support_helix_line('F', 2, 'F', 8, 1) + atoms;
    return scene_load(support_write_file("ramps.pdb", text));
}

// A buffer's contents, read by byte offset as the ribbon's sub-arrays hold them.
struct Buffer {
    GLint bytes = 0;
    std::vector<unsigned char> data;
    float float_at(GLintptr offset, size_t i) const {
        float f;
        memcpy(&f, &data[(size_t)offset + 4 * i], 4);
        return f;
    }
    unsigned char byte_at(GLintptr offset, size_t i) const { return data[(size_t)offset + i]; }
    unsigned short_at(GLintptr offset, size_t i) const {
        return data[(size_t)offset + 2 * i] | (unsigned)data[(size_t)offset + 2 * i + 1] << 8;
    }
    // IEEE half float i of the sub-array, decoded: sign, 5 exponent bits, 10 mantissa bits.
    float half_at(GLintptr offset, size_t i) const {
        unsigned h = short_at(offset, i);
        int exponent = (h >> 10) & 31, mantissa = h & 1023;
        float magnitude = exponent == 0 ? std::ldexp((float)mantissa, -24)
                                        : std::ldexp((float)(1024 + mantissa), exponent - 25);
        return h & 0x8000 ? -magnitude : magnitude;
    }
};

Buffer read_buffer(GLuint name) {
    Buffer b;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &b.bytes);
    b.data.resize((size_t)b.bytes);
    if (b.bytes) glGetBufferSubData(GL_ARRAY_BUFFER, 0, b.bytes, b.data.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return b;
}

int sequence_of(char chain) {
    for (int i = 0; i < prot->seqres_max; i++)
        if (prot->seqres[i]->chainID[0] == chain) return i;
    return -1;
}

struct RampCase {
    char chain;
    int sample;
    float ramp;
    int helix; // Index in the protein's helices, or -1: direction zero
};

const RampCase RAMP_CASES[] = {
    // A: a helix of three residues in the middle, samples 96 to 239 of 336.
    {'A', 0, 0, -1},
    {'A', 95, 0, -1},
    {'A', 96, 0, 0},
    {'A', 97, 1 / 15.0f, 0},
    {'A', 110, 14 / 15.0f, 0},
    {'A', 111, 1, 0},
    {'A', 112, 1, 0},
    {'A', 224, 1, 0},
    {'A', 225, 1, 0},
    {'A', 226, 14 / 15.0f, 0},
    {'A', 239, 1 / 15.0f, 0},
    {'A', 240, 0, -1},
    {'A', 335, 0, -1},
    // B: two helices without a gap; the second starts again from 0.
    {'B', 47, 0, -1},
    {'B', 48, 0, 1},
    {'B', 63, 1, 1},
    {'B', 191, 1 / 15.0f, 1},
    {'B', 192, 0, 2},
    {'B', 193, 1 / 15.0f, 2},
    {'B', 207, 1, 2},
    // C: a helix that runs to the sequence's end, whose last sample has 1/15.
    {'C', 143, 0, -1},
    {'C', 144, 0, 3},
    {'C', 159, 1, 3},
    {'C', 225, 1, 3},
    {'C', 230, 10 / 15.0f, 3},
    {'C', 239, 1 / 15.0f, 3},
    // E: no helix.
    {'E', 0, 0, -1},
    {'E', 70, 0, -1},
    {'E', 143, 0, -1},
    // F: a helix of seven residues, samples 48 to 383 of 432.
    {'F', 47, 0, -1},
    {'F', 48, 0, 4},
    {'F', 200, 1, 4},
    {'F', 383, 1 / 15.0f, 4},
    {'F', 384, 0, -1},
};

TEST(RibbonBuffer, RampRisesAndFallsOverEachHelixRunAndSamplesCarryTheirHelixAxis) {
    ramp_molecule();
    scene_build_buffers();
    for (const RampCase &c : RAMP_CASES) {
        SCOPED_TRACE(std::string(1, c.chain) + " sample " + std::to_string(c.sample));
        int i = sequence_of(c.chain);
        ASSERT_GE(i, 0);
        const RibbonVbo &vbo = vbo_ribbon[i];
        Buffer b = read_buffer(vbo.buffer);
        ASSERT_GT(c.sample, -1);
        ASSERT_LT(c.sample, prot->seqres[i]->num_samples);
        // The ramp's steps of 1/15 are bytes of 17 steps each, which GL reads as k / 15.
        EXPECT_EQ(b.byte_at(vbo.helix_ramp, c.sample), std::lround(c.ramp * 15) * 17);
        EXPECT_NEAR(b.byte_at(vbo.helix_ramp, c.sample) / 255.0f, c.ramp, 1e-6);
        const float zero[3] = {0, 0, 0};
        const float *axis = c.helix < 0 ? zero : prot->helices[c.helix]->direction;
        for (int k = 0; k < 3; k++) {
            float held = b.half_at(vbo.helix_directions, 3 * c.sample + k);
            EXPECT_NEAR(held, axis[k], std::fabs(axis[k]) / 2048) << "to 11 significant bits";
        }
    }
    // Along the helix's axis, z, one Angstrom long in model units.
    EXPECT_NEAR(prot->helices[4]->direction[2], 1.0f / prot->max_radius, 0.05f / prot->max_radius)
        << "a helix axis to carry";
}

// Positions and the chain's texel position stay floats; the colours are RGBA unsigned shorts,
// the directions and stripes half floats; the ramp one byte (the test above).
TEST(RibbonBuffer, SamplesFill63BytesEachInTenSubArraysCopiedFromTheSequence) {
    ramp_molecule();
    scene_build_buffers();
    int i = sequence_of('A');
    const Seqres *s = prot->seqres[i];
    const RibbonVbo &vbo = vbo_ribbon[i];
    const GLintptr n = s->num_samples;
    ASSERT_EQ(n, 336);
    Buffer b = read_buffer(vbo.buffer);
    EXPECT_EQ(b.bytes, 63 * n);
    enum Kind { FLOATS, SHORTS, HALVES };
    struct Sub {
        GLintptr offset, expected;
        const float *source; // Three values per sample, or one for the stripes
        int values;
        Kind kind;
    };
    const Sub subs[] = {
        {vbo.vertices, 0, s->spline_vertex, 3, FLOATS},
        {vbo.colors, 12 * n, s->color, 3, SHORTS},
        {vbo.derivatives, 25 * n, s->spline_derivative, 3, HALVES},
        {vbo.linear_vertices, 31 * n, s->linear_vertex, 3, FLOATS},
        {vbo.linear_derivatives, 43 * n, s->linear_derivative, 3, HALVES},
        {vbo.stripe_coords, 49 * n, s->stripe_coord, 1, HALVES},
        {vbo.pastel_lights, 51 * n, s->pastel_light, 3, SHORTS},
        {vbo.pastel_darks, 57 * n, s->pastel_dark, 3, SHORTS},
    };
    for (const Sub &sub : subs) {
        SCOPED_TRACE("offset " + std::to_string(sub.offset));
        EXPECT_EQ(sub.offset, sub.expected);
        // Each value as GL reads it, within half a step of the sub-array's kind: floats exact,
        // halves to 11 significant bits, shorts normalised in 65535 steps, three a colour.
        int per_sample = sub.values;
        for (GLintptr j = 0; j < n; j++) {
            for (int k = 0; k < sub.values; k++) {
                float value = sub.source[sub.values * j + k];
                size_t at = (size_t)(per_sample * j + k);
                float held = sub.kind == FLOATS   ? b.float_at(sub.offset, at)
                             : sub.kind == HALVES ? b.half_at(sub.offset, at)
                                                  : b.short_at(sub.offset, at) / 65535.0f;
                float step = sub.kind == FLOATS   ? 0.0f
                             : sub.kind == HALVES ? std::fabs(value) / 2048 + 1e-7f
                                                  : 0.5f / 65535 + 1e-7f;
                ASSERT_NEAR(held, value, step) << "sample " << j;
            }
        }
    }
    // The stripes' sixteenths are exact in half floats: the geometry stage compares them.
    for (GLintptr j = 0; j < n; j++)
        ASSERT_EQ(b.half_at(vbo.stripe_coords, (size_t)j), s->stripe_coord[j]) << j;
    EXPECT_EQ(vbo.helix_ramp, 18 * n);
    EXPECT_EQ(vbo.helix_directions, 19 * n);
    // The chain's texel is no array: the program reads it as the attribute's constant value,
    // the centre of A's texel (the pick pass feeds its copy of the program the same way).
    const RibbonShader *r = shader_ribbon;
    GLint location = r->abstraction_lookup_pos, enabled = 1;
    ASSERT_GE(location, 0);
    glUseProgram(r->program);
    vbo_ribbon_enable(r, vbo, true);
    GLfloat value[4] = {};
    glGetVertexAttribfv((GLuint)location, GL_CURRENT_VERTEX_ATTRIB, value);
    glGetVertexAttribiv((GLuint)location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    vbo_ribbon_disable(r, true);
    glUseProgram(0);
    EXPECT_EQ(value[0], (i + 0.5f) / prot->chain_table_size);
    EXPECT_EQ(enabled, 0);
}

// The buffers are written in the driver's storage where it can be mapped: every ribbon buffer
// and the bond buffer of 1TII hold, byte for byte, the staging arrays that their generators make.
TEST(RibbonBuffer, BuffersOf1TiiHoldTheirStagingArraysByteForByte) {
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    auto same = [](const Buffer &b, const float *staging, size_t bytes) {
        return (size_t)b.bytes == bytes &&
               (bytes == 0 || memcmp(b.data.data(), staging, bytes) == 0);
    };
    for (int i = 0; i < prot->seqres_max; i++) {
        float *staging = nullptr;
        size_t bytes = generate_ribbonBuffer(prot->seqres[i], prot, &vbo_ribbon[i], &staging);
        EXPECT_TRUE(same(read_buffer(vbo_ribbon[i].buffer), staging, bytes)) << "sequence " << i;
        free(staging);
    }
    float *staging = nullptr;
    size_t bytes = generate_cylinderBuffer(prot, &staging);
    ASSERT_GT(bytes, 0u);
    EXPECT_TRUE(same(read_buffer(vbo_cylinder.buffer), staging, bytes));
    free(staging);
}

TEST(RibbonBuffer, SequenceOfOneResidueHasAnEmptyBufferAndEachSequenceOneStripOfItsSamples) {
    ramp_molecule();
    scene_build_buffers();
    const RibbonVbo &d = vbo_ribbon[sequence_of('D')];
    EXPECT_EQ(prot->seqres[sequence_of('D')]->num_samples, 0);
    EXPECT_NE(d.buffer, 0u) << "a buffer of its own all the same";
    EXPECT_EQ(read_buffer(d.buffer).bytes, 0);
    int samples = 0;
    for (int i = 0; i < prot->seqres_max; i++)
        samples += prot->seqres[i]->num_samples;
    EXPECT_EQ(samples, 336 + 336 + 240 + 0 + 144 + 432);
    // At a level that shows every ribbon, all samples when every one is drawn; else every
    // stride-th sample of each sequence and its last one.
    scene_set_level(1.0f);
    GLuint query = 0, vertices = 0;
    glGenQueries(1, &query);
    scene_camera();
    ribbon_stride_most = 1;
    glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
    render_ribbons();
    glEndQuery(GL_VERTICES_SUBMITTED_ARB);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &vertices);
    EXPECT_EQ(vertices, (GLuint)samples);
    ribbon_stride_most = 8;
    glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
    render_ribbons();
    glEndQuery(GL_VERTICES_SUBMITTED_ARB);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &vertices);
    bool strided = false;
    for (int k : {2, 4, 8}) {
        GLuint drawn = 0;
        for (int i = 0; i < prot->seqres_max; i++) {
            int n = prot->seqres[i]->num_samples;
            if (n > 0) drawn += (GLuint)((n - 1) / k + 1 + ((n - 1) % k != 0));
        }
        strided |= vertices == drawn;
    }
    EXPECT_TRUE(strided) << vertices << " of " << samples << " samples";
    // At level 0 no ribbon has a width, and none is drawn.
    scene_set_level(0.0f);
    glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
    render_ribbons();
    glEndQuery(GL_VERTICES_SUBMITTED_ARB);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &vertices);
    EXPECT_EQ(vertices, 0u);
    glDeleteQueries(1, &query);
    glUseProgram(0);
}

// The stride the ribbons were drawn at in one render_ribbons, told from the samples submitted:
// about every stride-th sample of each sequence that shows a ribbon; 0 when no stride gives
// about the count.
int drawn_stride() {
    GLuint vertices = scene_vertices_submitted(render_ribbons);
    for (int k : {1, 2, 4, 8}) {
        GLuint drawn = 0;
        for (int i = 0; i < prot->seqres_max; i++) {
            int n = prot->seqres[i]->num_samples;
            bool shown = vbo_chain_level(prot, vbo_ribbon[i].lookup) > VBO_RIBBON_GROWS;
            if (n > 0 && shown) drawn += (GLuint)((n - 1) / k + 1 + ((n - 1) % k != 0));
        }
        // Within 1%: the strides' counts lie twice apart.
        if (std::fabs((double)drawn - vertices) <= 0.01 * vertices) return k;
    }
    return 0;
}

// The smooth program bends its segments, so it takes twice the ribbon program's stride for the
// same view, up to 8: 1TII zoomed out, at the start and zoomed in (degrees off the view).
TEST(RibbonBuffer, SmoothProgramTakesTwiceTheRibbonProgramsStride) {
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    bool doubled = false;
    for (float zoom : {-40.0f, 0.0f, 12.0f, 20.0f}) {
        scene_camera(zoom);
        scene_set_level(0.7f);
        int chord = drawn_stride();
        scene_set_level(1.0f);
        int bent = drawn_stride();
        ASSERT_GT(chord, 0) << zoom;
        EXPECT_EQ(bent, std::min(2 * chord, 8)) << zoom;
        doubled |= chord < 8;
    }
    EXPECT_TRUE(doubled) << "a view where the ribbon program takes fewer than 8";
}

// Where the ribbon is small on screen, fewer samples are drawn, and the picture stays: 1TII's
// ribbon, its helices and its coil, at every sample and at the stride the camera gives.
TEST(RibbonPicture, FewerSamplesWhereTheRibbonIsSmallDrawTheSamePicture) {
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    for (float level : {0.7f, 1.0f}) {
        scene_set_level(level);
        ribbon_stride_most = 1;
        ScenePicture every = scene_draw(SCENE_RIBBONS);
        ribbon_stride_most = 8;
        ScenePicture strided = scene_draw(SCENE_RIBBONS);
        int covered = 0, coverage = 0, colour = 0;
        for (int y = 0; y < SCENE_H; y++) {
            for (int x = 0; x < SCENE_W; x++) {
                covered += every.covered(x, y);
                if (every.covered(x, y) != strided.covered(x, y)) {
                    coverage++;
                    continue;
                }
                int most = 0;
                for (int k = 0; k < 3; k++)
                    most = std::max(most, std::abs(every.at(x, y)[k] - strided.at(x, y)[k]));
                colour += most > 24;
            }
        }
        EXPECT_GT(covered, 10000) << level;
        EXPECT_LE(coverage, covered / 100) << level << ": pixels covered by one only";
        // Single pixels where the ribbon passes over itself or shows its edge, scattered.
        EXPECT_LE(colour, covered / 40) << level << ": pixels of other colours";
    }
}

TEST(RibbonBuffer, HelixMetAgainAfterItsRunEndedStartsANewRunInsteadOfRampingBelowZero) {
    // Residues stored out of order can put a helix's samples on both sides of others'.
    ramp_molecule();
    protein_sample_backbone(prot);
    Seqres s = *prot->seqres[sequence_of('A')];
    std::vector<int> helices(s.num_samples, 0);
    for (int j = 0; j < 40; j++)
        helices[j] = helices[j + 60] = 1;
    s.on_helix = helices.data();
    RibbonVbo vbo = {};
    create_ribbonVBO(&s, prot, &vbo);
    Buffer b = read_buffer(vbo.buffer);
    const unsigned char *ramp = &b.data[(size_t)vbo.helix_ramp]; // 17 a fifteenth
    EXPECT_EQ(ramp[39], 17);
    EXPECT_EQ(ramp[50], 0);
    EXPECT_EQ(ramp[60], 0);
    EXPECT_EQ(ramp[61], 17);
    // A ramp below zero would be stored as 0: inside either run every sample but the first
    // has at least a fifteenth, in whole fifteenths.
    for (int j : {1, 20, 38, 61, 80, 99}) {
        EXPECT_GE(ramp[j], 17) << j;
        EXPECT_EQ(ramp[j] % 17, 0) << j;
    }
}

// Pictures of real structures: the whole molecule under the viewer's starting camera.
TEST(RibbonPicture, OnlyTheRibbonIsLeftAtFullAbstractionAndNoRibbonWithout) {
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(1.0f);
    EXPECT_EQ(scene_draw(SCENE_SPHERES).covered_count(), 0);
    EXPECT_EQ(scene_draw(SCENE_CYLINDERS).covered_count(), 0);
    int ribbon = scene_draw(SCENE_RIBBONS).covered_count();
    EXPECT_GT(ribbon, 20000);
    EXPECT_EQ(scene_draw(SCENE_ALL).covered_count(), ribbon);
    scene_set_level(0.0f);
    EXPECT_EQ(scene_draw(SCENE_RIBBONS).covered_count(), 0) << "space-filling shows atoms only";
    EXPECT_GT(scene_draw(SCENE_SPHERES).covered_count(), ribbon);
}

TEST(RibbonPicture, HelicesAreBroadRibbonsWhereTheSameChainWithoutHelicesIsATube) {
    // 3AL1: two short chains, each nearly all helix.
    std::string text = support_read_file("tests/data/3al1.pdb");
    std::string without;
    for (size_t at = 0, nl; at < text.size(); at = nl + 1) {
        nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        if (text.compare(at, 6, "HELIX ") != 0) without += text.substr(at, nl + 1 - at);
    }
    int covered[2];
    const std::string paths[2] = {"tests/data/3al1.pdb", support_write_file("coil.pdb", without)};
    for (int k = 0; k < 2; k++) {
        scene_load(paths[k]);
        scene_build_buffers();
        scene_set_level(1.0f);
        covered[k] = scene_draw(SCENE_RIBBONS).covered_count();
    }
    EXPECT_EQ(prot->helix_count, 0) << "the copy has no helices";
    EXPECT_GT(covered[1], 2000);
    EXPECT_GT(covered[0], 1.8 * covered[1]);
}

// A copy of the protein that holds only one chain's atoms, bonds and sequence, drawn with the
// same textures: its footprint on screen.
Protein *one_chain(const Protein *p, char chain) {
    Protein *copy = static_cast<Protein *>(calloc(1, sizeof(Protein)));
    *copy = *p;
    copy->atoms = static_cast<Atom **>(calloc(p->atom_count, sizeof(Atom *)));
    copy->bonds = static_cast<Bond **>(calloc(p->bond_count + 1, sizeof(Bond *)));
    copy->seqres = static_cast<Seqres **>(calloc(p->seqres_max, sizeof(Seqres *)));
    copy->atom_count = copy->bond_count = copy->seqres_max = 0;
    for (int i = 0; i < p->atom_count; i++)
        if (p->atoms[i]->chainID[0] == chain) copy->atoms[copy->atom_count++] = p->atoms[i];
    for (int j = 0; j < p->bond_count; j++)
        if (p->bonds[j]->atom1->chainID[0] == chain) copy->bonds[copy->bond_count++] = p->bonds[j];
    for (int i = 0; i < p->seqres_max; i++)
        if (p->seqres[i]->chainID[0] == chain) copy->seqres[copy->seqres_max++] = p->seqres[i];
    return copy;
}

ScenePicture draw_molecule(Protein *p) {
    scene_use(p, (float)p->max_rank);
    scene_build_buffers();
    return scene_draw(SCENE_ALL, 10.0f);
}

TEST(RibbonPicture, LevelOfOneChainChangesThatChainAndLeavesTheOtherAsItWas) {
    Protein *both = scene_load("tests/data/3al1.pdb");
    Protein *chain_a = one_chain(both, 'A');
    ASSERT_GT(chain_a->atom_count, 100);
    ASSERT_LT(chain_a->atom_count, both->atom_count - 100);
    const float levels[] = {0.0f, 0.3f, 0.6f, 0.9f};
    for (float level : levels) {
        for (float a_level : {0.15f, 0.5f, 1.0f}) {
            SCOPED_TRACE(std::to_string(level) + " and chain A at " + std::to_string(a_level));
            // The footprint of chain A at either level.
            scene_use(chain_a, (float)both->max_rank);
            scene_set_level(level);
            ScenePicture a_before = draw_molecule(chain_a);
            scene_set_level(a_level, 'A');
            ScenePicture a_after = draw_molecule(chain_a);
            scene_use(both, (float)both->max_rank);
            scene_set_level(level);
            ScenePicture before = draw_molecule(both);
            scene_set_level(a_level, 'A');
            ScenePicture after = draw_molecule(both);
            int changed = 0, outside = 0;
            for (int y = 0; y < SCENE_H; y++)
                for (int x = 0; x < SCENE_W; x++) {
                    bool same = before.depth_at(x, y) == after.depth_at(x, y) &&
                                std::equal(before.at(x, y), before.at(x, y) + 3, after.at(x, y));
                    if (same) continue;
                    changed++;
                    outside += !a_before.covered(x, y) && !a_after.covered(x, y);
                }
            EXPECT_GT(changed, 300) << "chain A changed";
            EXPECT_EQ(outside, 0) << "pixels changed where chain A is not drawn";
        }
    }
}

// Pixels whose coverage or colour class (background, or the nearest item's colour within a
// few steps) differs between two pictures.
int changed_pixels(const ScenePicture &a, const ScenePicture &b) {
    int n = 0;
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++) {
            if (a.covered(x, y) != b.covered(x, y)) {
                n++;
                continue;
            }
            const unsigned char *p = a.at(x, y), *q = b.at(x, y);
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 90;
        }
    return n;
}

TEST(RibbonPicture, NoStepOfAHundredthOfTheSliderChangesMuchMoreThanTheStepsBesideIt) {
    scene_load("tests/data/3al1.pdb");
    scene_build_buffers();
    std::vector<ScenePicture> pictures;
    for (int k = 0; k <= 100; k++) {
        scene_set_level(k / 100.0f);
        pictures.push_back(scene_draw(SCENE_ALL, 10.0f));
    }
    std::vector<int> changes;
    int covered = 0;
    for (int k = 1; k <= 100; k++) {
        changes.push_back(changed_pixels(pictures[k - 1], pictures[k]));
        covered = std::max(covered, pictures[k].covered_count());
    }
    // A jump shows as one step changing far more than either step beside it; steady motion
    // changes about as much from one step to the next.
    for (size_t k = 0; k < changes.size(); k++) {
        int beside =
            std::max(k > 0 ? changes[k - 1] : 0, k + 1 < changes.size() ? changes[k + 1] : 0);
        EXPECT_LE(changes[k], 2 * beside + covered / 100)
            << "from level " << k / 100.0 << " to " << (k + 1) / 100.0;
    }
    EXPECT_GT(covered, 50000);
}

// Chains whose ribbon follows the smooth spline are drawn with the smooth program
// (shader_ribbonSmooth), which leaves out the corners at the backbone atoms and the polyline's
// inputs: there it draws the ribbon program's pixels. Scenes of 1TII under both looks, depth
// cueing and attenuation, and by chain: the chains' colours, levels (one still on the bent
// backbone) and looks.
struct SmoothScene {
    const char *what;
    float level, illustrativeness;
    float bent_chain_level; // Chain A's level, when above 0 (the others at `level`)
    bool orthographic, cued, by_chain;
};

const SmoothScene SMOOTH_SCENES[] = {
    {"TubeOnTheSpline", 0.85f, 0.0f, 0.0f, false, false, false},
    {"IllustratedShaping", 0.9f, 1.0f, 0.0f, false, false, false},
    {"FinishedRibbon", 1.0f, 0.0f, 0.0f, false, false, false},
    {"FinishedIllustratedOrthographic", 1.0f, 1.0f, 0.0f, true, false, false},
    {"CuedAttenuatedHalfIllustrated", 0.9f, 0.5f, 0.0f, false, true, false},
    {"ByChainOneBentOneIllustrated", 1.0f, 0.0f, 0.7f, false, false, true},
};

// The ribbon program places the centre line by blending the polyline's sample into the
// spline's at a share of exactly 1, which rounds to within an ulp of the spline's, where the
// smooth program takes the spline's own: depths within a few steps of the 24-bit buffer, and
// now and then a colour one step apart.
constexpr float SMOOTH_DEPTH_STEPS = 16.0f / (1 << 24);

void PrintTo(const SmoothScene &c, std::ostream *os) {
    *os << c.what;
}

class RibbonSmooth : public testing::TestWithParam<SmoothScene> {
  protected:
    void TearDown() override {
        scene_settings = frame_settings_default();
        scene_orthographic = false;
    }
};

TEST_P(RibbonSmooth, DrawsTheRibbonProgramsPixels) {
    const SmoothScene &c = GetParam();
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(c.level);
    if (c.bent_chain_level > 0.0f) scene_set_level(c.bent_chain_level, 'A');
    scene_set_illustrativeness(c.illustrativeness);
    if (c.by_chain) { // Each chain's own level and illustrativeness
        scene_set_level(0.9f, 'D');
        scene_set_illustrativeness(1.0f, 'C');
    }
    scene_orthographic = c.orthographic;
    if (c.cued) {
        scene_settings.depth_cueing = 0.6f;
        scene_settings.zoom_mode = FRAME_ZOOM_ATTENUATE;
    }
    if (c.by_chain) scene_settings.colour_schemes.assign(prot->chain_table_size, COLOUR_CHAIN);
    ASSERT_NE(shader_ribbonSmooth, nullptr);
    ASSERT_EQ(vbo_ribbon_program(c.level), shader_ribbonSmooth) << "the smooth program draws";
    // Every sample, where both programs follow the chord: the smooth program bends its longer
    // segments where the ribbon is small, which
    // RibbonPicture.FewerSamplesWhereTheRibbonIsSmallDrawTheSamePicture judges.
    ribbon_stride_most = 1;
    ScenePicture smooth = scene_draw(SCENE_RIBBONS);
    RibbonShader *kept = shader_ribbonSmooth;
    shader_ribbonSmooth = nullptr; // The ribbon program for every chain
    ScenePicture full = scene_draw(SCENE_RIBBONS);
    shader_ribbonSmooth = kept;
    ribbon_stride_most = 8;

    int covered = 0, coverage = 0, depth = 0, colour = 0, most = 0;
    for (int y = 0; y < SCENE_H; y++) {
        for (int x = 0; x < SCENE_W; x++) {
            covered += full.covered(x, y);
            if (full.covered(x, y) != smooth.covered(x, y)) {
                coverage++;
                continue;
            }
            depth += std::fabs(full.depth_at(x, y) - smooth.depth_at(x, y)) > SMOOTH_DEPTH_STEPS;
            int step = 0;
            for (int k = 0; k < 3; k++)
                step = std::max(step, std::abs(full.at(x, y)[k] - smooth.at(x, y)[k]));
            colour += step > 0;
            most = std::max(most, step);
        }
    }
    EXPECT_GT(covered, 20000) << "the ribbon is in view";
    EXPECT_EQ(coverage, 0) << "pixels covered by one program only";
    // At every sample one seam of 480,000 pixels rounds past the steps in one scene.
    EXPECT_LE(depth, covered / 10000) << "pixels of another depth";
    EXPECT_LE(colour, covered / 10000) << "pixels of another colour";
    EXPECT_LE(most, 1) << "the largest colour step";
}

INSTANTIATE_TEST_SUITE_P(Scenes, RibbonSmooth, testing::ValuesIn(SMOOTH_SCENES),
                         [](const testing::TestParamInfo<SmoothScene> &info) {
                             return std::string(info.param.what);
                         });

// The program is chosen per chain from its level, each time the ribbons are drawn: the ribbon
// program while the ribbon still bends with the backbone or moves onto the spline, the smooth
// one once it lies wholly on the spline; and the smooth program would not do below that level.
TEST(RibbonSmooth, TheProgramFollowsEachChainsLevel) {
    struct Case {
        float level;
        bool smooth;
    };
    const Case cases[] = {
        {0.63f, false}, {0.7f, false}, {0.81f, false}, {0.82f, false}, {RIBBON_SMOOTH_FROM, true},
        {0.9f, true},   {1.0f, true}};
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    ASSERT_NE(shader_ribbonSmooth, nullptr);
    for (const Case &c : cases)
        EXPECT_EQ(vbo_ribbon_program(c.level), c.smooth ? shader_ribbonSmooth : shader_ribbon)
            << c.level;
    scene_camera();
    auto drawn_last = [] {
        render_ribbons();
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glUseProgram(0);
        return (GLuint)program;
    };
    // The slider moving down and up again, then the last sequence's chain apart from the rest.
    const int last = (unsigned char)prot->seqres[prot->seqres_max - 1]->chainID[0];
    struct Step {
        float level, last_chain_level;
        const RibbonShader *drawn_last;
    };
    const Step steps[] = {{1.0f, 1.0f, shader_ribbonSmooth}, {0.75f, 0.75f, shader_ribbon},
                          {0.9f, 0.9f, shader_ribbonSmooth}, {1.0f, 0.7f, shader_ribbon},
                          {0.7f, 1.0f, shader_ribbonSmooth}, {0.5f, 0.5f, shader_ribbon}};
    for (const Step &step : steps) {
        scene_set_level(step.level);
        scene_set_level(step.last_chain_level, last);
        EXPECT_EQ(drawn_last(), step.drawn_last->program)
            << step.level << ", the last chain at " << step.last_chain_level;
    }

    // On the bent backbone the smooth program leaves out the corners: other pixels.
    scene_set_level(0.75f);
    ScenePicture full = scene_draw(SCENE_RIBBONS);
    RibbonShader *kept = shader_ribbon;
    shader_ribbon = shader_ribbonSmooth; // Every chain with the smooth program
    ScenePicture smooth = scene_draw(SCENE_RIBBONS);
    shader_ribbon = kept;
    int differ = 0;
    for (int y = 0; y < SCENE_H; y++)
        for (int x = 0; x < SCENE_W; x++)
            differ += full.covered(x, y) != smooth.covered(x, y);
    EXPECT_GT(differ, 100) << "pixels covered by one program only";
}

} // namespace
