// glui: the control-panel toolkit, a small layer with the GLUI names and calls the panels use.
// One panel window, a GLUT subwindow docked along the right edge of one main window and drawn
// with Dear ImGui (GLUT and OpenGL2 backends), holding framed panels of static texts,
// separators, horizontal float scrollbars, radio groups, check boxes, list boxes and buttons, and
// rollouts (panels that open and close); and the routing
// of the main window's keyboard, mouse and reshape events to the callbacks registered here. A
// static text just before a scrollbar is drawn inside the scrollbar's frame, beside its value, so
// that a large molecule's column fits the window; Ctrl+click on a scrollbar types a value, taken on
// Enter. Keys over the panel go to the main window's keyboard callback unless a control is being
// used. Nothing else: no other docking position, no int scrollbar, no other text input, one panel
// window. It draws only in the subwindow's own GL context, whose viewport, clear colour and colour
// buffer it sets; ImGui's OpenGL2 backend restores the rest of what it changes there.
#pragma once

#include <string>
#include <vector>

// Control callback: receives the id the control was created with.
using GLUI_Update_CB = void (*)(int id);

constexpr int GLUI_SUBWINDOW_RIGHT = 32;  // Docking position: along the main window's right edge
constexpr int GLUI_SCROLL_HORIZONTAL = 1; // Scrollbar orientation
constexpr int GLUI_PANEL_EMBOSSED = 1;    // Panel type: a framed group under its title
constexpr int GLUI_LIMIT_CLAMP = 1;       // Scrollbar limits: values stay inside the range

class GLUI;

// What every control shares: where it was last drawn, in subwindow pixels from the top left
// corner (the coordinates of GLUT's mouse callbacks), so that a test can click it.
class GLUI_Control {
  public:
    int x_abs = 0, y_abs = 0; // Top left corner as last drawn
    int w = 0, h = 0;         // Size as last drawn
    virtual ~GLUI_Control() = default;

  protected:
    explicit GLUI_Control(GLUI *glui) : glui(glui) {}
    void record_rect();                            // Takes the rectangle of the last ImGui item
    void changed(int id, GLUI_Update_CB callback); // After the user changed the control
    GLUI *glui;                                    // The panel window the control is in

  private:
    friend class GLUI;
    friend class GLUI_Panel;
    friend class GLUI_RadioGroup;
    virtual void draw() = 0; // Adds the control to the current ImGui frame
};

// A framed group of controls under its title, top to bottom in the order added.
class GLUI_Panel : public GLUI_Control {
  private:
    friend class GLUI;
    friend class GLUI_Scrollbar;
    friend class GLUI_Rollout;
    GLUI_Panel(GLUI *glui, const char *name, bool framed);
    void draw() override;
    void draw_folded(); // A closed rollout
    std::string name;
    bool framed; // The panel window's top level is the one unframed panel
    std::vector<GLUI_Control *> controls;
    bool foldable = false; // A rollout: a click on the title opens or closes it
    bool folded = false;   // Closed: the title alone in its frame, the controls not drawn
};

// A panel that a click on its title opens and closes; closed, it takes the height of its title.
class GLUI_Rollout : public GLUI_Panel {
  public:
    void open() { folded = false; }
    void close() { folded = true; }
    bool is_open() const { return !folded; }

  private:
    friend class GLUI;
    GLUI_Rollout(GLUI *glui, const char *name, bool open);
};

class GLUI_StaticText : public GLUI_Control {
  private:
    friend class GLUI;
    friend class GLUI_Panel;
    friend class GLUI_Scrollbar;
    GLUI_StaticText(GLUI *glui, const char *text) : GLUI_Control(glui), text(text) {}
    void draw() override;
    std::string text;
};

// A horizontal slider over a float live variable. Its name only makes its ImGui id and is not
// drawn: the static text before it is its label, drawn inside its frame.
class GLUI_Scrollbar : public GLUI_Control {
  public:
    // Appends itself to parent. Range 0.0 to 1.0, widened to contain the live variable's
    // value at this moment; a null live variable starts at 0.0.
    GLUI_Scrollbar(GLUI_Panel *parent, const char *name, int horz_vert = GLUI_SCROLL_HORIZONTAL,
                   float *live_var = nullptr, int id = -1, GLUI_Update_CB callback = nullptr);
    // Sets the range; GLUI_LIMIT_CLAMP (the only type) also brings the live variable inside.
    void set_float_limits(float low, float high, int limit_type = GLUI_LIMIT_CLAMP);

  private:
    friend class GLUI_Panel;
    void draw() override { draw_labelled(nullptr); }
    void draw_labelled(GLUI_StaticText *label); // With that label inside the frame, or none
    void take(float value); // A value the user chose: refused unless finite, then clamped
    std::string imgui_id;   // "##name"
    bool typing = false;    // A typed value is being entered
    float typed = 0.0f;     // What the user has typed so far
    float own_value = 0.0f;
    float *live;
    int id;
    GLUI_Update_CB callback;
    float low, high;
};

class GLUI_RadioButton : public GLUI_Control {
  private:
    friend class GLUI;
    friend class GLUI_RadioGroup;
    GLUI_RadioButton(GLUI *glui, const char *name) : GLUI_Control(glui), name(name) {}
    void draw() override;
    std::string name;
    bool selected = false; // Set by the group before drawing
    bool pressed = false;  // Set by drawing: the user clicked it in this frame
};

// Radio buttons over an int live variable: the k-th button added sets it to k.
class GLUI_RadioGroup : public GLUI_Control {
  private:
    friend class GLUI;
    GLUI_RadioGroup(GLUI *glui, int *live_var, int id, GLUI_Update_CB callback);
    void draw() override;
    int own_value = 0;
    int *live;
    int id;
    GLUI_Update_CB callback;
    std::vector<GLUI_RadioButton *> buttons;
};

// A box over an int live variable: ticked when it is not 0; a click sets it to 1 or 0. Boxes
// added one after another share a row of their panel while they fit in it.
class GLUI_Checkbox : public GLUI_Control {
  private:
    friend class GLUI;
    friend class GLUI_Panel;
    GLUI_Checkbox(GLUI *glui, const char *name, int *live_var, int id, GLUI_Update_CB callback)
        : GLUI_Control(glui), name(name), live(live_var ? live_var : &own_value), id(id),
          callback(callback) {}
    void draw() override;
    std::string name; // Drawn beside the box
    int own_value = 0;
    int *live;
    int id;
    GLUI_Update_CB callback;
};

// One item of a list box, with where the open list drew it last (all 0 while it is closed).
struct GLUI_ListboxItem {
    int id;
    std::string text;
    int x_abs, y_abs, w, h;
};

// A drop-down list over an int live variable: choosing an item sets it to the item's id and
// calls back. The list box's name and the chosen item's text are drawn inside its frame
// ("Global: Element"), as a scrollbar shows its label and value.
class GLUI_Listbox : public GLUI_Control {
  public:
    int add_item(int id, const char *text); // Appends an item; returns 1
    const std::vector<GLUI_ListboxItem> &items() const { return list; }

  private:
    friend class GLUI;
    GLUI_Listbox(GLUI *glui, const char *name, int *live_var, int id, GLUI_Update_CB callback)
        : GLUI_Control(glui), name(name), live(live_var ? live_var : &own_value), id(id),
          callback(callback) {}
    void draw() override;
    std::string name;
    std::vector<GLUI_ListboxItem> list;
    bool was_open = false; // The list was open in the frame before
    int own_value = 0;
    int *live;
    int id;
    GLUI_Update_CB callback;
};

class GLUI_Button : public GLUI_Control {
  private:
    friend class GLUI;
    friend class GLUI_Panel; // Lays buttons out side by side by their names' widths
    GLUI_Button(GLUI *glui, const char *name, int id, GLUI_Update_CB callback)
        : GLUI_Control(glui), name(name), id(id), callback(callback) {}
    void draw() override;
    std::string name;
    int id;
    GLUI_Update_CB callback;
};

// The panel window, made by GLUI_Master.create_glui_subwindow; it lives until the process
// ends. Names are copied, so callers may pass a buffer they reuse.
class GLUI {
  public:
    // A panel below the others; GLUI_PANEL_EMBOSSED is the only type.
    GLUI_Panel *add_panel(const char *name, int type = GLUI_PANEL_EMBOSSED);
    // A rollout below the others, open or closed at first; its controls are added as a panel's.
    GLUI_Rollout *add_rollout(const char *name, int open = true, int type = GLUI_PANEL_EMBOSSED);
    // Its callback runs when the user chooses another item; a null live variable starts at 0.
    GLUI_Listbox *add_listbox_to_panel(GLUI_Panel *panel, const char *name, int *live_var = nullptr,
                                       int id = -1, GLUI_Update_CB callback = nullptr);
    GLUI_StaticText *add_statictext_to_panel(GLUI_Panel *panel, const char *name);
    void add_separator_to_panel(GLUI_Panel *panel); // A line across the panel
    // Its callback runs when a click selects another button; a null live variable starts at 0.
    GLUI_RadioGroup *add_radiogroup_to_panel(GLUI_Panel *panel, int *live_var = nullptr,
                                             int user_id = -1, GLUI_Update_CB callback = nullptr);
    GLUI_RadioButton *add_radiobutton_to_group(GLUI_RadioGroup *group, const char *name);
    // Its callback runs on every click; a null live variable starts at 0 (not ticked).
    GLUI_Checkbox *add_checkbox_to_panel(GLUI_Panel *panel, const char *name,
                                         int *live_var = nullptr, int id = -1,
                                         GLUI_Update_CB callback = nullptr);
    // A button outside any panel, below what was added before; it calls back on every click.
    GLUI_Button *add_button(const char *name, int id = -1, GLUI_Update_CB callback = nullptr);
    GLUI_Button *add_button_to_panel(GLUI_Panel *panel, const char *name, int id = -1,
                                     GLUI_Update_CB callback = nullptr);
    // The window current while a control's callback runs, redrawn after every change; 0: none.
    void set_main_gfx_window(int window_id) { main_gfx_window = window_id; }
    int get_glut_window_id() const { return glut_window_id; } // The subwindow

  private:
    friend class GLUI_Control;
    friend class GLUI_Master_Object;
    explicit GLUI(int glut_window_id);
    // The subwindow's GLUT callbacks: input goes to ImGui, which acts on it in the next frame.
    static void glut_display();
    static void glut_reshape(int width, int height);
    static void glut_mouse(int button, int state, int x, int y);
    static void glut_motion(int x, int y);
    static void glut_wheel(int wheel, int direction, int x, int y);
    static void glut_entry(int state);
    static void glut_keyboard(unsigned char key, int x, int y);
    static void glut_keyboard_up(unsigned char key, int x, int y);
    static void glut_special(int key, int x, int y);
    static void glut_special_up(int key, int x, int y);
    int glut_window_id;
    int main_gfx_window = 0;
    GLUI_Panel *top;           // Unframed: the panels and the controls added outside any panel
    bool down_undrawn = false; // A press of a mouse button or key no frame has seen yet
    int settle_frames = 1;     // Frames to draw after the next one, without new input
};

// The one object that creates the panel window and routes the main window's events.
class GLUI_Master_Object {
  public:
    // Docks the panel window along the right edge of main_window, as tall as it; position must
    // be GLUI_SUBWINDOW_RIGHT. Only one panel window per process. The current window is kept.
    GLUI *create_glui_subwindow(int main_window, int position);
    // These four register for the current GLUT window, which must be the main window.
    void set_glutKeyboardFunc(void (*f)(unsigned char key, int x, int y));
    void set_glutMouseFunc(void (*f)(int button, int state, int x, int y));
    void set_glutReshapeFunc(void (*f)(int width, int height)); // Runs after the panel's layout
    void set_glutIdleFunc(void (*f)());                         // Null: no idle callback
    // The main window's area not covered by the panel, in GL window coordinates (origin at the
    // bottom left), as of its last reshape; the whole current window without a panel.
    void get_viewport_area(int *x, int *y, int *w, int *h);

  private:
    // The main window's GLUT callbacks, forwarding to the registered ones.
    static void glut_keyboard(unsigned char key, int x, int y);
    static void glut_mouse(int button, int state, int x, int y);
    static void glut_reshape(int width, int height);
    static void dock(int main_width, int main_height); // Lays out the panel window
    static void claim_main_window(int window);         // The first window named is the main one
};

extern GLUI_Master_Object GLUI_Master;
