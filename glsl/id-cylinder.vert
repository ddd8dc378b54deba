#version 150 compatibility
// Bond depth from a light, vertex stage: one point per bond at its first atom, in model space,
// shaped as the bond impostor shapes it at the pass's structural abstraction.

in vec3 direction; // Model space: second atom minus first atom
in vec2 ranks;     // Ranks of the first and the second atom

uniform float protein_radius;         // Angstrom per model unit
uniform float mol_abstractionmax;     // Largest rank
uniform float structural_abstraction; // The level the light sees, 0..1

out vec3 v_start;   // Eye space of the light: the atom of lower rank
out vec3 v_bond;    // Eye space of the light: from there to the other atom
out float v_shown;  // Share of the bond's length left, from v_start; 0 hides it
out float v_radius; // Eye space of the light; 0 hides the bond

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
const float THIN_STICK = 0.15;  // Bond radius in ball-and-stick, Angstrom
const float STICK = 0.3;        // Bond radius in licorice, Angstrom

float stick_radius(float s) {
    return mix(THIN_STICK, STICK, smoothstep(ABSTRACTION_BALLS, ABSTRACTION_LICORICE, s));
}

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
// Radius in Angstrom, and share of the length left from the lower-rank end, of a bond between
// atoms of ranks lo <= hi at level s.
vec2 bond_shape(float lo, float hi, float M, float s) {
    float r = stick_radius(s);
    if (hi < 0.5) return vec2(r * backbone_left(s), 1.0);
    vec2 window = withdrawal_window(hi, M);
    if (hi - lo < 0.5) {
        // Between atoms of one rank (ring closures, unreached atoms): thins and shortens away in
        // the half level before that rank withdraws, so that neither end is left holding it.
        float first = max(window.x - 0.5 * window.y, ABSTRACTION_LICORICE);
        float gone = smoothstep(first, first + 0.5 * window.y, s);
        return vec2(r * (1.0 - gone), 1.0 - gone);
    }
    return vec2(r, 1.0 - smoothstep(window.x, window.x + window.y, s));
}

void main() {
    // The first atom had the lower rank when the bond was made, but ranks can fall later.
    bool flip = ranks.y < ranks.x;
    vec4 first = gl_ModelViewMatrix * gl_Vertex;
    vec4 second = gl_ModelViewMatrix * (gl_Vertex + vec4(direction, 0.0));
    vec3 a = first.xyz / first.w, b = second.xyz / second.w;
    v_start = flip ? b : a;
    v_bond = flip ? a - b : b - a;
    vec2 shape = bond_shape(min(ranks.x, ranks.y), max(ranks.x, ranks.y), mol_abstractionmax,
                            structural_abstraction);
    v_shown = shape.y;
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    v_radius = shape.x / protein_radius * model_to_eye;
    gl_Position = first;
}
