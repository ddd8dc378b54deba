// viewer_window: the viewer started inside a test program the way the entry starts it
// (renderer start-up, control panel, GL state), on an X server of the program's own, before
// the first test; and real X input for it through xdotool, pumped through freeglut's loop.
// A test program that links it names its structure with viewer_window_structure.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display; // As Xlib declares it, without Xlib's macros

// The structure file the test program's viewer loads (empty: the fallback molecule). Defined
// by the test program.
extern const char *const viewer_window_structure;

struct ViewerWindow {
    int window;           // What renderer_init returned
    std::string startup;  // Standard output of renderer_init
    int screenshot_width; // Screenshot size kept right after renderer_init
    int screenshot_height;
    Display *display;              // GLUT's connection to the private server
    unsigned long main_x, panel_x; // The two X windows
    std::string main_id;           // The main window as xdotool names it
};
const ViewerWindow &viewer_window();

// Runs freeglut's loop until done() holds or a generous bound passes; XSync brings every event
// the server owes before the next round. Leaves the main window current.
bool viewer_pump_until(const std::function<bool()> &done, int seconds = 120);
bool viewer_pump_panel_frame(); // Until the panel has drawn a frame after this moment
bool viewer_redraw_panel();     // Asks the panel for a frame and waits for it
bool viewer_pump_main_frame();  // Until the view has drawn a frame after this moment
// xdotool on the private display; a test failure when it does not succeed.
void viewer_xdotool(const std::vector<std::string> &args);

// Real pointer input on the panel window, in its own coordinates, each step seen by ImGui
// before the next.
void viewer_move_in_panel(int x, int y);
void viewer_drag_in_panel(int x0, int x1, int y);
// Brings the main window to this size and waits until the view and the panel have followed.
bool viewer_resize(int width, int height);
long viewer_frames(); // Frames the view has drawn so far

// The X server calls of the helpers, in a file of their own: Xlib's Atom and the model's clash.
struct ViewerXGeometry {
    int x, y, width, height; // Position in the parent and size
};
Display *viewer_x_current_display();          // GLX's connection of the current GLUT window
unsigned long viewer_x_current_drawable();    // The current GLUT window's X window
void viewer_x_sync(Display *display);         // Every event the server owes is queued
void viewer_x_wait(Display *display, int ms); // Until an event comes, when none is queued
void viewer_x_to_root(Display *display, unsigned long window, int x, int y, int *root_x,
                      int *root_y);
ViewerXGeometry viewer_x_geometry(Display *display, unsigned long window);
