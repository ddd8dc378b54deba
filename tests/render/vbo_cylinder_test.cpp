// The bond buffer read back from GL, and bonds drawn through it: a molecule without bonds, the
// stick of ball-and-stick, a side chain's bond withdrawing into the backbone, and the depth pass
// of the occlusion drawing atoms and bonds as the impostors draw them.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <vector>

#include "input/loader.h"
#include "model/bond.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_sphere.h"
#include "render_scene.h"

namespace {

constexpr float MOLECULE_RADIUS = 5.0f; // Angstrom per model unit in the hand-made molecules

std::vector<float> buffer_floats(GLuint buffer, GLint *bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, bytes);
    std::vector<float> floats(*bytes / sizeof(float));
    if (*bytes) glGetBufferSubData(GL_ARRAY_BUFFER, 0, *bytes, floats.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return floats;
}

TEST(CylinderBuffer, FallbackMoleculeGives312BytesWithEachBondsValuesInItsSubArrays) {
    testing::internal::CaptureStdout();
    mockup_protein();
    testing::internal::GetCapturedStdout();
    scene_use(prot, mol_abstraction_max);
    for (int j = 0; j < prot->bond_count; j++) {
        prot->bonds[j]->ao_tex_pos[0] = 0.25f * j;
        prot->bonds[j]->ao_tex_pos[1] = 1.0f - 0.125f * j;
    }
    CylinderVbo vbo = {};
    create_cylinderVBO(prot, &vbo);
    GLint bytes = 0;
    std::vector<float> f = buffer_floats(vbo.buffer, &bytes);
    ASSERT_EQ(bytes, 312);
    const GLintptr m = 6;
    EXPECT_EQ(vbo.positions, 0);
    EXPECT_EQ(vbo.directions, 12 * m);
    EXPECT_EQ(vbo.ranks, 24 * m);
    EXPECT_EQ(vbo.abstraction_positions, 32 * m);
    EXPECT_EQ(vbo.element_coords, 36 * m);
    EXPECT_EQ(vbo.ao_positions, 44 * m);
    auto at = [&](GLintptr offset, int i) { return f[offset / 4 + i]; };
    for (int j = 0; j < m; j++) {
        SCOPED_TRACE(j);
        const Atom *a = prot->bonds[j]->atom1, *b = prot->bonds[j]->atom2;
        const float from[3] = {a->x, a->y, a->z}, to[3] = {b->x, b->y, b->z};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(at(vbo.positions, 3 * j + k), from[k]);
            EXPECT_EQ(at(vbo.directions, 3 * j + k), to[k] - from[k]);
        }
        EXPECT_EQ(at(vbo.ranks, 2 * j), 0.0f);
        EXPECT_EQ(at(vbo.ranks, 2 * j + 1), 0.0f);
        EXPECT_EQ(at(vbo.abstraction_positions, j), 0.0f);
        EXPECT_FLOAT_EQ(at(vbo.element_coords, 2 * j), 15.0f / 108);
        EXPECT_FLOAT_EQ(at(vbo.element_coords, 2 * j + 1), 15.0f / 108);
        EXPECT_EQ(at(vbo.ao_positions, 2 * j), 0.25f * j);
        EXPECT_EQ(at(vbo.ao_positions, 2 * j + 1), 1.0f - 0.125f * j);
    }
    create_cylinderVBO(prot, &vbo_cylinder);
    scene_camera();
    EXPECT_EQ(scene_vertices_submitted(render_cylinders), 6u);
}

TEST(CylinderBuffer, BondFromRankZeroToRankTwoStartsAtTheFirstAndPointsToTheSecond) {
    scene_molecule({{0.1f, 0.2f, 0.3f, "N", 2, 'B'}, {-0.1f, 0.25f, 0.5f, "C", 0, 'B'}}, {{1, 0}},
                   MOLECULE_RADIUS, 2);
    float *staging = nullptr;
    size_t bytes = generate_cylinderBuffer(prot, &staging);
    ASSERT_EQ(bytes, 52u);
    const float expected[13] = {
        -0.1f,        0.25f,        0.5f,        // The rank-0 atom
        0.1f + 0.1f,  0.2f - 0.25f, 0.3f - 0.5f, // To the rank-2 atom
        0.0f,         2.0f,                      // Ranks
        ('B' + 0.5f) / 256.0f,                   // The centre of chain B's texel
        15.0f / 108,  58.0f / 108,               // Carbon, then nitrogen
        0.0f,         0.0f,                      // No occlusion yet
    };
    for (int k = 0; k < 13; k++)
        EXPECT_FLOAT_EQ(staging[k], expected[k]) << "float " << k;
    free(staging);
}

TEST(CylinderBuffer, MoleculeWithoutBondsHasAnEmptyBufferAndDrawsSpheresOnly) {
    scene_molecule({{-0.2f, 0, 0, "C", 0, 'A'}, {0.2f, 0, 0, "O", 0, 'A'}}, {}, MOLECULE_RADIUS, 0);
    scene_build_buffers();
    GLint bytes = -1;
    buffer_floats(vbo_cylinder.buffer, &bytes);
    EXPECT_EQ(bytes, 0);
    scene_camera();
    EXPECT_EQ(scene_vertices_submitted(render_cylinders), 0u);
    EXPECT_EQ(scene_vertices_submitted(render_spheres), 2u);
    EXPECT_EQ(scene_draw(SCENE_CYLINDERS).covered_count(), 0);
    EXPECT_GT(scene_draw(SCENE_SPHERES).covered_count(), 1000);
}

// Window x of a model point on the x axis, on the middle row.
double window_x(float x) {
    const float p[3] = {x, 0, 0};
    double wx, wy, wz;
    scene_project(p, &wx, &wy, &wz);
    return wx;
}

// Covered pixels of a window column, rows around the middle.
int column_height(const ScenePicture &picture, int x) {
    int n = 0;
    for (int y = SCENE_H / 2 - 100; y < SCENE_H / 2 + 100; y++)
        n += picture.covered(x, y);
    return n;
}

TEST(BondPicture, AtBallAndStickAThinStickJoinsTheBallsOfItsAtoms) {
    // Two carbons 1.54 Angstrom apart along x.
    const float half = 0.77f / MOLECULE_RADIUS;
    scene_molecule({{-half, 0, 0, "C", 0, 'A'}, {half, 0, 0, "C", 1, 'A'}}, {{0, 1}},
                   MOLECULE_RADIUS, 1);
    scene_build_buffers();
    scene_set_level(0.125f);
    // Narrowed by a few degrees, so that the stick between the framed balls is long enough.
    const float zoom = 8.0f;
    ScenePicture all = scene_draw(SCENE_ALL, zoom);
    ScenePicture balls = scene_draw(SCENE_SPHERES, zoom);
    int middle = (int)std::lround(window_x(0));
    EXPECT_FALSE(balls.covered(middle, SCENE_H / 2)) << "the balls leave a gap between them";
    // Between the balls the stick covers every column, as thick as its radius makes it.
    double stick = 2 * scene_silhouette_radius(0.15 / MOLECULE_RADIUS);
    int ball_edge =
        (int)std::lround(window_x(-half) + scene_silhouette_radius(0.28 * 1.548 / MOLECULE_RADIUS));
    for (int x = ball_edge + 2; x < 2 * middle - ball_edge - 2; x++) {
        ASSERT_TRUE(all.covered(x, SCENE_H / 2)) << "column " << x;
        EXPECT_NEAR(column_height(all, x), stick, 2.5) << "column " << x;
    }
    EXPECT_GT(middle - ball_edge, 20) << "a stick long enough to measure";
}

// A rank-0 atom at the origin and an atom of rank 1 on +x bonded to it, the bond's first atom
// being the rank-1 one when the ranks fell after the bond was made.
void withdrawing_bond(bool first_is_outer) {
    const float length = 1.5f / MOLECULE_RADIUS;
    scene_molecule({{0, 0, 0, "C", 0, 'A'}, {length, 0, 0, "C", 1, 'A'}}, {{0, 1}}, MOLECULE_RADIUS,
                   1);
    if (first_is_outer) {
        prot->atoms[0]->rank = 1;
        prot->atoms[1]->rank = 0;
        std::swap(prot->atoms[0]->x, prot->atoms[1]->x);
    }
    scene_build_buffers();
}

// Rightmost covered column of the middle row.
int right_end(const ScenePicture &picture) {
    int x = SCENE_W - 1;
    while (x > 0 && !picture.covered(x, SCENE_H / 2))
        x--;
    return x;
}

class WithdrawingBond : public testing::TestWithParam<bool> {};

TEST_P(WithdrawingBond, ShortensIntoItsLowerRankAtomAndTakesItsOuterAtomAlong) {
    withdrawing_bond(GetParam());
    const float length = 1.5f / MOLECULE_RADIUS;
    scene_camera(); // The camera the sizes on screen are measured under
    double joint = scene_silhouette_radius(1.03 * 0.3 / MOLECULE_RADIUS);
    double stick = scene_silhouette_radius(0.3 / MOLECULE_RADIUS);
    // With one rank above the backbone, rank 1 withdraws from licorice (1/4) to 0.65.
    scene_set_level(0.25f);
    EXPECT_NEAR(right_end(scene_draw()), window_x(length) + joint, 2.0) << "whole at licorice";
    scene_set_level(0.45f);
    EXPECT_NEAR(right_end(scene_draw()), window_x(length / 2) + stick, 2.0)
        << "half withdrawn, its rounded end halfway";
    ScenePicture spheres = scene_draw(SCENE_SPHERES);
    EXPECT_LT(right_end(spheres), window_x(0) + joint + 2) << "the outer atom has gone with it";
    scene_set_level(0.65f);
    EXPECT_NEAR(right_end(scene_draw()), window_x(0) + joint, 2.0) << "only the backbone atom";
}

INSTANTIATE_TEST_SUITE_P(FirstAtom, WithdrawingBond, testing::Values(false, true),
                         [](const auto &info) {
                             return std::string(info.param ? "Outer" : "Inner");
                         });

// The occlusion pass's light box seen from +z (orthographic, 0.1 to 5 in front of the eye at
// distance 2), as it sees the molecule.
void light_camera() {
    glViewport(0, 0, SCENE_W, SCENE_H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4.0 / 3 * 0.4, 4.0 / 3 * 0.4, -0.4, 0.4, 0.1, 5.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0.3, 0.8, 2, 0, 0, 0, 0, 1, 0);
}

std::vector<float> depths() {
    std::vector<float> d(SCENE_W * SCENE_H);
    glFinish();
    glReadPixels(0, 0, SCENE_W, SCENE_H, GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
    return d;
}

void clear() {
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

// The molecule drawn by the depth passes, atoms then bonds, in immediate mode as the occlusion
// generation draws them.
void draw_depth_passes(float level) {
    const IdSphereShader *s = shader_idSphere;
    glUseProgram(s->program);
    glUniform1f(s->protein_radius, prot->max_radius);
    glUniform1f(s->mol_abstractionmax, (float)prot->max_rank);
    glUniform1f(s->structural_abstraction, level);
    glUniform1f(s->depth_displacement, 0.0f);
    glBegin(GL_POINTS);
    for (int i = 0; i < prot->atom_count; i++) {
        const Atom *a = prot->atoms[i];
        glVertexAttrib1f(s->radius, a->radius);
        glVertexAttrib1f(s->rank, (float)a->rank);
        glVertex3f(a->x, a->y, a->z);
    }
    glEnd();
    const IdCylinderShader *c = shader_idCylinder;
    glUseProgram(c->program);
    glUniform1f(c->protein_radius, prot->max_radius);
    glUniform1f(c->mol_abstractionmax, (float)prot->max_rank);
    glUniform1f(c->structural_abstraction, level);
    glBegin(GL_POINTS);
    for (int j = 0; j < prot->bond_count; j++) {
        const Atom *a = prot->bonds[j]->atom1, *b = prot->bonds[j]->atom2;
        glColor4fv(prot->bonds[j]->id_color);
        glVertexAttrib3f(c->direction, b->x - a->x, b->y - a->y, b->z - a->z);
        glVertexAttrib2f(c->ranks, (float)a->rank, (float)b->rank);
        glVertex3f(a->x, a->y, a->z);
    }
    glEnd();
    glUseProgram(0);
}

class DepthPassShape : public testing::TestWithParam<float> {};

TEST_P(DepthPassShape, AtomsAndBondsCoverTheSamePixelsAtTheSameDepthsAsTheImpostors) {
    // A backbone atom with two side-chain atoms, one bond withdrawing from the other; a ring
    // closure between two atoms of one rank.
    scene_molecule({{0, 0, 0, "C", 0, 'A'},
                    {0.3f, 0.05f, 0.05f, "C", 1, 'A'},
                    {0.5f, -0.15f, 0.0f, "O", 2, 'A'},
                    {0.45f, 0.2f, -0.1f, "N", 2, 'A'}},
                   {{0, 1}, {1, 2}, {1, 3}, {2, 3}}, MOLECULE_RADIUS, 2);
    scene_build_buffers();
    float level = GetParam();
    scene_set_level(level);
    light_camera();
    clear();
    abstraction_bind_texture();
    color_bind_texture();
    render_spheres();
    render_cylinders();
    glUseProgram(0);
    std::vector<float> impostors = depths();
    clear();
    draw_depth_passes(level);
    std::vector<float> depth_pass = depths();
    int covered = 0, differ = 0;
    for (size_t i = 0; i < impostors.size(); i++) {
        covered += impostors[i] < 1.0f;
        differ += std::fabs(impostors[i] - depth_pass[i]) > 1e-5f;
    }
    EXPECT_GT(covered, 500);
    EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, DepthPassShape,
                         testing::Values(0.0f, 0.0625f, 0.125f, 0.2f, 0.3f, 0.4f, 0.5f, 0.7f),
                         [](const auto &info) {
                             return "Level" + std::to_string((int)std::lround(info.param * 1000));
                         });

} // namespace
