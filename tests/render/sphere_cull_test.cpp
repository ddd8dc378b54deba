// Atoms left out of a frame because nearer atoms hide them: the frame's colours and depths are
// those of the frame that draws every atom, and atoms are left out only where the view allows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/sphere_cull.h"
#include "render/vbo_sphere.h"
#include "render_scene.h"

namespace {

// 1TII in one view: every chain at `level` (and chain A at `chain_a`), illustrated by
// `illustrativeness`, turned by `turn` degrees about the vertical axis, the field of view
// narrowed by `zoom` degrees (a close view, where the quads draw the atoms).
struct CullCase {
    const char *what;
    float level, chain_a, illustrativeness;
    bool orthographic;
    float depth_cueing;
    int zoom_mode;
    float turn;
    float zoom;
    enum { NONE, SOME, MOST } left_out; // Of the atoms the full frame submits
};

void PrintTo(const CullCase &c, std::ostream *os) {
    *os << c.what;
}

class SphereCulling : public testing::TestWithParam<CullCase> {
  protected:
    void TearDown() override {
        sphere_cull_set_enabled(-1);
        scene_orthographic = false;
        scene_settings = frame_settings_default();
        scene_settings.draws = FRAME_ALL;
    }
};

// The frame with and without leaving atoms out, and the atoms each submitted.
struct CullFrames {
    ScenePicture all, culled;
    GLuint all_atoms, culled_atoms;
};

CullFrames draw_both(const FrameCamera &camera) {
    CullFrames f;
    sphere_cull_set_enabled(0);
    f.all = scene_draw_with(&camera, SCENE_SPHERES);
    f.all_atoms = scene_vertices_submitted(render_spheres);
    sphere_cull_set_enabled(1);
    f.culled = scene_draw_with(&camera, SCENE_SPHERES);
    f.culled_atoms = scene_vertices_submitted(render_spheres);
    return f;
}

TEST_P(SphereCulling, LeavesOutOnlyAtomsThatNoPixelShows) {
    const CullCase &c = GetParam();
    scene_load("tests/data/1tii.pdb");
    scene_build_buffers();
    scene_set_level(c.level);
    if (c.chain_a != c.level) scene_set_level(c.chain_a, 'A');
    scene_set_illustrativeness(c.illustrativeness);
    scene_orthographic = c.orthographic;
    scene_settings.depth_cueing = c.depth_cueing;
    scene_settings.zoom_mode = c.zoom_mode;
    FrameCamera camera = scene_frame_camera(c.zoom);
    float a = c.turn * float(M_PI) / 180.0f;
    memset(camera.rotation, 0, sizeof camera.rotation);
    camera.rotation[0] = std::cos(a), camera.rotation[2] = -std::sin(a);
    camera.rotation[8] = std::sin(a), camera.rotation[10] = std::cos(a);
    camera.rotation[5] = camera.rotation[15] = 1.0f;

    CullFrames f = draw_both(camera);
    if (c.zoom > 0.0f) {
        EXPECT_FALSE(sphere_points_fit()) << "the quads draw this close view";
    }
    ASSERT_GT(f.all.covered_count(), 10000);
    EXPECT_EQ(f.culled.rgb, f.all.rgb) << "the same colours";
    EXPECT_EQ(f.culled.depth, f.all.depth) << "the same depths";
    switch (c.left_out) {
    case CullCase::NONE:
        EXPECT_EQ(f.culled_atoms, f.all_atoms);
        break;
    case CullCase::SOME:
        EXPECT_LT(f.culled_atoms, f.all_atoms);
        break;
    case CullCase::MOST:
        EXPECT_LT(f.culled_atoms, f.all_atoms / 2);
        break;
    }
}

const CullCase CULL_CASES[] = {
    {"Perspective", 0.0f, 0.0f, 0.0f, false, 0.0f, FRAME_ZOOM_NONE, 0.0f, 0.0f, CullCase::MOST},
    {"Orthographic", 0.0f, 0.0f, 0.0f, true, 0.0f, FRAME_ZOOM_NONE, 0.0f, 0.0f, CullCase::MOST},
    {"TurnedAndCued", 0.0f, 0.0f, 0.0f, false, 1.0f, FRAME_ZOOM_NONE, 130.0f, 0.0f, CullCase::MOST},
    // The outline pushes the depth back: what lies just behind shows through it.
    {"Illustrated", 0.0f, 0.0f, 1.0f, false, 0.0f, FRAME_ZOOM_NONE, 0.0f, 0.0f, CullCase::MOST},
    {"IllustratedOrthographic", 0.0f, 0.0f, 1.0f, true, 0.5f, FRAME_ZOOM_NONE, 60.0f, 0.0f,
     CullCase::SOME},
    // Chain A space-filling among balls: the balls hide nothing, chain A still hides itself.
    {"OneChainSpaceFilling", 0.1f, 0.0f, 0.0f, false, 0.0f, FRAME_ZOOM_NONE, 0.0f, 0.0f,
     CullCase::SOME},
    {"Close", 0.0f, 0.0f, 0.0f, false, 0.0f, FRAME_ZOOM_NONE, 30.0f, 18.0f, CullCase::MOST},
    {"CloseIllustratedOrthographic", 0.0f, 0.0f, 1.0f, true, 0.0f, FRAME_ZOOM_NONE, 0.0f, 15.0f,
     CullCase::SOME},
    // Atoms shrink with depth: the view's bounds would not hold.
    {"Attenuated", 0.0f, 0.0f, 0.0f, false, 0.0f, FRAME_ZOOM_ATTENUATE, 0.0f, 0.0f, CullCase::NONE},
};

INSTANTIATE_TEST_SUITE_P(Views, SphereCulling, testing::ValuesIn(CULL_CASES),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
