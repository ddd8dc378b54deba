// oglf: window creation with freeglut, the surfaceless EGL context of the batch mode, and
// extension loading with GLEW.
#include "oglf/oglf.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdio>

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

int oglf_init(int argc, char **argv, int camera_mode) {
    // GLUT rewrites the count it is given; the caller keeps the one it tested.
    int glut_argc = argc;
    glutInit(&glut_argc, argv);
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
