// oglf: window creation with freeglut and extension loading with GLEW.
#include "oglf/oglf.h"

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
