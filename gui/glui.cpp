// glui: the panel window as one ImGui window filling a GLUT subwindow, and the main window's
// event routing. Each subwindow frame rebuilds every control from its live variable, so values
// the program writes show at the next frame. Relies on Dear ImGui 1.86 with its GLUT and
// OpenGL2 backends and on freeglut (mouse wheel, glutPostWindowRedisplay).
//
// GL state: the panel draws only while its subwindow (and so its own GL context) is current.
// There it sets the viewport to the whole subwindow and the clear colour, clears the colour
// buffer and lets the OpenGL2 backend draw, which saves and restores what it changes (enables,
// blending, polygon mode, scissor box, matrices, texture binding, texture environment) and on
// the first frame uploads the font texture, leaving GL_UNPACK_ROW_LENGTH at 0.
#include "gui/glui.h"

#include <GL/freeglut.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glut.h>
#include <backends/imgui_impl_opengl2.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/fatal.h"

GLUI_Master_Object GLUI_Master;

// Fixed panel width in pixels: fits the longest labelled slider of the panels ("Residue
// sequence D: 0.00") and the longest line ("Perspective distortion:") inside a frame, with
// room for the vertical scrollbar of a column taller than the window.
constexpr int glui_panel_width = 220;
constexpr float glui_panel_padding = 6.0f; // Between a panel's frame and its controls
// Continuous values (the shown two decimals do not round them), and typed ones kept in range.
constexpr ImGuiSliderFlags glui_slider_flags =
    ImGuiSliderFlags_NoRoundToFormat | ImGuiSliderFlags_AlwaysClamp;

// The main window and the one panel window beside it.
static struct {
    int main_window;                                   // 0 until a call names it
    int main_width, main_height;                       // As of its last reshape
    GLUI *panel_window;                                // Null until created
    void (*keyboard)(unsigned char key, int x, int y); // Registered main window callbacks
    void (*mouse)(int button, int state, int x, int y);
    void (*reshape)(int width, int height);
} glui_master;

// Ends the program on a use of GLUI that this layer does not offer.
static void glui_require(bool offered, const char *what) {
    if (offered) return;
    fprintf(stderr, "GLUI: %s is not supported\n", what);
    fatal_exit(1);
}

static float glui_clamp(float value, float low, float high) {
    return value < low ? low : value > high ? high : value;
}

// Panel width for a main window this wide: the panel never reaches past its left edge, and an
// X window is at least one pixel wide.
static int glui_panel_width_for(int main_width) {
    int width = main_width < glui_panel_width ? main_width : glui_panel_width;
    return width < 1 ? 1 : width;
}

// Where the panel's left edge is in a main window this wide.
static int glui_panel_x_for(int main_width) {
    int width = glui_panel_width_for(main_width);
    return main_width > width ? main_width - width : 0;
}

// ---- Controls

void GLUI_Control::record_rect() {
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    x_abs = (int)min.x;
    y_abs = (int)min.y;
    w = (int)(max.x - min.x);
    h = (int)(max.y - min.y);
}

void GLUI_Control::changed(int id, GLUI_Update_CB callback) {
    // The callback runs in the main window, like GLUI's, so that its GL calls and redisplay
    // requests reach the view and not the panel.
    int main_window = glui->main_gfx_window;
    int previous = glutGetWindow();
    if (main_window > 0) glutSetWindow(main_window);
    if (callback) callback(id);
    if (main_window > 0) {
        glutPostWindowRedisplay(main_window);
        glutSetWindow(previous);
    }
}

GLUI_Panel::GLUI_Panel(GLUI *glui, const char *name, bool framed)
    : GLUI_Control(glui), name(name), framed(framed) {}

GLUI_Rollout::GLUI_Rollout(GLUI *glui, const char *name, bool open) : GLUI_Panel(glui, name, true) {
    foldable = true;
    folded = !open;
}

// A panel's title; a rollout's (folded not null) is a button with an arrow before the text
// that opens or closes it. Gives the rectangle the frame leaves open for it.
static void glui_panel_title(const std::string &name, bool *folded, ImVec2 *min, ImVec2 *max) {
    if (!folded) {
        ImGui::TextUnformatted(name.c_str());
        *min = ImGui::GetItemRectMin();
        *max = ImGui::GetItemRectMax();
        return;
    }
    const float line = ImGui::GetTextLineHeight();
    const float arrow = line + ImGui::GetStyle().ItemInnerSpacing.x;
    ImVec2 size(arrow + ImGui::CalcTextSize(name.c_str()).x, line);
    // The whole row takes the click; the frame leaves a gap for the arrow and the text.
    if (ImGui::Selectable(("##" + name).c_str(), false, 0, ImVec2(0.0f, line))) {
        *folded = !*folded;
        glutPostRedisplay(); // The column's height changed: ImGui settles it a frame later
    }
    *min = ImGui::GetItemRectMin();
    *max = ImVec2(min->x + size.x, ImGui::GetItemRectMax().y);
    ImDrawList *draw_list = ImGui::GetWindowDrawList();
    ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::RenderArrow(draw_list, ImVec2(min->x, min->y), text,
                       *folded ? ImGuiDir_Right : ImGuiDir_Down, 0.8f);
    draw_list->AddText(ImVec2(min->x + arrow, min->y), text, name.c_str());
}

void GLUI_Panel::draw() {
    ImGui::PushID(this);
    if (!framed) {
        for (GLUI_Control *control : controls)
            control->draw();
        ImGui::PopID();
        return;
    }
    if (folded) {
        draw_folded();
        ImGui::PopID();
        return;
    }
    // The title sits in a gap of the frame's top edge. The frame is known only after the
    // controls, so it goes to a draw channel beneath theirs.
    const float pad = glui_panel_padding;
    const float line = ImGui::GetTextLineHeight();
    ImDrawList *draw_list = ImGui::GetWindowDrawList();
    ImVec2 corner = ImGui::GetCursorScreenPos();
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    draw_list->ChannelsSplit(2);
    draw_list->ChannelsSetCurrent(1);
    ImGui::Indent(pad);
    ImGui::PushItemWidth(-pad); // Sliders end pad pixels inside the frame
    ImVec2 title_min, title_max;
    glui_panel_title(name, foldable ? &folded : nullptr, &title_min, &title_max);
    for (size_t k = 0; k < controls.size(); k++) {
        // Check boxes one after another share a row while they fit in it.
        auto *box = dynamic_cast<GLUI_Checkbox *>(controls[k]);
        if (box && k > 0 && dynamic_cast<GLUI_Checkbox *>(controls[k - 1])) {
            const ImGuiStyle &style = ImGui::GetStyle();
            float needs = ImGui::GetFontSize() + style.ItemInnerSpacing.x +
                          ImGui::CalcTextSize(box->name.c_str()).x;
            float at = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
            if (at + needs <= right - pad) ImGui::SameLine();
        }
        // So do buttons one after another.
        auto *button = dynamic_cast<GLUI_Button *>(controls[k]);
        if (button && k > 0 && dynamic_cast<GLUI_Button *>(controls[k - 1])) {
            const ImGuiStyle &style = ImGui::GetStyle();
            float needs = ImGui::CalcTextSize(button->name.c_str()).x + 2 * style.FramePadding.x;
            float at = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
            if (at + needs <= right - pad) ImGui::SameLine();
        }
        // A text and the scrollbar after it share one row: a tall column needs the room.
        auto *text = dynamic_cast<GLUI_StaticText *>(controls[k]);
        auto *bar =
            k + 1 < controls.size() ? dynamic_cast<GLUI_Scrollbar *>(controls[k + 1]) : nullptr;
        if (text && bar) {
            bar->draw_labelled(text);
            k++;
        } else {
            controls[k]->draw();
        }
    }
    ImGui::PopItemWidth();
    ImGui::Unindent(pad);
    ImGui::Dummy(ImVec2(right - corner.x, pad)); // The frame's bottom margin
    float bottom = ImGui::GetItemRectMax().y;
    draw_list->ChannelsSetCurrent(0);
    draw_list->AddRect(ImVec2(corner.x, corner.y + 0.5f * line), ImVec2(right, bottom),
                       ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
    draw_list->AddRectFilled(ImVec2(title_min.x - 2.0f, title_min.y),
                             ImVec2(title_max.x + 2.0f, title_max.y),
                             ImGui::GetColorU32(ImGuiCol_WindowBg));
    draw_list->ChannelsMerge();
    x_abs = (int)corner.x;
    y_abs = (int)corner.y;
    w = (int)(right - corner.x);
    h = (int)(bottom - corner.y);
    ImGui::PopID();
}

// A closed rollout: its title on the line of the frame's top edge, and nothing below, so that
// it takes no more height than a line of text.
void GLUI_Panel::draw_folded() {
    const float pad = glui_panel_padding;
    ImVec2 corner = ImGui::GetCursorScreenPos();
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::Indent(pad);
    ImVec2 title_min, title_max;
    glui_panel_title(name, &folded, &title_min, &title_max);
    ImGui::Unindent(pad);
    float y = 0.5f * (title_min.y + title_max.y);
    ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    ImDrawList *draw_list = ImGui::GetWindowDrawList();
    draw_list->AddLine(ImVec2(corner.x, y), ImVec2(title_min.x - 2.0f, y), border);
    draw_list->AddLine(ImVec2(title_max.x + 2.0f, y), ImVec2(right, y), border);
    x_abs = (int)corner.x;
    y_abs = (int)title_min.y;
    w = (int)(right - corner.x);
    h = (int)(title_max.y - title_min.y);
}

void GLUI_StaticText::draw() {
    ImGui::TextUnformatted(text.c_str());
    record_rect();
}

// A horizontal line across the panel's width.
class GluiSeparator final : public GLUI_Control {
  public:
    explicit GluiSeparator(GLUI *glui) : GLUI_Control(glui) {}

  private:
    void draw() override {
        ImGui::Dummy(ImVec2(ImGui::CalcItemWidth(), ImGui::GetStyle().ItemSpacing.y + 1.0f));
        record_rect();
        float y = (float)y_abs + 0.5f * (float)h;
        ImGui::GetWindowDrawList()->AddLine(ImVec2((float)x_abs, y), ImVec2((float)(x_abs + w), y),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
    }
};

GLUI_Scrollbar::GLUI_Scrollbar(GLUI_Panel *parent, const char *name, int horz_vert, float *live_var,
                               int id, GLUI_Update_CB callback)
    : GLUI_Control(parent->glui), imgui_id(std::string("##") + name),
      live(live_var ? live_var : &own_value), id(id), callback(callback) {
    glui_require(horz_vert == GLUI_SCROLL_HORIZONTAL, "a vertical scrollbar");
    low = *live < 0.0f ? *live : 0.0f;
    high = *live > 1.0f ? *live : 1.0f;
    parent->controls.push_back(this);
}

void GLUI_Scrollbar::set_float_limits(float low_limit, float high_limit, int limit_type) {
    glui_require(limit_type == GLUI_LIMIT_CLAMP, "a limit type other than GLUI_LIMIT_CLAMP");
    low = low_limit;
    high = high_limit;
    *live = glui_clamp(*live, low, high);
}

// The text shown in a slider's frame: its label, if any, then the value.
static std::string glui_slider_format(const std::string *label) {
    if (!label) return "%.2f";
    std::string format;
    for (char c : *label)
        format += c == '%' ? std::string("%%") : std::string(1, c);
    if (!label->empty()) format += label->back() == ':' ? " " : ": ";
    return format + "%.2f";
}

void GLUI_Scrollbar::take(float value) {
    // ImGui clamps what it is given into the range, but not a value that is no number: an
    // expression such as "*1e39" on 0 gives one. It is refused and the slider shows the old
    // value again; the range holds for every other value, limits set or not.
    if (!std::isfinite(value)) return;
    value = glui_clamp(value, low, high);
    if (value == *live) return;
    *live = value;
    changed(id, callback);
}

void GLUI_Scrollbar::draw_labelled(GLUI_StaticText *label) {
    ImGui::PushID(this);
    const ImGuiID item = ImGui::GetID(imgui_id.c_str());
    const std::string format = glui_slider_format(label ? &label->text : nullptr);
    float value = typing ? typed : *live;
    bool moved =
        ImGui::SliderFloat(imgui_id.c_str(), &value, low, high, format.c_str(), glui_slider_flags);
    // A drag takes every step; a typed value waits for Enter (or a click elsewhere), so that
    // "0.125" is not taken as 0, then 0.1, 0.12 on the way. Escape brings back the old value.
    bool typing_now = ImGui::TempInputIsActive(item);
    if (typing_now)
        typed = value;
    else if (moved || typing)
        take(value);
    typing = typing_now;
    record_rect();
    if (label) {
        // Where ImGui centres the whole text in the frame; the label is its start.
        const ImGuiStyle &style = ImGui::GetStyle();
        char shown[64];
        ImFormatString(shown, sizeof shown, format.c_str(), *live);
        float whole = ImGui::CalcTextSize(shown).x;
        float left = (float)x_abs + 0.5f * ((float)w - whole);
        if (left < (float)x_abs + style.FramePadding.x) left = (float)x_abs + style.FramePadding.x;
        label->x_abs = (int)left;
        label->y_abs = y_abs + (int)style.FramePadding.y;
        label->w = (int)ImGui::CalcTextSize(label->text.c_str()).x;
        label->h = (int)ImGui::GetTextLineHeight();
    }
    ImGui::PopID();
}

void GLUI_RadioButton::draw() {
    pressed = ImGui::RadioButton(name.c_str(), selected);
    record_rect();
}

GLUI_RadioGroup::GLUI_RadioGroup(GLUI *glui, int *live_var, int id, GLUI_Update_CB callback)
    : GLUI_Control(glui), live(live_var ? live_var : &own_value), id(id), callback(callback) {}

void GLUI_RadioGroup::draw() {
    ImGui::PushID(this);
    ImGui::BeginGroup();
    for (int k = 0; k < (int)buttons.size(); k++) {
        ImGui::PushID(k);
        buttons[k]->selected = *live == k;
        buttons[k]->draw();
        ImGui::PopID();
        if (buttons[k]->pressed && *live != k) {
            *live = k;
            changed(id, callback);
        }
    }
    ImGui::EndGroup();
    record_rect();
    ImGui::PopID();
}

void GLUI_Checkbox::draw() {
    ImGui::PushID(this);
    // No vertical frame padding: the box is as tall as the text, so that three share a row.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
    bool ticked = *live != 0;
    if (ImGui::Checkbox(name.c_str(), &ticked)) {
        *live = ticked ? 1 : 0;
        changed(id, callback);
    }
    ImGui::PopStyleVar();
    record_rect();
    ImGui::PopID();
}

int GLUI_Listbox::add_item(int item_id, const char *text) {
    list.push_back({item_id, text, 0, 0, 0, 0});
    return 1;
}

void GLUI_Listbox::draw() {
    ImGui::PushID(this);
    std::string shown;
    for (const GLUI_ListboxItem &item : list)
        if (item.id == *live) shown = item.text;
    if (!name.empty()) shown = name + ": " + shown;
    // The frame's rectangle, known before the list opens (an open list is the last item then).
    ImVec2 at = ImGui::GetCursorScreenPos();
    x_abs = (int)at.x;
    y_abs = (int)at.y;
    w = (int)ImGui::CalcItemWidth();
    h = (int)ImGui::GetFrameHeight();
    bool open = ImGui::BeginCombo("##list", shown.c_str());
    // ImGui opens and closes the list a frame after the click: that frame is asked for.
    if (open != was_open) glutPostRedisplay();
    was_open = open;
    for (GLUI_ListboxItem &item : list)
        item.x_abs = item.y_abs = item.w = item.h = 0;
    if (open) {
        // The list is measured in a hidden frame first: where it is drawn counts from the next.
        bool placed = !ImGui::IsWindowAppearing();
        if (!placed) glutPostRedisplay();
        for (GLUI_ListboxItem &item : list) {
            bool chosen = ImGui::Selectable(item.text.c_str(), item.id == *live);
            ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            if (placed) {
                item.x_abs = (int)min.x;
                item.y_abs = (int)min.y;
                item.w = (int)(max.x - min.x);
                item.h = (int)(max.y - min.y);
            }
            if (chosen && item.id != *live) {
                *live = item.id;
                changed(id, callback);
                glutPostRedisplay(); // The frame shows the item chosen once the list is closed
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void GLUI_Button::draw() {
    ImGui::PushID(this);
    if (ImGui::Button(name.c_str())) changed(id, callback);
    record_rect();
    ImGui::PopID();
}

// ---- The panel window

GLUI::GLUI(int glut_window_id)
    : glut_window_id(glut_window_id), top(new GLUI_Panel(this, "", false)) {}

GLUI_Panel *GLUI::add_panel(const char *name, int type) {
    glui_require(type == GLUI_PANEL_EMBOSSED, "a panel type other than GLUI_PANEL_EMBOSSED");
    GLUI_Panel *panel = new GLUI_Panel(this, name, true);
    top->controls.push_back(panel);
    return panel;
}

GLUI_Rollout *GLUI::add_rollout(const char *name, int open, int type) {
    glui_require(type == GLUI_PANEL_EMBOSSED, "a rollout type other than GLUI_PANEL_EMBOSSED");
    GLUI_Rollout *rollout = new GLUI_Rollout(this, name, open != 0);
    top->controls.push_back(rollout);
    return rollout;
}

GLUI_Listbox *GLUI::add_listbox_to_panel(GLUI_Panel *panel, const char *name, int *live_var, int id,
                                         GLUI_Update_CB callback) {
    GLUI_Listbox *box = new GLUI_Listbox(this, name, live_var, id, callback);
    panel->controls.push_back(box);
    return box;
}

GLUI_StaticText *GLUI::add_statictext_to_panel(GLUI_Panel *panel, const char *name) {
    GLUI_StaticText *text = new GLUI_StaticText(this, name);
    panel->controls.push_back(text);
    return text;
}

void GLUI::add_separator_to_panel(GLUI_Panel *panel) {
    panel->controls.push_back(new GluiSeparator(this));
}

GLUI_RadioGroup *GLUI::add_radiogroup_to_panel(GLUI_Panel *panel, int *live_var, int user_id,
                                               GLUI_Update_CB callback) {
    GLUI_RadioGroup *group = new GLUI_RadioGroup(this, live_var, user_id, callback);
    panel->controls.push_back(group);
    return group;
}

GLUI_RadioButton *GLUI::add_radiobutton_to_group(GLUI_RadioGroup *group, const char *name) {
    GLUI_RadioButton *button = new GLUI_RadioButton(this, name);
    group->buttons.push_back(button);
    return button;
}

GLUI_Checkbox *GLUI::add_checkbox_to_panel(GLUI_Panel *panel, const char *name, int *live_var,
                                           int id, GLUI_Update_CB callback) {
    GLUI_Checkbox *box = new GLUI_Checkbox(this, name, live_var, id, callback);
    panel->controls.push_back(box);
    return box;
}

GLUI_Button *GLUI::add_button(const char *name, int id, GLUI_Update_CB callback) {
    return add_button_to_panel(top, name, id, callback);
}

GLUI_Button *GLUI::add_button_to_panel(GLUI_Panel *panel, const char *name, int id,
                                       GLUI_Update_CB callback) {
    GLUI_Button *button = new GLUI_Button(this, name, id, callback);
    panel->controls.push_back(button);
    return button;
}

void GLUI::glut_display() {
    GLUI *glui = glui_master.panel_window;
    glui->down_undrawn = false;
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGLUT_NewFrame();
    const ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("GLUI", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    glui->top->draw();
    ImGui::End();
    ImGui::Render();

    glViewport(0, 0, (int)io.DisplaySize.x, (int)io.DisplaySize.y);
    const ImVec4 &background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    glutSwapBuffers();
    if (glui->settle_frames > 0) {
        glui->settle_frames--;
        glutPostRedisplay();
    }
}

void GLUI::glut_reshape(int width, int height) {
    // ImGui refuses a frame without a display size. It decides on the scrollbar from the
    // previous frame's contents, so the new size takes a second frame to settle.
    ImGui_ImplGLUT_ReshapeFunc(width, height);
    glui_master.panel_window->settle_frames = 1;
    glutPostRedisplay();
}

void GLUI::glut_mouse(int button, int state, int x, int y) {
    // ImGui 1.86 keeps only each button's present state: a release arriving before any frame
    // saw its press would lose the click, so the press gets its frame first (keys too).
    GLUI *glui = glui_master.panel_window;
    if (state == GLUT_UP && glui->down_undrawn) glut_display();
    ImGui_ImplGLUT_MouseFunc(button, state, x, y);
    // The backend takes modifiers from keys only; Ctrl+click types a slider's value.
    ImGuiIO &io = ImGui::GetIO();
    int modifiers = glutGetModifiers();
    io.KeyCtrl = (modifiers & GLUT_ACTIVE_CTRL) != 0;
    io.KeyShift = (modifiers & GLUT_ACTIVE_SHIFT) != 0;
    io.KeyAlt = (modifiers & GLUT_ACTIVE_ALT) != 0;
    if (state == GLUT_DOWN) glui->down_undrawn = true;
    glutPostRedisplay();
}

void GLUI::glut_motion(int x, int y) {
    ImGui_ImplGLUT_MotionFunc(x, y);
    glutPostRedisplay();
}

void GLUI::glut_wheel(int wheel, int direction, int x, int y) {
    ImGui_ImplGLUT_MouseWheelFunc(wheel, direction, x, y);
    glutPostRedisplay();
}

void GLUI::glut_entry(int state) {
    // Once the pointer has left, no control shows as under it; a drag keeps its pointer.
    ImGuiIO &io = ImGui::GetIO();
    if (state != GLUT_LEFT || io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2]) return;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    glutPostRedisplay();
}

void GLUI::glut_keyboard(unsigned char key, int x, int y) {
    // While no control is in use (typing into a slider), a key means what it means over the
    // view: p still takes a screenshot with the pointer over the panel.
    GLUI *glui = glui_master.panel_window;
    if (!ImGui::IsAnyItemActive() && glui_master.keyboard) {
        glutSetWindow(glui_master.main_window);
        glui_master.keyboard(key, x + glui_panel_x_for(glui_master.main_width), y);
        glutSetWindow(glui->glut_window_id);
    }
    ImGui_ImplGLUT_KeyboardFunc(key, x, y);
    glui->down_undrawn = true;
    glutPostRedisplay();
}

void GLUI::glut_keyboard_up(unsigned char key, int x, int y) {
    if (glui_master.panel_window->down_undrawn) glut_display();
    ImGui_ImplGLUT_KeyboardUpFunc(key, x, y);
    glutPostRedisplay();
}

void GLUI::glut_special(int key, int x, int y) {
    ImGui_ImplGLUT_SpecialFunc(key, x, y);
    glui_master.panel_window->down_undrawn = true;
    glutPostRedisplay();
}

void GLUI::glut_special_up(int key, int x, int y) {
    if (glui_master.panel_window->down_undrawn) glut_display();
    ImGui_ImplGLUT_SpecialUpFunc(key, x, y);
    glutPostRedisplay();
}

// ---- The master object

void GLUI_Master_Object::claim_main_window(int window) {
    if (!glui_master.main_window) glui_master.main_window = window;
    glui_require(window == glui_master.main_window, "a second main window");
}

void GLUI_Master_Object::dock(int main_width, int main_height) {
    GLUI *glui = glui_master.panel_window;
    if (!glui) return;
    int width = glui_panel_width_for(main_width);
    int previous = glutGetWindow();
    glutSetWindow(glui->glut_window_id);
    glutPositionWindow(glui_panel_x_for(main_width), 0);
    glutReshapeWindow(width, main_height > 1 ? main_height : 1);
    glutSetWindow(previous);
}

GLUI *GLUI_Master_Object::create_glui_subwindow(int main_window, int position) {
    glui_require(position == GLUI_SUBWINDOW_RIGHT, "a docking position other than the right");
    glui_require(!glui_master.panel_window, "a second panel window");
    claim_main_window(main_window);
    int previous = glutGetWindow();
    glutSetWindow(main_window);
    glui_master.main_width = glutGet(GLUT_WINDOW_WIDTH);
    glui_master.main_height = glutGet(GLUT_WINDOW_HEIGHT);
    glutReshapeFunc(glut_reshape); // From now on every reshape docks the panel first

    int width = glui_panel_width_for(glui_master.main_width);
    int height = glui_master.main_height > 1 ? glui_master.main_height : 1;
    int main_mode = glutGet(GLUT_INIT_DISPLAY_MODE);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    int sub = glutCreateSubWindow(main_window, glui_panel_x_for(glui_master.main_width), 0, width,
                                  height);
    glutInitDisplayMode(main_mode);

    IMGUI_CHECKVERSION();
    // The panel's memory ends like the program's when it runs out, not in a null write.
    ImGui::SetAllocatorFunctions(
        [](size_t bytes, void *) { return fatal_calloc(bytes, 1, "the control panel"); },
        [](void *block, void *) { free(block); });
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr; // Nothing is written to the working directory
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGuiStyle &style = ImGui::GetStyle();
    style.WindowRounding = 0.0f; // The ImGui window is the whole subwindow
    style.WindowBorderSize = 0.0f;
    style.FrameBorderSize = 1.0f;
    style.FramePadding.y = 2.0f; // A compact column: the panels of a large molecule are tall
    style.ItemSpacing.y = 3.0f;
    ImGui_ImplGLUT_Init();
    ImGui_ImplOpenGL2_Init();
    ImGui_ImplGLUT_ReshapeFunc(width, height);

    glutDisplayFunc(GLUI::glut_display);
    glutReshapeFunc(GLUI::glut_reshape);
    glutMouseFunc(GLUI::glut_mouse);
    glutMotionFunc(GLUI::glut_motion);
    glutPassiveMotionFunc(GLUI::glut_motion);
    glutMouseWheelFunc(GLUI::glut_wheel);
    glutEntryFunc(GLUI::glut_entry);
    glutKeyboardFunc(GLUI::glut_keyboard);
    glutKeyboardUpFunc(GLUI::glut_keyboard_up);
    glutSpecialFunc(GLUI::glut_special);
    glutSpecialUpFunc(GLUI::glut_special_up);

    glui_master.panel_window = new GLUI(sub);
    glutSetWindow(previous ? previous : main_window);
    return glui_master.panel_window;
}

void GLUI_Master_Object::set_glutKeyboardFunc(void (*f)(unsigned char key, int x, int y)) {
    claim_main_window(glutGetWindow());
    glui_master.keyboard = f;
    glutKeyboardFunc(glut_keyboard);
}

void GLUI_Master_Object::set_glutMouseFunc(void (*f)(int button, int state, int x, int y)) {
    claim_main_window(glutGetWindow());
    glui_master.mouse = f;
    glutMouseFunc(glut_mouse);
}

void GLUI_Master_Object::set_glutReshapeFunc(void (*f)(int width, int height)) {
    claim_main_window(glutGetWindow());
    glui_master.reshape = f;
    glutReshapeFunc(glut_reshape);
}

void GLUI_Master_Object::set_glutIdleFunc(void (*f)()) {
    glutIdleFunc(f);
}

void GLUI_Master_Object::get_viewport_area(int *x, int *y, int *w, int *h) {
    *x = 0;
    *y = 0;
    if (!glui_master.panel_window) {
        *w = glutGet(GLUT_WINDOW_WIDTH);
        *h = glutGet(GLUT_WINDOW_HEIGHT);
        return;
    }
    int panel = glui_panel_width_for(glui_master.main_width);
    *w = glui_master.main_width > panel ? glui_master.main_width - panel : 0;
    *h = glui_master.main_height;
}

void GLUI_Master_Object::glut_keyboard(unsigned char key, int x, int y) {
    if (glui_master.keyboard) glui_master.keyboard(key, x, y);
}

void GLUI_Master_Object::glut_mouse(int button, int state, int x, int y) {
    if (glui_master.mouse) glui_master.mouse(button, state, x, y);
}

void GLUI_Master_Object::glut_reshape(int width, int height) {
    glui_master.main_width = width;
    glui_master.main_height = height;
    dock(width, height);
    if (glui_master.reshape) {
        glui_master.reshape(width, height);
    } else {
        // What GLUT's own reshape would do, for the area left to the view.
        int x, y, w, h;
        GLUI_Master.get_viewport_area(&x, &y, &w, &h);
        glViewport(x, y, w, h);
    }
}
