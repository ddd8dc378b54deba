// gl_window: one window per test process. Death tests re-run the program in a fresh process
// (threadsafe style), so the child makes its own window instead of sharing a forked GL context.
#include "gl_window.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "oglf/oglf.h"
#include "support/test_support.h"

static_assert(GL_WINDOW_SHIFT == ShiftMask && GL_WINDOW_CTRL == ControlMask &&
                  GL_WINDOW_ALT == Mod1Mask,
              "the X server's modifier masks");

namespace {

GlWindowStart start;
int frames = 0;
bool visible = false;
int visibility_changes = 0;

void count_frame() {
    frames++;
    glutSwapBuffers();
}

void track_visibility(int state) {
    visibility_changes++;
    visible = state == GLUT_FULLY_RETAINED || state == GLUT_PARTIALLY_RETAINED;
}

void wait_for_events(Display *dpy) {
    pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, 100);
}

[[noreturn]] void window_failed(const char *why) {
    fprintf(stderr, "gl_window: %s\n", why);
    fflush(stderr);
    _exit(1);
}

class GlWindow : public testing::Environment {
  public:
    void SetUp() override {
        // Set here, not at static initialisation, where gtest's own default would win.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // GLUT takes -geometry and its value; the size set by oglf_init wins over it.
        static char arg0[] = "oglf_tests", arg1[] = "-geometry", arg2[] = "320x240",
                    arg3[] = "examples/1tii.pdb";
        static char *argv[] = {arg0, arg1, arg2, arg3, nullptr};
        // The display is shared with the test processes beside this one and resets whenever
        // the last of them leaves: GLUT's connection is opened while this one holds it, and
        // GLUT ends the process at once when it cannot open the display.
        held = support_hold_display();
        if (!held) window_failed("no X display to open");
        testing::internal::CaptureStdout();
        start.window = oglf_init(4, argv, 0);
        start.out = testing::internal::GetCapturedStdout();
        start.argc_after = 0;
        while (argv[start.argc_after])
            start.argc_after++;
        start.argv1_after = argv[1] ? argv[1] : "";
        glutDisplayFunc(count_frame);
        glutWindowStatusFunc(track_visibility);
        // Wait, with a generous bound, until the window is mapped and has drawn once, so that
        // later redisplay requests can show up as frames.
        Display *dpy = glXGetCurrentDisplay();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (frames == 0 && std::chrono::steady_clock::now() < deadline) {
            // GLUT draws only visible windows, and the windows of the test programs beside
            // this one, mapped later, may cover it for as long as they live.
            XRaiseWindow(dpy, glXGetCurrentDrawable());
            XSync(dpy, False);
            glutMainLoopEvent();
            if (frames == 0) wait_for_events(dpy);
        }
        // A fatal failure in an environment's set-up would only mark every test skipped,
        // which ctest counts as skipped, not failed: end the program instead.
        if (frames == 0) window_failed("the test window never drew its first frame in 60 s");
    }

  private:
    Display *held = nullptr; // Kept until the process ends, as GLUT's own connection is
};

testing::Environment *const window_environment = testing::AddGlobalTestEnvironment(new GlWindow);

void send(XEvent *event, long mask) {
    Display *dpy = glXGetCurrentDisplay();
    XSendEvent(dpy, event->xany.window, False, mask, event);
    // The round trip puts the event in GLUT's queue before GLUT looks at it.
    XSync(dpy, False);
    gl_window_process();
}

void send_button(int type, unsigned int state, int x, int y, unsigned int button) {
    XEvent event = {};
    event.xbutton.type = type;
    event.xbutton.display = glXGetCurrentDisplay();
    event.xbutton.window = glXGetCurrentDrawable();
    event.xbutton.root = DefaultRootWindow(event.xbutton.display);
    event.xbutton.same_screen = True;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.state = state;
    event.xbutton.button = button;
    send(&event, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
}

} // namespace

const GlWindowStart &gl_window_start() {
    return start;
}

int gl_window_frames_drawn_by(void (*events)()) {
    Display *dpy = glXGetCurrentDisplay();
    for (int attempt = 0; attempt < 100; attempt++) {
        // Test programs running beside this one share the display and may cover the window,
        // and GLUT draws only visible windows: bring it to the front and let that settle.
        XRaiseWindow(dpy, glXGetCurrentDrawable());
        XSync(dpy, False);
        glutMainLoopEvent();
        if (!visible) {
            wait_for_events(dpy);
            continue;
        }
        int changes = visibility_changes, before = frames;
        events();
        // A window covered or uncovered meanwhile may have skipped or gained a frame.
        if (visibility_changes == changes) return frames - before;
    }
    return -1;
}

std::string gl_window_title() {
    char *name = nullptr;
    if (!XFetchName(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &name)) return "";
    std::string title = name;
    XFree(name);
    return title;
}

void gl_window_process() {
    glutMainLoopEvent();
}

void gl_window_press(unsigned int state, int x, int y, unsigned int button) {
    send_button(ButtonPress, state, x, y, button);
}

void gl_window_release(unsigned int state, int x, int y, unsigned int button) {
    // X reports the button being released as still held.
    send_button(ButtonRelease, state | (Button1Mask << (button - 1)), x, y, button);
}

void gl_window_drag_to(unsigned int state, int x, int y) {
    XEvent event = {};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = glXGetCurrentDisplay();
    event.xmotion.window = glXGetCurrentDrawable();
    event.xmotion.root = DefaultRootWindow(event.xmotion.display);
    event.xmotion.same_screen = True;
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.state = state | Button1Mask;
    send(&event, ButtonMotionMask | PointerMotionMask);
}
