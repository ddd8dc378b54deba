#version 150 compatibility
// Ribbon, vertex stage: one vertex per backbone sample of a residue sequence, in model space
// (the molecule centred and scaled by 1 / protein_radius). Structural abstraction moves the
// centre line from the polyline through the backbone atoms (0) to the smooth spline (1); the
// band lies across the line, facing the viewer in coils and along the helix axis in helices.

in vec3 derivative;              // Model space: derivative of the spline (gl_Vertex)
in vec3 linear_vertex;           // Model space: the sample on the polyline
in vec3 linear_derivative;       // Model space: derivative of the polyline
in vec3 helix_direction;         // Model space: axis of the sample's helix, zero elsewhere
in float on_helix;               // 0 outside helices, rising to 1 over a helix's first samples
in float abstraction_lookup_pos; // Texel of the sequence's chain in abstraction_lookup
in float stripe_coord;           // 0..1 across each stretch between backbone atoms
in vec3 pastel_light;
in vec3 pastel_dark;

uniform float protein_radius;         // Angstrom per model unit
uniform float attenuate;              // 1: the band narrows with depth (object attenuation)
uniform sampler1D abstraction_lookup; // Per chain: abstraction twice, illustrativeness twice

out vec3 v_center;        // Eye space, on the centre line
out vec3 v_side;          // Eye space: from the centre line to the band's edge
out vec3 v_normal;        // Eye space, unit, across the band
out vec3 v_color;
out vec3 v_pastel_light;
out vec3 v_pastel_dark;
out float v_stripe;
out float v_illustrative; // Chain illustrativeness, 0..1

const float COIL_HALF_WIDTH = 0.4;  // Angstrom
const float HELIX_HALF_WIDTH = 1.2; // Angstrom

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

vec3 unit_or(vec3 v, vec3 fallback) { return length(v) > 1e-6 ? normalize(v) : fallback; }

void main() {
    vec4 chain = texture(abstraction_lookup, abstraction_lookup_pos);
    float a = chain.r;
    vec4 center = gl_ModelViewMatrix * vec4(mix(linear_vertex, gl_Vertex.xyz, a), 1.0);
    v_center = center.xyz / center.w;
    vec3 tangent = unit_or(mat3(gl_ModelViewMatrix) * mix(linear_derivative, derivative, a),
                           vec3(1.0, 0.0, 0.0));
    vec3 view = view_direction(v_center);

    vec3 facing = unit_or(cross(tangent, view), vec3(0.0, 1.0, 0.0));
    vec3 axis = mat3(gl_ModelViewMatrix) * helix_direction;
    vec3 along_axis = unit_or(axis - dot(axis, tangent) * tangent, facing);
    along_axis *= sign(dot(along_axis, facing) + 1e-6); // Same side as the coil's band
    vec3 side = unit_or(mix(facing, along_axis, on_helix), facing);

    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    float shrink = mix(1.0, 1.0 - 0.5 * depth_behind(v_center, view), attenuate);
    float half_width = mix(COIL_HALF_WIDTH, HELIX_HALF_WIDTH, on_helix) / protein_radius;
    v_side = side * half_width * model_to_eye * shrink;
    v_normal = unit_or(cross(side, tangent), vec3(0.0, 0.0, 1.0));

    v_color = gl_Color.rgb;
    v_pastel_light = pastel_light;
    v_pastel_dark = pastel_dark;
    v_stripe = stripe_coord;
    v_illustrative = chain.b;
    gl_Position = center;
}
