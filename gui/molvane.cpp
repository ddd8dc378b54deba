// molvane: program entry. Renderer start-up (molecule, window, programs, textures), the
// control panel, then the GLUT main loop, which never returns; Escape ends the process.
#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "gui/gui.h"
#include "model/fatal.h"
#include "model/protein.h"
#include "oglf/oglf.h"
#include "render/renderer.h"

// Every C++ allocation of the program ends like the checked ones when memory runs out: one
// line and status 101 instead of an uncaught std::bad_alloc. Freed with free, as made.
void *operator new(size_t bytes) {
    return fatal_new(bytes);
}
void *operator new[](size_t bytes) {
    return fatal_new(bytes);
}
void operator delete(void *block) noexcept {
    free(block);
}
void operator delete[](void *block) noexcept {
    free(block);
}
void operator delete(void *block, size_t) noexcept {
    free(block);
}
void operator delete[](void *block, size_t) noexcept {
    free(block);
}

int main(int argc, char **argv) {
    // Console lines of key commands and frame rates reach a pipe when they happen.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int window = renderer_init(argc, argv, 1);
    printf("[GUI] Window ID: %d\n", window);
    fflush(stdout);
    Protein *protein = renderer_get_protein();
    printf("[GUI] Prot->numSeq: %d\n", protein->seqres_max);
    fflush(stdout);
    initGUI(window);
    glutSetWindow(window); // The panel's subwindow is current after initGUI
    oglf_watch_window();
    glEnable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 0); // White background
    glShadeModel(GL_SMOOTH);
    glutMainLoop();
    return 0;
}
