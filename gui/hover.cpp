// hover: the pointer's picks, clicks and double clicks, the centring's timed steps and the
// status strip. GLUT gives no double-click event, so a double click is found from the clicks'
// times. The strip is drawn with GLUT's bitmap font over the view's frame.
#include "gui/hover.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input/loader.h"
#include "oglf/oglf.h"
#include "oglf/oglf_trackball.h"
#include "render/gl_scope.h"
#include "render/renderer.h"
#include "render/texture_units.h"

std::string hover_status;
PickHit hover_hit = PICK_NOTHING;
int hover_picks = 0;

namespace {

constexpr int HOVER_WHEEL_UP = 3, HOVER_WHEEL_DOWN = 4; // GLUT's buttons for the wheel

int hover_x = 0, hover_y = 0;   // Where the pointer last moved over the view
bool hover_pick_queued = false; // A pick waits for the end of this round of events
bool hover_pick_wanted = false; // The move it is for came after the last press
int hover_buttons = 0;          // Buttons held over the view, one bit each
int hover_press_x = 0, hover_press_y = 0;

// The last click, for a double click: what it named and when.
PickHit hover_click_hit = PICK_NOTHING;
int hover_click_ms = 0;

// The centring under way: from and to which translation, how far, and its number; a step of
// an older number has been overtaken and stops.
struct HoverCentring {
    float from[2], to[2];
    int step;
    int number;
    std::string line;
};
HoverCentring hover_centring = {};

void hover_show(const PickHit &hit, const std::string &line) {
    hover_hit = hit;
    if (line == hover_status) return;
    hover_status = line;
    oglf_post_redisplay(); // The strip changes with the next frame
}

void hover_clear() {
    hover_show(PICK_NOTHING, "");
}

PickHit hover_pick(int x, int y) {
    if (!created_ao_textures) return PICK_NOTHING; // Nothing built to pick yet
    FrameCamera camera = renderer_camera();
    return pick_at(prot, &camera, windowWidth, windowHeight, x, y);
}

// The queued pick, at the pointer's last place; none once a button has been pressed since the
// move (the view may have turned under the pointer, and a drag must not bring the strip back).
void hover_pick_now(int) {
    hover_pick_queued = false;
    if (!hover_pick_wanted || hover_buttons) return;
    hover_pick_wanted = false;
    oglf_make_current(window_id);
    PickHit hit = hover_pick(hover_x, hover_y);
    hover_picks++;
    hover_show(hit, pick_describe(prot, &hit));
}

void hover_cancel_centring() {
    hover_centring.number++;
}

void hover_centre_step(int number) {
    HoverCentring &c = hover_centring;
    if (number != c.number) return; // A press or another centring took over
    c.step++;
    float t = (float)c.step / HOVER_CENTRE_STEPS;
    float ease = t * t * (3.0f - 2.0f * t);
    for (int k = 0; k < 2; k++)
        Renderer_xytranslation[k] = c.from[k] + (c.to[k] - c.from[k]) * ease;
    oglf_make_current(window_id);
    oglf_post_redisplay();
    if (c.step < HOVER_CENTRE_STEPS) {
        oglf_timer(HOVER_CENTRE_STEP_MS, hover_centre_step, number);
        return;
    }
    printf("View centred on %s\n", c.line.c_str());
}

// A press and a release at one place: the line, and the second click of a double click
// centres the view.
void hover_click(int x, int y) {
    PickHit hit = hover_pick(x, y);
    std::string line = pick_describe(prot, &hit);
    hover_show(hit, line);
    if (hit.kind == PICK_NONE) return;
    printf("%s\n", line.c_str());
    int now = oglf_elapsed_ms();
    if (pick_same(&hit, &hover_click_hit) && now - hover_click_ms <= HOVER_DOUBLE_CLICK_MS) {
        hover_click_hit = PICK_NOTHING; // A third click starts a new pair
        hover_centre(&hit);
        return;
    }
    hover_click_hit = hit;
    hover_click_ms = now;
}

// The strip's GL state: fixed-function drawing in window pixels, no program, no texture, no
// depth test.
void hover_strip_state(int width, int height) {
    glUseProgram(0);
    for (GLint unit : {UNIT_ABSTRACTION, UNIT_OCCLUSION0, UNIT_OCCLUSION1, UNIT_OCCLUSION_RESPONSE,
                       UNIT_COLORMAP}) {
        glActiveTexture(texture_unit(unit));
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace

void hover_motion(int x, int y) {
    hover_x = x;
    hover_y = y;
    hover_pick_wanted = true;
    if (hover_pick_queued) return;
    hover_pick_queued = true;
    oglf_timer(0, hover_pick_now, 0); // After the events of this round: one pick for them all
}

void hover_drag(int x, int y) {
    hover_clear();
    oglf_trackball_mouse_movement(x, y);
}

void hover_mouse(int button, int state, int x, int y) {
    oglf_trackball_mouse_clicks(button, state, x, y);
    if (button == HOVER_WHEEL_UP || button == HOVER_WHEEL_DOWN) {
        hover_pick_wanted = false;
        hover_cancel_centring();
        hover_clear(); // The view moved under the pointer
        return;
    }
    int bit = 1 << (button & 7);
    if (state == GLUT_DOWN) {
        hover_buttons |= bit;
        hover_pick_wanted = false;
        hover_cancel_centring();
        hover_press_x = x;
        hover_press_y = y;
        return;
    }
    hover_buttons &= ~bit;
    if (button == GLUT_LEFT_BUTTON && abs(x - hover_press_x) <= HOVER_CLICK_SLOP &&
        abs(y - hover_press_y) <= HOVER_CLICK_SLOP)
        hover_click(x, y);
}

void hover_entry(int state) {
    if (state == GLUT_LEFT) hover_clear();
}

void hover_centre(const PickHit *hit) {
    float model[3];
    if (!pick_position(prot, hit, model)) return;
    HoverCentring &c = hover_centring;
    c.number++;
    c.step = 0;
    c.line = pick_describe(prot, hit);
    c.from[0] = Renderer_xytranslation[0];
    c.from[1] = Renderer_xytranslation[1];
    FrameCamera camera = renderer_camera();
    oglf_make_current(window_id);
    float to[2];
    pick_centring_translation(&camera, windowWidth, windowHeight, model, to);
    // The camera's translation also holds a drag's share, which is 0 between drags.
    c.to[0] = to[0] - Renderer_motionxytranslation[0];
    c.to[1] = to[1] - Renderer_motionxytranslation[1];
    oglf_timer(HOVER_CENTRE_STEP_MS, hover_centre_step, c.number);
}

void hover_draw_strip(int width, int height) {
    if (hover_status.empty()) return;
    GlScope scope(GL_SCOPE_VIEWPORT | GL_SCOPE_MATRICES | GL_SCOPE_BINDINGS | GL_SCOPE_ENABLES |
                  GL_SCOPE_TEXTURES | GL_SCOPE_COLORS);
    hover_strip_state(width, height);
    glColor3f(0.93f, 0.93f, 0.93f);
    glRecti(0, 0, width, HOVER_STRIP_HEIGHT);
    glColor3f(0.1f, 0.1f, 0.1f);
    glRasterPos2i(6, 6);
    glutBitmapString(GLUT_BITMAP_HELVETICA_12,
                     reinterpret_cast<const unsigned char *>(hover_status.c_str()));
}
