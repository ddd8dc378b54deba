// oglf: the program's one GLUT window, GLEW, and the slot for the application's key handler.
// oglf_init opens the window and loads the GL entry points; it registers no callbacks (the
// control panel does). oglf_init_headless makes a context with no window and no X server
// instead (EGL on Mesa's surfaceless platform), for the batch mode; then glutInit is never
// called, and the window calls below do nothing. Every shader, buffer and framebuffer call
// needs one of the two first. Relies on freeglut, EGL and GLEW; window creation failures are
// handled inside GLUT.
#pragma once

#include <cstddef>

// Application key handler: key code 0 to 255 and pointer position; returns 0 when it consumed
// the key. The camera's keyboard callback calls it for every key but Escape.
using OglfKeyHandler = int (*)(unsigned char key, int x, int y);

extern const char *oglf_title;                 // Window title
extern int oglf_width;                         // Initial window width in pixels
extern int oglf_height;                        // Initial window height in pixels
extern unsigned int oglf_mode;                 // GLUT display-mode bits
extern OglfKeyHandler oglf_keyboard_extra_ptr; // Registered key handler, or null; not owned

// Creates the window with the settings above and initialises GLEW; returns the GLUT window
// identifier. GLUT may take its own options out of argv; argc is not updated. Camera mode 0
// (the only one) registers no callbacks. A GLEW failure ends the process with status 1.
int oglf_init(int argc, char **argv, int camera_mode);
// Before the molecule is read (the program's start-up only): GLUT's own set-up, with no
// window, begins on a thread, where a display opens and the address space is not limited;
// oglf_init waits for it and then makes the window. GLUT sees only `program`, as oglf_init's
// callers give it. Nothing happens otherwise, and oglf_init does it all.
void oglf_init_ahead(char *program);
// Waits for the thread of oglf_init_ahead, if any: before the process ends during the reading,
// so that it does not end under the driver's loading.
void oglf_init_join();
void oglf_keyboard_extra(OglfKeyHandler fn); // Replaces the registered key handler
// From now on, the current window destroyed by anyone (XDestroyWindow, as some desktops and
// scripts do) ends the process as Escape does: "Exiting..." and status 0. Only for the
// program's own window: a test's windows come and go.
void oglf_watch_window();

extern int oglf_headless; // 1 once oglf_init_headless made the context: no window, no GLUT
// A GL compatibility context current on no surface (draw into framebuffer objects only) and
// GLEW; a failure prints one line on standard error and ends the process with status 1.
void oglf_init_headless();
// Under an address-space limit, ends with status 101 and "Out of memory: <what> (<room> bytes)"
// unless `room` bytes of address space are free; only reserved and released, never touched.
// Without a limit it does nothing.
void oglf_check_room(size_t room, const char *what);
// The window calls the renderer makes, so that render/ needs no GLUT: each is GLUT's call on
// the window, and nothing (0 for the time) without one.
void oglf_make_current(int window); // glutSetWindow
void oglf_post_redisplay();         // glutPostRedisplay of the current window
void oglf_swap_buffers();           // glutSwapBuffers
int oglf_elapsed_ms();              // glutGet(GLUT_ELAPSED_TIME)
void oglf_timer(int ms, void (*callback)(int), int value); // glutTimerFunc
