// frame: one complete frame of the molecule from explicit inputs: the molecule, the camera,
// the settings of the panel, the target and its size. The same function draws the window's
// frame, the screenshot, the batch mode's pictures, the tests' and the benchmarks' frames.
// It makes no GLUT call, and puts back the viewport, the matrices and the framebuffer binding
// it found; it leaves the frame programs' textures bound (abstraction on unit 0, occlusion on
// 1 to 3, colour map on unit 4, unit 4 active). It needs the molecule's buffers built
// (renderer_build_molecule) and a current context.
#pragma once

#include <vector>

#include "model/protein.h"

constexpr int FRAME_RIBBONS = 1, FRAME_SPHERES = 2, FRAME_CYLINDERS = 4; // What a frame draws
constexpr int FRAME_ALL = FRAME_RIBBONS | FRAME_SPHERES | FRAME_CYLINDERS;
constexpr int FRAME_ZOOM_NONE = 0, FRAME_ZOOM_DOLLY = 1, FRAME_ZOOM_ATTENUATE = 2;
constexpr float FRAME_START_FOVY = 24.7f; // The trackball's base field of view, degrees

// The camera: a perspective view from +z towards the origin, as the trackball sets it up.
struct FrameCamera {
    float fovy;           // Vertical field of view in degrees, kept within [1, 179] for GL
    float distance;       // Of the eye from the origin, model units
    float translation[2]; // Screen-plane shift of the molecule, model units
    float rotation[16];   // Column-major rotation of the molecule about the origin
    int orthographic;     // 1: an orthographic view showing the origin's plane as the
                          // perspective one does (the tests' measuring view)
};

// What the panel sets for the whole frame; the per-chain levels are the protein's tables.
struct FrameSettings {
    float depth_cueing;  // 0 to 1
    float ambient_light; // 0 to 1
    int zoom_mode;       // FRAME_ZOOM_*: attenuation is a uniform, the dolly zoom is the camera's
    float background[4]; // Clear colour, RGBA: white with alpha 0 in the viewer
    int draws;           // FRAME_* bits
    // The colour scheme (ColourScheme, model/colour_scheme.h) of each entry of the protein's
    // per-chain tables: the residue sequences by index, then the HETATM groups' kinds. Entries
    // past the end, and all of an empty list (the start), are by element.
    std::vector<unsigned char> colour_schemes;
};

// Where the frame goes: a framebuffer object (0: the window's back buffer) and its size.
struct FrameTarget {
    unsigned int framebuffer;
    int width, height;
};

// The viewer's settings at start-up: no depth cueing, ambient light 0.2, no distortion, white.
FrameSettings frame_settings_default();
// The start view's camera for a dolly-zoom setting (0 to 1; 0 outside the dolly-zoom mode):
// field of view 24.7 degrees plus the dolly zoom's, no turn, no shift.
FrameCamera frame_camera_start(float dolly_setting);
// The settings' uniforms into the three frame programs. Leaves the ribbon program in use.
void frame_apply_settings(const FrameSettings *settings);
// One frame into the target: settings applied, target cleared to the background, the camera's
// projection and view for the target's aspect, textures bound, the draws of `settings->draws`.
void frame_draw(const Protein *protein, const FrameCamera *camera, const FrameSettings *settings,
                FrameTarget target);
// The camera's matrices for a target of this size: projection, then modelview, as frame_draw
// sets them (the matrix mode is left at modelview).
void frame_camera_matrices(const FrameCamera *camera, int width, int height);
