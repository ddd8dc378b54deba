// oglf: window creation with freeglut, the surfaceless EGL context of the batch mode, and
// extension loading with GLEW.
#include "oglf/oglf.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>
#include <GL/glut.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "model/fatal.h"

static_assert((GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH) == 18, "double-buffered RGBA with depth");

const char *oglf_title = "Tessaline";
int oglf_width = 800;
int oglf_height = 600;
unsigned int oglf_mode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
OglfKeyHandler oglf_keyboard_extra_ptr = nullptr;
int oglf_headless = 0;

// GLEW's entry points for the current context. GLEW asks GLX for the display it runs on, which
// an EGL context has not: it then answers GLEW_ERROR_NO_GLX_DISPLAY although every entry point
// has loaded, so that code alone is no failure there.
static void oglf_glew_init(bool egl) {
    GLenum err = glewInit();
    if (err != GLEW_OK && !(egl && err == GLEW_ERROR_NO_GLX_DISPLAY)) {
        fprintf(stderr, "Error: %s\n", (const char *)glewGetErrorString(err));
        fatal_exit(1);
    }
    printf("Status: Using GLEW %s\n", (const char *)glewGetString(GLEW_VERSION));
}

// Address space Mesa's software renderer takes to create its context and compile the first
// programs, measured on llvmpipe: about 256 MiB, and 140 MiB for each of its threads (a stack
// and a malloc arena each). It crashes when that is not there.
constexpr size_t OGLF_DRIVER_BASE = (size_t)256 << 20;
constexpr size_t OGLF_DRIVER_PER_THREAD = (size_t)140 << 20;

static size_t oglf_driver_headroom() {
    const char *threads = getenv("LP_NUM_THREADS");
    long n = threads ? atol(threads) : (long)std::thread::hardware_concurrency();
    if (n < 1) n = 1;
    return OGLF_DRIVER_BASE + (size_t)n * OGLF_DRIVER_PER_THREAD;
}

void oglf_check_room(size_t room, const char *what) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    void *block =
        mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) fatal_out_of_memory(what, room);
    munmap(block, room);
}

// Under an address-space limit, the room the driver needs must be free before the window is
// made: without it the driver ends the process by a signal, not with a message.
static void oglf_check_driver_room() {
    oglf_check_room(oglf_driver_headroom(), "address space for the GL driver");
}

// Xlib ends the process with status 1 when its connection fails; for want of memory that is
// the out-of-memory end instead. Xlib does not say what it was allocating.
static int oglf_io_error(Display *display) {
    if (errno == ENOMEM) fatal_out_of_memory("the X connection's buffers", 0);
    fprintf(stderr, "X connection to %s broken\n", DisplayString(display));
    fatal_exit(1);
}

// GLUT's set-up on a thread of its own while the main thread reads the molecule: the display's
// connection and the GL driver's loading (about 60 ms) need nothing of the molecule and print
// nothing. The window is made on the main thread afterwards, as before, so that a file that
// ends the process shows none. The thread starts only where the address space is not limited
// and goes on only when the display opens, so that GLUT's and the room check's failures still
// come from the main thread in their turn.
//
// Never destroyed: a process that ends while the thread runs must not end in its destructor.
static std::thread *oglf_ahead = nullptr;
static bool oglf_ahead_done = false; // glutInit has run on the thread

static void oglf_ahead_run(char *program) {
    Display *probe = XOpenDisplay(nullptr);
    if (!probe) return; // The main thread's glutInit says why, after the molecule's lines
    XSetIOErrorHandler(oglf_io_error);
    int argc = 1;
    char *argv[] = {program, nullptr};
    glutInit(&argc, argv);
    // Closed only once GLUT is connected: an X server resets when its last client leaves
    // (Xvfb does by default), and a connection asked for meanwhile fails.
    XCloseDisplay(probe);
    oglf_ahead_done = true;
}

void oglf_init_ahead(char *program) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return;
    try {
        oglf_ahead = new std::thread(oglf_ahead_run, program);
    } catch (const std::exception &) {
        // No thread: oglf_init does it all
    }
}

void oglf_init_join() {
    // Not from the thread itself (an X connection broken under glutInit ends it there).
    if (oglf_ahead && oglf_ahead->joinable() && oglf_ahead->get_id() != std::this_thread::get_id())
        oglf_ahead->join();
}

int oglf_init(int argc, char **argv, int camera_mode) {
    oglf_check_driver_room();
    oglf_init_join();
    if (!oglf_ahead_done) {
        XSetIOErrorHandler(oglf_io_error);
        // GLUT rewrites the count it is given; the caller keeps the one it tested.
        int glut_argc = argc;
        glutInit(&glut_argc, argv);
    }
    glutInitDisplayMode(oglf_mode);
    glutInitWindowSize(oglf_width, oglf_height);
    int window = glutCreateWindow(oglf_title);

    oglf_glew_init(false);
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

static bool oglf_watched_destroyed = false;

// True once the watched window is known to be destroyed.
static bool oglf_watched_gone() {
    if (oglf_watched_destroyed) return true;
    XSync(oglf_watch_display, False); // Every event the server sent before now is here
    // The other structure events (moves, resizes) are read too, so that none piles up.
    while (XPending(oglf_watch_display)) {
        XEvent event;
        XNextEvent(oglf_watch_display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == oglf_watched)
            oglf_watched_destroyed = true;
    }
    return oglf_watched_destroyed;
}

[[noreturn]] static void oglf_watched_exit() {
    // GLUT's clean-up at exit still speaks of the window that is gone: those errors must not
    // end the process with Xlib's status 1.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    printf("Exiting...\n");
    fatal_exit(0);
}

// GLUT may draw into the window before the timer hears of its end: the error that brings is
// then ignored, and the timer ends the process. Not from here: the driver may hold its own
// lock around the failed request, and GLUT's clean-up at exit would wait for it forever. Any
// other error ends the process as Xlib's own handler would.
static int oglf_watch_error(Display *display, XErrorEvent *error) {
    if (oglf_watched_gone()) return 0;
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

static void oglf_egl_fail(const char *step) {
    fprintf(stderr, "Error: no off-screen GL context (%s failed, EGL error 0x%x)\n", step,
            (unsigned)eglGetError());
    fatal_exit(1);
}

void oglf_init_headless() {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) oglf_egl_fail("eglGetPlatformDisplayEXT");
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        oglf_egl_fail("eglInitialize");
    if (!eglBindAPI(EGL_OPENGL_API)) oglf_egl_fail("eglBindAPI");
    // No version asked for: Mesa then gives its highest compatibility profile, which keeps the
    // fixed-function matrices the programs read.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) oglf_egl_fail("eglCreateContext");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        oglf_egl_fail("eglMakeCurrent");
    oglf_headless = 1;
    oglf_glew_init(true);
}

void oglf_make_current(int window) {
    if (!oglf_headless) glutSetWindow(window);
}

void oglf_post_redisplay() {
    if (!oglf_headless) glutPostRedisplay();
}

void oglf_swap_buffers() {
    if (!oglf_headless) glutSwapBuffers();
}

int oglf_elapsed_ms() {
    return oglf_headless ? 0 : glutGet(GLUT_ELAPSED_TIME);
}

void oglf_timer(int ms, void (*callback)(int), int value) {
    if (!oglf_headless) glutTimerFunc(ms, callback, value);
}
