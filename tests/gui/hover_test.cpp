// What the pointer names in a viewer started in this test program on 1TII, driven with real
// pointer input from xdotool: the hover strip over a known atom at its pixel of the start view,
// the click's console line, the residue through the ribbon at abstraction 1 at the same place,
// the double click's centring, the strip in the window's picture, and no pick while dragging.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "gui/gui.h"
#include "gui/hover.h"
#include "input/loader.h"
#include "oglf/oglf_trackball.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "render/viewer_window.h"
#include "support/support_picture.h"
#include "support/test_support.h"

const char *const viewer_window_structure = "tests/data/1tii.pdb";

namespace {

// The window pixel (from the view's top-left corner) where the camera shows a model point.
void pixel_of(const float model[3], double *x, double *y) {
    FrameCamera camera = renderer_camera();
    frame_camera_matrices(&camera, windowWidth, windowHeight);
    GLdouble m[16], p[16], depth;
    GLint view[4] = {0, 0, windowWidth, windowHeight};
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    gluProject(model[0], model[1], model[2], m, p, view, x, y, &depth);
    *y = windowHeight - *y;
}

const Atom *find_atom(char chain, int number, const char *name) {
    for (int i = 0; i < prot->atom_count; i++) {
        const Atom *a = prot->atoms[i];
        if (a->chainID[0] == chain && a->resSeq == number && strcmp(a->name, name) == 0 &&
            !a->hetero)
            return a;
    }
    ADD_FAILURE() << "no atom " << name << " of " << chain << number;
    return prot->atoms[0];
}

// THR 14 of chain H: its N lies at the front of the start view, uncovered by the atoms around
// it, and the ribbon passes through it at abstraction 1.
constexpr const char *THR_N = "Chain H, residue THR 14, atom N, element N, B-factor 19.63";
constexpr const char *THR = "Chain H, residue THR 14";

struct Pixel {
    int x, y;
};

Pixel pixel_of_atom(const Atom *a) {
    const float model[3] = {a->x, a->y, a->z};
    double x, y;
    pixel_of(model, &x, &y);
    return {(int)std::floor(x), (int)std::floor(y)};
}

// The pointer moved over the view to this pixel, and the pick made for it.
void move_to(Pixel p) {
    int picks = hover_picks;
    viewer_xdotool({"mousemove", "--window", viewer_window().main_id, std::to_string(p.x),
                    std::to_string(p.y)});
    ASSERT_TRUE(viewer_pump_until([picks] { return hover_picks > picks; }))
        << "no pick for the move to " << p.x << "," << p.y;
}

// Left clicks where the pointer is, as X delivers them; what the console printed until the
// frame they ask for was drawn.
std::string click(int clicks = 1) {
    long frames = viewer_frames();
    testing::internal::CaptureStdout();
    viewer_xdotool({"click", "--repeat", std::to_string(clicks), "--delay", "40", "1"});
    viewer_x_sync(viewer_window().display); // Every click queued before the viewer handles one
    bool drawn = viewer_pump_until([frames] { return viewer_frames() > frames; });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(drawn);
    return out;
}

// A frame of the view asked for and drawn, and every timer due before it served.
bool redraw_view() {
    glutPostWindowRedisplay(viewer_window().window);
    return viewer_pump_main_frame();
}

// The lines of the text that are exactly this one.
int count_lines(const std::string &text, const std::string &line) {
    return support_count("\n" + text, "\n" + line + "\n");
}

// The view's part of the window as the screen shows it, after a frame drawn now.
SupportPicture view_picture() {
    EXPECT_TRUE(redraw_view());
    glFinish();
    SupportPicture window = support_capture_window(getenv("DISPLAY"), viewer_window().main_id);
    return support_crop(window, 0, 0, tw, th);
}

// Pixels of the bottom strip's rows: the strip's grey, and darker ones (its text).
struct StripPixels {
    long grey, dark, white;
};
StripPixels strip_pixels(const SupportPicture &view) {
    StripPixels n = {0, 0, 0};
    for (int y = view.height - HOVER_STRIP_HEIGHT; y < view.height; y++)
        for (int x = 0; x < view.width; x++) {
            const SupportRgb &c = view.at(x, y);
            n.grey += c == SupportRgb{237, 237, 237};
            n.dark += c.r < 100 && c.g < 100 && c.b < 100;
            n.white += c == SupportRgb{255, 255, 255};
        }
    return n;
}

class Hover : public testing::Test {
  protected:
    void TearDown() override {
        for (int i = 0; i < GUI_SLIDERS; i++)
            struct_abs[i] = 0.0f;
        struct_abs_change(GUI_SLIDER_GLOBAL);
        oglf_trackball_reset_view();
    }
};

} // namespace

TEST_F(Hover, KnownAtomIsNamedInTheStripAndByAClickOnTheConsole) {
    const Atom *n = find_atom('H', 14, "N");
    Pixel at = pixel_of_atom(n);
    move_to({at.x + 20, at.y});
    move_to(at);
    EXPECT_EQ(hover_status, THR_N);
    EXPECT_EQ(hover_hit.atom, n);
    // The strip along the bottom of the view: grey, with the line's letters dark on it.
    StripPixels shown = strip_pixels(view_picture());
    EXPECT_GT(shown.grey, tw * HOVER_STRIP_HEIGHT / 2);
    EXPECT_GT(shown.dark, 100);
    EXPECT_EQ(shown.white, 0);

    std::string out = click();
    EXPECT_EQ(count_lines(out, THR_N), 1) << out;

    // Over the background: no line, no strip, and a click prints nothing of the kind.
    move_to({5, 5});
    EXPECT_EQ(hover_status, "");
    EXPECT_EQ(hover_hit.kind, PICK_NONE);
    StripPixels gone = strip_pixels(view_picture());
    EXPECT_EQ(gone.grey, 0);
    EXPECT_EQ(gone.white, (long)tw * HOVER_STRIP_HEIGHT);
    out = click();
    EXPECT_EQ(out.find("Chain "), std::string::npos) << out;
}

TEST_F(Hover, AtAbstractionOneTheSamePlaceNamesTheResidueThroughTheRibbon) {
    Pixel at = pixel_of_atom(find_atom('H', 14, "N"));
    struct_abs[GUI_SLIDER_GLOBAL] = 1.0f; // As the panel's Global slider sets it
    struct_abs_change(GUI_SLIDER_GLOBAL);
    move_to({at.x + 20, at.y});
    move_to(at);
    EXPECT_EQ(hover_status, THR);
    EXPECT_EQ(hover_hit.kind, PICK_RIBBON);
    std::string out = click();
    EXPECT_EQ(count_lines(out, THR), 1) << out;
}

TEST_F(Hover, DoubleClickCentresTheViewOnTheAtomOverSeveralFrames) {
    const Atom *n = find_atom('H', 14, "N");
    Pixel at = pixel_of_atom(n);
    move_to({at.x + 20, at.y});
    move_to(at);
    const double cx = tw / 2.0, cy = th / 2.0;
    ASSERT_GT(std::hypot(at.x - cx, at.y - cy), 30.0) << "the atom starts away from the centre";

    long frames = viewer_frames();
    testing::internal::CaptureStdout();
    viewer_xdotool({"click", "--repeat", "2", "--delay", "40", "1"});
    viewer_x_sync(viewer_window().display);
    // Every place the atom passes through on its way, until it is at the centre.
    int places = 0;
    double last_x = at.x;
    bool centred = viewer_pump_until([&] {
        const float model[3] = {n->x, n->y, n->z};
        double x, y;
        pixel_of(model, &x, &y);
        if (std::fabs(x - last_x) > 0.5) places++;
        last_x = x;
        return std::hypot(x - cx, y - cy) < 0.05;
    });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(centred) << out;
    EXPECT_GE(places, HOVER_CENTRE_STEPS / 2) << "a move over several frames, not a jump";
    EXPECT_GE(viewer_frames() - frames, HOVER_CENTRE_STEPS / 2);
    EXPECT_EQ(count_lines(out, THR_N), 2) << out; // One line per click
    EXPECT_EQ(count_lines(out, std::string("View centred on ") + THR_N), 1) << out;

    // The view's centre now names it.
    move_to({(int)cx + 20, (int)cy});
    move_to({(int)cx, (int)cy});
    EXPECT_EQ(hover_status, THR_N);
}

// Two clicks on different atoms are two clicks: nothing moves.
TEST_F(Hover, ClicksOnTwoAtomsDoNotCentre) {
    Pixel at = pixel_of_atom(find_atom('H', 14, "N"));
    move_to(at);
    click();
    move_to({(int)(tw / 2.0), (int)(th / 2.0)});
    ASSERT_NE(hover_status, THR_N);
    ASSERT_NE(hover_status, "");
    std::string out = click();
    EXPECT_EQ(out.find("View centred on"), std::string::npos) << out;
    EXPECT_EQ(Renderer_xytranslation[0], 0.0f);
    EXPECT_EQ(Renderer_xytranslation[1], 0.0f);
}

// While a button is held the pointer's moves turn the view and pick nothing; the strip goes
// with the first move of the drag.
TEST_F(Hover, DraggingPicksNothing) {
    Pixel at = pixel_of_atom(find_atom('H', 14, "N"));
    move_to(at);
    ASSERT_EQ(hover_status, THR_N);
    const std::string &w = viewer_window().main_id;
    int picks = hover_picks;
    viewer_xdotool({"mousedown", "1"});
    for (int step = 1; step <= 3; step++) {
        float before[16];
        std::copy(vtrackball->motion, vtrackball->motion + 16, before);
        viewer_xdotool({"mousemove", "--window", w, std::to_string(at.x + 15 * step),
                        std::to_string(at.y + 10 * step)});
        ASSERT_TRUE(viewer_pump_until(
            [&before] { return !std::equal(before, before + 16, vtrackball->motion); }));
        ASSERT_TRUE(redraw_view());
        EXPECT_EQ(hover_status, "");
    }
    viewer_xdotool({"mouseup", "1"});
    ASSERT_TRUE(redraw_view());
    EXPECT_EQ(hover_picks, picks) << "picks made during the drag";
}
