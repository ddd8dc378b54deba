// gui: the control panel beside the view and the routing of the main window's events.
// initGUI creates the camera and the panel window, installs the event callbacks and adds the
// panels, the "Colour" rollout, and "Ligands" for a molecule with HETATM groups; their callbacks
// store the new value and call one renderer operation. A callback refuses a live value that is no
// finite number (putting back the one taken before) and brings any other into its slider's
// range, so only such values reach the renderer. Panels are built once, from the molecule
// loaded at start-up. Needs renderer_init first (window, GL).
#pragma once

#include <string>
#include <vector>

#include "gui/glui.h"

constexpr int GUI_SLIDER_GLOBAL = 0;         // Slider index of "Global": every sequence
constexpr int GUI_SLIDER_REST = 1;           // "Rest": the sequences from the sixth on
constexpr int GUI_SLIDER_FIRST_SEQUENCE = 2; // Index of the first sequence's own slider
constexpr int GUI_SEQUENCE_SLIDERS = 5;      // Sequences with a slider of their own
constexpr int GUI_SLIDERS = GUI_SLIDER_FIRST_SEQUENCE + GUI_SEQUENCE_SLIDERS;

// Live variables of the controls; the panel writes them and draws their present values.
extern float struct_abs[GUI_SLIDERS]; // Structural abstraction sliders, by slider index
extern float local_illu[GUI_SLIDERS]; // Illustrativeness sliders, same indices
extern float depth_cue;               // Depth cueing, 0 to 1
extern float ambLight;                // Ambient light, 0 to 1, starting at 0.2
extern int zoomMode;                  // 0 none, 1 dolly zoom, 2 object attenuation
extern int show_ligands;              // "Ligands" panel: 1 shows the ligands (at the start)
extern int show_ions;                 // 1 shows the ions (at the start)
extern int show_waters;               // 1 shows the waters (0 at the start)
extern float ligand_abs;              // Ligands from space-filling (0) to ball-and-stick (1)
// "Colour" panel: the colour scheme (ColourScheme) of each list box, by slider index.
extern int colour_scheme_choice[GUI_SLIDERS];

extern GLUI *gui_panel_window;         // Made by initGUI; lives until the process ends
extern GLUI_Rollout *gui_colour_panel; // The "Colour" rollout, made by initGUI
extern int tx, ty, tw, th;             // View area left of the panel, as of the last reshape
extern int screenshot_multiplier;      // Screenshot size over view area size
// A fixed screenshot size in pixels instead of the multiplier's (--size WxH); 0 for none.
extern int screenshot_width, screenshot_height;

// Kinds of the entries of gui_controls.
enum GuiControlKind {
    GUI_PANEL,
    GUI_STATICTEXT,
    GUI_SCROLLBAR,
    GUI_SEPARATOR,
    GUI_RADIOGROUP,
    GUI_RADIOBUTTON,
    GUI_BUTTON,
    GUI_CHECKBOX,
    GUI_LISTBOX,
};

// One thing the panel builders added to the panel window, so that a control can be found again
// by its panel and label (the panel window draws them, but keeps no names one can ask for).
struct GuiControl {
    GuiControlKind kind;
    std::string panel;     // Title of the panel it is in (its own title for a panel)
    std::string label;     // Text, scrollbar or button name; empty for separators and groups
    GLUI_Control *control; // As drawn last; null for separators
    int id;                // Id its callback receives; -1 where there is no callback
};
extern std::vector<GuiControl> gui_controls; // In the order added, top to bottom

void initGUI(int window);                   // Camera, callbacks, panel window and its panels
void window_reshape(int width, int height); // Reshape callback: the view area takes the rest
void window_status(int state); // Window-status callback: whether GLUT will draw the view

void add_structural_abs_panel(GLUI *glui);   // "Global", up to five sequences, "Rest"
void add_illustrativeness_panel(GLUI *glui); // The same sliders for illustrativeness
void add_depth_cueing_panel(GLUI *glui);     // Depth cueing, ambient light, distortion mode
void add_ligands_panel(GLUI *glui);          // "Ligands": what the HETATM groups show, and how
// "Colour", closed at first: a list of the schemes for "Global", each of the first five
// sequences and "Rest", and the range of the B-factor scheme's ramp.
void add_colour_panel(GLUI *glui);

void struct_abs_change(int id);  // Slider index to the protein's chain_abstraction
void illu_change(int id);        // Slider index to the protein's chain_illustrativeness
void depthcueing_change(int id); // depth_cue to the renderer
void ambLight_change(int id);    // ambLight to the renderer
void zoomMode_change(int id);    // zoomMode to the renderer
void screenshot_press(int id);   // A screenshot with the next frame
void ligands_change(int id);     // The Ligands panel's choices to the groups' table entries
// List box index to the frame settings' colour schemes: "Global" sets every sequence and the
// groups, "Rest" the sixth sequence on, the others their own sequence.
void colour_change(int id);
