// view: saved views. A view file is a small JSON object, readable and editable by hand, with
// the camera (turn, shift, field of view, eye distance) and every setting of the panel
// (abstraction, illustrativeness and colour scheme globally and per chain, by chain name; depth
// cueing, ambient light, perspective mode; the Ligands panel). Key v and the panel's "Save view"
// write one under views/; `molvane --view FILE structure` and the batch mode's --view read one.
// Reading checks everything before anything is applied: a bad file ends the process with one
// line naming it and the problem, status 2. Applied to another structure, per-chain settings
// go by chain name and one line says what was dropped. Relies on nlohmann-json.
#pragma once

#include <string>
#include <vector>

constexpr int VIEW_BAD_FILE = 2; // Exit status of a bad view file, as of a bad option

// One chain's level, by the chain's name.
struct ViewChainValue {
    std::string chain;
    float value; // 0 to 1
};

// One slider group of the panel: its "Global" slider and the level of every chain.
struct ViewLevels {
    float global;
    std::vector<ViewChainValue> chains; // In the structure's order when saved
};

// One chain's colour scheme (ColourScheme, model/colour_scheme.h), by the chain's name.
struct ViewChainScheme {
    std::string chain;
    int scheme;
};

// The Colour panel: its "Global" scheme and the scheme of every chain, written by the schemes'
// own names ("element", "chain", ...).
struct ViewSchemes {
    int global;
    std::vector<ViewChainScheme> chains; // In the structure's order when saved
};

struct View {
    std::string structure; // File name of the structure it was saved for; only informative
    int view_size[2];      // The view area in pixels when saved (the screenshot's 1x)
    float rotation[9];     // Rows of the molecule's turn, as the trackball holds it
    float translation[2];  // Screen-plane shift, model units (a drag across the view is 1)
    float field_of_view;   // Degrees, the Ctrl-drag's; the dolly zoom adds its own share
    float eye_distance;    // Times the start distance (the wheel's), 0.25 to 3
    ViewLevels abstraction, illustrativeness;
    float depth_cueing, ambient_light;        // 0 to 1
    int perspective;                          // FRAME_ZOOM_*: none, dolly, attenuation
    int show_ligands, show_ions, show_waters; // The Ligands panel's boxes
    float ligand_abstraction;                 // Its slider, 0 to 1
    ViewSchemes colour;                       // The Colour panel: by element in older files
};

// The view as the viewer starts (start camera, every level 0, ambient light 0.2).
View view_default();
// The view's text: JSON, two-space indents, each array of numbers on one line, every number
// the shortest decimal that reads back to the same float.
std::string view_to_json(const View &view);
// Parses and checks text; false with the problem in *problem ("camera.rotation: ...").
bool view_from_json(const std::string &text, View *view, std::string *problem);
// Reads and checks the file; ends the process with one line "molvane: FILE: problem" and
// status 2 when it cannot be read or is no valid view.
View view_read(const std::string &path);
// The names of the chains whose settings the view has and this structure lacks (dropped),
// and of the structure's chains that the view lacks (they take the global value); one line
// on standard output when either is not empty.
void view_report_fit(const View &view, const std::string &path,
                     const std::vector<std::string> &chains, const std::string &structure);
// The view's level for this chain: its own, or the global one when the view has none.
float view_level(const ViewLevels &levels, const std::string &chain);

// The viewer's side (needs the panel, the trackball and the molecule).
// Remembers the structure file's name for the saved views' names.
void view_setup(const std::string &structure_path);
// The camera and the panel as they are now.
View view_capture();
// Writes view_capture() as views/<structure>-<local time>.json (with _2, _3 ... when taken),
// creating views/; prints "View saved as <path>", or one line on standard error; 1 on success.
int view_save();
// Sets the camera and every panel setting from the view, through the panel's callbacks, and
// reports what did not fit the molecule shown.
void view_apply(const View &view, const std::string &path);
// Key handler in front of the renderer's: v saves the view; every other key goes on.
int view_keyboard(unsigned char key, int x, int y);
void view_save_press(int id); // The panel's "Save view" button
