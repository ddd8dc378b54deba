// simplemath: dot, cross and normalise for the virtual trackball.
#include "math/simplemath.h"

#include <cmath>

float vDotP(const float *a, const float *b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

void vCrossP(const float *a, const float *b, float *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void vNormalize(float *v) {
    float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float k = (float)(1.0 / std::sqrt((double)s));
    // The comparison is false for NaN too, so degenerate vectors are left alone.
    if (!(k < 1e8f)) return;
    v[0] *= k;
    v[1] *= k;
    v[2] *= k;
}
