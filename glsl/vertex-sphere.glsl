#version 150 compatibility
// Atom impostor, vertex stage: one point per atom at its centre, in model space (the molecule
// centred and scaled by 1 / protein_radius). Applies the chain's structural abstraction to the
// radius and picks the colour; the geometry stage builds the covering quad.

in float rank;                   // Bonds from the backbone; 1000 for atoms no bond reached
in float radius;                 // Van der Waals radius, Angstrom
in float type;                   // 1.5 carbon, 2.5 nitrogen, 3.5 oxygen, 0.5 any other
in float atom_coord;             // Column of the element in the colour map, 0..1
in float abstraction_lookup_pos; // Texel of the atom's chain in abstraction_lookup
in vec2 ao_tex_pos;              // Centre of the atom's block in the occlusion texture

uniform float protein_radius;         // Angstrom per model unit
uniform float mol_abstractionmax;     // Largest rank
uniform float attenuate;              // 1: atoms shrink with depth (object attenuation)
uniform sampler1D abstraction_lookup; // Per chain: abstraction twice, illustrativeness twice
uniform sampler2D colormap;           // Element colours, one column per element

out vec3 v_center;        // Eye space
out float v_radius;       // Eye space; 0 hides the atom
out vec3 v_color;         // Surface colour before lighting
out float v_illustrative; // Chain illustrativeness, 0..1
out vec2 v_ao_pos;        // Occlusion texture coordinates of the block centre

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
    vec4 center = gl_ModelViewMatrix * gl_Vertex;
    v_center = center.xyz / center.w;
    float behind = depth_behind(v_center, view_direction(v_center));
    float shrink = mix(1.0, 1.0 - 0.5 * behind, attenuate);
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    v_radius = radius / protein_radius * model_to_eye * abstraction_scale(rank, chain.r) * shrink;

    vec3 element = texture(colormap, vec2(atom_coord, 0.5)).rgb;
    // Illustrative look: carbons turn pale so that the other elements stand out.
    float carbon = 1.0 - step(0.5, abs(type - 1.5));
    v_color = mix(element, mix(element, vec3(1.0), 0.6 * carbon), chain.b);
    v_illustrative = chain.b;
    v_ao_pos = ao_tex_pos;
    gl_Position = center;
}
