// The renderer of a viewer started in this test program on 1TII: what start-up built, the
// frame's steps, the setters' uniforms and dolly zoom, and the key commands.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "input/loader.h"
#include "oglf/oglf.h"
#include "oglf/oglf_trackball.h"
#include "render/ao.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/vbo_ribbon.h"
#include "render/viewer_window.h"

const char *const viewer_window_structure = "tests/data/1tii.pdb";

namespace {

float uniform(GLuint program, GLint location) {
    float value = NAN;
    glGetUniformfv(program, location, &value);
    return value;
}

GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// Dolly zoom values the camera holds for a setting s (0 to 1).
void expect_dolly_setting(float s) {
    float a = (float)(s * 0.4 + 0.6);
    EXPECT_FLOAT_EQ(dolly_fov, 13.0f * a) << "setting " << s;
    EXPECT_FLOAT_EQ(dolly_dist, (float)(2.0 * (1.0 - a))) << "setting " << s;
}

// Every test leaves the settings as the panel starts them.
class Renderer : public testing::Test {
  protected:
    void TearDown() override {
        renderer_set_depth_cueing(0.0f);
        renderer_set_zoomMode(0);
        renderer_set_ambLight(0.2f);
    }
};

} // namespace

TEST_F(Renderer, StartUpReturnsTheWindowAndPrintsItsLinesInOrder) {
    const ViewerWindow &v = viewer_window();
    EXPECT_EQ(v.window, window_id);
    EXPECT_GT(window_id, 0);
    // From the window on: GLEW, the seven programs, then the static uniforms' line.
    std::string tail = v.startup.substr(v.startup.find("Status: Using GLEW"));
    tail = tail.substr(tail.find('\n') + 1);
    EXPECT_EQ(tail, "Compiling sphere shader\nlink_status: 1\n"
                    "Compiling secondary-bonds shader\nlink_status: 1\n"
                    "Compiling ribbon shader\nlink_status: 1\n"
                    "link_status: 1\nlink_status: 1\nlink_status: 1\n"
                    "============= 0.000000\n");
    EXPECT_EQ(v.startup.rfind("Loading protein 'tests/data/1tii.pdb'...", 0), 0u);
    EXPECT_EQ(oglf_keyboard_extra_ptr, &keyboard);
    EXPECT_EQ(v.screenshot_width, 1280);
    EXPECT_EQ(v.screenshot_height, 720);
    EXPECT_NE(shader_sphere, nullptr);
    EXPECT_NE(shader_aoGenCyl, nullptr);
    EXPECT_TRUE(glIsTexture(local_abstraction_texture));
    EXPECT_TRUE(glIsTexture(colortex));
    EXPECT_EQ(renderer_get_protein(), prot);
}

TEST_F(Renderer, FirstFrameBuiltTheMoleculeAndRestoredTheCameraProjection) {
    EXPECT_EQ(created_ao_textures, 1);
    EXPECT_EQ(firstrun, 0);
    EXPECT_EQ(saveWidth, windowWidth);
    EXPECT_EQ(saveHeight, windowHeight);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], windowWidth);
    EXPECT_EQ(viewport[3], windowHeight);
}

TEST_F(Renderer, FrameLeavesBothTexturesBoundOnTheirUnits) {
    // Disturb every binding the frame makes, then let it draw.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, 0);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE2);
    glutPostRedisplay();
    ASSERT_TRUE(viewer_pump_main_frame());
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE4);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), (GLint)colortex);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_1D), (GLint)local_abstraction_texture);
    glActiveTexture(GL_TEXTURE4);
}

TEST_F(Renderer, FrameRateIsReportedOnceMoreThanASecondHasPassed) {
    const int before = glutGet(GLUT_ELAPSED_TIME);
    timebase = before - 5000; // The last report lies five seconds back
    frame = 9;
    testing::internal::CaptureStdout();
    glutPostRedisplay();
    bool drawn = viewer_pump_until([] { return frame == 0; });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(drawn);
    EXPECT_GE(timebase, before);
    EXPECT_EQ(currtime, timebase);
    // Ten frames over the time since the old report.
    EXPECT_FLOAT_EQ(fps, (float)(10 * 1000.0 / (currtime - (before - 5000))));
    char line[64];
    snprintf(line, sizeof line, "FPS: %f\n", fps);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    timebase = INT_MAX / 2;
}

TEST_F(Renderer, DepthCueingReachesTheThreeFramePrograms) {
    renderer_set_depth_cueing(0.3f);
    EXPECT_FLOAT_EQ(depth_cueing, 0.3f);
    EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->depth_cueing), 0.3f);
    EXPECT_FLOAT_EQ(uniform(shader_cylinder->program, shader_cylinder->depth_cueing), 0.3f);
    EXPECT_FLOAT_EQ(uniform(shader_ribbon->program, shader_ribbon->depth_cueing), 0.3f);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), (GLint)shader_ribbon->program);
    expect_dolly_setting(0.0f); // No dolly zoom outside its mode
}

TEST_F(Renderer, AmbientLightReachesSpheresAndCylinders) {
    renderer_set_ambLight(0.65f);
    EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->ambLight), 0.65f);
    EXPECT_FLOAT_EQ(uniform(shader_cylinder->program, shader_cylinder->ambLight), 0.65f);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), (GLint)shader_cylinder->program);
}

struct ZoomCase {
    int mode;
    float depth_cueing;
    float attenuate;
    float dolly_setting;
};

class RendererZoom : public Renderer, public testing::WithParamInterface<ZoomCase> {};

TEST_P(RendererZoom, ModeSetsAttenuationAndTheDollyZoomFromDepthCueing) {
    const ZoomCase &c = GetParam();
    renderer_set_depth_cueing(c.depth_cueing);
    renderer_set_zoomMode(c.mode);
    EXPECT_EQ(use_dolly_zoom, c.mode == 1);
    EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->attenuate), c.attenuate);
    EXPECT_FLOAT_EQ(uniform(shader_cylinder->program, shader_cylinder->attenuate), c.attenuate);
    EXPECT_FLOAT_EQ(uniform(shader_ribbon->program, shader_ribbon->attenuate), c.attenuate);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), (GLint)shader_ribbon->program);
    expect_dolly_setting(c.dolly_setting);
    // The projection follows the new field of view at once.
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    float fovy = Renderer_fovy + zoomFactor + dolly_fov;
    EXPECT_NEAR(projection[5], 1.0 / std::tan(fovy * M_PI / 360.0), 1e-4);
}

const ZoomCase ZOOM_CASES[] = {
    {1, 0.25f, 0.0f, 0.5f}, // Dolly zoom at twice the depth cueing
    {1, 0.5f, 0.0f, 1.0f},  // Full from 0.5 on
    {1, 0.8f, 0.0f, 1.0f},  //
    {0, 0.25f, 0.0f, 0.0f}, // None
    {2, 0.25f, 1.0f, 0.0f}, // Attenuation without dolly zoom
};
INSTANTIATE_TEST_SUITE_P(Table, RendererZoom, testing::ValuesIn(ZOOM_CASES),
                         [](const testing::TestParamInfo<ZoomCase> &info) {
                             return "Mode" + std::to_string(info.param.mode) + "DepthCueing" +
                                    std::to_string((int)(info.param.depth_cueing * 100));
                         });

TEST_F(Renderer, DepthCueingMovesTheDollyZoomOnlyInItsMode) {
    renderer_set_zoomMode(1);
    renderer_set_depth_cueing(0.1f);
    expect_dolly_setting(0.2f);
    renderer_set_depth_cueing(NAN); // Not a number counts as full
    expect_dolly_setting(1.0f);
    renderer_set_zoomMode(0);
    expect_dolly_setting(0.0f);
    renderer_set_depth_cueing(0.1f);
    expect_dolly_setting(0.0f);
}

TEST_F(Renderer, KeyOBuildsTheMoleculeAgainInTheNextFrame) {
    renderer_set_ambLight(0.9f);
    EXPECT_EQ(keyboard('o', 0, 0), 0);
    EXPECT_EQ(created_ao_textures, 0);
    testing::internal::CaptureStdout();
    // The frame builds; the occlusion may follow in a later one, which sets the uniforms.
    bool built =
        viewer_pump_until([] { return created_ao_textures == 1 && !ao_generation_pending(); });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built);
    // The static uniforms' line again, with the block width the build has computed.
    EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)============= [0-9]+\\.[0-9]{6}\n")))
        << out;
    // The static uniforms were set again, ambient light among them.
    EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->ambLight), 0.2f);
    EXPECT_EQ(saveWidth, windowWidth);
}

// At the levels the panel starts with no chain shows its ribbon: the ribbons' buffers, the
// largest of the molecule's, are not made while none is drawn, through the occlusion's
// generation and the frames after it; the first level that shows one makes them all.
TEST_F(Renderer, RibbonsWaitUntilALevelShowsOne) {
    EXPECT_EQ(keyboard('o', 0, 0), 0);
    ASSERT_TRUE(viewer_pump_main_frame());
    EXPECT_EQ(created_ao_textures, 1);
    ASSERT_TRUE(viewer_pump_until([] { return !ao_generation_pending(); }));
    glutPostRedisplay();
    ASSERT_TRUE(viewer_pump_main_frame());
    EXPECT_EQ(vbo_ribbon, nullptr) << "made with no ribbon shown";
    Protein *p = renderer_get_protein();
    std::vector<float> levels(p->chain_abstraction, p->chain_abstraction + p->chain_table_size);
    std::fill(p->chain_abstraction, p->chain_abstraction + p->chain_table_size, 1.0f);
    renderer_local_abstraction_changed();
    ASSERT_NE(vbo_ribbon, nullptr);
    for (int i = 0; i < p->seqres_max; i++)
        EXPECT_NE(vbo_ribbon[i].buffer, 0u) << "sequence " << i;
    glutPostRedisplay();
    ASSERT_TRUE(viewer_pump_main_frame());
    std::copy(levels.begin(), levels.end(), p->chain_abstraction);
    renderer_local_abstraction_changed();
}

// A chain brought to a ribbon's level before the ribbons are made gets them at once, so that
// the next frame and the picking have them.
TEST_F(Renderer, ALevelThatShowsARibbonMakesTheRibbonsAtOnce) {
    EXPECT_EQ(keyboard('o', 0, 0), 0);
    ASSERT_TRUE(viewer_pump_main_frame());
    ASSERT_EQ(vbo_ribbon, nullptr);
    Protein *p = renderer_get_protein();
    std::vector<float> levels(p->chain_abstraction, p->chain_abstraction + p->chain_table_size);
    p->chain_abstraction[0] = 1.0f;
    renderer_local_abstraction_changed();
    EXPECT_NE(vbo_ribbon, nullptr);
    std::copy(levels.begin(), levels.end(), p->chain_abstraction);
    renderer_local_abstraction_changed();
    viewer_pump_until([] { return !ao_generation_pending(); });
}

TEST_F(Renderer, KeyPAsksForAScreenshotThatTheNextFrameServes) {
    EXPECT_EQ(keyboard('p', 0, 0), 0);
    EXPECT_EQ(take_screenshot, 1);
    EXPECT_TRUE(viewer_pump_until([] { return take_screenshot == 0; }));
    renderer_take_screenshot();
    EXPECT_EQ(take_screenshot, 1);
    EXPECT_TRUE(viewer_pump_until([] { return take_screenshot == 0; }));
}

TEST_F(Renderer, KeyIPrintsTheInspection) {
    testing::internal::CaptureStdout();
    int result = keyboard('i', 0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out.rfind("Protein[0x", 0), 0u) << out;
    EXPECT_NE(out.find("\tcurrently 7 of max 7 residue sequences:\n"), std::string::npos);
    // The 5469 ATOM records and the 215 waters.
    EXPECT_NE(out.find("\tcurrently 5684 of total 5684 atoms\n"), std::string::npos);
    EXPECT_TRUE(viewer_pump_main_frame()) << "a redisplay was asked for";
}

TEST_F(Renderer, OtherKeysAreLeftToTheCamera) {
    for (unsigned char key : {(unsigned char)'x', (unsigned char)'O', (unsigned char)200}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(keyboard(key, 0, 0), 1) << (int)key;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(created_ao_textures, 1);
        EXPECT_EQ(take_screenshot, 0);
    }
}

TEST_F(Renderer, ScreenshotSizeIsKeptAsAsked) {
    const int width = renderer_screenshot_width, height = renderer_screenshot_height;
    renderer_set_screenshot_size(640, 480);
    EXPECT_EQ(renderer_screenshot_width, 640);
    EXPECT_EQ(renderer_screenshot_height, 480);
    renderer_set_screenshot_size(width, height);
}
