// gui: panel construction on the GLUI layer and the callbacks behind its controls.
// The main window's keyboard, mouse buttons and reshape reach their handlers through GLUI, so
// that the panel is laid out first; display and motion go straight to GLUT.
#include "gui/gui.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gui/hover.h"
#include "gui/view.h"
#include "input/loader.h"
#include "model/colour_scheme.h"
#include "oglf/oglf_trackball.h"
#include "render/renderer.h"

float struct_abs[GUI_SLIDERS] = {};
float local_illu[GUI_SLIDERS] = {};
constexpr float GUI_AMBIENT_LIGHT_START = 0.2f;

float depth_cue = 0.0f;
float ambLight = GUI_AMBIENT_LIGHT_START;
int zoomMode = 0;
int show_ligands = 1;
int show_ions = 1;
int show_waters = 0;
float ligand_abs = 1.0f;
int colour_scheme_choice[GUI_SLIDERS] = {}; // By element

GLUI *gui_panel_window = nullptr;
GLUI_Rollout *gui_colour_panel = nullptr;
int tx = 0, ty = 0, tw = 0, th = 0;
int screenshot_multiplier = 4;
int screenshot_width = 0, screenshot_height = 0;

std::vector<GuiControl> gui_controls;

// ---- Building, with every addition noted in gui_controls

static GLUI_Panel *gui_add_panel(GLUI *glui, const char *name) {
    GLUI_Panel *panel = glui->add_panel(name, GLUI_PANEL_EMBOSSED);
    gui_controls.push_back({GUI_PANEL, name, name, panel, -1});
    return panel;
}

static const std::string &gui_panel_name() {
    static const std::string none;
    return gui_controls.empty() ? none : gui_controls.back().panel;
}

static void gui_add_text(GLUI *glui, GLUI_Panel *panel, const char *text) {
    GLUI_StaticText *control = glui->add_statictext_to_panel(panel, text);
    gui_controls.push_back({GUI_STATICTEXT, gui_panel_name(), text, control, -1});
}

static void gui_add_separator(GLUI *glui, GLUI_Panel *panel) {
    glui->add_separator_to_panel(panel);
    gui_controls.push_back({GUI_SEPARATOR, gui_panel_name(), "", nullptr, -1});
}

static GLUI_Scrollbar *gui_add_scrollbar(GLUI_Panel *panel, const char *name, float *live, int id,
                                         GLUI_Update_CB callback) {
    GLUI_Scrollbar *control =
        new GLUI_Scrollbar(panel, name, GLUI_SCROLL_HORIZONTAL, live, id, callback);
    gui_controls.push_back({GUI_SCROLLBAR, gui_panel_name(), name, control, id});
    return control;
}

// A scrollbar with the static text before it that is its label.
static void gui_add_labelled_scrollbar(GLUI *glui, GLUI_Panel *panel, const char *label,
                                       float *live, int id, GLUI_Update_CB callback) {
    gui_add_text(glui, panel, label);
    gui_add_scrollbar(panel, label, live, id, callback);
}

// "Global", one slider for each of the first five sequences, and "Rest" when there are more;
// the ranges stay the layer's default for float scrollbars.
static void gui_add_sequence_sliders(GLUI *glui, GLUI_Panel *panel, float *live,
                                     GLUI_Update_CB callback) {
    gui_add_labelled_scrollbar(glui, panel, "Global", &live[GUI_SLIDER_GLOBAL], GUI_SLIDER_GLOBAL,
                               callback);
    int n = prot->seqres_count;
    for (int k = 0; k < n && k < GUI_SEQUENCE_SLIDERS; k++) {
        // The full chain name: one character for a fixed-column file, up to four for mmCIF.
        std::string label = std::string("Residue sequence ") + prot->seqres[k]->chainID;
        int index = GUI_SLIDER_FIRST_SEQUENCE + k;
        gui_add_labelled_scrollbar(glui, panel, label.c_str(), &live[index], index, callback);
    }
    if (n > GUI_SEQUENCE_SLIDERS)
        gui_add_labelled_scrollbar(glui, panel, "Rest", &live[GUI_SLIDER_REST], GUI_SLIDER_REST,
                                   callback);
}

void add_structural_abs_panel(GLUI *glui) {
    GLUI_Panel *panel = gui_add_panel(glui, "Structural Abstraction");
    gui_add_sequence_sliders(glui, panel, struct_abs, struct_abs_change);
}

void add_illustrativeness_panel(GLUI *glui) {
    GLUI_Panel *panel = gui_add_panel(glui, "Illustrativeness");
    gui_add_sequence_sliders(glui, panel, local_illu, illu_change);
}

void add_depth_cueing_panel(GLUI *glui) {
    GLUI_Panel *panel = gui_add_panel(glui, "Depth Cueing");
    gui_add_scrollbar(panel, "Depth cueing slider", &depth_cue, 0, depthcueing_change)
        ->set_float_limits(0.0f, 1.0f, GLUI_LIMIT_CLAMP);
    gui_add_separator(glui, panel);
    gui_add_text(glui, panel, "Ambient light:");
    gui_add_scrollbar(panel, "Ambient Light", &ambLight, 0, ambLight_change)
        ->set_float_limits(0.0f, 1.0f, GLUI_LIMIT_CLAMP);
    gui_add_separator(glui, panel);
    gui_add_text(glui, panel, "Perspective distortion:");
    GLUI_RadioGroup *group = glui->add_radiogroup_to_panel(panel, &zoomMode, 0, zoomMode_change);
    gui_controls.push_back({GUI_RADIOGROUP, gui_panel_name(), "", group, 0});
    for (const char *name : {"None", "Dolly zoom", "Object Attenuation"}) {
        GLUI_RadioButton *button = glui->add_radiobutton_to_group(group, name);
        gui_controls.push_back({GUI_RADIOBUTTON, gui_panel_name(), name, button, 0});
    }
}

// Closed at first, so that the column of a molecule of many chains still fits the window.
void add_colour_panel(GLUI *glui) {
    GLUI_Rollout *panel = glui->add_rollout("Colour", false);
    gui_controls.push_back({GUI_PANEL, "Colour", "Colour", panel, -1});
    gui_colour_panel = panel;
    auto add_list = [&](const std::string &label, int index) {
        GLUI_Listbox *box = glui->add_listbox_to_panel(
            panel, label.c_str(), &colour_scheme_choice[index], index, colour_change);
        for (int k = 0; k < COLOUR_SCHEMES; k++)
            box->add_item(k, colour_scheme_label(k));
        gui_controls.push_back({GUI_LISTBOX, "Colour", label, box, index});
    };
    add_list("Global", GUI_SLIDER_GLOBAL);
    int n = prot->seqres_count;
    for (int k = 0; k < n && k < GUI_SEQUENCE_SLIDERS; k++)
        add_list(prot->seqres[k]->chainID, GUI_SLIDER_FIRST_SEQUENCE + k); // Full chain names
    if (n > GUI_SEQUENCE_SLIDERS) add_list("Rest", GUI_SLIDER_REST);
    ColourRange range = colour_bfactor_range(prot);
    char text[64];
    snprintf(text, sizeof text, "B-factor: %.2f to %.2f", range.low, range.high);
    gui_add_text(glui, panel, text);
}

static void gui_add_general_panel(GLUI *glui) {
    GLUI_Panel *panel = gui_add_panel(glui, "General");
    GLUI_Button *button = glui->add_button_to_panel(panel, "Take screenshot", -1, screenshot_press);
    gui_controls.push_back({GUI_BUTTON, gui_panel_name(), "Take screenshot", button, -1});
    button = glui->add_button_to_panel(panel, "Save view", -1, view_save_press);
    gui_controls.push_back({GUI_BUTTON, gui_panel_name(), "Save view", button, -1});
}

// Last, so that the controls above keep their places; only for a molecule with groups, and
// only the controls of the kinds it has, so that a tall column still fits.
void add_ligands_panel(GLUI *glui) {
    const Protein *p = prot;
    if (p->hetero_count == 0) return;
    GLUI_Panel *panel = gui_add_panel(glui, "Ligands");
    const struct {
        const char *label;
        int *live;
        int kind;
    } boxes[] = {{"Ligands", &show_ligands, HETERO_LIGAND},
                 {"Ions", &show_ions, HETERO_ION},
                 {"Waters", &show_waters, HETERO_WATER}};
    for (const auto &box : boxes) {
        if (p->hetero_kinds[box.kind] == 0) continue;
        GLUI_Checkbox *control =
            glui->add_checkbox_to_panel(panel, box.label, box.live, 0, ligands_change);
        gui_controls.push_back({GUI_CHECKBOX, gui_panel_name(), box.label, control, 0});
    }
    if (p->hetero_kinds[HETERO_LIGAND] == 0) return;
    gui_add_text(glui, panel, "Ligand abstraction");
    gui_add_scrollbar(panel, "Ligand abstraction", &ligand_abs, 0, ligands_change)
        ->set_float_limits(0.0f, 1.0f, GLUI_LIMIT_CLAMP);
}

void initGUI(int window) {
    oglf_trackball_init();
    GLUI_Master.set_glutKeyboardFunc(oglf_trackball_keyboard);
    GLUI_Master.set_glutMouseFunc(hover_mouse);
    GLUI_Master.set_glutReshapeFunc(window_reshape);
    glutDisplayFunc(renderer_display);
    glutMotionFunc(hover_drag);
    // Picking while the pointer moves with no button held; the strip over the view's frame.
    glutPassiveMotionFunc(hover_motion);
    glutEntryFunc(hover_entry);
    renderer_overlay = hover_draw_strip;
    glutWindowStatusFunc(window_status);
    // No idle callback: a frame is drawn only when something asks for one.
    GLUI_Master.set_glutIdleFunc(nullptr);

    GLUI *glui = GLUI_Master.create_glui_subwindow(window, GLUI_SUBWINDOW_RIGHT);
    gui_panel_window = glui;
    glui->set_main_gfx_window(window);
    add_structural_abs_panel(glui);
    add_illustrativeness_panel(glui);
    add_colour_panel(glui);
    add_depth_cueing_panel(glui);
    gui_add_general_panel(glui);
    add_ligands_panel(glui);
    glui->set_main_gfx_window(window);
}

void window_reshape(int width, int height) {
    // The panel has been laid out already; the view gets the area it leaves, not the window.
    (void)width;
    (void)height;
    GLUI_Master.get_viewport_area(&tx, &ty, &tw, &th);
    oglf_trackball_reshape(tw, th);
    if (screenshot_width > 0)
        renderer_set_screenshot_size(screenshot_width, screenshot_height);
    else
        renderer_set_screenshot_size(screenshot_multiplier * tw, screenshot_multiplier * th);
}

void window_status(int state) {
    // GLUT draws no frame in a window that is hidden or fully covered (one pixel high, its
    // panel covers it): a capture asked for then would wait for the next size.
    renderer_set_view_drawable(state != GLUT_HIDDEN && state != GLUT_FULLY_COVERED);
}

// ---- Callbacks

// The values last passed on to the renderer, by live variable: every slider starts at 0 but
// the ambient light.
static float gui_taken_abs[GUI_SLIDERS] = {}, gui_taken_illu[GUI_SLIDERS] = {};
static float gui_taken_depth_cue = 0.0f, gui_taken_ambLight = GUI_AMBIENT_LIGHT_START;
static float gui_taken_ligand_abs = 1.0f;
static int gui_taken_colour[GUI_SLIDERS] = {}; // Every list starts by element

// Whether a live variable may go on to the renderer. Whoever wrote it (the panel, a test, later
// the command line), a value that is no finite number is refused and the one taken before is
// put back; any other is brought into 0 to 1, the range of every slider here.
static bool gui_take(float *live, float *taken) {
    if (!std::isfinite(*live)) {
        *live = *taken;
        return false;
    }
    *live = std::clamp(*live, 0.0f, 1.0f);
    *taken = *live;
    return true;
}

// The same for the slider with this index; an index of no slider reads no value.
static bool gui_take_slider(float *live, float *taken, int id) {
    return id < 0 || id >= GUI_SLIDERS || gui_take(&live[id], &taken[id]);
}

// Writes the slider with this index into a per-chain table: "Global" into every sequence's
// entry, "Rest" from the sixth sequence on, the others into their own sequence's entry.
static void gui_set_chains(float *table, const float *live, int id) {
    const Protein *p = prot;
    auto set = [&](int sequence, float value) {
        table[sequence] = value; // The tables are keyed by sequence index
    };
    if (id == GUI_SLIDER_GLOBAL) {
        for (int i = 0; i < p->seqres_count; i++)
            set(i, live[id]);
    } else if (id == GUI_SLIDER_REST) {
        for (int i = GUI_SEQUENCE_SLIDERS; i < p->seqres_count; i++)
            set(i, live[id]);
    } else if (id >= GUI_SLIDER_FIRST_SEQUENCE && id < GUI_SLIDERS) {
        int sequence = id - GUI_SLIDER_FIRST_SEQUENCE;
        if (sequence < p->seqres_count) set(sequence, live[id]);
    }
}

void struct_abs_change(int id) {
    if (!gui_take_slider(struct_abs, gui_taken_abs, id)) return;
    gui_set_chains(prot->chain_abstraction, struct_abs, id);
    renderer_local_abstraction_changed();
}

void illu_change(int id) {
    if (!gui_take_slider(local_illu, gui_taken_illu, id)) return;
    gui_set_chains(prot->chain_illustrativeness, local_illu, id);
    // The groups have no sliders of their own here: "Global" sets them too.
    if (id == GUI_SLIDER_GLOBAL && prot->hetero_table >= 0)
        for (int k = prot->hetero_table; k < prot->chain_table_size; k++)
            prot->chain_illustrativeness[k] = local_illu[id];
    renderer_local_abstraction_changed();
}

void ligands_change(int id) {
    (void)id;
    if (!gui_take(&ligand_abs, &gui_taken_ligand_abs)) return;
    Protein *p = prot;
    if (p->hetero_table >= 0) {
        const int shown[] = {0, show_ligands, show_ions, show_waters};
        for (int kind = HETERO_LIGAND; kind < HETERO_KINDS; kind++)
            p->chain_abstraction[p->hetero_table + kind - 1] =
                hetero_level(kind, shown[kind] != 0, ligand_abs);
    }
    renderer_local_abstraction_changed();
}

void colour_change(int id) {
    if (id < 0 || id >= GUI_SLIDERS) return;
    int &live = colour_scheme_choice[id];
    if (live < 0 || live >= COLOUR_SCHEMES) { // Not a scheme, whoever wrote it
        live = gui_taken_colour[id];
        return;
    }
    gui_taken_colour[id] = live;
    const Protein *p = prot;
    std::vector<unsigned char> schemes = renderer_settings.colour_schemes;
    schemes.resize((size_t)p->chain_table_size, COLOUR_ELEMENT);
    int first = 0, end = 0; // Table entries the list box sets
    if (id == GUI_SLIDER_GLOBAL) {
        end = p->chain_table_size; // The groups' entries too, as "Global" illustrativeness
    } else if (id == GUI_SLIDER_REST) {
        first = GUI_SEQUENCE_SLIDERS;
        end = p->seqres_count;
    } else {
        first = id - GUI_SLIDER_FIRST_SEQUENCE;
        end = std::min(first + 1, p->seqres_count);
    }
    for (int k = first; k < end; k++)
        schemes[(size_t)k] = (unsigned char)live;
    renderer_set_colour_schemes(schemes);
}

void depthcueing_change(int id) {
    (void)id;
    if (gui_take(&depth_cue, &gui_taken_depth_cue)) renderer_set_depth_cueing(depth_cue);
}

void ambLight_change(int id) {
    (void)id;
    if (gui_take(&ambLight, &gui_taken_ambLight)) renderer_set_ambLight(ambLight);
}

void zoomMode_change(int id) {
    (void)id;
    renderer_set_zoomMode(zoomMode);
}

void screenshot_press(int id) {
    (void)id;
    renderer_take_screenshot();
}
