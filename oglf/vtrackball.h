// vtrackball: a virtual trackball that turns a mouse drag into a rotation.
// Both ends of a drag are lifted onto a unit sphere filling the window; the drag's rotation
// (motion) sits on top of the rotation accumulated from finished drags. Plain arithmetic on
// column-major 4x4 float matrices: no GL call, no window needed.
#pragma once

struct VTrackball {
    float motion[16];   // Rotation of the drag in progress; identity when idle
    float rotation[16]; // Rotation accumulated from all finished drags
    int width;          // Window size in pixels, set by the camera's reshape
    int height;
    int startX; // Window position where the current drag began (y from the top)
    int startY;
};

VTrackball *VTrackball_new();                              // Zero-filled; call VTrackball_init
void VTrackball_init(VTrackball *tb);                      // Identity matrices, size and start 0
void VTrackball_startMotion(VTrackball *tb, int x, int y); // Remembers the drag's start point
void VTrackball_motion(VTrackball *tb, int x, int y);      // motion = drag from the start to here
void VTrackball_stopMotion(VTrackball *tb);                // rotation = motion . rotation; idle

// Writes the rotation that carries the lifted (x0, y0) onto the lifted (x1, y1); window
// coordinates in pixels, y from the top. Pixel / size is taken in float, the lift and the angle
// in float, each matrix element from double products. Coinciding points and a window without
// area give the identity; opposite points of the rim give a half turn across the front.
void calculateRotationMatrix(float *out, int width, int height, int x0, int y0, int x1, int y1);
