// molvane: program entry. Renderer start-up (molecule, window, programs, textures), the
// control panel, then the GLUT main loop, which never returns; Escape ends the process. With
// --render (or --help) the batch mode instead: pictures written without a window. The viewer's
// own options (--view, --size, --background, --dpi) are read, and a view file checked, before
// the window opens.
#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "gui/batch.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "model/fatal.h"
#include "model/protein.h"
#include "oglf/oglf.h"
#include "render/renderer.h"

// The structure file as renderer_init takes it: the one argument, or the one after "--".
static const char *molvane_file(int argc, char **argv) {
    if (argc == 2) return argv[1];
    if (argc == 3 && strcmp(argv[1], "--") == 0) return argv[2];
    return "";
}

// An end while GLUT's set-up runs on its thread (a file that cannot be read): the process ends
// once that thread is done, with the same status.
[[noreturn]] static void molvane_fatal_during_start(int status) {
    oglf_init_join();
    fatal_set_hook(nullptr);
    fatal_exit(status);
}

int main(int argc, char **argv) {
    // Console lines of key commands and frame rates reach a pipe when they happen.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A C++ allocation that fails ends like the checked ones: one line and status 101.
    std::set_new_handler(fatal_new_handler);
    if (batch_wanted(argc, argv)) return batch_run(batch_parse(argc, argv));
    ViewerOptions options;
    options.file = molvane_file(argc, argv);
    std::vector<char *> args(argv, argv + argc);
    if (batch_viewer_wanted(argc, argv)) {
        options = batch_parse_viewer(argc, argv);
        // renderer_init then sees the structure file as its one argument.
        args.assign(1, argv[0]);
        if (!options.file.empty()) args.push_back(&options.file[0]);
    }
    View view = view_default();
    if (!options.view.empty()) view = view_read(options.view);
    // GLUT's set-up runs while the molecule is read; an end meanwhile waits for it first.
    oglf_init_ahead(argv[0]);
    fatal_set_hook(molvane_fatal_during_start);
    int window = renderer_init((int)args.size(), args.data(), 1);
    fatal_set_hook(nullptr);
    printf("[GUI] Window ID: %d\n", window);
    fflush(stdout);
    Protein *protein = renderer_get_protein();
    printf("[GUI] Prot->numSeq: %d\n", protein->seqres_max);
    fflush(stdout);
    view_setup(options.file);
    oglf_keyboard_extra(view_keyboard); // v, in front of the renderer's keys
    screenshot_multiplier = options.size_factor;
    screenshot_width = options.size_factor ? 0 : options.width;
    screenshot_height = options.size_factor ? 0 : options.height;
    screenshot_set_alpha(&screenshot, options.transparent);
    screenshot.dpi = options.dpi;
    initGUI(window);
    glutSetWindow(window); // The panel's subwindow is current after initGUI
    if (!options.view.empty()) view_apply(view, options.view);
    oglf_watch_window();
    glEnable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 0); // White background
    glShadeModel(GL_SMOOTH);
    glutMainLoop();
    return 0;
}
