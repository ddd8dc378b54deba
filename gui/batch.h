// batch: figures from the command line, with no window and no X server.
// `molvane --render OUT.png [options] FILE` loads the molecule once, computes its occlusion
// once, and writes one PNG per --render with the settings the panel offers (abstraction and
// illustrativeness, globally or per chain; depth cueing; ambient light; perspective mode),
// a turn, a zoom, the size, the background and the resolution tag. Options before the first
// --render hold for every picture; those after a --render for its picture only. Bad options end the
// process with one line naming the option and its range, status 2, before any file is written.
// Relies on CLI11 and the renderer's headless start-up (EGL).
#pragma once

#include <string>
#include <vector>

// One per-chain value: chain name (empty: every chain, like the panel's "Global") and level.
struct BatchChainValue {
    std::string chain;
    float value;
};

// One picture to write.
struct BatchOutput {
    std::string path;
    int width = 2320, height = 2400; // The 4x screenshot of the start view (580 x 600)
    std::vector<BatchChainValue> abstraction, illustrativeness; // Applied in order
    float depth_cueing = 0.0f;
    float ambient_light = 0.2f;
    int zoom_mode = 0; // 0 none, 1 dolly zoom, 2 object attenuation
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // Column-major
    float zoom = 1.0f;   // Magnification of the start view
    int transparent = 0; // 1: background alpha 0 in an RGBA PNG; 0: white RGB
    int dpi = 300;       // Resolution tag of the PNG (pHYs)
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
int batch_run(const BatchJob &job);
