#version 150 compatibility
// Smooth ribbon, vertex stage: the ribbon program's vertex stage for chains whose level has put
// the ribbon wholly on the smooth spline (glsl/vertex-ribbon.glsl's RIBBON_SMOOTH and above,
// chosen per chain on the CPU). There the tube has grown in and no longer follows the bent
// backbone, so the polyline's samples are not read; the cross-section is that program's, one
// axis along `side`, between the tube and the finished band.

in vec3 derivative;              // Model space: derivative of the spline (gl_Vertex)
in vec3 helix_direction;         // Model space: axis of the sample's helix, zero elsewhere
in float on_helix;               // 0 outside helices, rising to 1 over a helix's first samples
in float abstraction_lookup_pos; // Texel of the sequence's chain in abstraction_lookup
in float stripe_coord;           // 0..1 across each stretch between backbone atoms
in vec3 pastel_light;
in vec3 pastel_dark;
in vec4 scheme_color;            // Colour scheme's colour, 0..1; alpha 1: the samples' own

uniform float protein_radius;         // Angstrom per model unit
uniform float attenuate;              // 1: the ribbon narrows with depth (object attenuation)
uniform sampler1D abstraction_lookup; // Per chain: abstraction twice, illustrativeness twice

out vec3 v_center;        // Eye space, on the centre line
out vec3 v_view;          // Eye space, unit: the viewing ray's direction at the centre
out vec3 v_tangent;       // Eye space, unit, along the centre line
out vec3 v_side;          // Eye space, unit, across it: the first axis of the cross-section
out vec2 v_axes;          // Eye space: half width along v_side and half thickness across it
out vec3 v_color;
out vec3 v_pastel_light;
out vec3 v_pastel_dark;
out float v_stripe;
out float v_illustrative; // Chain illustrativeness, 0..1

// glsl/vertex-ribbon.glsl's levels and sizes that still matter here.
const float RIBBON_SHAPES = 0.8;     // From here it takes its final section...
const float RIBBON_DONE = 1.0;       // ...which it has here
const float TUBE_RADIUS = 0.36;   // Angstrom: just over the licorice atoms
const float COIL_RADIUS = 0.4;    // Angstrom: the finished ribbon outside helices
const float HELIX_HALF_WIDTH = 1.5;     // Angstrom
const float HELIX_HALF_THICKNESS = 0.3; // Angstrom

// Eye-space direction of the viewing ray through p, away from the viewer: from the eye at the
// origin under a perspective projection, along the depth axis under an orthographic one. This
// holds for every frustum and box that glFrustum, gluPerspective and glOrtho make (the camera,
// the screenshot), and costs no inverse projection.
vec3 view_direction(vec3 p) {
    return gl_ProjectionMatrix[2][3] != 0.0 ? normalize(p)
                                            : vec3(0.0, 0.0, sign(gl_ProjectionMatrix[2][2]));
}

// How far the eye-space point p lies into the molecule (radius 1 around the model origin)
// along the viewing direction dir: 0 at its front, 1 at its back.
float depth_behind(vec3 p, vec3 dir) {
    float scale = length(gl_ModelViewMatrix[0].xyz);
    return clamp(dot(p - gl_ModelViewMatrix[3].xyz, dir) / (2.0 * scale) + 0.5, 0.0, 1.0);
}

// The colour scheme's look of an item whose scheme colour is c (render/vbo_colour.h): that
// colour for the realistic look, and the illustration's pastels made from it, the fill a third
// of the way to white (as carbon's grey is) and the outline a dark shade of it.
void scheme_look(vec3 c, out vec3 color, out vec3 light, out vec3 dark) {
    color = c;
    light = mix(c, vec3(1.0), 1.0 / 3.0);
    dark = 0.35 * c;
}

vec3 unit_or(vec3 v, vec3 fallback) { return length(v) > 1e-9 ? normalize(v) : fallback; }

void main() {
    vec4 chain = texture(abstraction_lookup, abstraction_lookup_pos);
    float s = chain.r;
    float shape = smoothstep(RIBBON_SHAPES, RIBBON_DONE, s);
    vec4 center = gl_ModelViewMatrix * gl_Vertex;
    v_center = center.xyz / center.w;
    vec3 view = view_direction(v_center);
    v_view = view;
    v_tangent = unit_or(mat3(gl_ModelViewMatrix) * derivative,
                        unit_or(cross(view, vec3(0.0, 1.0, 0.0)), vec3(1.0, 0.0, 0.0)));

    // As in the ribbon program: along the helix axis inside helices, across the screen elsewhere.
    vec3 facing = unit_or(cross(v_tangent, view), unit_or(cross(v_tangent, vec3(0.0, 0.0, 1.0)),
                                                          vec3(0.0, 1.0, 0.0)));
    vec3 axis = mat3(gl_ModelViewMatrix) * helix_direction;
    vec3 along_axis = axis - dot(axis, v_tangent) * v_tangent;
    bool helical = length(along_axis) > 1e-4 * length(axis) && length(axis) > 0.0;
    v_side = helical ? normalize(along_axis) : facing;
    float helix = helical ? on_helix : 0.0;

    vec2 finished = vec2(mix(COIL_RADIUS, HELIX_HALF_WIDTH, helix),
                         mix(COIL_RADIUS, HELIX_HALF_THICKNESS, helix));
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    float shrink = mix(1.0, 1.0 - 0.5 * depth_behind(v_center, view), attenuate);
    v_axes = mix(vec2(TUBE_RADIUS), finished, shape) / protein_radius * model_to_eye * shrink;

    v_color = gl_Color.rgb;
    v_pastel_light = pastel_light;
    v_pastel_dark = pastel_dark;
    if (scheme_color.a < 0.5)
        scheme_look(scheme_color.rgb, v_color, v_pastel_light, v_pastel_dark);
    v_stripe = stripe_coord;
    v_illustrative = chain.b;
    gl_Position = center;
}
