// oglf_trackball: projection, view and mouse handling of the viewer's camera.
// The scene is rotated about the origin (trackball), scaled so that the start view frames the
// unit sphere, shifted in the screen plane, then seen from distance dolly_dist + 2 on +z.
// Every GL call here works on the current window.
#include "oglf/oglf_trackball.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/fatal.h"
#include "oglf/oglf.h"

static constexpr unsigned char OGLF_KEY_ESCAPE = 27;
static constexpr double OGLF_NEAR = 0.1, OGLF_FAR = 10.0;
static constexpr float OGLF_FOVY_MIN = 1.0f, OGLF_FOVY_MAX = 179.0f; // Degrees given to GL
static constexpr double OGLF_ZOOM_PER_PIXEL = 0.3;                   // Degrees per pixel
// A wheel notch towards the user brings the eye this share of its distance closer; one away
// takes it back by the same factor. Within the limits the far side of the framed molecule stays
// before the far plane, and the eye no nearer than the molecule's outline.
static constexpr float OGLF_WHEEL_STEP = 0.9f;
static constexpr float OGLF_EYE_SCALE_MIN = 0.25f, OGLF_EYE_SCALE_MAX = 3.0f;
static constexpr int OGLF_WHEEL_UP = 3, OGLF_WHEEL_DOWN = 4; // GLUT's buttons for the wheel
static constexpr unsigned char OGLF_KEY_RESET = 'r';
// The unit sphere's outline fills this share of the start view's shorter half-side: room
// for the atoms' sprite covers at the edge (vbo_sphere), so that the start view draws sprites.
static constexpr double OGLF_FRAME_FILL = 1.0 / 1.15;
static constexpr double OGLF_DEGREES = 3.14159265358979323846 / 180.0;

VTrackball *vtrackball = nullptr;
int windowWidth = 0, windowHeight = 0;
int saveWidth = 0, saveHeight = 0;
int interactionState = OGLF_TRACKBALL_ROTATE;
int startx = 0, starty = 0;
static constexpr float OGLF_START_FOVY = 24.7f; // Degrees; Ctrl-drags move Renderer_fovy on
float Renderer_fovy = OGLF_START_FOVY;
float zoomFactor = 0;
float dolly_fov = 7.8f; // What the dolly zoom gives for setting 0
float dolly_dist = 0.8f;
float Renderer_xytranslation[2] = {0, 0};
float Renderer_motionxytranslation[2] = {0, 0};
float oglf_frame_scale = 1.0f;
float oglf_eye_scale = 1.0f;

// The dolly zoom's field of view (degrees) and extra distance for a setting from 0 to 1.
static void oglf_trackball_dolly(float setting, float *fov, float *dist) {
    float a = (float)(setting * 0.4 + 0.6);
    *fov = 13.0f * a;
    *dist = (float)(2.0 * (1.0 - a));
}

// The scale at which the unit sphere, seen as at start (no zoom, dolly setting 0), has its
// outline a small margin inside the shorter side of a view of this aspect ratio. A sphere of
// radius r at distance d shows an outline of r / sqrt(d^2 - r^2) on the image plane.
float oglf_trackball_frame_scale(double aspect) {
    float fov = 0, dist = 0;
    oglf_trackball_dolly(0.0f, &fov, &dist);
    double half = std::tan(0.5 * (OGLF_START_FOVY + fov) * OGLF_DEGREES) * std::min(aspect, 1.0);
    double t = half * OGLF_FRAME_FILL, d = 2.0 + dist;
    return (float)(d * t / std::sqrt(1.0 + t * t));
}

void oglf_trackball_init() {
    // A second call resets the one record rather than dropping it.
    if (!vtrackball) vtrackball = VTrackball_new();
    VTrackball_init(vtrackball);
}

void oglf_trackball_reshape(int width, int height) {
    windowWidth = width;
    windowHeight = height;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A long Ctrl-drag must not turn the projection degenerate or inside out.
    float fovy = Renderer_fovy + zoomFactor + dolly_fov;
    // A window without height (minimised) still gets a finite projection.
    double aspect = (double)width / std::max(height, 1);
    oglf_frame_scale = oglf_trackball_frame_scale(aspect);
    gluPerspective(std::clamp(fovy, OGLF_FOVY_MIN, OGLF_FOVY_MAX), aspect, OGLF_NEAR, OGLF_FAR);
    glMatrixMode(GL_MODELVIEW);
    if (vtrackball) {
        vtrackball->width = windowWidth;
        vtrackball->height = windowHeight;
    }
}

float oglf_trackball_eye_distance() {
    return (dolly_dist + 2.0f) * oglf_eye_scale;
}

void oglf_trackball_updateView() {
    glClear(GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    gluLookAt(0, 0, oglf_trackball_eye_distance(), 0, 0, 0, 0, 1, 0);
    glTranslatef(Renderer_motionxytranslation[0], Renderer_motionxytranslation[1], 0);
    glTranslatef(Renderer_xytranslation[0], Renderer_xytranslation[1], 0);
    // The shaders take sizes and depths through the model-view matrix's scale.
    glScalef(oglf_frame_scale, oglf_frame_scale, oglf_frame_scale);
    if (vtrackball) {
        glMultMatrixf(vtrackball->motion);
        glMultMatrixf(vtrackball->rotation);
    }
}

void oglf_trackball_dolly_zoom(float setting) {
    oglf_trackball_dolly(setting, &dolly_fov, &dolly_dist);
    oglf_trackball_reshape(windowWidth, windowHeight);
}

// The modifiers are those of the press; Ctrl or Shift count only when alone.
static void oglf_trackball_press(int x, int y) {
    startx = x;
    starty = y;
    int modifiers = glutGetModifiers();
    if (modifiers == GLUT_ACTIVE_CTRL) {
        interactionState = OGLF_TRACKBALL_ZOOM;
    } else if (modifiers == GLUT_ACTIVE_SHIFT) {
        interactionState = OGLF_TRACKBALL_TRANSLATE;
    } else {
        if (vtrackball) VTrackball_startMotion(vtrackball, x, y);
        interactionState = OGLF_TRACKBALL_ROTATE;
    }
}

// Folds the finished drag into its accumulated value.
static void oglf_trackball_release() {
    switch (interactionState) {
    case OGLF_TRACKBALL_ZOOM:
        // The projection already shows this sum; it need not be applied again. zoomFactor is
        // the change made, within the limits.
        Renderer_fovy += zoomFactor;
        printf("We just zoomed by %f\n", zoomFactor);
        zoomFactor = 0;
        break;
    case OGLF_TRACKBALL_ROTATE:
        printf("Stopping rotation\n");
        if (vtrackball) VTrackball_stopMotion(vtrackball);
        break;
    case OGLF_TRACKBALL_TRANSLATE:
        Renderer_xytranslation[0] += Renderer_motionxytranslation[0];
        Renderer_xytranslation[1] += Renderer_motionxytranslation[1];
        Renderer_motionxytranslation[0] = Renderer_motionxytranslation[1] = 0;
        printf("We just translated\n");
        break;
    }
}

// One wheel notch: the eye moves along its line of sight, towards the origin for the wheel
// turned up.
static void oglf_trackball_wheel(int button) {
    float step = button == OGLF_WHEEL_UP ? OGLF_WHEEL_STEP : 1.0f / OGLF_WHEEL_STEP;
    oglf_eye_scale = std::clamp(oglf_eye_scale * step, OGLF_EYE_SCALE_MIN, OGLF_EYE_SCALE_MAX);
    printf("Eye distance: %f\n", oglf_trackball_eye_distance());
}

void oglf_trackball_mouse_clicks(int button, int state, int x, int y) {
    if (button == GLUT_LEFT_BUTTON) {
        if (state == GLUT_DOWN)
            oglf_trackball_press(x, y);
        else if (state == GLUT_UP)
            oglf_trackball_release();
    } else if (button == GLUT_RIGHT_BUTTON || button == GLUT_MIDDLE_BUTTON) {
        // Whatever the modifiers, these drag as Shift with the left button does.
        if (state == GLUT_DOWN) {
            startx = x;
            starty = y;
            interactionState = OGLF_TRACKBALL_TRANSLATE;
        } else if (state == GLUT_UP && interactionState == OGLF_TRACKBALL_TRANSLATE) {
            oglf_trackball_release();
        }
    } else if ((button == OGLF_WHEEL_UP || button == OGLF_WHEEL_DOWN) && state == GLUT_DOWN) {
        // GLUT reports each notch as a press and a release; the press moves the eye.
        oglf_trackball_wheel(button);
    }
    glutPostRedisplay();
}

void oglf_trackball_reset_view() {
    if (vtrackball) {
        VTrackball_init(vtrackball); // Drops the turn and any drag, and the size: set it again
        vtrackball->width = windowWidth;
        vtrackball->height = windowHeight;
    }
    Renderer_fovy = OGLF_START_FOVY;
    zoomFactor = 0;
    oglf_eye_scale = 1.0f;
    Renderer_xytranslation[0] = Renderer_xytranslation[1] = 0;
    Renderer_motionxytranslation[0] = Renderer_motionxytranslation[1] = 0;
    interactionState = OGLF_TRACKBALL_ROTATE;
    oglf_trackball_reshape(windowWidth, windowHeight);
    printf("View reset\n");
    glutPostRedisplay();
}

// A pixel difference as a fraction of the viewport; no viewport, no movement.
static float oglf_trackball_fraction(int difference, int size) {
    return size > 0 ? (float)((1.0 / size) * difference) : 0.0f;
}

// Downwards widens the view (the molecule shrinks). The field of view stops at its limits in
// zoomFactor itself, and a drag beyond one moves the press point along, so that the way back
// acts from its first pixel instead of first undoing the excess.
static void oglf_trackball_zoom_to(int y) {
    float base = Renderer_fovy + dolly_fov;
    float wanted = (float)((y - starty) * OGLF_ZOOM_PER_PIXEL);
    zoomFactor = std::clamp(wanted, OGLF_FOVY_MIN - base, OGLF_FOVY_MAX - base);
    if (zoomFactor != wanted) starty = y - (int)std::lround(zoomFactor / OGLF_ZOOM_PER_PIXEL);
    oglf_trackball_reshape(windowWidth, windowHeight);
}

void oglf_trackball_mouse_movement(int x, int y) {
    // Whatever button is held, the last left press decided what a drag does.
    switch (interactionState) {
    case OGLF_TRACKBALL_ROTATE:
        if (vtrackball) VTrackball_motion(vtrackball, x, y);
        break;
    case OGLF_TRACKBALL_ZOOM:
        oglf_trackball_zoom_to(y);
        break;
    case OGLF_TRACKBALL_TRANSLATE:
        // A drag across the whole viewport moves the scene by one unit; up is +y.
        Renderer_motionxytranslation[0] = oglf_trackball_fraction(x - startx, windowWidth);
        Renderer_motionxytranslation[1] = oglf_trackball_fraction(starty - y, windowHeight);
        break;
    }
    glutPostRedisplay();
}

void oglf_trackball_keyboard(unsigned char key, int x, int y) {
    if (key == OGLF_KEY_ESCAPE) {
        printf("Exiting...\n");
        fatal_exit(0);
    }
    int declined = oglf_keyboard_extra_ptr ? oglf_keyboard_extra_ptr(key, x, y) : 1;
    if (declined && key == OGLF_KEY_RESET) oglf_trackball_reset_view();
    printf("Key press: [%c,%d]\n", key, key);
}

void oglf_trackball_save_perspective() {
    saveWidth = windowWidth;
    saveHeight = windowHeight;
}

void oglf_trackball_reset_perspective() {
    oglf_trackball_reshape(saveWidth, saveHeight);
}
