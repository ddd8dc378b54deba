// oglf_trackball: the viewer's camera. A perspective projection with an adjustable field of
// view, a viewpoint on +z looking at the origin, a screen-plane translation and a trackball
// rotation, driven by GLUT's mouse, motion and keyboard callbacks; plus the dolly zoom.
// It registers no callbacks itself. Needs the window of oglf_init and a current GL context.
#pragma once

#include "oglf/vtrackball.h"

// What a left-button drag does, chosen at the press from the modifier keys.
enum {
    OGLF_TRACKBALL_ROTATE = 0,    // No modifier, Alt, or several together
    OGLF_TRACKBALL_ZOOM = 1,      // Ctrl alone: field of view
    OGLF_TRACKBALL_TRANSLATE = 2, // Shift alone: screen-plane translation
};

extern VTrackball *vtrackball;        // Created by oglf_trackball_init
extern int windowWidth, windowHeight; // Size last given to oglf_trackball_reshape
extern int saveWidth, saveHeight;     // Size kept by oglf_trackball_save_perspective
extern int interactionState;          // One of OGLF_TRACKBALL_*
extern int startx, starty;            // Window position of the last left press
extern float Renderer_fovy;           // Base vertical field of view in degrees
extern float zoomFactor; // Field-of-view offset of a Ctrl-drag, degrees, within the limits
extern float dolly_fov;  // Field-of-view offset of the dolly zoom, degrees
extern float dolly_dist; // Extra viewing distance of the dolly zoom
// Model units to eye units, set by each reshape: the start view frames the unit sphere (the
// scaled molecule) with a small margin in the view's shorter side, whatever its aspect ratio.
extern float oglf_frame_scale;
// Eye distance over the dolly zoom's, changed by the wheel: 1 at start, within [0.25, 3].
extern float oglf_eye_scale;
extern float Renderer_xytranslation[2];       // Accumulated screen-plane translation
extern float Renderer_motionxytranslation[2]; // Translation of the Shift-drag in progress

void oglf_trackball_init(); // Creates (once) and resets the trackball
// The framing scale for a view of this aspect ratio (width / height), as a reshape sets it.
float oglf_trackball_frame_scale(double aspect);
// Viewport and projection for this size; the field of view given to GL is kept within
// [1, 179] degrees. GLUT reshape callback, also called directly.
void oglf_trackball_reshape(int width, int height);
// GLUT mouse callback: the left button as its drag mode says, the right and middle ones drag
// the translation, each wheel notch (buttons 3 and 4) moves the eye by a tenth of its distance.
void oglf_trackball_mouse_clicks(int button, int state, int x, int y);
// GLUT motion callback. A Ctrl-drag keeps the whole field of view within [1, 179] degrees.
void oglf_trackball_mouse_movement(int x, int y);
// GLUT keyboard callback: Escape ends the process with status 0; every other key goes to the
// registered key handler, `r` then resets the view when the handler declined it, and the key
// is printed.
void oglf_trackball_keyboard(unsigned char key, int x, int y);
float oglf_trackball_eye_distance(); // Of the eye from the origin: dolly zoom's, times the wheel's
// The start view again: no turn, no translation, the start field of view and eye distance (the
// dolly zoom's setting stays the panel's). Prints "View reset" and asks for a redisplay.
void oglf_trackball_reset_view();
void oglf_trackball_updateView();              // Clears depth, sets the frame's model-view matrix
void oglf_trackball_dolly_zoom(float setting); // Setting 0 to 1: closer eye, wider view
void oglf_trackball_save_perspective();        // Remembers the current viewport size
void oglf_trackball_reset_perspective();       // Re-applies the projection for that size
