// molvane: program entry. Renderer start-up (molecule, window, programs, textures), the
// control panel, then the GLUT main loop, which never returns; Escape ends the process. With
// --render (or --help) the batch mode instead: pictures written without a window.
#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdio>
#include <new>

#include "gui/batch.h"
#include "gui/gui.h"
#include "model/fatal.h"
#include "model/protein.h"
#include "oglf/oglf.h"
#include "render/renderer.h"

int main(int argc, char **argv) {
    // Console lines of key commands and frame rates reach a pipe when they happen.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A C++ allocation that fails ends like the checked ones: one line and status 101.
    std::set_new_handler(fatal_new_handler);
    if (batch_wanted(argc, argv)) return batch_run(batch_parse(argc, argv));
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
