// The control-panel toolkit in real GLUT windows: docking, event routing, and controls driven
// by real pointer and key input from xdotool, pumped through freeglut's loop until ImGui acted.
// Each test program runs its own Xvfb: on a display shared with tests running side by side,
// other windows would take the pointer's events and cover ours, and freeglut does not redraw
// a window that is fully covered.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <imgui.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/glui.h"

namespace {

constexpr int MAIN_WIDTH = 800, MAIN_HEIGHT = 600;
constexpr int PLAIN_ID = 10, WIDE_ID = 11, LOW_ID = 12, CLAMPED_ID = 13, RADIO_ID = 20,
              BUTTON_ID = 30, CHECKBOX_ID = 40;

// Live variables of the test panel.
float plain_live = 0.0f, wide_live = 2.5f, low_live = -1.5f, clamped_live = 0.9f;
int radio_live = 0;
int checkbox_live = 1;

struct Call {
    int id, window; // The control's id and the GLUT window current during the callback
};
std::vector<Call> calls;
void record_call(int id) {
    calls.push_back({id, glutGetWindow()});
}

struct KeyEvent {
    unsigned char key;
    int x, y;
};
struct MouseEvent {
    int button, state, x, y;
};
struct ReshapeEvent {
    int width, height;
    int area[4]; // get_viewport_area as the callback saw it
};
std::vector<KeyEvent> main_keys;
std::vector<MouseEvent> main_mice;
std::vector<ReshapeEvent> main_reshapes;
int main_frames = 0;

void main_keyboard(unsigned char key, int x, int y) {
    main_keys.push_back({key, x, y});
}
void main_mouse(int button, int state, int x, int y) {
    main_mice.push_back({button, state, x, y});
}
void main_reshape(int width, int height) {
    ReshapeEvent e{width, height, {}};
    GLUI_Master.get_viewport_area(&e.area[0], &e.area[1], &e.area[2], &e.area[3]);
    glViewport(e.area[0], e.area[1], e.area[2], e.area[3]);
    main_reshapes.push_back(e);
}
void main_display() {
    main_frames++;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
}

// Starts an Xvfb of this test program's own, which ends with the program, and points DISPLAY
// at it. Xvfb writes its display number to the pipe once it accepts clients.
void start_private_display() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) abort();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(pipe_fds[0]);
        std::string fd = std::to_string(pipe_fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", (char *)nullptr);
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string number;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe_fds[0]);
    if (number.empty()) {
        fprintf(stderr, "glui_test: Xvfb did not start\n");
        abort();
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

// The main window with its panel window, made once per test program.
struct Scene {
    int main_window, sub_window;
    Display *display;
    Window main_x, sub_x;
    GLUI *glui;
    GLUI_Panel *panel;
    GLUI_StaticText *label, *plain_label; // Before the radio group; before the plain scrollbar
    GLUI_Scrollbar *plain, *wide, *low, *clamped;
    float clamped_after_limits;
    GLUI_RadioGroup *group;
    GLUI_RadioButton *radio[3];
    GLUI_Button *button;
    GLUI_Checkbox *checkbox;
};

// Runs freeglut's loop until done() holds, at most max_rounds times; XSync makes every event
// the server owes us arrive before the next round, so no round waits on time.
bool pump_until(const Scene &s, const std::function<bool()> &done, int max_rounds = 200) {
    for (int i = 0; i < max_rounds && !done(); i++) {
        glutMainLoopEvent();
        XSync(s.display, False);
    }
    return done();
}

// Until the panel window has drawn a frame after this moment.
bool pump_panel_frame(const Scene &s) {
    int frame = ImGui::GetFrameCount();
    return pump_until(s, [frame] { return ImGui::GetFrameCount() > frame; });
}

// Until the panel window stops drawing: three rounds in a row without a frame.
bool pump_until_idle(const Scene &s) {
    int frame = ImGui::GetFrameCount(), quiet = 0;
    return pump_until(s, [&] {
        quiet = ImGui::GetFrameCount() == frame ? quiet + 1 : 0;
        frame = ImGui::GetFrameCount();
        return quiet > 3;
    });
}

Scene make_scene() {
    start_private_display();
    Scene s{};
    int argc = 1;
    char name[] = "glui_test";
    char *argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(MAIN_WIDTH, MAIN_HEIGHT);
    glutInitWindowPosition(0, 0);
    s.main_window = glutCreateWindow("glui test");
    glutDisplayFunc(main_display);
    GLUI_Master.set_glutKeyboardFunc(main_keyboard);
    GLUI_Master.set_glutMouseFunc(main_mouse);
    GLUI_Master.set_glutReshapeFunc(main_reshape);
    GLUI_Master.set_glutIdleFunc(nullptr);

    s.glui = GLUI_Master.create_glui_subwindow(s.main_window, GLUI_SUBWINDOW_RIGHT);
    s.glui->set_main_gfx_window(s.main_window);
    s.sub_window = s.glui->get_glut_window_id();
    // The longest labels of the viewer's panels.
    s.panel = s.glui->add_panel("Structural Abstraction", GLUI_PANEL_EMBOSSED);
    s.plain_label = s.glui->add_statictext_to_panel(s.panel, "Residue sequence A");
    s.plain = new GLUI_Scrollbar(s.panel, "Residue sequence A", GLUI_SCROLL_HORIZONTAL, &plain_live,
                                 PLAIN_ID, record_call);
    s.wide = new GLUI_Scrollbar(s.panel, "Wide", GLUI_SCROLL_HORIZONTAL, &wide_live, WIDE_ID,
                                record_call);
    s.low =
        new GLUI_Scrollbar(s.panel, "Low", GLUI_SCROLL_HORIZONTAL, &low_live, LOW_ID, record_call);
    s.glui->add_separator_to_panel(s.panel);
    s.clamped = new GLUI_Scrollbar(s.panel, "Clamped", GLUI_SCROLL_HORIZONTAL, &clamped_live,
                                   CLAMPED_ID, record_call);
    s.clamped->set_float_limits(0.25f, 0.75f, GLUI_LIMIT_CLAMP);
    s.clamped_after_limits = clamped_live;
    s.label = s.glui->add_statictext_to_panel(s.panel, "Perspective distortion:");
    s.group = s.glui->add_radiogroup_to_panel(s.panel, &radio_live, RADIO_ID, record_call);
    const char *radio_names[3] = {"None", "Dolly zoom", "Object Attenuation"};
    for (int k = 0; k < 3; k++)
        s.radio[k] = s.glui->add_radiobutton_to_group(s.group, radio_names[k]);
    GLUI_Panel *general = s.glui->add_panel("General", GLUI_PANEL_EMBOSSED);
    s.button = s.glui->add_button_to_panel(general, "Take screenshot", BUTTON_ID, record_call);
    s.checkbox = s.glui->add_checkbox_to_panel(general, "Show waters", &checkbox_live, CHECKBOX_ID,
                                               record_call);
    s.glui->set_main_gfx_window(s.main_window);

    glutSetWindow(s.main_window);
    s.display = glXGetCurrentDisplay();
    s.main_x = glXGetCurrentDrawable();
    glutSetWindow(s.sub_window);
    s.sub_x = glXGetCurrentDrawable();
    glutSetWindow(s.main_window);
    return s;
}

// Position of the subwindow in its parent and its size, as the X server has them.
struct Geometry {
    int x, y, width, height;
};
Geometry window_geometry(const Scene &s, Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(s.display, w, &a);
    return {a.x, a.y, a.width, a.height};
}

// Brings the main window to this size and waits until the panel has followed.
bool resize_main(const Scene &s, int width, int height) {
    glutSetWindow(s.main_window);
    glutReshapeWindow(width, height);
    int panel_width = 0;
    bool docked = pump_until(s, [&] {
        if (main_reshapes.empty()) return false;
        const ReshapeEvent &e = main_reshapes.back();
        if (e.width != width || e.height != height) return false;
        Geometry g = window_geometry(s, s.sub_x);
        panel_width = width - e.area[2];
        return g.x == e.area[2] && g.width == panel_width && g.height == height &&
               ImGui::GetIO().DisplaySize.x == (float)g.width &&
               ImGui::GetIO().DisplaySize.y == (float)g.height;
    });
    return docked && pump_until_idle(s);
}

Scene &scene() {
    static Scene s = make_scene();
    return s;
}

// Runs xdotool with these arguments on the test's display and waits for it; xdotool closes its
// connection, which the server has then handled, before it ends.
void xdotool(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("xdotool"));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp("xdotool", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool " << args[0];
}

// Screen position of a point of the subwindow.
void panel_to_screen(const Scene &s, int x, int y, int *screen_x, int *screen_y) {
    Window child;
    XTranslateCoordinates(s.display, s.sub_x, DefaultRootWindow(s.display), x, y, screen_x,
                          screen_y, &child);
}

// Moves the pointer to this point of the panel and waits until ImGui has it.
void move_in_panel(const Scene &s, int x, int y) {
    int sx, sy;
    panel_to_screen(s, x, y, &sx, &sy);
    xdotool({"mousemove", std::to_string(sx), std::to_string(sy)});
    ASSERT_TRUE(pump_until(s, [x, y] {
        ImVec2 p = ImGui::GetIO().MousePos;
        return p.x == (float)x && p.y == (float)y;
    }));
}

// A button press or release in the panel, drawn before the next step.
void button_in_panel(const Scene &s, bool press) {
    xdotool({press ? "mousedown" : "mouseup", "1"});
    ASSERT_TRUE(pump_panel_frame(s));
}

// A left-button drag in the panel from (x0, y) to (x1, y), each step drawn before the next.
void drag_in_panel(const Scene &s, int x0, int x1, int y) {
    move_in_panel(s, x0, y);
    button_in_panel(s, true);
    if (x1 != x0) {
        int frame = ImGui::GetFrameCount();
        move_in_panel(s, x1, y);
        ASSERT_TRUE(pump_until(s, [frame] { return ImGui::GetFrameCount() > frame; }));
    }
    button_in_panel(s, false);
}

// After the test wrote a live variable: the panel shows it from its next frame.
bool redraw_panel(const Scene &s) {
    glutPostWindowRedisplay(s.sub_window);
    return pump_panel_frame(s);
}

void click_in_panel(const Scene &s, const GLUI_Control *c) {
    drag_in_panel(s, c->x_abs + c->w / 2, c->x_abs + c->w / 2, c->y_abs + c->h / 2);
}

int centre_y(const GLUI_Control *c) {
    return c->y_abs + c->h / 2;
}

// Every test starts from the initial size, with every control drawn and nothing recorded.
class Glui : public ::testing::Test {
  protected:
    void SetUp() override {
        Scene &s = scene();
        ASSERT_TRUE(resize_main(s, MAIN_WIDTH, MAIN_HEIGHT));
        ASSERT_TRUE(pump_until(s, [&] { return s.button->w > 0; })) << "the panel was never drawn";
        calls.clear();
        main_keys.clear();
        main_mice.clear();
        main_frames = 0;
    }
    Scene &s = scene();
};

TEST_F(Glui, PanelDocksAlongTheRightEdgeAfterEveryReshape) {
    struct Case {
        int width, height, panel_x, panel_width;
    };
    const int panel = MAIN_WIDTH - main_reshapes.back().area[2];
    ASSERT_GT(panel, 0);
    ASSERT_LT(panel, MAIN_WIDTH / 2);
    const Case cases[] = {
        {700, 500, 700 - panel, panel},
        {1000, 300, 1000 - panel, panel},
        {panel + 1, 200, 1, panel},
        {panel / 2, 250, 0, panel / 2}, // Narrower than the panel: nothing left for the view
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        main_reshapes.clear();
        ASSERT_TRUE(resize_main(s, c.width, c.height));
        Geometry g = window_geometry(s, s.sub_x);
        EXPECT_EQ(g.x, c.panel_x);
        EXPECT_EQ(g.y, 0);
        EXPECT_EQ(g.width, c.panel_width);
        EXPECT_EQ(g.height, c.height);
        // The registered callback already saw the new view area.
        const ReshapeEvent &e = main_reshapes.back();
        EXPECT_EQ(e.area[0], 0);
        EXPECT_EQ(e.area[1], 0);
        EXPECT_EQ(e.area[2], c.panel_x);
        EXPECT_EQ(e.area[3], c.height);
        int area[4];
        GLUI_Master.get_viewport_area(&area[0], &area[1], &area[2], &area[3]);
        EXPECT_EQ(area[2], c.panel_x);
        EXPECT_EQ(area[3], c.height);
    }
}

TEST_F(Glui, EveryControlFitsInsideItsPanelBesideTheScrollbar) {
    const GLUI_Control *controls[] = {s.plain_label, s.plain, s.wide,     s.low,      s.clamped,
                                      s.label,       s.group, s.radio[0], s.radio[1], s.radio[2]};
    // A column taller than the window gets a scrollbar, which leaves the least room.
    for (int height : {MAIN_HEIGHT, 150}) {
        SCOPED_TRACE(height);
        ASSERT_TRUE(resize_main(s, MAIN_WIDTH, height));
        Geometry g = window_geometry(s, s.sub_x);
        const float scrollbar = height < MAIN_HEIGHT ? ImGui::GetStyle().ScrollbarSize : 0.0f;
        EXPECT_GE(s.panel->x_abs, 0);
        EXPECT_LE(s.panel->x_abs + s.panel->w, g.width - scrollbar);
        for (const GLUI_Control *c : controls) {
            EXPECT_GT(c->w, 0);
            EXPECT_GT(c->h, 0);
            EXPECT_GT(c->x_abs, s.panel->x_abs);
            EXPECT_LT(c->x_abs + c->w, s.panel->x_abs + s.panel->w);
            EXPECT_LT(c->y_abs + c->h, s.panel->y_abs + s.panel->h);
        }
        EXPECT_LT(s.button->x_abs + s.button->w, g.width - scrollbar);
        // A scrollbar's label is inside its frame, on the same row, whole.
        const GLUI_Control *text = s.plain_label, *bar = s.plain;
        EXPECT_GT(text->x_abs, bar->x_abs);
        EXPECT_LT(text->x_abs + text->w, bar->x_abs + bar->w);
        EXPECT_GE(text->y_abs, bar->y_abs);
        EXPECT_LE(text->y_abs + text->h, bar->y_abs + bar->h);
        EXPECT_GT(text->w, 0);
    }
    // Top to bottom in the order added; a text not before a scrollbar has a row of its own.
    EXPECT_LT(s.plain->y_abs, s.wide->y_abs);
    EXPECT_LT(s.clamped->y_abs + s.clamped->h, s.label->y_abs);
    EXPECT_LT(s.label->y_abs + s.label->h, s.radio[0]->y_abs);
    EXPECT_LT(s.radio[2]->y_abs, s.button->y_abs);
}

TEST_F(Glui, DraggingAScrollbarWritesItsLiveVariableAndCallsBackOnceInTheMainWindow) {
    plain_live = 0.0f;
    ASSERT_TRUE(redraw_panel(s));
    drag_in_panel(s, s.plain->x_abs + s.plain->w / 2, s.plain->x_abs + s.plain->w / 2,
                  centre_y(s.plain));
    EXPECT_NEAR(plain_live, 0.5f, 0.05f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, PLAIN_ID);
    EXPECT_EQ(calls[0].window, s.main_window);
    EXPECT_TRUE(pump_until(s, [] { return main_frames > 0; })) << "the view was not redrawn";

    // Each step of a drag that moves the value calls back once more.
    calls.clear();
    drag_in_panel(s, s.plain->x_abs + s.plain->w / 2, s.plain->x_abs + s.plain->w / 4,
                  centre_y(s.plain));
    EXPECT_NEAR(plain_live, 0.25f, 0.05f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, PLAIN_ID);
}

TEST_F(Glui, ScrollbarRangeIsZeroToOneWidenedToTheInitialValue) {
    struct Case {
        GLUI_Scrollbar *bar;
        float *live;
        int id;
        float low, high;
    } cases[] = {
        {s.plain, &plain_live, PLAIN_ID, 0.0f, 1.0f},
        {s.wide, &wide_live, WIDE_ID, 0.0f, 2.5f},
        {s.low, &low_live, LOW_ID, -1.5f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        *c.live = (c.low + c.high) / 2;
        ASSERT_TRUE(redraw_panel(s));
        // Dragged past either end, the value stops at that end.
        drag_in_panel(s, c.bar->x_abs + c.bar->w / 2, c.bar->x_abs + c.bar->w + 20,
                      centre_y(c.bar));
        EXPECT_FLOAT_EQ(*c.live, c.high);
        drag_in_panel(s, c.bar->x_abs + c.bar->w / 2, c.bar->x_abs - 20, centre_y(c.bar));
        EXPECT_FLOAT_EQ(*c.live, c.low);
    }
}

TEST_F(Glui, ClampedLimitsKeepTheScrollbarInsideTheirRange) {
    EXPECT_FLOAT_EQ(s.clamped_after_limits, 0.75f) << "set_float_limits clamps the live value";
    clamped_live = 0.5f;
    ASSERT_TRUE(redraw_panel(s));
    const GLUI_Scrollbar *bar = s.clamped;
    drag_in_panel(s, bar->x_abs + bar->w / 2, bar->x_abs + bar->w + 40, centre_y(bar));
    EXPECT_FLOAT_EQ(clamped_live, 0.75f);
    drag_in_panel(s, bar->x_abs + bar->w / 2, bar->x_abs - 40, centre_y(bar));
    EXPECT_FLOAT_EQ(clamped_live, 0.25f);
    ASSERT_FALSE(calls.empty());
    for (const Call &c : calls)
        EXPECT_EQ(c.id, CLAMPED_ID);

    // Pressed where the value already is, nothing changes, is called or is redrawn.
    ASSERT_TRUE(pump_until_idle(s));
    calls.clear();
    main_frames = 0;
    drag_in_panel(s, bar->x_abs + 1, bar->x_abs + 1, centre_y(bar));
    ASSERT_TRUE(pump_until_idle(s));
    EXPECT_FLOAT_EQ(clamped_live, 0.25f);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(main_frames, 0);
}

// Ctrl+click on a scrollbar, then typed characters: the value is taken on Enter, exactly,
// inside the scrollbar's range; none of the keys reaches the main window.
TEST_F(Glui, CtrlClickTypesAnExactValueTakenOnEnter) {
    struct Case {
        GLUI_Scrollbar *bar;
        float *live;
        int id;
        const char *typed;
        float taken;
    } cases[] = {
        {s.plain, &plain_live, PLAIN_ID, "0.125", 0.125f},
        {s.wide, &wide_live, WIDE_ID, "2.25", 2.25f},
        {s.low, &low_live, LOW_ID, "-1", -1.0f},
        {s.plain, &plain_live, PLAIN_ID, "7", 1.0f},          // Above the range: its end
        {s.clamped, &clamped_live, CLAMPED_ID, "0.3", 0.3f},  // Inside the limits
        {s.clamped, &clamped_live, CLAMPED_ID, "0.1", 0.25f}, // Below them: the low limit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        *c.live = 0.5f;
        ASSERT_TRUE(redraw_panel(s));
        calls.clear();
        move_in_panel(s, c.bar->x_abs + c.bar->w / 2, centre_y(c.bar));
        xdotool({"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
        ASSERT_TRUE(pump_until_idle(s));
        xdotool({"type", "--", c.typed});
        ASSERT_TRUE(pump_until_idle(s));
        EXPECT_EQ(*c.live, 0.5f) << "taken before Enter";
        EXPECT_TRUE(calls.empty());
        xdotool({"key", "Return"});
        ASSERT_TRUE(pump_until(s, [] { return !calls.empty(); }));
        ASSERT_TRUE(pump_until_idle(s));
        EXPECT_EQ(*c.live, c.taken);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].id, c.id);
        EXPECT_EQ(calls[0].window, s.main_window);
    }
    EXPECT_TRUE(main_keys.empty()) << "typed keys reached the view";

    // Escape gives up what was typed.
    plain_live = 0.5f;
    ASSERT_TRUE(redraw_panel(s));
    calls.clear();
    move_in_panel(s, s.plain->x_abs + s.plain->w / 2, centre_y(s.plain));
    xdotool({"keydown", "ctrl", "click", "1", "keyup", "ctrl", "type", "0.9"});
    ASSERT_TRUE(pump_until_idle(s));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(pump_until_idle(s));
    EXPECT_EQ(plain_live, 0.5f);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(main_keys.empty());
}

// The typed entry also evaluates expressions: what gives no finite number is refused, the old
// value stays and nothing is called; an infinite value stops at the end of the range.
TEST_F(Glui, TypedValueThatIsNoFiniteNumberIsRefused) {
    struct Case {
        GLUI_Scrollbar *bar;
        float *live;
        float before;
        const char *typed;
        float taken; // The value after Enter
        bool called;
    } cases[] = {
        // Zero times infinity; the entry takes no letters, so "nan" and "inf" cannot be typed.
        {s.plain, &plain_live, 0.0f, "*1e39", 0.0f, false},
        {s.low, &low_live, 0.0f, "*1e39", 0.0f, false},
        {s.clamped, &clamped_live, 0.5f, "*1e39", 0.75f, true}, // Infinity: the high limit
        {s.wide, &wide_live, 0.5f, "1e39", 2.5f, true},
        {s.low, &low_live, 0.5f, "-1e39", -1.5f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        *c.live = c.before;
        ASSERT_TRUE(redraw_panel(s));
        calls.clear();
        move_in_panel(s, c.bar->x_abs + c.bar->w / 2, centre_y(c.bar));
        xdotool({"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
        ASSERT_TRUE(pump_until_idle(s));
        xdotool({"key", "ctrl+a", "type", "--", c.typed});
        ASSERT_TRUE(pump_until_idle(s));
        xdotool({"key", "Return"});
        ASSERT_TRUE(pump_until_idle(s));
        EXPECT_EQ(*c.live, c.taken);
        EXPECT_EQ(calls.size(), c.called ? 1u : 0u);
    }
}

TEST_F(Glui, KeysOverThePanelReachTheMainWindowWhileNoControlIsInUse) {
    move_in_panel(s, 5, 5);
    xdotool({"key", "p"});
    ASSERT_TRUE(pump_until(s, [] { return !main_keys.empty(); }));
    ASSERT_EQ(main_keys.size(), 1u);
    EXPECT_EQ(main_keys[0].key, 'p');
    const int panel_x = window_geometry(s, s.sub_x).x;
    EXPECT_EQ(main_keys[0].x, panel_x + 5) << "in main window coordinates";
    EXPECT_EQ(main_keys[0].y, 5);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Glui, ControlUnderThePointerIsNoLongerHighlightedOnceThePointerLeaves) {
    plain_live = 0.5f;
    move_in_panel(s, s.plain->x_abs + s.plain->w / 4, centre_y(s.plain));
    ASSERT_TRUE(pump_until_idle(s));
    auto frame_colour = [&] {
        // Inside the frame, left of the centred text and right of the grab at its start.
        XImage *image = XGetImage(s.display, s.sub_x, s.plain->x_abs + 3, s.plain->y_abs + 2, 1, 1,
                                  AllPlanes, ZPixmap);
        int colour = (int)(XGetPixel(image, 0, 0) & 0xffffff);
        XDestroyImage(image);
        return colour;
    };
    const int hovered = frame_colour();
    xdotool({"mousemove", "30", "40"}); // Into the main window
    ASSERT_TRUE(pump_until(s, [&] { return frame_colour() != hovered; }));
    EXPECT_EQ(frame_colour(), 0xffffff) << "the light style's plain frame";
}

TEST_F(Glui, RadioButtonClickWritesItsIndexIntoTheGroupsLiveVariable) {
    radio_live = 0;
    ASSERT_TRUE(redraw_panel(s));
    for (int k : {2, 1, 0}) {
        SCOPED_TRACE(k);
        calls.clear();
        click_in_panel(s, s.radio[k]);
        EXPECT_EQ(radio_live, k);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].id, RADIO_ID);
        EXPECT_EQ(calls[0].window, s.main_window);
    }
    calls.clear();
    click_in_panel(s, s.radio[0]);
    EXPECT_EQ(radio_live, 0);
    EXPECT_TRUE(calls.empty()) << "the selected button was clicked again";
}

TEST_F(Glui, CheckboxClickTogglesItsLiveVariableAndCallsBackEachTime) {
    checkbox_live = 1;
    ASSERT_TRUE(redraw_panel(s));
    EXPECT_LT(s.button->y_abs, s.checkbox->y_abs);
    for (int expected : {0, 1, 0}) {
        SCOPED_TRACE(expected);
        calls.clear();
        click_in_panel(s, s.checkbox);
        EXPECT_EQ(checkbox_live, expected);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].id, CHECKBOX_ID);
        EXPECT_EQ(calls[0].window, s.main_window);
    }
    EXPECT_TRUE(main_mice.empty()) << "panel clicks are not the view's";
}

TEST_F(Glui, ButtonClickCallsBackOnce) {
    click_in_panel(s, s.button);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, BUTTON_ID);
    EXPECT_EQ(calls[0].window, s.main_window);
    EXPECT_TRUE(main_mice.empty()) << "panel clicks are not the view's";
}

TEST_F(Glui, ClickWhosePressAndReleaseArriveTogetherIsNotLost) {
    move_in_panel(s, s.button->x_abs + s.button->w / 2, centre_y(s.button));
    xdotool({"click", "1"}); // Both are queued before freeglut reads either
    ASSERT_TRUE(pump_until(s, [] { return !calls.empty(); }));
    pump_until(
        s, [] { return false; }, 5); // Time for a second call, which must not come
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, BUTTON_ID);
}

TEST_F(Glui, MainWindowKeysAndButtonsReachTheRegisteredCallbacks) {
    // The main window is at the screen's origin; keys go to the window under the pointer.
    xdotool({"mousemove", "30", "40", "key", "q"});
    xdotool(
        {"mousemove", "100", "120", "mousedown", "1", "mousemove", "110", "130", "mouseup", "1"});
    ASSERT_TRUE(pump_until(s, [] { return main_keys.size() >= 1 && main_mice.size() >= 2; }));
    ASSERT_EQ(main_keys.size(), 1u);
    EXPECT_EQ(main_keys[0].key, 'q');
    EXPECT_EQ(main_keys[0].x, 30);
    EXPECT_EQ(main_keys[0].y, 40);
    ASSERT_EQ(main_mice.size(), 2u);
    EXPECT_EQ(main_mice[0].button, GLUT_LEFT_BUTTON);
    EXPECT_EQ(main_mice[0].state, GLUT_DOWN);
    EXPECT_EQ(main_mice[0].x, 100);
    EXPECT_EQ(main_mice[0].y, 120);
    EXPECT_EQ(main_mice[1].state, GLUT_UP);
    EXPECT_EQ(main_mice[1].x, 110);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Glui, WheelScrollsAColumnTallerThanThePanel) {
    ASSERT_TRUE(resize_main(s, MAIN_WIDTH, 120));
    const int label_y = s.label->y_abs;
    move_in_panel(s, s.label->x_abs + 5, 60);
    xdotool({"click", "5"}); // Wheel down
    ASSERT_TRUE(pump_until(s, [&] { return s.label->y_abs < label_y; }));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Glui, PanelIsDrawnInItsOwnWindowWithoutTouchingTheMainWindowsState) {
    glutSetWindow(s.main_window);
    GLint before[4];
    glGetIntegerv(GL_VIEWPORT, before);
    const ReshapeEvent &e = main_reshapes.back();
    EXPECT_EQ(before[2], e.area[2]);
    EXPECT_EQ(before[3], e.area[3]);

    // Frames of the panel, and a change that redraws the view too.
    click_in_panel(s, s.radio[1]);
    ASSERT_TRUE(pump_until(s, [] { return main_frames > 0; }));

    glutSetWindow(s.main_window);
    GLint after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(after[i], before[i]);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint texture = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    EXPECT_EQ(texture, 0);
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "the panel would write imgui.ini";

    // What the panel window shows: the background fills what the controls leave, and the
    // button's face differs from it.
    Geometry g = window_geometry(s, s.sub_x);
    XImage *image = XGetImage(s.display, s.sub_x, 0, 0, g.width, g.height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    auto at = [&](int x, int y) { return (int)(XGetPixel(image, x, y) & 0xffffff); };
    const int background = at(g.width / 2, g.height - 2);
    int differing = 0, button_differing = 0;
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++)
            if (at(x, y) != background) differing++;
    for (int y = s.button->y_abs; y < s.button->y_abs + s.button->h; y++)
        for (int x = s.button->x_abs; x < s.button->x_abs + s.button->w; x++)
            if (at(x, y) != background) button_differing++;
    EXPECT_GT(differing, g.width * g.height / 50) << "hardly anything drawn";
    EXPECT_LT(differing, g.width * g.height / 2) << "no background left";
    EXPECT_GT(button_differing, s.button->w * s.button->h / 2);
    XDestroyImage(image);
}

TEST(GluiDeathTest, OnlyTheRightEdgeIsOffered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GLUI_Master.create_glui_subwindow(1, 4), testing::ExitedWithCode(1),
                "GLUI: a docking position other than the right is not supported");
}

} // namespace
