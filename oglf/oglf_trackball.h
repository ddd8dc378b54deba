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
extern float Renderer_xytranslation[2];       // Accumulated screen-plane translation
extern float Renderer_motionxytranslation[2]; // Translation of the Shift-drag in progress

void oglf_trackball_init(); // Creates (once) and resets the trackball
// The framing scale for a view of this aspect ratio (width / height), as a reshape sets it.
float oglf_trackball_frame_scale(double aspect);
// Viewport and projection for this size; the field of view given to GL is kept within
// [1, 179] degrees. GLUT reshape callback, also called directly.
void oglf_trackball_reshape(int width, int height);
void oglf_trackball_mouse_clicks(int button, int state, int x, int y); // GLUT mouse callback
// GLUT motion callback. A Ctrl-drag keeps the whole field of view within [1, 179] degrees.
void oglf_trackball_mouse_movement(int x, int y);
// GLUT keyboard callback: Escape ends the process with status 0; every other key goes to the
// registered key handler and is then printed.
void oglf_trackball_keyboard(unsigned char key, int x, int y);
void oglf_trackball_updateView();              // Clears depth, sets the frame's model-view matrix
void oglf_trackball_dolly_zoom(float setting); // Setting 0 to 1: closer eye, wider view
void oglf_trackball_save_perspective();        // Remembers the current viewport size
void oglf_trackball_reset_perspective();       // Re-applies the projection for that size
