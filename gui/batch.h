// batch: figures from the command line, with no window and no X server.
// `molvane --render OUT.png [options] FILE` loads the molecule once, computes its occlusion
// once, and writes one PNG per --render with the settings the panel offers (abstraction and
// illustrativeness and colour scheme, globally or per chain; depth cueing; ambient light;
// perspective mode), a turn, a zoom, the size, the background and the resolution tag; --view
// starts a picture from a saved view, which the options after it change. Options before the
// first
// --render hold for every picture; those after a --render for its picture only. Bad options end the
// process with one line naming the option and its range, status 2, before any file is written.
// Relies on CLI11 and the renderer's headless start-up (EGL).
#pragma once

#include <string>
#include <vector>

#include "render/frame.h"

// One per-chain value: chain name (empty: every chain, like the panel's "Global") and level.
struct BatchChainValue {
    std::string chain;
    float value;
    std::string view; // The view file it came from: a chain the structure lacks is dropped
};

// One per-chain colour scheme: chain name (empty: every chain and the groups, like "Global")
// and scheme (ColourScheme, model/colour_scheme.h).
struct BatchChainScheme {
    std::string chain;
    int scheme;
    std::string view; // The view file it came from: a chain the structure lacks is dropped
};

// One picture to write.
struct BatchOutput {
    std::string path;
    int width = 2320, height = 2400;         // The 4x screenshot of the start view (580 x 600)
    int size_factor = 4;                     // Size over the view's (0: width and height as given)
    int view_width = 580, view_height = 600; // The view area: the start window's, or a view's
    std::vector<BatchChainValue> abstraction, illustrativeness; // Applied in order
    std::vector<BatchChainScheme> colour;                       // Likewise; by element at first
    float depth_cueing = 0.0f;
    float ambient_light = 0.2f;
    int zoom_mode = 0; // 0 none, 1 dolly zoom, 2 object attenuation
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // Column-major
    float zoom = 1.0f;                      // Magnification of the start view
    float translation[2] = {0, 0};          // Screen-plane shift (a view's), model units
    float field_of_view = FRAME_START_FOVY; // Degrees before the dolly zoom's (a view's)
    float eye_scale = 1.0f;                 // Eye distance over the start's (a view's)
    int shown[3] = {1, 1, 0};               // Ligands, ions, waters shown (a view's)
    float ligand_abstraction = 1.0f;        // The Ligands panel's slider (a view's)
    int transparent = 0;                    // 1: background alpha 0 in an RGBA PNG; 0: white RGB
    int dpi = 300;                          // Resolution tag of the PNG (pHYs)
};

struct BatchJob {
    std::string file; // The structure file
    std::vector<BatchOutput> outputs;
};

// Whether these arguments ask for the batch mode (a --render or --help among them).
bool batch_wanted(int argc, char **argv);
// The job these arguments describe; prints help (status 0) or one line per bad option
// (status 2) and ends the process through fatal_exit.
BatchJob batch_parse(int argc, char **argv);
// Loads, computes the occlusion, writes every picture; returns the exit status (0).
int batch_run(BatchJob job);

// The viewer's own options: the structure file, a view to open with, and the screenshot's
// export settings (the same names, ranges and lines as the batch mode's).
struct ViewerOptions {
    std::string file;                           // Empty: the fallback molecule
    std::string view;                           // Empty: the start view
    int size_factor = 4, width = 0, height = 0; // Factor of the view, or fixed (factor 0)
    int transparent = 0;
    int dpi = 300;
};
// Whether the arguments hold one of the viewer's options (--view, --size, --background, --dpi).
bool batch_viewer_wanted(int argc, char **argv);
// The viewer's options; one line and status 2 for a bad one, as in the batch mode.
ViewerOptions batch_parse_viewer(int argc, char **argv);
