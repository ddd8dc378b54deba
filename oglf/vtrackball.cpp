// vtrackball: drag rotations on a unit sphere, and their accumulation.
// The drag rotation follows Rodrigues' formula with the axis p0 x p1 and the angle
// acos(p0 . p1); the product of finished drags is formed here in the order and precision
// OpenGL uses, so no GL context is needed and the model-view matrix is never touched.
#include "oglf/vtrackball.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "math/simplemath.h"
#include "model/fatal.h"

static constexpr float VTRACKBALL_IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

VTrackball *VTrackball_new() {
    return (VTrackball *)fatal_calloc(1, sizeof(VTrackball), "the trackball");
}

void VTrackball_init(VTrackball *tb) {
    tb->width = tb->height = 0;
    memcpy(tb->rotation, VTRACKBALL_IDENTITY, sizeof tb->rotation);
    memcpy(tb->motion, VTRACKBALL_IDENTITY, sizeof tb->motion);
    tb->startX = tb->startY = 0;
}

void VTrackball_startMotion(VTrackball *tb, int x, int y) {
    tb->startX = x;
    tb->startY = y;
}

void VTrackball_motion(VTrackball *tb, int x, int y) {
    calculateRotationMatrix(tb->motion, tb->width, tb->height, tb->startX, tb->startY, x, y);
}

// out = a . b for column-major 4x4 matrices, each element summed over k in float like GL.
static void vtrackball_multiply(const float *a, const float *b, float *out) {
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++)
            out[col * 4 + row] = a[row] * b[col * 4] + a[4 + row] * b[col * 4 + 1] +
                                 a[8 + row] * b[col * 4 + 2] + a[12 + row] * b[col * 4 + 3];
}

void VTrackball_stopMotion(VTrackball *tb) {
    float product[16];
    vtrackball_multiply(tb->motion, tb->rotation, product);
    memcpy(tb->rotation, product, sizeof tb->rotation);
    memcpy(tb->motion, VTRACKBALL_IDENTITY, sizeof tb->motion);
}

// Window pixel to [-1, 1]: the quotient in float, the rest in double.
static float vtrackball_map(int v, int size) {
    return (float)(2.0 * (double)((float)v / (float)size) - 1.0);
}

// Lifts (x, y) onto the unit sphere; points outside the unit circle go to its rim (z = 0).
static void vtrackball_lift(float x, float y, float *out) {
    float d = 1.0f - x * x - y * y;
    if (d >= 0) {
        out[0] = x;
        out[1] = y;
        out[2] = std::sqrt(d);
    } else {
        float r = std::sqrt(x * x + y * y);
        out[0] = x / r;
        out[1] = y / r;
        out[2] = 0;
    }
}

// Rotation by the angle with cosine c and sine s about the unit axis n (or the identity for
// n = 0, c = 1), products in double and each element rounded to float.
static void vtrackball_axis_angle(float *out, const float *n, float c, float s) {
    double x = n[0], y = n[1], z = n[2];
    double t = 1.0f - c;
    out[0] = (float)(1 + t * (x * x - 1));
    out[1] = (float)(x * y * t + z * s);
    out[2] = (float)(x * z * t - y * s);
    out[3] = 0;
    out[4] = (float)(x * y * t - z * s);
    out[5] = (float)(1 + t * (y * y - 1));
    out[6] = (float)(y * z * t + x * s);
    out[7] = 0;
    out[8] = (float)(x * z * t + y * s);
    out[9] = (float)(y * z * t - x * s);
    out[10] = (float)(1 + t * (z * z - 1));
    out[11] = 0;
    out[12] = out[13] = out[14] = 0;
    out[15] = 1;
}

void calculateRotationMatrix(float *out, int width, int height, int x0, int y0, int x1, int y1) {
    if (width <= 0 || height <= 0) {
        // Before the first reshape there is no sphere to lift onto.
        memcpy(out, VTRACKBALL_IDENTITY, sizeof VTRACKBALL_IDENTITY);
        return;
    }
    float p0[3], p1[3], n[3];
    vtrackball_lift(vtrackball_map(x0, width), -vtrackball_map(y0, height), p0);
    vtrackball_lift(vtrackball_map(x1, width), -vtrackball_map(y1, height), p1);
    vCrossP(p0, p1, n);
    vNormalize(n);
    // Rounding can push the dot product of nearly equal unit vectors past 1.
    float dot = std::clamp(vDotP(p0, p1), -1.0f, 1.0f);
    float phi = std::acos(dot);
    if (vDotP(n, n) < 0.5f) {
        // The cross product was too short to give an axis: the points (nearly) coincide, or
        // they are opposite points of the rim. The formula would then give cos(phi) times the
        // identity, a mirror for opposite points; turn half-way round across the front instead.
        const float z[3] = {0, 0, 1};
        vCrossP(p0, z, n);
        vNormalize(n);
        if (dot >= 0 || vDotP(n, n) < 0.5f) {
            memcpy(out, VTRACKBALL_IDENTITY, sizeof VTRACKBALL_IDENTITY);
            return;
        }
        vtrackball_axis_angle(out, n, -1.0f, 0.0f);
        return;
    }
    vtrackball_axis_angle(out, n, std::cos(phi), std::sin(phi));
}
