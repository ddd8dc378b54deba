// renderer: the centre of the running viewer. Start-up loads the molecule, opens the window and
// builds every GL object that needs no drawn frame; the display callback draws one frame on
// demand; the setters are what the control panel calls; the key handler offers o, p and i.
// It installs no GLUT callbacks itself (the control panel does) and runs on the GLUT thread.
#pragma once

#include "model/protein.h"
#include "render/frame.h"
#include "render/screenshot.h"

extern int window_id;           // GLUT window the molecule is drawn in
extern int created_ao_textures; // 1 once the molecule's occlusion and buffers are built
extern int firstrun;            // Cleared by the first frame
extern int take_screenshot;     // Captures asked for and not yet made; the next frame serves one
extern float depth_cueing;      // Depth-cueing strength last set
extern int use_dolly_zoom;      // 1 in the dolly-zoom perspective mode
extern int frame;               // Frames since the last frame-rate report
extern long frames_drawn;       // Frames since the start, never reset
extern int timebase;            // Time of that report, ms since GLUT started
extern int currtime;            // Time of the frame being drawn, same unit
extern float fps;               // Last measured frame rate
// Screenshot size asked for last, in pixels, as handed on to the screenshot record.
extern int renderer_screenshot_width, renderer_screenshot_height;
extern Screenshot screenshot;           // The capture target, sized by renderer_set_screenshot_size
extern FrameSettings renderer_settings; // What the panel has set, drawn by every frame
// Drawn over the view's frame before its swap (not over a capture), given the view's size:
// the control panel's status strip; null for none.
extern void (*renderer_overlay)(int width, int height);

// Loads the molecule (the file argv[1] when it is the one argument, or argv[2] after "--";
// else the fallback molecule), opens the window (GLUT gets no file argument as an option) and
// builds programs and textures; returns the window identifier. The panel flag says
// the control panel will install the event callbacks (the only way the viewer runs).
int renderer_init(int argc, char **argv, int panel);
// The batch mode's start-up: the molecule of `path`, a context without a window
// (oglf_init_headless), then the same programs, textures and targets in the same order.
void renderer_init_headless(const char *path);
// The molecule's GPU objects: occlusion, then the atom, ribbon and bond buffers, then the
// static uniforms again (ambient light back at 0.2). Made in the first frame, or again after
// key o; the batch mode calls it once before its pictures. On the processor's route the
// occlusion is still to be computed when it returns: its workers begin in the window loop's
// turn after the frame (or at renderer_wait_occlusion), and a timer in the loop asks for the
// frame that takes it in (and sets the static uniforms then). The frame's own build (first
// frame, key o) leaves the ribbons' buffers out when the frame draws no ribbon and the address
// space is not limited, until a level first shows a ribbon, which makes them at once.
void renderer_build_molecule();
// Where no loop runs (the batch mode): waits for the occlusion still being computed, takes it
// in and sets the static uniforms; nothing when none is pending.
void renderer_wait_occlusion();
FrameCamera renderer_camera(); // The trackball's camera as it stands
// GLUT display callback: one frame_draw of prot to the view (or, while take_screenshot is
// set, to the screenshot's target), built lazily on the first, then the swap.
void renderer_display();
// Extra key handler: o rebuilds the molecule's GPU objects (presses during a rebuild ask for one
// more), p takes a screenshot (one per press; refused at once with its line when the view is
// empty), i prints the inspection; returns 0 when it used the key, 1 otherwise.
int keyboard(unsigned char key, int x, int y);
// The two halves of a capture frame, while take_screenshot is set: before drawing, the
// screenshot target at its size with the camera's projection for it (or, for a size it cannot
// have, take_screenshot cleared and a line on standard error); after the swap, the save, one
// capture less to make, and the window's viewport and projection back.
void setup_screenshot();
void finalize_screenshot();

void renderer_set_depth_cueing(float v); // Uniforms, and the dolly zoom in mode 1; redisplays
void renderer_set_zoomMode(int mode);    // 0 none, 1 dolly zoom, 2 attenuation; redisplays
void renderer_set_ambLight(float v);     // Sphere and cylinder ambient light; no redisplay
// The colour scheme of every per-chain table entry (FrameSettings::colour_schemes); redisplays.
void renderer_set_colour_schemes(const std::vector<unsigned char> &schemes);
void renderer_set_screenshot_size(int width, int height); // Size of the next screenshot
void renderer_take_screenshot();                          // The next frame is saved; redisplays
void renderer_set_view_drawable(int drawable); // 0 while GLUT draws no frame in the window
Protein *renderer_get_protein();               // The molecule shown
// Re-uploads the per-chain abstraction texture after the protein's chain tables changed, then
// asks for a redisplay.
void renderer_local_abstraction_changed();
