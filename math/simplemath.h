// simplemath: single-precision 3-vector helpers on plain float[3] arrays (x, y, z).
// No allocation, no state; the caller owns every array.
#pragma once

float vDotP(const float *a, const float *b);         // a . b, summed as (ax bx + ay by) + az bz
void vCrossP(const float *a, const float *b, float *out); // out = a x b; out must not alias a or b
void vNormalize(float *v);                           // In place; vectors of length <= 1e-8 unchanged
