// gl_window: the one GLUT window of the GL test program, made with oglf_init before the first
// test, and real X input events sent to it through the X server and GLUT's own dispatch.
#pragma once

#include <string>

// What oglf_init printed and returned, and the argument vector GLUT left behind.
struct GlWindowStart {
    int window;
    std::string out;
    int argc_after; // The count GLUT saw after removing its options
    std::string argv1_after;
};
const GlWindowStart &gl_window_start();

// Frames drawn while these events were handled, with the window visible throughout (retried
// when another program's window covered it meanwhile); -1 when it never stayed visible.
int gl_window_frames_drawn_by(void (*events)());
std::string gl_window_title(); // The title the X server holds for the window
// Handles whatever X events are queued, then the redisplays they asked for.
void gl_window_process();

// Modifier keys held during an event, as the X server reports them.
enum : unsigned int {
    GL_WINDOW_SHIFT = 1 << 0,
    GL_WINDOW_CTRL = 1 << 2,
    GL_WINDOW_ALT = 1 << 3,
};

// Sends a button press or release (left by default) with these modifiers, or a motion with the
// left button held, and lets GLUT dispatch it to the registered callback.
void gl_window_press(unsigned int state, int x, int y, unsigned int button = 1);
void gl_window_release(unsigned int state, int x, int y, unsigned int button = 1);
void gl_window_drag_to(unsigned int state, int x, int y);
