// The control panel of a viewer started in this test program on 1TII: the panels' controls,
// real pointer and key input from xdotool on the test program's own X server, what the
// callbacks change, and the view area after a resize. Panels for other molecules are added to
// the same panel window with the molecule swapped for the moment.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/gui.h"
#include "model/colour_scheme.h"
#include "input/loader.h"
#include "input/parser.h"
#include "oglf/oglf_trackball.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/viewer_window.h"
#include "support/support_picture.h"

const char *const viewer_window_structure = "tests/data/1tii.pdb";

namespace {

constexpr const char *ABSTRACTION = "Structural Abstraction";
constexpr const char *ILLUSTRATIVENESS = "Illustrativeness";
constexpr const char *DEPTH_CUEING = "Depth Cueing";
constexpr const char *LIGANDS = "Ligands";
constexpr const char *COLOUR = "Colour";
constexpr const char *CHAINS_1TII = "DEFGHAC"; // In the order of the file

// One expected entry of gui_controls.
struct Expected {
    GuiControlKind kind;
    std::string label;
    int id;
};

// The entries of one panel, its own entry first, from position `from` of gui_controls on.
std::vector<Expected> panel_entries(const std::string &panel, size_t from = 0) {
    std::vector<Expected> entries;
    for (size_t i = from; i < gui_controls.size(); i++)
        if (gui_controls[i].panel == panel)
            entries.push_back({gui_controls[i].kind, gui_controls[i].label, gui_controls[i].id});
    return entries;
}

// What a panel of per-sequence sliders holds for a molecule with these chains.
std::vector<Expected> sequence_panel(const std::string &title, const std::string &chains) {
    std::vector<Expected> e = {
        {GUI_PANEL, title, -1}, {GUI_STATICTEXT, "Global", -1}, {GUI_SCROLLBAR, "Global", 0}};
    for (size_t k = 0; k < chains.size() && k < 5; k++) {
        std::string label = std::string("Residue sequence ") + chains[k];
        e.push_back({GUI_STATICTEXT, label, -1});
        e.push_back({GUI_SCROLLBAR, label, (int)k + 2});
    }
    if (chains.size() > 5) {
        e.push_back({GUI_STATICTEXT, "Rest", -1});
        e.push_back({GUI_SCROLLBAR, "Rest", 1});
    }
    return e;
}

void expect_entries(const std::vector<Expected> &got, const std::vector<Expected> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i << " " << want[i].label;
        EXPECT_EQ(got[i].label, want[i].label) << i;
        EXPECT_EQ(got[i].id, want[i].id) << i << " " << want[i].label;
    }
}

const GuiControl &find(const std::string &panel, GuiControlKind kind, const std::string &label) {
    for (const GuiControl &c : gui_controls)
        if (c.panel == panel && c.kind == kind && c.label == label) return c;
    static const GuiControl none = {GUI_PANEL, "", "", nullptr, -1};
    ADD_FAILURE() << "no " << label << " in " << panel;
    return none;
}

const GLUI_Control *scrollbar(const std::string &panel, const std::string &label) {
    return find(panel, GUI_SCROLLBAR, label).control;
}

// Presses at the given fraction of a slider's width and releases there.
void click_slider(const GLUI_Control *c, float fraction) {
    int x = c->x_abs + (int)std::lround(fraction * (c->w - 1));
    viewer_drag_in_panel(x, x, c->y_abs + c->h / 2);
}

void click(const GLUI_Control *c) {
    click_slider(c, 0.5f);
}

// The sequence of a one-character chain name: the per-chain tables are keyed by it.
int sequence_of(const Protein *p, char chain) {
    for (int k = 0; k < p->seqres_count; k++)
        if (p->seqres[k]->chainID[0] == chain && !p->seqres[k]->chainID[1]) return k;
    ADD_FAILURE() << "no chain " << chain;
    return 0;
}

float chain_entry(const Protein *p, const float *table, char chain) {
    return table[sequence_of(p, chain)];
}

// Texel k of the abstraction texture as GL holds it (one per sequence).
std::vector<float> texel_at(int k) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, local_abstraction_texture);
    std::vector<float> all(4 * (size_t)prot->chain_table_size);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, all.data());
    glActiveTexture(GL_TEXTURE4);
    return {all.begin() + 4 * k, all.begin() + 4 * k + 4};
}

// The texel of the chain with this one-character name.
std::vector<float> texel(char chain) {
    return texel_at(sequence_of(prot, chain));
}

// The abstraction texture stores floats, so a level reads back as it was set.
float stored(float level) {
    return level;
}

// The renderer makes the ribbons of the molecule shown when a level first shows one: made here
// for the loaded molecule, so that levels set while another one stands in for it do not make
// them for that one.
void ribbons_made_for_the_loaded_molecule() {
    std::vector<float> levels(prot->chain_abstraction,
                              prot->chain_abstraction + prot->chain_table_size);
    std::fill(prot->chain_abstraction, prot->chain_abstraction + prot->chain_table_size, 1.0f);
    renderer_local_abstraction_changed();
    std::copy(levels.begin(), levels.end(), prot->chain_abstraction);
    renderer_local_abstraction_changed();
}

// Every sequence's entry is zero but those of these chains.
void expect_only_chains(const float *table, const std::string &chains, float value) {
    for (int k = 0; k < prot->seqres_count; k++) {
        const char *name = prot->seqres[k]->chainID;
        bool changed = chains.find(name) != std::string::npos;
        EXPECT_FLOAT_EQ(table[k], changed ? value : 0.0f) << "chain " << name;
    }
}

float uniform(GLuint program, GLint location) {
    float value = NAN;
    glGetUniformfv(program, location, &value);
    return value;
}

// A window tall enough for the whole column of 1TII's panels, every control drawn since.
void show_whole_column() {
    ASSERT_TRUE(viewer_resize(800, 1150));
    ASSERT_TRUE(viewer_redraw_panel());
}

// The entry of a kind of groups in the per-chain tables.
int group_entry(int kind) {
    return prot->hetero_table + kind - 1;
}

// Puts back what a test changed in the molecule's tables and the sliders; the groups' entries
// go back to what the Ligands panel starts with.
class Gui : public testing::Test {
  protected:
    void TearDown() override {
        for (int k = 0; k < prot->chain_table_size; k++)
            prot->chain_abstraction[k] = prot->chain_illustrativeness[k] = 0.0f;
        for (int i = 0; i < GUI_SLIDERS; i++)
            struct_abs[i] = local_illu[i] = 0.0f;
        show_ligands = show_ions = 1;
        show_waters = 0;
        ligand_abs = 1.0f;
        ligands_change(0);
        for (int i = 0; i < GUI_SLIDERS; i++)
            colour_scheme_choice[i] = COLOUR_ELEMENT;
        renderer_set_colour_schemes({});
        gui_colour_panel->close();
    }
};

// The view as the X server shows it: the main window less the panel.
SupportPicture view_picture() {
    viewer_x_sync(viewer_window().display);
    SupportPicture whole = support_capture_window(getenv("DISPLAY"), viewer_window().main_id);
    return whole.empty() ? whole : support_crop(whole, 0, 0, tw, th);
}

// Pixels whose colour differs by more than a little in some channel.
long changed_pixels(const SupportPicture &a, const SupportPicture &b) {
    long n = 0;
    for (size_t k = 0; k < a.pixels.size() && k < b.pixels.size(); k++) {
        const SupportRgb &p = a.pixels[k], &q = b.pixels[k];
        n += std::abs(p.r - q.r) > 24 || std::abs(p.g - q.g) > 24 || std::abs(p.b - q.b) > 24;
    }
    return n;
}

} // namespace

TEST_F(Gui, PanelsOf1TIIHoldTheirControlsInOrder) {
    expect_entries(panel_entries(ABSTRACTION), sequence_panel(ABSTRACTION, CHAINS_1TII));
    expect_entries(panel_entries(ILLUSTRATIVENESS), sequence_panel(ILLUSTRATIVENESS, CHAINS_1TII));
    expect_entries(panel_entries(DEPTH_CUEING), {{GUI_PANEL, DEPTH_CUEING, -1},
                                                 {GUI_SCROLLBAR, "Depth cueing slider", 0},
                                                 {GUI_SEPARATOR, "", -1},
                                                 {GUI_STATICTEXT, "Ambient light:", -1},
                                                 {GUI_SCROLLBAR, "Ambient Light", 0},
                                                 {GUI_SEPARATOR, "", -1},
                                                 {GUI_STATICTEXT, "Perspective distortion:", -1},
                                                 {GUI_RADIOGROUP, "", 0},
                                                 {GUI_RADIOBUTTON, "None", 0},
                                                 {GUI_RADIOBUTTON, "Dolly zoom", 0},
                                                 {GUI_RADIOBUTTON, "Object Attenuation", 0}});
    expect_entries(panel_entries("General"), {{GUI_PANEL, "General", -1},
                                              {GUI_BUTTON, "Take screenshot", -1},
                                              {GUI_BUTTON, "Save view", -1}});
    // 1TII's groups are waters alone.
    expect_entries(panel_entries(LIGANDS), {{GUI_PANEL, LIGANDS, -1}, {GUI_CHECKBOX, "Waters", 0}});
    ASSERT_EQ(gui_controls.front().panel, ABSTRACTION);
    ASSERT_EQ(gui_controls.back().panel, LIGANDS);
    // Drawn top to bottom in that order, each below the one before; the check boxes share a
    // row, left to right, and so do the buttons. The Colour rollout is opened, so that its
    // controls are drawn too.
    gui_colour_panel->open();
    show_whole_column();
    ASSERT_TRUE(viewer_redraw_panel());
    gui_colour_panel->close();
    int bottom = -1;
    const GuiControl *before = nullptr;
    for (const GuiControl &c : gui_controls) {
        if (!c.control || c.kind == GUI_RADIOGROUP) continue;
        EXPECT_GT(c.control->h, 0) << c.label << " is drawn";
        bool row = c.kind == GUI_CHECKBOX || c.kind == GUI_BUTTON;
        if (row && before && before->kind == c.kind) {
            EXPECT_EQ(c.control->y_abs, before->control->y_abs) << c.label;
            EXPECT_GT(c.control->x_abs, before->control->x_abs + before->control->w) << c.label;
        } else {
            EXPECT_GT(c.control->y_abs, bottom - c.control->h) << c.label;
        }
        bottom = c.control->y_abs + (c.kind == GUI_PANEL ? 0 : c.control->h);
        before = &c;
    }
    EXPECT_LT(bottom, 1150) << "the whole column fits";
}

// 1TII's seven sequences give the tallest column of all: at the initial 800 x 600 every control
// shows whole, each label inside its slider, and the panel needs no scrolling.
TEST_F(Gui, WholeColumnOf1TIIFitsTheInitialWindow) {
    ASSERT_TRUE(viewer_resize(800, 600));
    ASSERT_TRUE(viewer_redraw_panel());
    ASSERT_TRUE(viewer_redraw_panel()); // ImGui settles its scrollbar a frame late
    ViewerXGeometry panel = viewer_x_geometry(viewer_window().display, viewer_window().panel_x);
    ASSERT_EQ(panel.height, 600);
    const GuiControl *previous = nullptr;
    int lowest = 0;
    ASSERT_FALSE(gui_colour_panel->is_open()) << "the Colour rollout starts closed";
    for (const GuiControl &c : gui_controls) {
        if (!c.control) continue;
        // Inside the closed rollout nothing is drawn; the rollout itself is.
        if (c.panel == COLOUR && c.control != gui_colour_panel) continue;
        const GLUI_Control *r = c.control;
        SCOPED_TRACE(c.panel + " / " + c.label);
        EXPECT_GT(r->h, 0);
        EXPECT_GE(r->y_abs, 0);
        EXPECT_LE(r->y_abs + r->h, 600);
        EXPECT_GE(r->x_abs, 0);
        EXPECT_LE(r->x_abs + r->w, panel.width);
        if (c.kind == GUI_SCROLLBAR && previous && previous == &c - 1 &&
            previous->kind == GUI_STATICTEXT) {
            const GLUI_Control *text = previous->control;
            EXPECT_GT(text->x_abs, r->x_abs) << "label inside the frame";
            EXPECT_LT(text->x_abs + text->w, r->x_abs + r->w);
            EXPECT_GE(text->y_abs, r->y_abs);
            EXPECT_LE(text->y_abs + text->h, r->y_abs + r->h);
        }
        if (r->y_abs + r->h > lowest) lowest = r->y_abs + r->h;
        previous = &c;
    }
    EXPECT_EQ(gui_controls.back().label, "Waters");
    EXPECT_LE(lowest, 600) << "the Ligands panel's frame ends inside the window";
    ImGuiWindow *window = ImGui::FindWindowByName("GLUI");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ScrollMax.y, 0.0f) << "the column scrolls";
    EXPECT_EQ(window->Scroll.y, 0.0f);
}

// Ctrl+click, a typed level and Enter: the exact level reaches every chain.
TEST_F(Gui, TypedGlobalLevelReachesEveryChainExactly) {
    ASSERT_TRUE(viewer_resize(800, 600));
    ASSERT_TRUE(viewer_redraw_panel());
    const GLUI_Control *global = scrollbar(ABSTRACTION, "Global");
    viewer_move_in_panel(global->x_abs + global->w / 2, global->y_abs + global->h / 2);
    viewer_xdotool({"keydown", "ctrl", "click", "1", "keyup", "ctrl", "type", "0.125"});
    viewer_xdotool({"key", "Return"});
    ASSERT_TRUE(viewer_pump_until([] { return struct_abs[0] != 0.0f; }));
    EXPECT_EQ(struct_abs[0], 0.125f);
    expect_only_chains(prot->chain_abstraction, CHAINS_1TII, 0.125f);
    EXPECT_EQ(texel('H')[0], 0.125f);
}

TEST_F(Gui, SlidersStartWhereTheRendererDoes) {
    for (int i = 0; i < GUI_SLIDERS; i++) {
        EXPECT_EQ(struct_abs[i], 0.0f);
        EXPECT_EQ(local_illu[i], 0.0f);
    }
    EXPECT_EQ(depth_cue, 0.0f);
    EXPECT_FLOAT_EQ(ambLight, 0.2f);
    EXPECT_EQ(zoomMode, 0);
    EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->ambLight), ambLight);
    EXPECT_EQ(screenshot_multiplier, 4);
}

TEST_F(Gui, TwoChainStructureGetsItsOwnSlidersAndNoRest) {
    ribbons_made_for_the_loaded_molecule();
    Protein *loaded = prot;
    testing::internal::CaptureStdout();
    Protein *two = parser_parsePDB("tests/data/3al1.pdb");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(two->seqres_count, 2);
    prot = two;
    size_t first = gui_controls.size();
    add_structural_abs_panel(gui_panel_window);
    add_illustrativeness_panel(gui_panel_window);
    expect_entries(panel_entries(ABSTRACTION, first), sequence_panel(ABSTRACTION, "AB"));
    expect_entries(panel_entries(ILLUSTRATIVENESS, first), sequence_panel(ILLUSTRATIVENESS, "AB"));

    // Chain A's illustrativeness, then its abstraction, as the sliders of sequence A set them.
    local_illu[2] = 0.25f;
    illu_change(2);
    struct_abs[2] = 0.5f;
    struct_abs_change(2);
    expect_only_chains(two->chain_abstraction, "A", 0.5f);
    expect_only_chains(two->chain_illustrativeness, "A", 0.25f);
    // Two sequences, then the entries of 3AL1's groups.
    ASSERT_EQ(two->chain_table_size, 2 + HETERO_TABLE_ENTRIES);
    for (int k = 0; k < 2; k++) {
        std::vector<float> t = texel_at(k);
        std::vector<float> want =
            k == sequence_of(two, 'A')
                ? std::vector<float>{stored(0.5f), stored(0.5f), stored(0.25f), stored(0.25f)}
                : std::vector<float>{0, 0, 0, 0};
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(t[c], want[c], 1e-6) << "texel " << k << " " << c;
    }
    struct_abs[3] = 0.75f;
    struct_abs_change(3);
    EXPECT_EQ(chain_entry(two, two->chain_abstraction, 'B'), 0.75f);
    prot = loaded;
}

TEST_F(Gui, MoleculeWithoutSequencesGetsOnlyTheGlobalSliders) {
    Protein *loaded = prot;
    float levels = mol_abstraction_max;
    testing::internal::CaptureStdout();
    mockup_protein();
    testing::internal::GetCapturedStdout();
    size_t first = gui_controls.size();
    add_structural_abs_panel(gui_panel_window);
    expect_entries(panel_entries(ABSTRACTION, first), sequence_panel(ABSTRACTION, ""));
    struct_abs[0] = 0.6f;
    struct_abs_change(0); // No chain to write; the texture is rebuilt, empty
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, local_abstraction_texture);
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
    glActiveTexture(GL_TEXTURE4);
    EXPECT_EQ(width, 0);
    prot = loaded;
    mol_abstraction_max = levels;
}

TEST_F(Gui, DragOnASequenceSliderSetsThatChainAndItsTexel) {
    const GLUI_Control *d = scrollbar(ABSTRACTION, "Residue sequence D");
    ASSERT_TRUE(viewer_redraw_panel());
    long frames = viewer_frames();
    int y = d->y_abs + d->h / 2;
    viewer_drag_in_panel(d->x_abs + d->w / 4, d->x_abs + (3 * d->w) / 4, y);
    float v = struct_abs[2];
    EXPECT_GT(v, 0.6f);
    EXPECT_LT(v, 0.9f);
    expect_only_chains(prot->chain_abstraction, "D", v);
    expect_only_chains(prot->chain_illustrativeness, "", 0.0f);
    std::vector<float> t = texel('D');
    EXPECT_NEAR(t[0], stored(v), 1e-6);
    EXPECT_NEAR(t[1], stored(v), 1e-6);
    EXPECT_EQ(t[2], 0.0f);
    for (int i : {0, 1, 3, 4, 5, 6})
        EXPECT_EQ(struct_abs[i], 0.0f) << i;
    EXPECT_GT(viewer_frames(), frames) << "the view was drawn again";
}

TEST_F(Gui, GlobalSliderSetsEverySequenceButLeavesTheirSliders) {
    click(scrollbar(ILLUSTRATIVENESS, "Global"));
    float v = local_illu[0];
    EXPECT_NEAR(v, 0.5f, 0.1f);
    expect_only_chains(prot->chain_illustrativeness, CHAINS_1TII, v);
    expect_only_chains(prot->chain_abstraction, "", 0.0f);
    for (int i = 1; i < GUI_SLIDERS; i++)
        EXPECT_EQ(local_illu[i], 0.0f) << i;
    EXPECT_NEAR(texel('C')[3], stored(v), 1e-6);
}

// 1TII's waters start hidden; the Waters box shows them as small spheres and hides them again,
// in the table and in its texel, and the sequences' entries stay as they were.
TEST_F(Gui, WatersBoxShowsAndHidesTheWatersThroughTheirEntry) {
    ASSERT_EQ(prot->hetero_table, 7);
    ASSERT_EQ(prot->chain_table_size, 10);
    const int water = group_entry(HETERO_WATER);
    EXPECT_EQ(prot->chain_abstraction[water], HETERO_HIDDEN);
    EXPECT_EQ(prot->chain_abstraction[group_entry(HETERO_LIGAND)], HETERO_BALL_AND_STICK);
    EXPECT_EQ(prot->chain_abstraction[group_entry(HETERO_ION)], HETERO_SPACE_FILLING);
    const long frames = viewer_frames();
    click(find(LIGANDS, GUI_CHECKBOX, "Waters").control);
    EXPECT_EQ(show_waters, 1);
    EXPECT_EQ(prot->chain_abstraction[water], HETERO_BALL_AND_STICK);
    EXPECT_EQ(texel_at(water)[0], HETERO_BALL_AND_STICK);
    EXPECT_GT(viewer_frames(), frames) << "the view was drawn again";
    click(find(LIGANDS, GUI_CHECKBOX, "Waters").control);
    EXPECT_EQ(show_waters, 0);
    EXPECT_EQ(texel_at(water)[0], HETERO_HIDDEN);
    expect_only_chains(prot->chain_abstraction, "", 0.0f);
    // "Global" abstraction leaves the groups alone; "Global" illustrativeness reaches them.
    click(scrollbar(ABSTRACTION, "Global"));
    EXPECT_EQ(prot->chain_abstraction[water], HETERO_HIDDEN);
    click(scrollbar(ILLUSTRATIVENESS, "Global"));
    EXPECT_GT(local_illu[GUI_SLIDER_GLOBAL], 0.0f);
    EXPECT_EQ(prot->chain_illustrativeness[water], local_illu[GUI_SLIDER_GLOBAL]);
}

// 3AL1 has ligands and waters: a box for each, in one row, and the ligands' own slider from
// space-filling to ball-and-stick; a molecule without groups gets no Ligands panel.
TEST_F(Gui, LigandsPanelHoldsTheKindsTheMoleculeHasAndTheLigandSlider) {
    Protein *loaded = prot;
    testing::internal::CaptureStdout();
    Protein *capped = parser_parsePDB("tests/data/3al1.pdb");
    testing::internal::GetCapturedStdout();
    prot = capped;
    size_t first = gui_controls.size();
    add_ligands_panel(gui_panel_window);
    expect_entries(panel_entries(LIGANDS, first), {{GUI_PANEL, LIGANDS, -1},
                                                   {GUI_CHECKBOX, "Ligands", 0},
                                                   {GUI_CHECKBOX, "Waters", 0},
                                                   {GUI_STATICTEXT, "Ligand abstraction", -1},
                                                   {GUI_SCROLLBAR, "Ligand abstraction", 0}});
    show_whole_column();
    const GLUI_Control *ligands = gui_controls[first + 1].control;
    const GLUI_Control *waters = gui_controls[first + 2].control;
    EXPECT_EQ(ligands->y_abs, waters->y_abs) << "one row";
    const int ligand = group_entry(HETERO_LIGAND);
    click_slider(gui_controls[first + 4].control, 0.25f);
    EXPECT_NEAR(ligand_abs, 0.25f, 0.05f);
    EXPECT_FLOAT_EQ(prot->chain_abstraction[ligand], ligand_abs * HETERO_BALL_AND_STICK);
    click(ligands);
    EXPECT_EQ(show_ligands, 0);
    EXPECT_EQ(prot->chain_abstraction[ligand], HETERO_HIDDEN);
    EXPECT_EQ(texel_at(ligand)[0], HETERO_HIDDEN);
    click(ligands);
    EXPECT_FLOAT_EQ(prot->chain_abstraction[ligand], ligand_abs * HETERO_BALL_AND_STICK);

    Protein *plain = parser_parse_text("", 0);
    prot = plain;
    size_t before = gui_controls.size();
    add_ligands_panel(gui_panel_window);
    EXPECT_EQ(gui_controls.size(), before);
    prot = loaded;
}

TEST_F(Gui, RestSliderSetsTheSixthAndSeventhSequences) {
    click_slider(scrollbar(ABSTRACTION, "Rest"), 0.3f);
    float v = struct_abs[1];
    EXPECT_GT(v, 0.1f);
    expect_only_chains(prot->chain_abstraction, "AC", v);
}

TEST_F(Gui, PerspectiveDistortionAndDepthCueingReachTheRenderer) {
    show_whole_column();
    click(find(DEPTH_CUEING, GUI_RADIOBUTTON, "Dolly zoom").control);
    EXPECT_EQ(zoomMode, 1);
    EXPECT_EQ(use_dolly_zoom, 1);
    click_slider(scrollbar(DEPTH_CUEING, "Depth cueing slider"), 0.2f);
    float v = depth_cue;
    EXPECT_GT(v, 0.05f);
    EXPECT_LT(v, 0.45f);
    EXPECT_EQ(depth_cueing, v);
    EXPECT_FLOAT_EQ(uniform(shader_ribbon->program, shader_ribbon->depth_cueing), v);
    // The dolly zoom setting follows at twice the depth cueing.
    EXPECT_FLOAT_EQ(dolly_fov, 13.0f * (float)(((float)(2.0 * v)) * 0.4 + 0.6));

    click(find(DEPTH_CUEING, GUI_RADIOBUTTON, "Object Attenuation").control);
    EXPECT_EQ(zoomMode, 2);
    EXPECT_EQ(use_dolly_zoom, 0);
    EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->attenuate), 1.0f);
    EXPECT_FLOAT_EQ(dolly_fov, 7.8f);
    click(find(DEPTH_CUEING, GUI_RADIOBUTTON, "None").control);
    EXPECT_EQ(zoomMode, 0);
    EXPECT_FLOAT_EQ(uniform(shader_cylinder->program, shader_cylinder->attenuate), 0.0f);
}

TEST_F(Gui, AmbientLightSliderStaysWithinZeroToOne) {
    show_whole_column();
    const GLUI_Control *light = scrollbar(DEPTH_CUEING, "Ambient Light");
    int y = light->y_abs + light->h / 2;
    viewer_drag_in_panel(light->x_abs + light->w / 2, light->x_abs + light->w - 1, y);
    EXPECT_EQ(ambLight, 1.0f);
    EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->ambLight), 1.0f);
    EXPECT_FLOAT_EQ(uniform(shader_cylinder->program, shader_cylinder->ambLight), 1.0f);
    viewer_drag_in_panel(light->x_abs + light->w / 2, light->x_abs, y);
    EXPECT_EQ(ambLight, 0.0f);
    EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->ambLight), 0.0f);
}

// Whoever writes a live variable, a value that is no finite number does not reach the renderer
// and the one taken before comes back; others are kept within 0 to 1.
TEST_F(Gui, SettersRefuseValuesThatAreNoFiniteNumber) {
    struct_abs[GUI_SLIDER_GLOBAL] = 0.25f;
    struct_abs_change(GUI_SLIDER_GLOBAL);
    local_illu[GUI_SLIDER_FIRST_SEQUENCE] = 0.5f;
    illu_change(GUI_SLIDER_FIRST_SEQUENCE);
    depth_cue = 0.3f;
    depthcueing_change(0);
    ambLight = 0.6f;
    ambLight_change(0);
    ligand_abs = 0.5f;
    ligands_change(0);
    const int ligand = group_entry(HETERO_LIGAND);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        ligand_abs = bad;
        ligands_change(0);
        EXPECT_EQ(ligand_abs, 0.5f);
        EXPECT_FLOAT_EQ(prot->chain_abstraction[ligand], 0.5f * HETERO_BALL_AND_STICK);
        struct_abs[GUI_SLIDER_GLOBAL] = bad;
        struct_abs_change(GUI_SLIDER_GLOBAL);
        EXPECT_EQ(struct_abs[GUI_SLIDER_GLOBAL], 0.25f);
        expect_only_chains(prot->chain_abstraction, CHAINS_1TII, 0.25f);
        local_illu[GUI_SLIDER_FIRST_SEQUENCE] = bad;
        illu_change(GUI_SLIDER_FIRST_SEQUENCE);
        EXPECT_EQ(local_illu[GUI_SLIDER_FIRST_SEQUENCE], 0.5f);
        expect_only_chains(prot->chain_illustrativeness, "D", 0.5f);
        EXPECT_NEAR(texel('D')[2], stored(0.5f), 1e-6);
        depth_cue = bad;
        depthcueing_change(0);
        EXPECT_EQ(depth_cue, 0.3f);
        EXPECT_EQ(depth_cueing, 0.3f);
        EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->depth_cueing), 0.3f);
        ambLight = bad;
        ambLight_change(0);
        EXPECT_EQ(ambLight, 0.6f);
        EXPECT_FLOAT_EQ(uniform(shader_sphere->program, shader_sphere->ambLight), 0.6f);
    }
    // Beyond the range: its end.
    ambLight = 7.0f;
    ambLight_change(0);
    EXPECT_EQ(ambLight, 1.0f);
    EXPECT_FLOAT_EQ(uniform(shader_cylinder->program, shader_cylinder->ambLight), 1.0f);
    depth_cue = -2.0f;
    depthcueing_change(0);
    EXPECT_EQ(depth_cueing, 0.0f);
    ligand_abs = 7.0f;
    ligands_change(0);
    EXPECT_EQ(ligand_abs, 1.0f);
    EXPECT_FLOAT_EQ(prot->chain_abstraction[ligand], HETERO_BALL_AND_STICK);
    ambLight = 0.2f;
    ambLight_change(0);
}

TEST_F(Gui, ScreenshotButtonAsksTheNextFrameForAScreenshot) {
    screenshot_press(-1);
    EXPECT_EQ(take_screenshot, 1);
    EXPECT_TRUE(viewer_pump_until([] { return take_screenshot == 0; }));
}

TEST_F(Gui, KeyIOnTheViewPrintsTheInspection) {
    long frames = viewer_frames();
    testing::internal::CaptureStdout();
    viewer_xdotool({"mousemove", "--window", viewer_window().main_id, "100", "100", "key", "i"});
    // The key asks for a frame, drawn after the key was handled.
    bool drawn = viewer_pump_until([frames] { return viewer_frames() > frames; });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(drawn);
    EXPECT_NE(out.find("\tcurrently 7 of max 7 residue sequences:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Key press: [i,105]\n"), std::string::npos) << out;
}

TEST_F(Gui, LeftDragOnTheViewRotatesTheCamera) {
    float before[16];
    std::copy(vtrackball->rotation, vtrackball->rotation + 16, before);
    testing::internal::CaptureStdout();
    const std::string &w = viewer_window().main_id;
    viewer_xdotool({"mousemove", "--window", w, "200", "300", "mousedown", "1", "mousemove",
                    "--window", w, "320", "260", "mouseup", "1"});
    bool rotated = viewer_pump_until(
        [&before] { return !std::equal(before, before + 16, vtrackball->rotation); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(rotated);
    EXPECT_NE(out.find("Stopping rotation\n"), std::string::npos) << out;
}

TEST_F(Gui, AfterAResizeTheViewAndTheCameraLeaveOutThePanel) {
    ASSERT_TRUE(viewer_resize(1000, 700));
    ViewerXGeometry panel = viewer_x_geometry(viewer_window().display, viewer_window().panel_x);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(ty, 0);
    EXPECT_EQ(tw, 1000 - panel.width);
    EXPECT_EQ(th, 700);
    EXPECT_EQ(windowWidth, tw);
    EXPECT_EQ(windowHeight, th);
    EXPECT_EQ(vtrackball->width, tw);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], tw);
    EXPECT_EQ(viewport[3], th);
    EXPECT_EQ(renderer_screenshot_width, 4 * tw);
    EXPECT_EQ(renderer_screenshot_height, 4 * th);
}

TEST_F(Gui, WithoutEventsNoFrameIsDrawn) {
    auto pump_rounds = [](int n) {
        int rounds = 0;
        viewer_pump_until([&rounds, n] { return ++rounds > n; });
    };
    pump_rounds(20); // Whatever start-up still had queued
    long frames = viewer_frames();
    pump_rounds(20);
    EXPECT_EQ(viewer_frames(), frames) << "no idle callback draws frames";
}

// Real clicks: the closed Colour rollout's title opens it, the Global list opens, its "Chain"
// item is chosen, and the view is drawn again in the chains' colours.
TEST_F(Gui, ChoosingChainInTheColourListRecoloursTheView) {
    show_whole_column();
    ASSERT_FALSE(gui_colour_panel->is_open());
    glutPostWindowRedisplay(viewer_window().window);
    ASSERT_TRUE(viewer_pump_main_frame());
    SupportPicture before = view_picture();
    ASSERT_FALSE(before.empty());
    click(gui_colour_panel);
    ASSERT_TRUE(viewer_redraw_panel());
    ASSERT_TRUE(gui_colour_panel->is_open());
    ASSERT_TRUE(viewer_redraw_panel());
    const auto *global =
        static_cast<const GLUI_Listbox *>(find(COLOUR, GUI_LISTBOX, "Global").control);
    ASSERT_GT(global->h, 0) << "drawn once the rollout is open";
    click(global);
    ASSERT_TRUE(viewer_pump_until([global] { return global->items()[COLOUR_CHAIN].h > 0; }))
        << "the list opens";
    const GLUI_ListboxItem &chain = global->items()[COLOUR_CHAIN];
    EXPECT_EQ(chain.text, "Chain");
    long frames = viewer_frames();
    viewer_drag_in_panel(chain.x_abs + chain.w / 2, chain.x_abs + chain.w / 2,
                         chain.y_abs + chain.h / 2);
    ASSERT_TRUE(viewer_pump_until([frames] {
        return colour_scheme_choice[GUI_SLIDER_GLOBAL] == COLOUR_CHAIN && viewer_frames() > frames;
    }));
    SupportPicture after = view_picture();
    EXPECT_EQ(renderer_settings.colour_schemes,
              std::vector<unsigned char>((size_t)prot->chain_table_size, COLOUR_CHAIN))
        << "every sequence and the groups";
    EXPECT_GT(changed_pixels(before, after), (long)tw * th / 20) << "the molecule changed colour";
}

// "Global" sets every entry, the groups' too; a sequence's list its own; "Rest" the sixth and
// seventh; a value that is no scheme is refused.
TEST_F(Gui, ColourListsSetTheirSequencesAsTheSlidersDo) {
    expect_entries(panel_entries(COLOUR), [] {
        std::vector<Expected> e = {{GUI_PANEL, COLOUR, -1}, {GUI_LISTBOX, "Global", 0}};
        for (int k = 0; k < 5; k++)
            e.push_back({GUI_LISTBOX, std::string(1, CHAINS_1TII[k]), k + 2});
        e.push_back({GUI_LISTBOX, "Rest", 1});
        e.push_back({GUI_STATICTEXT, "B-factor: 2.89 to 94.62", -1});
        return e;
    }());
    auto scheme_of = [](char chain) {
        return (int)renderer_settings.colour_schemes[(size_t)sequence_of(prot, chain)];
    };
    colour_scheme_choice[GUI_SLIDER_FIRST_SEQUENCE + 1] = COLOUR_BFACTOR; // E
    colour_change(GUI_SLIDER_FIRST_SEQUENCE + 1);
    ASSERT_EQ(renderer_settings.colour_schemes.size(), (size_t)prot->chain_table_size);
    for (char c : std::string(CHAINS_1TII))
        EXPECT_EQ(scheme_of(c), c == 'E' ? COLOUR_BFACTOR : COLOUR_ELEMENT) << c;
    colour_scheme_choice[GUI_SLIDER_REST] = COLOUR_RESIDUE_TYPE;
    colour_change(GUI_SLIDER_REST);
    EXPECT_EQ(scheme_of('A'), COLOUR_RESIDUE_TYPE);
    EXPECT_EQ(scheme_of('C'), COLOUR_RESIDUE_TYPE);
    EXPECT_EQ(scheme_of('H'), COLOUR_ELEMENT);
    EXPECT_EQ(renderer_settings.colour_schemes[(size_t)group_entry(HETERO_WATER)], COLOUR_ELEMENT);
    colour_scheme_choice[GUI_SLIDER_GLOBAL] = COLOUR_CHAIN_CARBONS;
    colour_change(GUI_SLIDER_GLOBAL);
    for (unsigned char s : renderer_settings.colour_schemes)
        EXPECT_EQ(s, COLOUR_CHAIN_CARBONS);
    colour_scheme_choice[GUI_SLIDER_GLOBAL] = COLOUR_SCHEMES;
    colour_change(GUI_SLIDER_GLOBAL);
    EXPECT_EQ(colour_scheme_choice[GUI_SLIDER_GLOBAL], COLOUR_CHAIN_CARBONS) << "put back";
    EXPECT_EQ(renderer_settings.colour_schemes[0], COLOUR_CHAIN_CARBONS);
}
