// hover: what the pointer names in the view, and the view centred on what it names. Moving the
// pointer over the view (no button held) picks once per round of events (render/pick) and shows
// the line in a strip along the bottom of the view; a click prints it; a double click (two
// clicks within HOVER_DOUBLE_CLICK_MS on the same atom or residue) moves the view over a few
// frames until that atom (a residue's CA) is at the view's centre. Nothing is picked while a
// button is held, so turning and dragging cost what they did. Runs on the GLUT thread; the
// control panel installs the callbacks (initGUI).
#pragma once

#include <string>

#include "render/pick.h"

constexpr int HOVER_DOUBLE_CLICK_MS = 500; // Most time from one click to the next of a double
constexpr int HOVER_CLICK_SLOP = 2;        // Pixels a click may move between press and release
constexpr int HOVER_CENTRE_STEPS = 8;      // Frames of the centring's move
constexpr int HOVER_CENTRE_STEP_MS = 20;   // Between its steps
constexpr int HOVER_STRIP_HEIGHT = 20;     // Pixels of the status strip

extern std::string hover_status; // The strip's line; empty while nothing is named (no strip)
extern PickHit hover_hit;        // What it names
extern int hover_picks;          // Picks made for the pointer's moves so far

void hover_motion(int x, int y); // Passive-motion callback of the view: a pick, once per round
void hover_drag(int x, int y);   // Motion callback: the strip goes, then the camera's drag
// Mouse callback of the view: the camera's, then clicks (the line on standard output) and
// double clicks; a press, a wheel notch or a drag ends a centring under way.
void hover_mouse(int button, int state, int x, int y);
void hover_entry(int state); // Entry callback: the pointer leaving the view takes the strip away
// The centring on a hit: "View centred on <line>" once the atom is at the view's centre.
void hover_centre(const PickHit *hit);
void hover_draw_strip(int width, int height); // The strip over the view's frame (renderer_overlay)
