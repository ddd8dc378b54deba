#version 150 compatibility
// Atom depth from a light, vertex stage: one point per atom at its centre, in model space,
// shaped as the atom impostor draws it at the pass's structural abstraction.

in float radius; // Van der Waals radius, Angstrom
in float rank;   // Bonds from the backbone; 1000 for atoms no bond reached

uniform float protein_radius;         // Angstrom per model unit
uniform float mol_abstractionmax;     // Largest rank
uniform float structural_abstraction; // The level the light sees, 0..1

out vec3 v_center;  // Eye space of the light
out float v_radius; // Eye space of the light; 0 hides the atom

// Structural abstraction at level a (0..1): an item of rank r is whole while
// a <= 1 - r / (M + 1) and gone one level step later, so the atoms farthest from the backbone
// go first, a = 0 shows everything and a = 1 leaves the backbone (rank 0). Atoms that no bond
// reached count as the outermost rank.
float abstraction_scale(float item_rank, float a) {
    float levels = mol_abstractionmax + 1.0;
    return clamp((1.0 - a) * levels - min(item_rank, mol_abstractionmax) + 1.0, 0.0, 1.0);
}

void main() {
    vec4 center = gl_ModelViewMatrix * gl_Vertex;
    v_center = center.xyz / center.w;
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    v_radius = radius / protein_radius * model_to_eye *
               abstraction_scale(rank, structural_abstraction);
    gl_Position = center;
}
