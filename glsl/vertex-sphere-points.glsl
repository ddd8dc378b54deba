#version 150 compatibility
// Atom impostor as a point sprite, the path where the software rasteriser draws sprites faster
// than it runs a geometry stage: one point per atom at its centre, in model space (the molecule
// centred and scaled by 1 / protein_radius). Sizes the atom for its chain's structural
// abstraction and picks the colour as vertex-sphere.glsl does, then makes the sprite the square
// that encloses the sphere's outline, inside which lies every pixel that the quad of
// geometry-sphere.glsl draws; the fragment program is the same, and finds its ray's start from
// the pixel.

in float rank;                   // Bonds from the backbone; 1000 for atoms no bond reached
in float radius;                 // Van der Waals radius, Angstrom
in float type;                   // 1.5 carbon, 2.5 nitrogen, 3.5 oxygen, 0.5 any other
in float atom_coord;             // Column of the element in the colour map, 0..1
in float abstraction_lookup_pos; // Texel of the atom's chain in abstraction_lookup
in vec2 ao_tex_pos;              // Centre of the atom's block in the occlusion texture
in vec4 scheme_color;            // Colour scheme's colour, 0..1; alpha 1: the element's

uniform float protein_radius;         // Angstrom per model unit
uniform float mol_abstractionmax;     // Largest rank
uniform float attenuate;              // 1: atoms shrink with depth (object attenuation)
uniform sampler1D abstraction_lookup; // Per chain: abstraction twice, illustrativeness twice
uniform sampler2D colormap;           // Element colours, one column per element

uniform vec4 viewport;                // The view's x, y, width and height in pixels

out vec3 f_point;               // Unused on this path: the fragment finds it from the pixel
flat out float f_depth;         // Normalised device depth of the cover's plane
flat out vec3 f_center;         // Eye space
flat out float f_radius;        // Eye space
flat out vec3 f_color;          // Element colour, for the realistic look
flat out vec3 f_light;          // Light pastel: the illustration's fill
flat out vec3 f_dark;           // Dark pastel: the illustration's outline
flat out float f_illustrative;  // Chain illustrativeness, 0..1
flat out vec2 f_ao_pos;         // Occlusion texture coordinates of the block centre
flat out float f_occlusion;     // Share of the occlusion shown, 0..1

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

// The occlusion is found for the space-filling model, where neighbours cover much of an
// atom; the smaller atoms of the later stages are more open, so they keep only a share of it.
const float BALL_OCCLUSION = 0.35;

// The illustration's fill of carbon (element "C"): the model's 150 grey a third of the way to
// white, so that the other elements stand out on it.
const float CARBON_LIGHT = (150.0 + (255.0 - 150.0) / 3.0) / 255.0;

// Light and dark pastel of the element in colour-map column `coord` (its list index / 108), by
// the symbol's first letter: the list is sorted, so each first letter is one run of indices.
void element_pastels(float coord, out vec3 light, out vec3 dark) {
    float i = floor(coord * 108.0 + 0.5);
    if (i >= 15.0 && i <= 25.0) { // C .. CU
        light = vec3(150.0) / 255.0;
        dark = vec3(0.0);
    } else if (i >= 38.0 && i <= 43.0) { // H .. HS
        light = vec3(1.0);
        dark = vec3(82.0) / 255.0;
    } else if (i >= 58.0 && i <= 65.0) { // N .. NP
        light = vec3(107.0, 174.0, 214.0) / 255.0;
        dark = vec3(8.0, 48.0, 107.0) / 255.0;
    } else if (i >= 66.0 && i <= 67.0) { // O, OS
        light = vec3(251.0, 106.0, 74.0) / 255.0;
        dark = vec3(103.0, 0.0, 13.0) / 255.0;
    } else if (i >= 84.0 && i <= 92.0) { // S .. SR
        light = vec3(253.0, 141.0, 60.0) / 255.0;
        dark = vec3(127.0, 39.0, 4.0) / 255.0;
    } else {
        light = vec3(0.8);
        dark = vec3(0.2);
    }
}

// The colour scheme's look of an item whose scheme colour is c (render/vbo_colour.h): that
// colour for the realistic look, and the illustration's pastels made from it, the fill a third
// of the way to white (as carbon's grey is) and the outline a dark shade of it.
void scheme_look(vec3 c, out vec3 color, out vec3 light, out vec3 dark) {
    color = c;
    light = mix(c, vec3(1.0), 1.0 / 3.0);
    dark = 0.35 * c;
}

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

bool perspective() { return gl_ProjectionMatrix[2][3] != 0.0; }

// Puts the vertex outside the clip volume, so that the point is dropped.
void hide() {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 1.0;
}

// The sprite: the square centred on the box in normalised device coordinates that encloses the
// sphere's outline, as wide as its longer side, at the depth of its front (kept inside the clip
// volume). Under a perspective the outline's extremes along x (and y) are the directions from
// the eye that touch the circle the sphere casts onto the plane of x (y) and the view axis.
// Dropped when the sphere reaches the eye's plane or lies beyond the far plane.
void sphere_sprite(vec3 c, float r) {
    float front = c.z + r; // Eye depth of the sphere's nearest point
    vec2 lo, hi;
    float z;
    if (perspective()) {
        float w = -c.z, den = w * w - r * r;
        if (!(front < 0.0) || den <= 0.0) {
            hide();
            return;
        }
        vec2 s = sqrt(c.xy * c.xy + den);
        vec2 scale = vec2(gl_ProjectionMatrix[0][0], gl_ProjectionMatrix[1][1]) / den;
        vec2 shift = vec2(gl_ProjectionMatrix[2][0], gl_ProjectionMatrix[2][1]);
        lo = (c.xy * w - r * s) * scale - shift;
        hi = (c.xy * w + r * s) * scale - shift;
        z = (gl_ProjectionMatrix[2][2] * front + gl_ProjectionMatrix[3][2]) / -front;
    } else {
        vec2 scale = vec2(gl_ProjectionMatrix[0][0], gl_ProjectionMatrix[1][1]);
        vec2 shift = vec2(gl_ProjectionMatrix[3][0], gl_ProjectionMatrix[3][1]);
        lo = (c.xy - r) * scale + shift;
        hi = (c.xy + r) * scale + shift;
        z = gl_ProjectionMatrix[2][2] * front + gl_ProjectionMatrix[3][2];
    }
    if (z >= 1.0) {
        hide();
        return;
    }
    z = max(z, -0.99999);
    vec2 pixels = 0.5 * (hi - lo) * viewport.zw;
    gl_PointSize = max(pixels.x, pixels.y);
    gl_Position = vec4(0.5 * (lo + hi), z, 1.0);
    f_depth = z;
}

void main() {
    vec4 chain = texture(abstraction_lookup, abstraction_lookup_pos);
    vec4 center = gl_ModelViewMatrix * gl_Vertex;
    f_center = center.xyz / center.w;
    float behind = depth_behind(f_center, view_direction(f_center));
    float shrink = mix(1.0, 1.0 - 0.5 * behind, attenuate);
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    f_radius = atom_radius(radius, rank, mol_abstractionmax, chain.r) / protein_radius *
               model_to_eye * shrink;

    f_color = texture(colormap, vec2(atom_coord, 0.5)).rgb;
    element_pastels(atom_coord, f_light, f_dark);
    if (type == 1.5) f_light = vec3(CARBON_LIGHT);
    if (scheme_color.a < 0.5) scheme_look(scheme_color.rgb, f_color, f_light, f_dark);
    f_illustrative = chain.b;
    f_ao_pos = ao_tex_pos;
    f_occlusion = mix(1.0, BALL_OCCLUSION, smoothstep(0.0, ABSTRACTION_BALLS, chain.r));
    f_point = f_center;
    if (f_radius <= 0.0) {
        hide(); // Abstracted away
        return;
    }
    sphere_sprite(f_center, f_radius);
}
