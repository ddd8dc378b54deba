#version 150 compatibility
// Atom depth from a light, vertex stage: one point per atom at its centre, in model space,
// sized as the atom impostor sizes it at the pass's structural abstraction.

in float radius; // Van der Waals radius, Angstrom
in float rank;   // Bonds from the backbone; 1000 for atoms no bond reached

uniform float protein_radius;         // Angstrom per model unit
uniform float mol_abstractionmax;     // Largest rank
uniform float structural_abstraction; // The level the light sees, 0..1

out vec3 v_center;  // Eye space of the light
out float v_radius; // Eye space of the light; 0 hides the atom

// Structural abstraction: the shape of an atom or a bond at its chain's level s (0 to 1), from
// its rank (bonds from the backbone) and the largest rank M. The same text stands in every
// program that draws atoms or bonds, so that the occlusion's depth views see what is shown.
//   0 to 1/8      space-filling to ball-and-stick: atoms shrink from their van der Waals radius
//                 to a fraction of it, uncovering thin sticks
//   1/8 to 1/4    balls shrink and sticks thicken to one radius (licorice)
//   1/4 to 0.65   side chains withdraw rank by rank, the outermost and the unreached atoms first:
//                 a bond shortens into its lower-rank atom, and the atom it leaves shrinks inside
//                 the stick's rounded end
//   0.66 to 0.78  the backbone (rank 0) thins away inside the ribbon that grows around it
const float ABSTRACTION_BALLS = 0.125;
const float ABSTRACTION_LICORICE = 0.25;
const float ABSTRACTION_SIDE_CHAINS_GONE = 0.65;
const float ABSTRACTION_BACKBONE_FADES = 0.66;
const float ABSTRACTION_BACKBONE_GONE = 0.78;
const float ABSTRACTION_MOST_LEVELS = 12.0; // Ranks sharing the side-chain range, at most
const float BALL_SCALE = 0.28;  // Ball over van der Waals radius in ball-and-stick
const float STICK = 0.3;        // Bond radius in licorice, Angstrom
const float JOINT = 1.03;       // Licorice atoms over STICK, so that the sticks' ends stay inside
const float LONGEST_BOND = 2.0; // Angstrom

// Share of the backbone left: 1 until it starts to give way to the ribbon, 0 once it has.
float backbone_left(float s) {
    return 1.0 - smoothstep(ABSTRACTION_BACKBONE_FADES, ABSTRACTION_BACKBONE_GONE, s);
}

// Levels (first, width) over which items of rank q withdraw. Ranks beyond the levels (atoms no
// bond reached, 1000) go with the outermost; a largest rank of 1000 (a cluster of such atoms
// bonded among themselves) must not squeeze the real ranks into nothing, hence the cap.
vec2 withdrawal_window(float q, float M) {
    float levels = clamp(M, 1.0, ABSTRACTION_MOST_LEVELS);
    float width = (ABSTRACTION_SIDE_CHAINS_GONE - ABSTRACTION_LICORICE) / levels;
    return vec2(ABSTRACTION_LICORICE + (levels - min(q, levels)) * width, width);
}
// Radius in Angstrom of an atom of van der Waals radius vdw and this rank at level s.
float atom_radius(float vdw, float rank, float M, float s) {
    float ball = mix(vdw, BALL_SCALE * vdw, smoothstep(0.0, ABSTRACTION_BALLS, s));
    float r = mix(ball, JOINT * STICK, smoothstep(ABSTRACTION_BALLS, ABSTRACTION_LICORICE, s));
    if (rank < 0.5) return r * backbone_left(s);
    vec2 window = withdrawal_window(rank, M);
    float gone = smoothstep(window.x, window.x + window.y, s);
    if (rank >= 1000.0) return r * (1.0 - gone); // Bonded to nothing shown: shrinks in place
    // Shrinks as fast as a stick's rounded end moves in along the longest bond, so it is never
    // seen apart from the stick withdrawing into its parent.
    return max(r - gone * LONGEST_BOND, 0.0);
}

void main() {
    vec4 center = gl_ModelViewMatrix * gl_Vertex;
    v_center = center.xyz / center.w;
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    v_radius = atom_radius(radius, rank, mol_abstractionmax, structural_abstraction) /
               protein_radius * model_to_eye;
    gl_Position = center;
}
