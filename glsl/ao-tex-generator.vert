#version 150 compatibility
// Atom occlusion, accumulation pass, vertex stage: one quad per atom over the atom's block of
// the target, in pixel coordinates; texture coordinates run from (-1, -1) to (1, 1) across the
// block. The primary colour is the atom's index colour.

in vec3 atom_pos;    // Model space
in float atom_radius; // Van der Waals radius, Angstrom

uniform float protein_radius; // Angstrom per model unit

out vec2 v_block;         // Block coordinates, -1..1
flat out vec3 v_atom;     // Model space
flat out float v_radius;  // Model space
flat out vec4 v_index;    // Index colour

void main() {
    v_block = gl_MultiTexCoord0.xy;
    v_atom = atom_pos;
    v_radius = atom_radius / protein_radius;
    v_index = gl_Color;
    gl_Position = ftransform();
}
