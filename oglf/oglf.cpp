// oglf: window creation with freeglut and extension loading with GLEW.
#include "oglf/oglf.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "model/fatal.h"

static_assert((GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH) == 18, "double-buffered RGBA with depth");

const char *oglf_title = "Tessaline";
int oglf_width = 800;
int oglf_height = 600;
unsigned int oglf_mode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
OglfKeyHandler oglf_keyboard_extra_ptr = nullptr;

int oglf_init(int argc, char **argv, int camera_mode) {
    // GLUT rewrites the count it is given; the caller keeps the one it tested.
    int glut_argc = argc;
    glutInit(&glut_argc, argv);
    glutInitDisplayMode(oglf_mode);
    glutInitWindowSize(oglf_width, oglf_height);
    int window = glutCreateWindow(oglf_title);

    GLenum err = glewInit();
    if (err != GLEW_OK) {
        fprintf(stderr, "Error: %s\n", (const char *)glewGetErrorString(err));
        fatal_exit(1);
    }
    printf("Status: Using GLEW %s\n", (const char *)glewGetString(GLEW_VERSION));
    // Mode 0 leaves every callback to the control panel, which installs the camera's.
    (void)camera_mode;
    return window;
}

void oglf_keyboard_extra(OglfKeyHandler fn) {
    oglf_keyboard_extra_ptr = fn;
}

// GLUT ignores the destruction of its windows and would idle with none: a connection of our
// own hears of it instead, looked at between events, since GLUT's loop waits on its own
// connection only.
constexpr unsigned OGLF_WATCH_INTERVAL = 200; // ms
static Display *oglf_watch_display = nullptr;
static Window oglf_watched = 0;

// True once the watched window is known to be destroyed.
static bool oglf_watched_gone() {
    XSync(oglf_watch_display, False); // Every event the server sent before now is here
    // The other structure events (moves, resizes) are read too, so that none piles up.
    while (XPending(oglf_watch_display)) {
        XEvent event;
        XNextEvent(oglf_watch_display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == oglf_watched)
            return true;
    }
    return false;
}

[[noreturn]] static void oglf_watched_exit() {
    // GLUT's clean-up at exit still speaks of the window that is gone: those errors must not
    // end the process with Xlib's status 1.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    printf("Exiting...\n");
    fatal_exit(0);
}

// GLUT may draw into the window before the timer hears of its end: the error that brings is
// that end too. Any other error ends the process as Xlib's own handler would.
static int oglf_watch_error(Display *display, XErrorEvent *error) {
    if (oglf_watched_gone()) oglf_watched_exit();
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "X Error of failed request: %s\n", text);
    fatal_exit(1);
}

static void oglf_watch(int) {
    if (oglf_watched_gone()) oglf_watched_exit();
    glutTimerFunc(OGLF_WATCH_INTERVAL, oglf_watch, 0);
}

void oglf_watch_window() {
    Display *glut_display = glXGetCurrentDisplay();
    oglf_watched = (Window)glXGetCurrentDrawable();
    if (!glut_display || !oglf_watched) return;
    oglf_watch_display = XOpenDisplay(DisplayString(glut_display));
    if (!oglf_watch_display) return; // The window still works; it is only not watched
    XSelectInput(oglf_watch_display, oglf_watched, StructureNotifyMask);
    XFlush(oglf_watch_display);
    XSetErrorHandler(oglf_watch_error);
    glutTimerFunc(OGLF_WATCH_INTERVAL, oglf_watch, 0);
}
