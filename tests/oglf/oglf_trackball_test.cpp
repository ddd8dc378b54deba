// The trackball camera in the real window: matrices read back from GL after the camera's
// calls, and mouse input sent through the X server so that GLUT reports its modifiers.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glut.h>

#include <array>
#include <cmath>
#include <string>

#include "gl_window.h"
#include "oglf/oglf.h"
#include "oglf/oglf_trackball.h"
#include "support/test_support.h"

namespace {

using Matrix = std::array<float, 16>;

// The array is filled in GL's column-major order, so row r of column c is at 4 * c + r. The tests
// below read elements 12 to 14 as the translation and, for the projection, elements 0 and 5 as the
// horizontal and vertical scale.
Matrix gl_matrix(GLenum which) {
    Matrix m;
    glGetFloatv(which, m.data());
    return m;
}

// The matrix gluPerspective makes, for comparison.
void expect_perspective(double fovy, double aspect) {
    // f is the cotangent of half the vertical angle. For 32.5 degrees at 800x600 it is about
    // 3.431, so element 0 is 3.431 / (4 / 3), about 2.573, and element 5 is 3.431. The near and
    // far planes are fixed here, so a camera using other planes fails at elements 10 and 14.
    Matrix m = gl_matrix(GL_PROJECTION_MATRIX);
    double f = 1 / std::tan(fovy / 2 * M_PI / 180), near = 0.1, far = 10;
    const double want[16] = {f / aspect,
                             0,
                             0,
                             0,
                             0,
                             f,
                             0,
                             0,
                             0,
                             0,
                             (far + near) / (near - far),
                             -1,
                             0,
                             0,
                             2 * far * near / (near - far),
                             0};
    // The tolerance is absolute for elements up to 1 in size and relative above that. At 1 degree
    // f is about 114.6, and a float matrix cannot be held to 1e-5 there.
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], want[i], 1e-5 * std::fmax(1.0, std::fabs(want[i])))
            << "projection element " << i << " for " << fovy << " degrees";
}

void expect_viewport(int width, int height) {
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], width);
    EXPECT_EQ(v[3], height);
}

// m . v with the upper 3x3 of a column-major matrix.
std::array<float, 3> turn(const float *m, std::array<float, 3> v) {
    // Columns lie one after the other, so m[0], m[1], m[2] is where the x axis goes. The
    // translation in elements 12 to 14 is left out, which makes this right for directions but not
    // for positions.
    return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
            m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}

// Captures what the camera prints while the events run.
template <typename F> std::string console(F &&events) {
    // gtest allows one stdout capture at a time, so calls to this must not be nested. A failure
    // that gtest reports while the events run is printed to stdout as well and so ends up in the
    // returned text.
    testing::internal::CaptureStdout();
    events();
    return testing::internal::GetCapturedStdout();
}

// The camera keeps its state in globals, so each test has to begin from the same values. Those set
// here give a field of view of 24.7 + 0 + 7.8 = 32.5 degrees and an eye distance of 2 + 0.8 = 2.8,
// the numbers the tests count from.
class Camera : public testing::Test {
  protected:
    void SetUp() override {
        Renderer_fovy = 24.7f;
        zoomFactor = 0;
        dolly_fov = 7.8f;
        dolly_dist = 0.8f;
        oglf_eye_scale = 1.0f;
        Renderer_xytranslation[0] = Renderer_xytranslation[1] = 0;
        Renderer_motionxytranslation[0] = Renderer_motionxytranslation[1] = 0;
        interactionState = OGLF_TRACKBALL_ROTATE;
        startx = starty = 0;
        saveWidth = saveHeight = 0;
        // The trackball is set up before the reshape because the reshape copies the window size
        // into it, and drags are measured against that size.
        oglf_trackball_init();
        oglf_trackball_reshape(800, 600);
        // Installed as the control panel does, so events reach them through GLUT.
        glutMouseFunc(oglf_trackball_mouse_clicks);
        glutMotionFunc(oglf_trackball_mouse_movement);
        glutKeyboardFunc(oglf_trackball_keyboard);
        gl_window_process();
    }
    void TearDown() override {
        // The key handler slot and the GLUT callbacks outlive the fixture. Emptying them keeps a
        // handler of one test from being called in the next, and keeps the slot null for a test
        // that expects it to start empty.
        oglf_keyboard_extra(nullptr);
        glutMouseFunc(nullptr);
        glutMotionFunc(nullptr);
        glutKeyboardFunc(nullptr);
    }
};

} // namespace

TEST_F(Camera, ReshapeSetsViewportAndPerspective) {
    struct Case {
        int width, height;
        float base, zoom, dolly;
        double fovy, aspect; // What GL is given
    } cases[] = {
        {800, 600, 24.7f, 0, 7.8f, 32.5, 800.0 / 600},
        {1280, 720, 24.7f, 12, 13, 49.7, 1280.0 / 720},
        {300, 900, 24.7f, -10, 7.8f, 22.5, 300.0 / 900},
        {800, 600, 200, 0, 7.8f, 179, 800.0 / 600},   // Kept below a straight angle
        {800, 600, 24.7f, -60, 7.8f, 1, 800.0 / 600}, // Kept above zero
        {400, 0, 24.7f, 0, 7.8f, 32.5, 400},          // No height: aspect of one pixel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fovy " << c.fovy);
        Renderer_fovy = c.base;
        zoomFactor = c.zoom;
        dolly_fov = c.dolly;
        // Starting from the texture matrix mode shows that the reshape selects the projection
        // itself and does not rely on the caller's mode. It has to end in modelview mode, which is
        // checked below.
        glMatrixMode(GL_TEXTURE);
        oglf_trackball_reshape(c.width, c.height);
        EXPECT_EQ(windowWidth, c.width);
        EXPECT_EQ(windowHeight, c.height);
        EXPECT_EQ(vtrackball->width, c.width);
        EXPECT_EQ(vtrackball->height, c.height);
        // In the case without height the viewport still gets the real height of 0; only the aspect
        // ratio replaces it with 1, giving 400 / 1.
        expect_viewport(c.width, c.height);
        expect_perspective(c.fovy, c.aspect);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
    }
    EXPECT_FLOAT_EQ(Renderer_fovy, 24.7f) << "the clamp is on what GL gets, not on the setting";
}

TEST_F(Camera, ReshapeAndViewWorkBeforeTheTrackballExists) {
    // The pointer is only set aside, so the object keeps the 800x600 from SetUp. It must be put
    // back before the end, since its unchanged width is the proof that the reshape skipped it.
    VTrackball *kept = vtrackball;
    vtrackball = nullptr;
    oglf_trackball_reshape(640, 480);
    expect_viewport(640, 480);
    expect_perspective(32.5, 640.0 / 480);
    oglf_trackball_updateView();
    Matrix m = gl_matrix(GL_MODELVIEW_MATRIX);
    EXPECT_FLOAT_EQ(m[14], -2.8f);
    vtrackball = kept;
    EXPECT_EQ(vtrackball->width, 800) << "the size was not copied while there was no trackball";
}

TEST_F(Camera, ViewRotatesThenTranslatesThenLooksFromPlusZ) {
    Renderer_xytranslation[0] = 0.25f;
    Renderer_xytranslation[1] = -0.5f;
    Renderer_motionxytranslation[0] = 0.125f;
    Renderer_motionxytranslation[1] = 0.25f;
    dolly_dist = 0.4f;
    // A drag from the centre to the right edge turns the front point to +x, and one from the
    // centre to the top edge turns about the x axis. The two do not commute: with the drag applied
    // first, the front point would end up on the y axis and m[8] would be 0 instead of the scale.
    calculateRotationMatrix(vtrackball->rotation, 800, 600, 400, 300, 800, 300);
    calculateRotationMatrix(vtrackball->motion, 800, 600, 400, 300, 400, 0);
    // The depth buffer is cleared with whatever clear depth is set.
    glClearDepth(0.25);
    oglf_trackball_updateView();
    // Back to GL's default clear depth, because the clear value is context state that the tests
    // share. The read below still sees 0.25, since updateView has already cleared the buffer by
    // then.
    glClearDepth(1.0);
    GLfloat depth = 0;
    glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.25f, 1e-6);

    Matrix m = gl_matrix(GL_MODELVIEW_MATRIX);
    // The committed and the current translation are added: 0.25 + 0.125 = 0.375 and -0.5 + 0.25 =
    // -0.25. Depth is -(2 + 0.4) = -2.4. The framing scale touches the upper 3x3 only, so these
    // values are not scaled.
    EXPECT_FLOAT_EQ(m[12], 0.375f);
    EXPECT_FLOAT_EQ(m[13], -0.25f);
    EXPECT_FLOAT_EQ(m[14], -2.4f);
    // A vertex is turned by the rotation first, then by the drag in progress, and scaled by
    // the framing scale.
    for (std::array<float, 3> v : {std::array<float, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
        std::array<float, 3> want = turn(vtrackball->motion, turn(vtrackball->rotation, v));
        std::array<float, 3> got = turn(m.data(), v);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], oglf_frame_scale * want[i], 1e-6);
    }
    // (0, 0, 1) goes to (1, 0, 0) and then stays there.
    EXPECT_NEAR(m[8], oglf_frame_scale, 1e-6);
}

// The start view (no zoom, dolly setting 0) shows the unit sphere, which holds the scaled
// molecule, with its outline at 1 / 1.15 of the shorter half-side, whichever side that is.
TEST_F(Camera, StartViewFramesTheUnitSphereInItsShorterSide) {
    struct Size {
        int width, height;
    };
    // Landscape, portrait, square and very wide windows, because the side that limits the picture
    // changes between them. With the same angle and distance the sphere's radius has to come out
    // at about 0.688 for 800x600 but about 0.523 for 600x800.
    for (Size size : {Size{800, 600}, Size{600, 800}, Size{500, 500}, Size{1600, 300}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        oglf_trackball_reshape(size.width, size.height);
        oglf_trackball_updateView();
        Matrix m = gl_matrix(GL_MODELVIEW_MATRIX), p = gl_matrix(GL_PROJECTION_MATRIX);
        // m[0] is the radius only while both trackball rotations are the identity, as they are
        // after SetUp; otherwise it would also hold a cosine.
        double r = m[0], d = -m[14]; // The sphere's radius and distance in eye space
        // The outline of a sphere seen in perspective is where the sight lines touch it, not its
        // equator. The tangent of that angle is r / sqrt(d * d - r * r), slightly more than r / d.
        // Multiplying by the projection's scale gives the outline as a fraction of the half-side.
        double outline = r / std::sqrt(d * d - r * r); // On the image plane at distance 1
        double ndc[2] = {p[0] * outline, p[5] * outline};
        EXPECT_NEAR(std::max(ndc[0], ndc[1]), 1 / 1.15, 1e-5);
        EXPECT_EQ(ndc[0] >= ndc[1], size.width <= size.height) << "the shorter side frames it";
    }
}

// Both values run linearly with the setting: the angle from 7.8 up to 13 and the extra distance
// from 0.8 down to 0. At 0.25 that is 7.8 + 0.25 * 5.2 = 9.1 and 0.8 * 0.75 = 0.6.
TEST_F(Camera, DollyZoomMovesTheEyeCloserAndWidensTheView) {
    struct Case {
        float setting, fov, dist;
    } cases[] = {{0, 7.8f, 0.8f}, {0.5f, 10.4f, 0.4f}, {1, 13, 0}, {0.25f, 9.1f, 0.6f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        oglf_trackball_dolly_zoom(c.setting);
        EXPECT_FLOAT_EQ(dolly_fov, c.fov);
        EXPECT_NEAR(dolly_dist, c.dist, 1e-6);
        expect_viewport(800, 600);
        // The projection has to be right without a reshape from the test, so dolly_zoom applies it
        // itself. The distance reaches the modelview matrix only with the next updateView.
        expect_perspective(24.7 + c.fov, 800.0 / 600);
        oglf_trackball_updateView();
        EXPECT_NEAR(gl_matrix(GL_MODELVIEW_MATRIX)[14], -(2 + c.dist), 1e-6);
    }
}

// One pixel is 0.3 degrees, so 100 pixels down add 30. During the drag this is held in zoomFactor;
// the release moves it into Renderer_fovy and clears zoomFactor. The sum stays the same, so the
// picture must not jump on release.
TEST_F(Camera, CtrlDragChangesTheFieldOfViewAndCommitsOnRelease) {
    std::string out = console([] {
        gl_window_press(GL_WINDOW_CTRL, 400, 300);
        EXPECT_EQ(interactionState, OGLF_TRACKBALL_ZOOM);
        gl_window_drag_to(GL_WINDOW_CTRL, 400, 400);
        EXPECT_FLOAT_EQ(zoomFactor, 30);
        expect_perspective(24.7 + 30 + 7.8, 800.0 / 600);
        gl_window_release(GL_WINDOW_CTRL, 400, 400);
    });
    EXPECT_EQ(out, "We just zoomed by 30.000000\n");
    EXPECT_FLOAT_EQ(Renderer_fovy, 54.7f);
    EXPECT_EQ(zoomFactor, 0);
    expect_perspective(24.7 + 30 + 7.8, 800.0 / 600); // Unchanged by the release

    // Upwards narrows the view.
    out = console([] {
        gl_window_press(GL_WINDOW_CTRL, 400, 300);
        gl_window_drag_to(GL_WINDOW_CTRL, 400, 250);
        gl_window_release(GL_WINDOW_CTRL, 400, 250);
    });
    EXPECT_EQ(out, "We just zoomed by -15.000000\n");
    EXPECT_FLOAT_EQ(Renderer_fovy, 39.7f);
}

// Three drags of 500 pixels down, then 800 up: the field of view stops at 179 degrees, the later
// drags down change nothing, and the view narrows from the first pixel of the way back, also
// within one drag; each release reports the change made.
TEST_F(Camera, CtrlDragStopsAtTheLimitsAndTheWayBackActsAtOnce) {
    // 146.5 degrees are left to add, while 500 pixels ask for 150. The first drag therefore
    // already reaches the limit, and the next two have nothing to add and report 0.
    const float widest = 179.0f - 24.7f - 7.8f; // What the first drag can add
    std::string out = console([] {
        for (int k = 0; k < 3; k++) {
            gl_window_press(GL_WINDOW_CTRL, 400, 100);
            gl_window_drag_to(GL_WINDOW_CTRL, 400, 600);
            expect_perspective(179, 800.0 / 600);
            gl_window_release(GL_WINDOW_CTRL, 400, 600);
        }
    });
    char first[64];
    snprintf(first, sizeof first, "We just zoomed by %f\n", widest);
    EXPECT_EQ(out, std::string(first) + "We just zoomed by 0.000000\nWe just zoomed by 0.000000\n");
    EXPECT_NEAR(Renderer_fovy + dolly_fov, 179.0f, 1e-4);

    out = console([] {
        // From 900 to 899 is one pixel, which must show as 0.3 degrees although three drags have
        // pushed against the limit. The 800 pixels in all ask for 240 degrees, more than the 178
        // between the limits, so the drag ends at 1.
        gl_window_press(GL_WINDOW_CTRL, 400, 900);
        gl_window_drag_to(GL_WINDOW_CTRL, 400, 899);
        expect_perspective(179 - 0.3, 800.0 / 600);
        gl_window_drag_to(GL_WINDOW_CTRL, 400, 100);
        expect_perspective(1, 800.0 / 600);
        EXPECT_NEAR(zoomFactor, 1.0f - 179.0f, 1e-4);
        gl_window_release(GL_WINDOW_CTRL, 400, 100);
    });
    EXPECT_EQ(out, "We just zoomed by -178.000000\n");
    EXPECT_NEAR(Renderer_fovy + dolly_fov, 1.0f, 1e-4);

    // Past the limit and back within one drag: the excess is not counted.
    out = console([] {
        // The angle is already 1 degree here, so the 300 pixels up change nothing. The 20 pixels
        // back then give 20 * 0.3 = 6. Measured from the press instead, the drag would be 280
        // pixels up and the view would stay at 1.
        gl_window_press(GL_WINDOW_CTRL, 400, 300);
        gl_window_drag_to(GL_WINDOW_CTRL, 400, 0);
        expect_perspective(1, 800.0 / 600);
        gl_window_drag_to(GL_WINDOW_CTRL, 400, 20);
        expect_perspective(1 + 6, 800.0 / 600);
        gl_window_release(GL_WINDOW_CTRL, 400, 20);
    });
    EXPECT_EQ(out, "We just zoomed by 6.000000\n");
    EXPECT_NEAR(Renderer_fovy + dolly_fov, 7.0f, 1e-4);
}

// Pixels are divided by the matching side of the window: 400 / 800 = 0.5 across and 150 / 600 =
// 0.25 upwards. The amount is kept apart as motion until the release adds it to the committed
// translation and zeroes it.
TEST_F(Camera, ShiftDragTranslatesByFractionsOfTheViewport) {
    std::string out = console([] {
        gl_window_press(GL_WINDOW_SHIFT, 200, 300);
        EXPECT_EQ(interactionState, OGLF_TRACKBALL_TRANSLATE);
        gl_window_drag_to(GL_WINDOW_SHIFT, 600, 300);
        EXPECT_FLOAT_EQ(Renderer_motionxytranslation[0], 0.5f);
        EXPECT_EQ(Renderer_motionxytranslation[1], 0);
        oglf_trackball_updateView();
        EXPECT_FLOAT_EQ(gl_matrix(GL_MODELVIEW_MATRIX)[12], 0.5f);
        gl_window_release(GL_WINDOW_SHIFT, 600, 300);
    });
    EXPECT_EQ(out, "We just translated\n");
    EXPECT_FLOAT_EQ(Renderer_xytranslation[0], 0.5f);
    EXPECT_EQ(Renderer_xytranslation[1], 0);
    EXPECT_EQ(Renderer_motionxytranslation[0], 0);
    EXPECT_EQ(Renderer_motionxytranslation[1], 0);

    // Upwards on the screen is +y, and drags add up.
    console([] {
        gl_window_press(GL_WINDOW_SHIFT, 100, 300);
        gl_window_drag_to(GL_WINDOW_SHIFT, 100, 150);
        gl_window_release(GL_WINDOW_SHIFT, 100, 150);
    });
    EXPECT_FLOAT_EQ(Renderer_xytranslation[0], 0.5f);
    EXPECT_FLOAT_EQ(Renderer_xytranslation[1], 0.25f);
}

TEST_F(Camera, PlainDragRotatesAndReleaseFoldsItLikeGl) {
    // A first drag, so that the fold below multiplies two real rotations.
    console([] {
        gl_window_press(0, 400, 300);
        gl_window_drag_to(0, 600, 200);
        gl_window_release(0, 600, 200);
    });
    std::string out = console([] {
        gl_window_press(0, 400, 300);
        EXPECT_EQ(interactionState, OGLF_TRACKBALL_ROTATE);
        EXPECT_EQ(vtrackball->startX, 400);
        EXPECT_EQ(vtrackball->startY, 300);
        gl_window_drag_to(0, 800, 300);
    });
    EXPECT_EQ(out, "");
    // Half the window's width, from the centre to the edge, is a quarter turn: the point facing
    // the viewer goes to +x.
    std::array<float, 3> front = turn(vtrackball->motion, {0, 0, 1});
    EXPECT_NEAR(front[0], 1, 1e-6);
    EXPECT_NEAR(front[2], 0, 1e-6);

    // What GL's own matrix stack makes of motion . rotation.
    glPushMatrix();
    // glMultMatrixf multiplies on the right, so this makes motion times rotation: a vertex gets
    // the old rotation first and the new drag after it. The push and pop keep the comparison from
    // disturbing the current modelview matrix.
    glLoadMatrixf(vtrackball->motion);
    glMultMatrixf(vtrackball->rotation);
    Matrix want = gl_matrix(GL_MODELVIEW_MATRIX);
    glPopMatrix();

    oglf_trackball_updateView();
    Matrix view = gl_matrix(GL_MODELVIEW_MATRIX);
    out = console([] { gl_window_release(0, 800, 300); });
    EXPECT_EQ(out, "Stopping rotation\n");
    // The release stores the product in rotation and sets motion back to the identity, whose ones
    // are at 0, 5, 10 and 15, the multiples of 5. Without that reset the next view would apply the
    // drag twice.
    for (int i = 0; i < 16; i++) {
        EXPECT_FLOAT_EQ(vtrackball->rotation[i], want[i]) << "element " << i;
        EXPECT_EQ(vtrackball->motion[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(gl_matrix(GL_MODELVIEW_MATRIX), view) << "the release leaves GL's matrix alone";
}

// Only Ctrl alone zooms and only Shift alone translates. Every other combination in the table
// rotates, so the modifiers have to be compared as a whole and not tested bit by bit.
TEST_F(Camera, ModifiersOfThePressChooseWhatTheDragDoes) {
    struct Case {
        const char *name;
        unsigned int state;
        int want;
    } cases[] = {
        {"none", 0, OGLF_TRACKBALL_ROTATE},
        {"Ctrl", GL_WINDOW_CTRL, OGLF_TRACKBALL_ZOOM},
        {"Shift", GL_WINDOW_SHIFT, OGLF_TRACKBALL_TRANSLATE},
        {"Ctrl+Shift", GL_WINDOW_CTRL | GL_WINDOW_SHIFT, OGLF_TRACKBALL_ROTATE},
        {"Alt", GL_WINDOW_ALT, OGLF_TRACKBALL_ROTATE},
        {"Ctrl+Alt", GL_WINDOW_CTRL | GL_WINDOW_ALT, OGLF_TRACKBALL_ROTATE},
        {"Shift+Alt", GL_WINDOW_SHIFT | GL_WINDOW_ALT, OGLF_TRACKBALL_ROTATE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the rotation back to the identity, which the check for a rotation at the end of
        // each case depends on.
        oglf_trackball_init();
        oglf_trackball_reshape(800, 600);
        // Start from a different state, so that each press visibly sets its own.
        interactionState =
            c.want == OGLF_TRACKBALL_ZOOM ? OGLF_TRACKBALL_TRANSLATE : OGLF_TRACKBALL_ZOOM;
        std::string out = console([&] {
            gl_window_press(c.state, 400, 300);
            EXPECT_EQ(interactionState, c.want);
            EXPECT_EQ(startx, 400);
            EXPECT_EQ(starty, 300);
            gl_window_drag_to(c.state, 500, 250);
            gl_window_release(c.state, 500, 250);
        });
        // The table is indexed by the state constants, so its order has to follow the values of
        // rotate, zoom and translate. The zoom line comes from the 50 pixels upwards: -50 * 0.3 =
        // -15.
        static const char *message[] = {"Stopping rotation\n", "We just zoomed by -15.000000\n",
                                        "We just translated\n"};
        EXPECT_EQ(out, message[c.want]);
        // Element 0 leaves 1 only when the x axis moves. The drag has a horizontal part of 100
        // pixels for this reason; a purely vertical one turns about x and would look like no
        // rotation.
        bool rotated = vtrackball->rotation[0] != 1.0f;
        EXPECT_EQ(rotated, c.want == OGLF_TRACKBALL_ROTATE);
        // Releases commit their change to these globals, and init above is not relied on to undo
        // it, so the next case would otherwise start from the moved view.
        Renderer_fovy = 24.7f;
        Renderer_xytranslation[0] = Renderer_xytranslation[1] = 0;
    }
}

// No motion event comes between press and release, so the release folds whatever motion holds.
// That must be the identity; a leftover of the earlier drag would be multiplied in a second time.
TEST_F(Camera, ClickWithoutMovementKeepsTheRotation) {
    console([] {
        gl_window_press(0, 400, 300);
        gl_window_drag_to(0, 700, 100);
        gl_window_release(0, 700, 100);
    });
    Matrix before;
    std::copy(vtrackball->rotation, vtrackball->rotation + 16, before.begin());
    std::string out = console([] {
        gl_window_press(0, 123, 456);
        gl_window_release(0, 123, 456);
    });
    EXPECT_EQ(out, "Stopping rotation\n");
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(vtrackball->rotation[i], before[i]);
}

TEST_F(Camera, EveryButtonEventAndMotionAsksForARedisplay) {
    // The order of the rows matters: GLUT reports motion only while a button is down, so the
    // motion row needs the left press before it, and the release row ends that drag.
    struct Case {
        const char *name;
        void (*send)();
    } cases[] = {
        {"left press", [] { gl_window_press(0, 10, 10); }},
        {"motion", [] { gl_window_drag_to(0, 20, 20); }},
        {"left release", [] { gl_window_release(0, 20, 20); }},
        {"right press", [] { gl_window_press(0, 10, 10, 3); }},
        {"right release", [] { gl_window_release(0, 10, 10, 3); }},
        {"middle press", [] { gl_window_press(GL_WINDOW_SHIFT, 10, 10, 2); }},
    };
    for (const Case &c : cases) {
        int frames = 0;
        // The console wrapper only keeps the messages of the releases out of the test log; the
        // frame count leaves through the captured variable.
        console([&] { frames = gl_window_frames_drawn_by(c.send); });
        EXPECT_EQ(frames, 1) << c.name;
    }
    // Nothing asked for, nothing drawn.
    EXPECT_EQ(gl_window_frames_drawn_by([] { gl_window_process(); }), 0);
}

// For these two buttons the button alone decides. Ctrl with the right button must not zoom, so the
// field of view is compared with its value from before the drag.
TEST_F(Camera, RightAndMiddleDragsTranslateAsShiftDragDoesWhateverTheModifiers) {
    struct Case {
        const char *name;
        unsigned int state, button; // X buttons: 2 middle, 3 right
    } cases[] = {
        {"right", 0, 3},
        {"middle", 0, 2},
        {"Ctrl + right", GL_WINDOW_CTRL, 3},
        {"Shift + middle", GL_WINDOW_SHIFT, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Renderer_xytranslation[0] = Renderer_xytranslation[1] = 0;
        interactionState = OGLF_TRACKBALL_ROTATE;
        const float fovy = Renderer_fovy;
        std::string out = console([&] {
            gl_window_press(c.state, 200, 300, c.button);
            EXPECT_EQ(interactionState, OGLF_TRACKBALL_TRANSLATE);
            gl_window_drag_to(c.state, 600, 150);
            EXPECT_FLOAT_EQ(Renderer_motionxytranslation[0], 0.5f);
            EXPECT_FLOAT_EQ(Renderer_motionxytranslation[1], 0.25f);
            gl_window_release(c.state, 600, 150, c.button);
        });
        EXPECT_EQ(out, "We just translated\n");
        EXPECT_FLOAT_EQ(Renderer_xytranslation[0], 0.5f);
        EXPECT_FLOAT_EQ(Renderer_xytranslation[1], 0.25f);
        EXPECT_EQ(Renderer_motionxytranslation[0], 0);
        EXPECT_EQ(Renderer_fovy, fovy) << "no zoom, whatever the modifier";
    }
    // A release of these buttons during another drag leaves that drag alone.
    interactionState = OGLF_TRACKBALL_ZOOM;
    // The state is set by hand to stand for a zoom drag under way. A right button release then
    // must neither print nor commit anything, nor end that mode.
    EXPECT_EQ(console([] { gl_window_release(0, 50, 60, 3); }), "");
    EXPECT_EQ(interactionState, OGLF_TRACKBALL_ZOOM);
}

// The wheel changes a scale on the whole distance 2 + dolly_dist. A notch up multiplies it by 0.9,
// so 2.8 becomes 2.52, and a notch down divides by 0.9. After one up and two down the scale is 1 /
// 0.9, a distance of about 3.11.
TEST_F(Camera, WheelMovesTheEyeByATenthPerNotchWithinItsLimits) {
    // X buttons 4 and 5 are the wheel turned up and down; GLUT gives them as 3 and 4.
    const float start = oglf_trackball_eye_distance();
    EXPECT_FLOAT_EQ(start, 2.8f);
    std::string out = console([] {
        gl_window_press(0, 100, 100, 4);
        gl_window_release(0, 100, 100, 4);
    });
    EXPECT_FLOAT_EQ(oglf_trackball_eye_distance(), 0.9f * start) << "up brings the eye closer";
    EXPECT_EQ(out, "Eye distance: 2.520000\n") << "one line per notch, not per event";
    oglf_trackball_updateView();
    EXPECT_NEAR(gl_matrix(GL_MODELVIEW_MATRIX)[14], -0.9f * start, 1e-5) << "the view follows";
    console([] {
        for (int k = 0; k < 2; k++) {
            gl_window_press(0, 100, 100, 5);
            gl_window_release(0, 100, 100, 5);
        }
    });
    EXPECT_NEAR(oglf_trackball_eye_distance(), start / 0.9f, 1e-5) << "down takes it back";
    EXPECT_EQ(interactionState, OGLF_TRACKBALL_ROTATE) << "no drag mode from the wheel";

    // Many notches either way stop at a quarter and three times the start distance.
    console([] {
        // 40 notches are far more than needed, as 0.9 to the 40th is about 0.015, so the result
        // can only come from the limit: 0.25 * 2.8 = 0.7. Downwards the limit is 3 * 2.8 = 8.4.
        for (int k = 0; k < 40; k++)
            gl_window_press(0, 100, 100, 4);
    });
    EXPECT_FLOAT_EQ(oglf_trackball_eye_distance(), 0.25f * start);
    console([] {
        for (int k = 0; k < 40; k++)
            gl_window_press(0, 100, 100, 5);
    });
    EXPECT_FLOAT_EQ(oglf_trackball_eye_distance(), 3.0f * start);
    // The dolly zoom still sets the distance it scales.
    oglf_trackball_dolly_zoom(1.0f);
    // Setting 1 takes dolly_dist to 0, which leaves a base distance of 2. The wheel's scale of 3
    // survives the call, so the eye is at 6.
    EXPECT_FLOAT_EQ(oglf_trackball_eye_distance(), 3.0f * 2.0f);
}

// Saving records the size alone; the reset has to bring back the viewport, the projection, the
// window size and the trackball's size together. If the trackball kept 3200, later drags would
// turn by a quarter of what they should.
TEST_F(Camera, SavedPerspectiveComesBackAfterAnotherSize) {
    oglf_trackball_save_perspective();
    EXPECT_EQ(saveWidth, 800);
    EXPECT_EQ(saveHeight, 600);
    // As around a screenshot at four times the window's size.
    oglf_trackball_reshape(3200, 2400);
    expect_viewport(3200, 2400);
    oglf_trackball_reset_perspective();
    expect_viewport(800, 600);
    expect_perspective(32.5, 800.0 / 600);
    EXPECT_EQ(windowWidth, 800);
    EXPECT_EQ(vtrackball->width, 800);
}

namespace {

// The handler slot takes a plain function pointer, which cannot carry captured variables, so the
// handlers record their arguments in this global. It is cleared before each case so that calls
// counts one key only.
struct KeySeen {
    int calls;
    unsigned char key;
    int x, y;
} seen;

// Returning 0 tells the camera that the key has been used, and returning 1 leaves it to the
// camera's own keys, as the test of the reset key shows.
int consuming_handler(unsigned char key, int x, int y) {
    seen = {seen.calls + 1, key, x, y};
    printf("handled\n");
    return 0;
}

int declining_handler(unsigned char key, int x, int y) {
    seen = {seen.calls + 1, key, x, y};
    return 1;
}

std::string key_line(unsigned char key) {
    // The key appears as the raw byte and as its unsigned number, so 'o' gives [o,111]. For key 0
    // the string holds a real zero byte, which std::string keeps when joining and comparing.
    return std::string("Key press: [") + (char)key + "," + std::to_string(key) + "]\n";
}

} // namespace

TEST_F(Camera, KeysGoToTheHandlerFirstAndAreThenPrinted) {
    struct Case {
        unsigned char key;
        OglfKeyHandler handler;
        const char *before; // What the handler printed ahead of the key line
    } cases[] = {
        {'o', consuming_handler, "handled\n"},
        {200, consuming_handler, "handled\n"},
        {255, declining_handler, ""},
        {0, consuming_handler, "handled\n"},
        {'p', nullptr, ""},
        {'q', declining_handler, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << (int)c.key);
        oglf_keyboard_extra(c.handler);
        seen = {};
        std::string out = console([&] { oglf_trackball_keyboard(c.key, 17, 23); });
        // The key line is expected after the handler's own output and in all cases, whether the
        // key was taken, declined or had no handler.
        EXPECT_EQ(out, c.before + key_line(c.key));
        if (c.handler) {
            EXPECT_EQ(seen.calls, 1);
            EXPECT_EQ(seen.key, c.key); // 200 arrives as 200, not as a negative number
            EXPECT_EQ(seen.x, 17);
            EXPECT_EQ(seen.y, 23);
        } else {
            EXPECT_EQ(seen.calls, 0);
        }
    }
}

namespace {
int loud_handler(unsigned char, int, int) {
    // The exit test matches only what the child process writes to stderr, so the handler has to
    // write there for a call to be noticed.
    fprintf(stderr, "handler called\n");
    return 0;
}
} // namespace

TEST_F(Camera, EscapeEndsWithStatusZeroWithoutCallingTheKeyHandler) {
    oglf_keyboard_extra(loud_handler);
    // The call runs in a child process, since it ends the program. Stdout is sent to stderr there
    // so that the farewell can be matched, and the anchors at both ends make any extra line, such
    // as the handler's, fail the test.
    EXPECT_EXIT(
        {
            support_stdout_to_stderr();
            oglf_trackball_keyboard(27, 5, 5);
        },
        testing::ExitedWithCode(0), "^Exiting\\.\\.\\.\n$");
}

TEST_F(Camera, ResetKeyBringsBackTheStartViewWhenTheHandlerDeclinesIt) {
    Matrix start_projection = gl_matrix(GL_PROJECTION_MATRIX);
    oglf_trackball_updateView();
    Matrix start_view = gl_matrix(GL_MODELVIEW_MATRIX);
    // Changes every part of the view: a rotation, 40 * 0.3 = 12 degrees of zoom, a translation,
    // one wheel notch and a rotation not yet released. A reset that forgets one of them shows up
    // in the matrices.
    auto move_away = [] {
        console([] {
            gl_window_press(0, 400, 300);
            gl_window_drag_to(0, 600, 200);
            gl_window_release(0, 600, 200);
            gl_window_press(GL_WINDOW_CTRL, 400, 300);
            gl_window_drag_to(GL_WINDOW_CTRL, 400, 340);
            gl_window_release(GL_WINDOW_CTRL, 400, 340);
            gl_window_press(0, 100, 100, 3);
            gl_window_drag_to(0, 150, 120);
            gl_window_release(0, 150, 120, 3);
            gl_window_press(0, 100, 100, 5);
            gl_window_press(0, 300, 300);
            gl_window_drag_to(0, 350, 320); // A drag in progress at the key
        });
    };
    move_away();
    oglf_keyboard_extra(declining_handler);
    std::string out = console([] { oglf_trackball_keyboard('r', 10, 10); });
    EXPECT_EQ(out, "View reset\n" + key_line('r'));
    // Compared before updateView is called, so the reset has to send the projection to GL itself.
    // The modelview matrix is only rebuilt by the updateView that follows.
    EXPECT_EQ(gl_matrix(GL_PROJECTION_MATRIX), start_projection);
    oglf_trackball_updateView();
    Matrix view = gl_matrix(GL_MODELVIEW_MATRIX);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(view[i], start_view[i], 1e-6) << "element " << i;
    EXPECT_EQ(interactionState, OGLF_TRACKBALL_ROTATE);
    EXPECT_EQ(vtrackball->width, 800) << "the trackball keeps the view's size";

    // A handler that takes the key keeps it from the camera.
    move_away();
    oglf_keyboard_extra(consuming_handler);
    out = console([] { oglf_trackball_keyboard('r', 10, 10); });
    EXPECT_EQ(out, "handled\n" + key_line('r'));
    // The zoom of the second move_away is still there, 24.7 + 12 = 36.7, which shows that no reset
    // took place.
    EXPECT_NE(Renderer_fovy, 24.7f);
}
