#version 150 compatibility
// Bond depth from a light, vertex stage: one point per bond at its first atom, in model space,
// shaped as the bond impostor draws it at the pass's structural abstraction. The primary colour
// is the bond's identity colour.

in vec3 direction; // Model space: second atom minus first atom
in vec2 ranks;     // Ranks of the first and the second atom

uniform float protein_radius;         // Angstrom per model unit
uniform float mol_abstractionmax;     // Largest rank
uniform float structural_abstraction; // The level the light sees, 0..1

out vec3 v_start;   // Eye space of the light, first atom
out vec3 v_end;     // Eye space of the light, second atom
out float v_radius; // Eye space of the light; 0 hides the bond
out vec4 v_id;      // Identity colour

const float BOND_RADIUS = 0.25; // Angstrom

// Structural abstraction at level a (0..1): an item of rank r is whole while
// a <= 1 - r / (M + 1) and gone one level step later, so the atoms farthest from the backbone
// go first, a = 0 shows everything and a = 1 leaves the backbone (rank 0). Atoms that no bond
// reached count as the outermost rank.
float abstraction_scale(float item_rank, float a) {
    float levels = mol_abstractionmax + 1.0;
    return clamp((1.0 - a) * levels - min(item_rank, mol_abstractionmax) + 1.0, 0.0, 1.0);
}

void main() {
    vec4 start = gl_ModelViewMatrix * gl_Vertex;
    vec4 end = gl_ModelViewMatrix * (gl_Vertex + vec4(direction, 0.0));
    v_start = start.xyz / start.w;
    v_end = end.xyz / end.w;
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    v_radius = BOND_RADIUS / protein_radius * model_to_eye *
               abstraction_scale(max(ranks.x, ranks.y), structural_abstraction);
    v_id = gl_Color;
    gl_Position = start;
}
