#version 150 compatibility
// Bond impostor, vertex stage: one point per bond at its first atom, in model space (the
// molecule centred and scaled by 1 / protein_radius). Applies the chain's structural
// abstraction to the radius and looks up the two atoms' colours.

in vec3 direction;               // Model space: second atom minus first atom
in vec2 ranks;                   // Ranks of the first and the second atom
in float abstraction_lookup_pos; // Texel of the first atom's chain in abstraction_lookup
in vec2 element_coords;          // Colour-map columns of the first and the second atom
in vec2 ao_tex_pos;              // Centre of the bond's strip in the occlusion texture

uniform float protein_radius;         // Angstrom per model unit
uniform float mol_abstractionmax;     // Largest rank
uniform float attenuate;              // 1: bonds thin out with depth (object attenuation)
uniform sampler1D abstraction_lookup; // Per chain: abstraction twice, illustrativeness twice
uniform sampler2D colormap;           // Element colours, one column per element

out vec3 v_start;         // Eye space, first atom
out vec3 v_end;           // Eye space, second atom
out float v_radius;       // Eye space; 0 hides the bond
out vec3 v_axis;          // Model space, first atom to second atom
out vec3 v_color1;        // First half
out vec3 v_color2;        // Second half
out float v_illustrative; // Chain illustrativeness, 0..1
out vec2 v_ao_pos;        // Occlusion texture coordinates of the strip centre

const float BOND_RADIUS = 0.25; // Angstrom

// Structural abstraction at level a (0..1): an item of rank r is whole while
// a <= 1 - r / (M + 1) and gone one level step later, so the atoms farthest from the backbone
// go first, a = 0 shows everything and a = 1 leaves the backbone (rank 0). Atoms that no bond
// reached count as the outermost rank.
float abstraction_scale(float item_rank, float a) {
    float levels = mol_abstractionmax + 1.0;
    return clamp((1.0 - a) * levels - min(item_rank, mol_abstractionmax) + 1.0, 0.0, 1.0);
}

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

void main() {
    vec4 chain = texture(abstraction_lookup, abstraction_lookup_pos);
    vec4 start = gl_ModelViewMatrix * gl_Vertex;
    vec4 end = gl_ModelViewMatrix * (gl_Vertex + vec4(direction, 0.0));
    v_start = start.xyz / start.w;
    v_end = end.xyz / end.w;
    v_axis = direction;
    // A bond goes with the outer of its two atoms.
    float shown = abstraction_scale(max(ranks.x, ranks.y), chain.r);
    vec3 middle = 0.5 * (v_start + v_end);
    float shrink = mix(1.0, 1.0 - 0.5 * depth_behind(middle, view_direction(middle)), attenuate);
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    v_radius = BOND_RADIUS / protein_radius * model_to_eye * shown * shrink;

    v_color1 = texture(colormap, vec2(element_coords.x, 0.5)).rgb;
    v_color2 = texture(colormap, vec2(element_coords.y, 0.5)).rgb;
    v_illustrative = chain.b;
    v_ao_pos = ao_tex_pos;
    gl_Position = start;
}
