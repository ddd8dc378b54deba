#version 150 compatibility
// Ribbon, fragment stage: lights the band from both sides in the sequence's colours; the
// illustrative look paints each stretch between backbone atoms in a light and a dark pastel
// stripe.

in vec3 f_point;          // Eye space
in vec3 f_normal;         // Eye space
in vec3 f_color;
in vec3 f_pastel_light;
in vec3 f_pastel_dark;
in float f_stripe;        // 0..1 across each stretch between backbone atoms
in float f_illustrative;  // Chain illustrativeness, 0..1

uniform float depth_cueing; // 0: none; 1: the back of the molecule fades to white

const vec3 LIGHT = vec3(0.37139, 0.55709, 0.74278); // Eye space, unit, towards the light
const float AMBIENT = 0.3;

// Eye-space direction of the viewing ray through p, away from the viewer, under the current
// projection (perspective or orthographic, whichever way it faces).
vec3 view_direction(vec3 p) {
    vec4 clip = gl_ProjectionMatrix * vec4(p, 1.0);
    vec2 ndc = clip.xy / clip.w;
    vec4 near = gl_ProjectionMatrixInverse * vec4(ndc, -1.0, 1.0);
    vec4 far = gl_ProjectionMatrixInverse * vec4(ndc, 1.0, 1.0);
    return normalize(far.xyz / far.w - near.xyz / near.w);
}

// How far the eye-space point p lies into the molecule (radius 1 around the model origin)
// along the viewing direction dir: 0 at its front, 1 at its back.
float depth_behind(vec3 p, vec3 dir) {
    float scale = length(gl_ModelViewMatrix[0].xyz);
    return clamp(dot(p - gl_ModelViewMatrix[3].xyz, dir) / (2.0 * scale) + 0.5, 0.0, 1.0);
}

// Depth cueing: fades towards the white background with depth across the molecule: nothing at
// its front, depth_cueing at its back.
vec3 depth_cue(vec3 color, vec3 p, vec3 dir) {
    return mix(color, vec3(1.0), depth_cueing * depth_behind(p, dir));
}

void main() {
    vec3 pastel = mix(f_pastel_light, f_pastel_dark, step(0.5, f_stripe));
    vec3 base = mix(f_color, pastel, f_illustrative);
    float diffuse = abs(dot(normalize(f_normal), LIGHT));
    vec3 color = base * (AMBIENT + (1.0 - AMBIENT) * diffuse);
    gl_FragColor = vec4(depth_cue(color, f_point, view_direction(f_point)), 1.0);
}
