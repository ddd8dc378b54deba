// The atom buffer read back from GL, and atoms drawn through it: their discs at each stage of
// the structural abstraction and where two of them meet.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include "input/loader.h"
#include "render/shaders.h"
#include "render/sphere_cull.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_sphere.h"
#include "render_scene.h"

namespace {

// Takes the size from GL rather than from the caller and hands it back through bytes, so the test
// can check the real allocation. The binding is reset to 0 afterwards.
std::vector<float> buffer_floats(GLuint buffer, GLint *bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, bytes);
    std::vector<float> floats(*bytes / sizeof(float));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, *bytes, floats.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return floats;
}

// Ten floats per atom, 40 bytes, make 280 bytes for seven atoms: three for the position, two for
// the occlusion position and one for each of the other five values.
TEST(SphereBuffer, FallbackMoleculeGives280BytesWithEachAtomsValuesInItsSubArrays) {
    testing::internal::CaptureStdout();
    mockup_protein();
    testing::internal::GetCapturedStdout();
    scene_use(prot, mol_abstraction_max);
    // What the occlusion pass and the bond walk would have written, so that copies show.
    for (int i = 0; i < prot->atom_count; i++) {
        // Multiples of 1/8 and 1/16 are exact in a float, so the copies can be compared with
        // EXPECT_EQ. Atom 3, for example, gets 0.375 and 0.6875.
        prot->atoms[i]->ao_tex_pos[0] = 0.125f * i;
        prot->atoms[i]->ao_tex_pos[1] = 0.5f + 0.0625f * i;
    }
    // One atom alone gets a different rank, so a rank copied to the wrong place shows up in the
    // loop below.
    prot->atoms[6]->rank = 1000;

    SphereVbo vbo = {};
    create_sphereVBO(prot, &vbo);
    GLint bytes = 0;
    std::vector<float> f = buffer_floats(vbo.buffer, &bytes);
    // Has to stop the test on failure: the checks below index up to float 69, which a smaller
    // buffer would not hold.
    ASSERT_EQ(bytes, 280);
    const GLintptr n = 7;
    // The sub-arrays follow one another without gaps, so each offset is seven times the bytes per
    // atom of the fields before it. Ranks start at 84, after 12 bytes of position per atom, and
    // atom_coords at 252, leaving 28 bytes up to 280.
    EXPECT_EQ(vbo.positions, 0);
    EXPECT_EQ(vbo.ranks, 12 * n);
    EXPECT_EQ(vbo.abstraction_positions, 16 * n);
    EXPECT_EQ(vbo.radii, 20 * n);
    EXPECT_EQ(vbo.types, 24 * n);
    EXPECT_EQ(vbo.ao_positions, 28 * n);
    EXPECT_EQ(vbo.atom_coords, 36 * n);
    // Offsets are in bytes and i counts floats. The rank of atom 6 is at 84 / 4 + 6, element 27.
    auto at = [&](GLintptr offset, int i) { return f[offset / 4 + i]; };
    for (int i = 0; i < n; i++) {
        const Atom *a = prot->atoms[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(at(vbo.positions, 3 * i), a->x);
        EXPECT_EQ(at(vbo.positions, 3 * i + 1), a->y);
        EXPECT_EQ(at(vbo.positions, 3 * i + 2), a->z);
        EXPECT_EQ(at(vbo.ranks, i), i == 6 ? 1000.0f : 0.0f);
        EXPECT_EQ(at(vbo.abstraction_positions, i), 0.0f);
        EXPECT_FLOAT_EQ(at(vbo.radii, i), 1.548f);
        EXPECT_EQ(at(vbo.types, i), 1.5f);
        EXPECT_EQ(at(vbo.ao_positions, 2 * i), 0.125f * i);
        EXPECT_EQ(at(vbo.ao_positions, 2 * i + 1), 0.5f + 0.0625f * i);
        EXPECT_FLOAT_EQ(at(vbo.atom_coords, i), 15.0f / 108);
    }
    // Float 3 is the x of atom 1, and float 20, 3 * 6 + 2, the z of atom 6. Fixed values catch
    // what comparing with the model cannot: a molecule built differently.
    EXPECT_EQ(at(vbo.positions, 3), 1.0f) << "atom 1 lies on +x";
    EXPECT_EQ(at(vbo.positions, 20), -1.0f) << "atom 6 lies on -z";
}

TEST(SphereBuffer, DrawSubmitsOnePointPerAtomFromTheRecordedBuffer) {
    testing::internal::CaptureStdout();
    mockup_protein();
    testing::internal::GetCapturedStdout();
    scene_use(prot, mol_abstraction_max);
    // Fills the shared vbo_sphere instead of a local record, because that is the buffer the checks
    // after render_spheres expect to find bound.
    create_sphereVBO(prot, &vbo_sphere);
    // Checked before the query is made and culling is switched off, so leaving the test here has
    // nothing to undo.
    ASSERT_TRUE(GLEW_ARB_pipeline_statistics_query) << "the driver counts submitted vertices";
    GLuint query = 0;
    glGenQueries(1, &query);
    scene_camera();
    // One atom lies behind another here: a frame would leave it out (sphere_cull_test).
    sphere_cull_set_enabled(0);
    glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
    render_spheres();
    glEndQuery(GL_VERTICES_SUBMITTED_ARB);
    sphere_cull_set_enabled(-1);
    GLuint vertices = 0;
    // GL_QUERY_RESULT waits until the count is available, so no polling is needed.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &vertices);
    EXPECT_EQ(vertices, 7u);
    GLint bound = 0, program = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ((GLuint)bound, vbo_sphere.buffer) << "the buffer stays bound";
    EXPECT_EQ((GLuint)program, shader_sphere->program);
    // Starts at 1 so that a query which writes nothing fails the check instead of passing it.
    GLint enabled = 1;
    glGetVertexAttribiv(shader_sphere->rank, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0) << "attribute arrays are disabled again";
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    glDeleteQueries(1, &query);
    glUseProgram(0);
}

// Pixel area of the disc of a sphere of radius r (model units) at the origin.
double disc_area(double r) {
    // The projected radius comes from the scene's camera, so the expected area follows the view
    // instead of being a stored pixel count.
    double pixels = scene_silhouette_radius(r);
    return M_PI * pixels * pixels;
}

// Divides radii given in Angstrom: a carbon of 1.548 becomes 0.3096 model units.
constexpr float MOLECULE_RADIUS = 5.0f; // Angstrom per model unit in the hand-made molecules

// Level and rank together decide what is left of an atom: at level 0.6 an atom of rank 0 still has
// a disc while one of rank 2 has none.
struct AtomStage {
    const char *what;
    float level;
    int rank;
    double radius; // Angstrom; 0: no pixel
};

const AtomStage ATOM_STAGES[] = {
    {"SpaceFillingAtVanDerWaals", 0.0f, 2, 1.548},
    {"BallAndStickBall", 0.125f, 2, 0.28 * 1.548},
    {"LicoriceJoint", 0.25f, 2, 1.03 * 0.3},
    {"BackboneWhileSideChainsWithdraw", 0.6f, 0, 1.03 * 0.3},
    {"SideChainAtomWithdrawn", 0.6f, 2, 0.0},
    {"NothingAtTheEnd", 1.0f, 0, 0.0},
    {"UnreachedAtomWithdrawsFirst", 0.4f, 1000, 0.0},
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of the struct's bytes.
void PrintTo(const AtomStage &c, std::ostream *os) {
    *os << c.what;
}

class AtomPicture : public testing::TestWithParam<AtomStage> {};

TEST_P(AtomPicture, IsolatedAtomCoversTheDiscOfItsRadiusAtThisStage) {
    const AtomStage &c = GetParam();
    // The atom sits at the origin because disc_area holds for a sphere there.
    scene_molecule({{0, 0, 0, "C", c.rank, 'A'}}, {}, MOLECULE_RADIUS, 4);
    scene_build_buffers();
    scene_set_level(c.level);
    ScenePicture picture = scene_draw(SCENE_SPHERES);
    double expected = disc_area(c.radius / MOLECULE_RADIUS);
    // The 4 percent allows for the rim of a large disc. The flat 40 pixels are the whole tolerance
    // where the expected area is zero.
    EXPECT_NEAR(picture.covered_count(), expected, 0.04 * expected + 40);
    // The centre pixel belongs to the atom only in the stages that leave a disc.
    if (c.radius > 0) {
        const unsigned char *centre = picture.at(SCENE_W / 2, SCENE_H / 2);
        EXPECT_GT(centre[0], 60) << "carbon grey, lit";
        EXPECT_NEAR(centre[0], centre[2], 12) << "carbon grey, lit";
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, AtomPicture, testing::ValuesIn(ATOM_STAGES),
                         [](const auto &info) { return std::string(info.param.what); });

// Nearest hit of a ray with a sphere, or a negative value.
double sphere_hit(const double o[3], const double d[3], const float c[3], double r) {
    // Solves |oc + t d| = r for t, with d of unit length. A ray starting 3 from the centre and
    // aimed at it gives b = -3, and with r = 1 disc = 9 - 9 + 1 = 1, so t = 3 - 1 = 2. The smaller
    // root is the entry point.
    double oc[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
    double b = oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2];
    double disc = b * b - (oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2]) + r * r;
    return disc < 0 ? -1 : -b - std::sqrt(disc);
}

TEST(AtomPicture, OverlappingAtomsMeetWhereTheirSurfacesCrossWithTrueDepths) {
    // A carbon and, nearer the viewer, an oxygen overlapping it, at space-filling size.
    const float carbon[3] = {-0.14f, 0.0f, 0.0f}, oxygen[3] = {0.14f, 0.0f, 0.12f};
    // The centres lie about 0.305 apart and the radii add up to about 0.579, so the surfaces
    // cross. The oxygen is smaller but its front reaches z 0.39, past the carbon's 0.31.
    scene_molecule({{carbon[0], carbon[1], carbon[2], "C", 0, 'A'},
                    {oxygen[0], oxygen[1], oxygen[2], "O", 0, 'A'}},
                   {}, MOLECULE_RADIUS, 4);
    scene_build_buffers();
    ScenePicture picture = scene_draw(SCENE_SPHERES);
    double rc = 1.548 / MOLECULE_RADIUS, ro = 1.348 / MOLECULE_RADIUS;
    int checked = 0, wrong_item = 0, wrong_depth = 0, both = 0;
    // Seven rows, 20 pixels apart and centred on the picture, sample the outline and the seam at
    // different heights.
    for (int y = SCENE_H / 2 - 60; y <= SCENE_H / 2 + 60; y += 20) {
        for (int x = 0; x < SCENE_W; x++) {
            double o[3], d[3];
            scene_ray(x, y, o, d);
            double tc = sphere_hit(o, d, carbon, rc), to = sphere_hit(o, d, oxygen, ro);
            if (tc < 0 && to < 0) continue;
            both += tc >= 0 && to >= 0;
            // Two pixels at a boundary may go either way.
            bool near_edge = false;
            for (int dx : {-2, 2}) {
                double o2[3], d2[3];
                scene_ray(x + dx, y, o2, d2);
                double c2 = sphere_hit(o2, d2, carbon, rc), o2t = sphere_hit(o2, d2, oxygen, ro);
                // Compares this pixel with its neighbours two columns to either side. It is
                // skipped if either sphere changes between hit and miss, or if the sphere in front
                // changes. o2t is the oxygen's distance on the neighbour's ray.
                near_edge |=
                    (c2 < 0) != (tc < 0) || (o2t < 0) != (to < 0) ||
                    ((o2t >= 0 && (c2 < 0 || o2t < c2)) != (to >= 0 && (tc < 0 || to < tc)));
            }
            if (near_edge) continue;
            checked++;
            // A negative distance means a miss, so it must be ruled out before comparing: a plain
            // to < tc would let a missed oxygen win.
            bool oxygen_in_front = to >= 0 && (tc < 0 || to < tc);
            const unsigned char *p = picture.at(x, y);
            // Carbon is grey, with its channels close together, so a red lead of more than 40 over
            // green marks the oxygen.
            bool red = p[0] > p[1] + 40;
            wrong_item += red != oxygen_in_front;
            // The nearer hit is turned back into a point and projected, which gives the window
            // depth GL should have stored there. wx and wy are not needed.
            double t = oxygen_in_front ? to : tc;
            float hit[3] = {(float)(o[0] + t * d[0]), (float)(o[1] + t * d[1]),
                            (float)(o[2] + t * d[2])};
            double wx, wy, wz;
            scene_project(hit, &wx, &wy, &wz);
            wrong_depth += std::fabs(picture.depth_at(x, y) - wz) > 1e-4;
        }
    }
    // The two lower bounds keep the zero counts below from passing merely because few pixels were
    // compared.
    EXPECT_GT(checked, 1000);
    EXPECT_GT(both, 200) << "the spheres overlap on screen";
    EXPECT_EQ(wrong_item, 0) << "the nearer surface is the one seen";
    EXPECT_EQ(wrong_depth, 0) << "the depth is the surface's";
}

} // namespace

// The two ways of drawing the atoms and the bonds (see shaders_impostors_choose) on 1TII: the
// sprites cover the quads' pixels with the quads' colours and depths, but for rounding in a few
// edge pixels.
struct ImpostorScene {
    const char *what;
    int kinds; // SCENE_SPHERES or SCENE_CYLINDERS
    float level, illustrative, zoom;
    bool orthographic;
    bool sprites; // The sprites are drawn; otherwise the quads stand in for them
};

// Both kinds have a close-up at zoom 25 where the sprites are expected not to fit. There the test
// checks the fallback, since both pictures should then come from the quads.
const ImpostorScene IMPOSTOR_SCENES[] = {
    {"SpaceFilling", SCENE_SPHERES, 0.0f, 0.0f, 0.0f, false, true},
    {"BallAndStickIllustrated", SCENE_SPHERES, 0.125f, 1.0f, 0.0f, false, true},
    {"BackboneOrthographic", SCENE_SPHERES, 0.5f, 0.0f, 0.0f, true, true},
    {"NearerWithLargerAtoms", SCENE_SPHERES, 0.0f, 0.0f, 1.0f, false, true},
    {"CloseUpAcrossTheViewsEdgesTakesTheQuads", SCENE_SPHERES, 0.0f, 1.0f, 25.0f, false, false},
    {"BondsOfBallAndStick", SCENE_CYLINDERS, 0.125f, 0.0f, 0.0f, false, true},
    {"BondsOfLicoriceIllustrated", SCENE_CYLINDERS, 0.25f, 1.0f, 1.0f, false, true},
    {"BondsWithdrawingOrthographic", SCENE_CYLINDERS, 0.45f, 0.0f, 0.0f, true, true},
    {"BondsCloseUpAcrossTheViewsEdgesTakeTheQuads", SCENE_CYLINDERS, 0.25f, 0.0f, 25.0f, false,
     false},
};

class ImpostorPaths : public testing::TestWithParam<ImpostorScene> {};

TEST_P(ImpostorPaths, PointSpritesDrawTheQuadsPixels) {
    const ImpostorScene &c = GetParam();
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(c.level);
    scene_set_illustrativeness(c.illustrative);
    scene_orthographic = c.orthographic;
    // The choice is global, so it is remembered here and put back after the second picture for
    // tests that run later in the same process.
    const ShaderImpostors chosen = shader_impostors;
    shaders_impostors_use(SHADER_IMPOSTORS_GEOMETRY);
    ScenePicture quads = scene_draw(c.kinds, c.zoom);
    shaders_impostors_use(SHADER_IMPOSTORS_POINTS);
    // Sets the view of the coming picture first, so that the fit is asked for the same zoom that
    // is drawn.
    scene_camera(c.zoom);
    EXPECT_EQ(c.kinds == SCENE_SPHERES ? sphere_points_fit() : cylinder_points_fit(), c.sprites);
    // The bonds' sprites are compared at every level, also where the frame leaves them out.
    const float sprites_below = cylinder_sprites_below;
    // A bound of 2 lies above the levels in the table, which go up to 0.5.
    cylinder_sprites_below = 2.0f;
    ScenePicture sprites = scene_draw(c.kinds, c.zoom);
    cylinder_sprites_below = sprites_below;
    shaders_impostors_use(chosen);
    scene_orthographic = false;

    int covered = 0, coverage = 0, colour = 0, depth = 0;
    for (int y = 0; y < SCENE_H; y++) {
        for (int x = 0; x < SCENE_W; x++) {
            covered += quads.covered(x, y);
            // A pixel covered in one picture only is counted once, as coverage. Comparing its
            // colour and depth with the background would count it again.
            if (quads.covered(x, y) != sprites.covered(x, y)) {
                coverage++;
                continue;
            }
            // The largest of the three channel differences decides, so a pixel counts once:
            // differences of 3, 9 and 1 give 9, which is over the limit of 8.
            int most = 0;
            for (int k = 0; k < 3; k++)
                most = std::max(most, std::abs(quads.at(x, y)[k] - sprites.at(x, y)[k]));
            colour += most > 8;
            depth += std::fabs(quads.depth_at(x, y) - sprites.depth_at(x, y)) > 1e-5f;
        }
    }
    EXPECT_GT(covered, SCENE_W * SCENE_H / 40) << "the molecule is in view";
    // The allowance grows with the molecule's area: 50000 covered pixels permit 50 that differ, in
    // each of the three counts.
    EXPECT_LE(coverage, covered / 1000) << "pixels covered by one path only";
    EXPECT_LE(colour, covered / 1000) << "pixels of other colours";
    EXPECT_LE(depth, covered / 1000) << "pixels at other depths";
}

INSTANTIATE_TEST_SUITE_P(Scenes, ImpostorPaths, testing::ValuesIn(IMPOSTOR_SCENES),
                         [](const testing::TestParamInfo<ImpostorScene> &info) {
                             return std::string(info.param.what);
                         });

// The software rasterisers' batched draws (vbo_draw_batches): 1TII's atoms and bonds in batches
// of a few hundred items give exactly the pixels and depths of one multi-draw.
struct BatchScene {
    const char *what;
    int kinds;
    float level;
};

const BatchScene BATCH_SCENES[] = {
    {"AtomsSpaceFilling", SCENE_SPHERES, 0.0f},
    {"AtomsAndBondsOfBallAndStick", SCENE_SPHERES | SCENE_CYLINDERS, 0.125f},
    {"BondsOfLicorice", SCENE_CYLINDERS, 0.25f},
};

class BatchedDraws : public testing::TestWithParam<BatchScene> {};

TEST_P(BatchedDraws, DrawThePixelsOfOneDraw) {
    const BatchScene &c = GetParam();
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(c.level);
    // Zero asks for a single draw, the reference picture for the batched one.
    vbo_set_draw_batch(0);
    ScenePicture whole = scene_draw(c.kinds, 0.0f);
    vbo_set_draw_batch(333); // Batches that end inside the chains' runs and across them
    ScenePicture batched = scene_draw(c.kinds, 0.0f);
    // Drops the forced batch, so that the environment or the default decides again.
    vbo_set_draw_batch(-1);

    int covered = 0, different = 0;
    for (int y = 0; y < SCENE_H; y++) {
        for (int x = 0; x < SCENE_W; x++) {
            covered += whole.covered(x, y);
            // Equality is exact here, unlike in the sprite comparison: splitting a draw must not
            // change a single depth or colour value.
            bool same = whole.covered(x, y) == batched.covered(x, y) &&
                        whole.depth_at(x, y) == batched.depth_at(x, y);
            for (int k = 0; k < 3; k++)
                same = same && whole.at(x, y)[k] == batched.at(x, y)[k];
            different += !same;
        }
    }
    EXPECT_GT(covered, SCENE_W * SCENE_H / 40) << "the molecule is in view";
    EXPECT_EQ(different, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, BatchedDraws, testing::ValuesIn(BATCH_SCENES),
                         [](const testing::TestParamInfo<BatchScene> &info) {
                             return std::string(info.param.what);
                         });

// MOLVANE_DRAW_BATCH sets the batch for every frame; a value that is not a count is reported and
// left aside, as the other variables' are, and the software rasteriser's batch holds then, only
// while an occlusion generation is pending (none is here: one draw).
TEST(BatchedDrawsChoice, EnvironmentCountOrTheSoftwareRasterisersBatch) {
    struct Case {
        const char *value;
        int batch;
        bool reported;
    };
    // Zero is a valid count and an empty value falls back silently. Words, negative numbers,
    // trailing characters and a number too large for an int fall back with a message.
    const Case cases[] = {{"0", 0, false},
                          {"333", 333, false},
                          {"", VBO_SOFTWARE_BATCH, false},
                          {"many", VBO_SOFTWARE_BATCH, true},
                          {"-3", VBO_SOFTWARE_BATCH, true},
                          {"12x", VBO_SOFTWARE_BATCH, true},
                          {"99999999999", VBO_SOFTWARE_BATCH, true}};
    for (const Case &c : cases) {
        setenv("MOLVANE_DRAW_BATCH", c.value, 1);
        // Must follow setenv: it discards the batch held from the previous case, so the call below
        // reads the new value.
        vbo_set_draw_batch(-1);
        testing::internal::CaptureStderr();
        int batch = vbo_draw_batch();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(batch, c.batch) << "'" << c.value << "'";
        EXPECT_EQ(err.empty(), !c.reported) << "'" << c.value << "': " << err;
        bool forced = *c.value && !c.reported;
        // A valid count applies at once, so "333" gives 333 here too. For "many" the call above
        // returns VBO_SOFTWARE_BATCH but this one 0, as no generation is pending.
        EXPECT_EQ(vbo_draw_batch_now(), forced ? c.batch : 0) << "'" << c.value << "'";
    }
    // The variable goes first and the reset second, otherwise the last case's value could be read
    // again.
    unsetenv("MOLVANE_DRAW_BATCH");
    vbo_set_draw_batch(-1);
}

// Frames with no chain illustrated and no depth cueing take the sprite program of the realistic
// look alone (shader_sphereRealistic): it draws exactly the full program's pixels there, where
// the illustration's share, its outline's depth and the cueing are all zero.
struct RealisticScene {
    const char *what;
    float level;
    bool orthographic;
};

const RealisticScene REALISTIC_SCENES[] = {
    {"SpaceFilling", 0.0f, false},
    {"BallAndStick", 0.125f, false},
    {"BackboneOrthographic", 0.5f, true},
};

class RealisticSprites : public testing::TestWithParam<RealisticScene> {};

TEST_P(RealisticSprites, DrawTheFullProgramsPixels) {
    const RealisticScene &c = GetParam();
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(c.level);
    // The realistic program is used only without illustration, so a value left by another test
    // would defeat the comparison.
    scene_set_illustrativeness(0.0f);
    scene_orthographic = c.orthographic;
    const ShaderImpostors chosen = shader_impostors;
    shaders_impostors_use(SHADER_IMPOSTORS_POINTS);
    scene_camera(0.0f);
    ASSERT_TRUE(sphere_points_fit()) << "the atoms are drawn as sprites";
    // If it were null, both pictures would come from the full program and the test would compare
    // it with itself.
    ASSERT_NE(shader_sphereRealistic, nullptr);
    ScenePicture realistic = scene_draw(SCENE_SPHERES, 0.0f);
    SpherePointsShader *kept = shader_sphereRealistic;
    // Hiding the pointer sends the next draw to the full program. The object is held in kept
    // meanwhile and put back right after the picture.
    shader_sphereRealistic = nullptr; // The full program
    ScenePicture full = scene_draw(SCENE_SPHERES, 0.0f);
    shader_sphereRealistic = kept;
    shaders_impostors_use(chosen);
    scene_orthographic = false;

    int covered = 0, differ = 0;
    for (int y = 0; y < SCENE_H; y++) {
        for (int x = 0; x < SCENE_W; x++) {
            covered += full.covered(x, y);
            bool same = full.covered(x, y) == realistic.covered(x, y) &&
                        full.depth_at(x, y) == realistic.depth_at(x, y);
            for (int k = 0; k < 3; k++)
                same = same && full.at(x, y)[k] == realistic.at(x, y)[k];
            differ += !same;
        }
    }
    // Two empty pictures would also be equal, so at least a fortieth of the view must be covered.
    EXPECT_GT(covered, SCENE_W * SCENE_H / 40) << "the molecule is in view";
    EXPECT_EQ(differ, 0) << "pixels of another colour, depth or coverage";
}

INSTANTIATE_TEST_SUITE_P(Scenes, RealisticSprites, testing::ValuesIn(REALISTIC_SCENES),
                         [](const testing::TestParamInfo<RealisticScene> &info) {
                             return std::string(info.param.what);
                         });
