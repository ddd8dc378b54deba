#version 150 compatibility
// Bond impostor as a point sprite, the path where the software rasteriser draws sprites faster
// than it runs a geometry stage: one point per bond, in model space (the molecule centred and
// scaled by 1 / protein_radius), given at its first atom. Shapes the bond and looks up its
// colours as vertex-cylinder.glsl does, then makes the sprite the square that encloses the
// rectangle geometry-cylinder.glsl would emit; the fragment program is the same, and finds the
// quad's point from the pixel.

in vec3 direction;               // Model space: second atom minus first atom
in vec2 ranks;                   // Ranks of the first and the second atom
in float abstraction_lookup_pos; // Texel of the first atom's chain in abstraction_lookup
in vec2 element_coords;          // Colour-map columns of the first and the second atom
in vec2 ao_tex_pos;              // Centre of the bond's strip in the occlusion texture
in vec4 scheme_color1;           // Colour scheme's colours of the first and the second atom,
in vec4 scheme_color2;           // 0..1; alpha 1: the element's

uniform float protein_radius;         // Angstrom per model unit
uniform float mol_abstractionmax;     // Largest rank
uniform float attenuate;              // 1: bonds thin out with depth (object attenuation)
uniform sampler1D abstraction_lookup; // Per chain: abstraction twice, illustrativeness twice
uniform sampler2D colormap;           // Element colours, one column per element

uniform vec4 viewport;                // The view's x, y, width and height in pixels

out vec3 f_point;              // Unused on this path: the fragment finds it from the pixel
flat out float f_depth;        // Normalised device depth of the cover's plane
flat out vec3 f_start;         // Eye space: the atom of lower rank
flat out vec3 f_bond;          // Eye space: from there to the other atom
flat out float f_shown;        // Share of the bond's length left, from f_start
flat out float f_radius;       // Eye space
flat out vec3 f_axis;          // Model space, first atom to second atom
flat out vec2 f_along;         // Place along the bond from its first atom: x + y * share shown
flat out vec3 f_color1;        // Half at f_start
flat out vec3 f_color2;        // Other half
flat out vec3 f_light1;        // Light pastels of the two halves: the illustration's fill
flat out vec3 f_light2;
flat out vec3 f_dark1;         // Dark pastels of the two halves: the illustration's outline
flat out vec3 f_dark2;
flat out float f_illustrative; // Chain illustrativeness, 0..1
flat out vec2 f_ao_pos;        // Occlusion texture coordinates of the strip centre
flat out vec4 f_cover;         // The quad's rectangle: least and most (along, across)
flat out vec2 f_cover_along;   // Normalised device coordinates: the rectangle's long side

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
const float THIN_STICK = 0.15;  // Bond radius in ball-and-stick, Angstrom
const float STICK = 0.3;        // Bond radius in licorice, Angstrom
const float JOINT = 1.03;       // Licorice atoms over STICK, so that the sticks' ends stay inside
const float LONGEST_BOND = 2.0; // Angstrom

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

// The illustration's fill of carbon (element "C"): the model's 150 grey a third of the way to
// white, so that the other elements stand out on it.
const float CARBON_LIGHT = (150.0 + (255.0 - 150.0) / 3.0) / 255.0;
const float ELEMENT_C = 15.0; // List index of "C"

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

// Until the balls have shrunk much, the atoms' spheres enclose a short bond whole, so that the
// bond is never seen and the geometry stage need not cover it: its surface lies within
// sqrt((length / 2)^2 + radius^2) of one of its atoms, and every atom is at least the smallest
// van der Waals radius times the balls' share then (side chains withdraw only later). The
// margin covers the atoms and the bond shrinking by slightly different depths under object
// attenuation. Lengths in Angstrom; s the chain's level.
const float SMALLEST_ATOM = 1.1; // Hydrogen
const float ENCLOSED_MARGIN = 0.85;
bool inside_atoms(float len, float radius, float s) {
    float ball = SMALLEST_ATOM * mix(1.0, BALL_SCALE, smoothstep(0.0, ABSTRACTION_BALLS, s));
    float reach = ENCLOSED_MARGIN * ball;
    return s < ABSTRACTION_LICORICE && 0.25 * len * len + radius * radius <= reach * reach;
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

// Four eye-space points whose projections enclose the sphere's: the corners of the square of
// half side r that faces the viewing ray and touches the sphere's front. Every ray that meets
// the sphere crosses this square first. False when the eye is inside the sphere.
bool sphere_cover(vec3 c, float r, out vec3 corner[4]) {
    vec3 axis = -view_direction(c);
    vec3 side = normalize(cross(axis, abs(axis.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 up = cross(side, axis);
    vec3 front = c + axis * r;
    corner[0] = front + (-side - up) * r;
    corner[1] = front + (side - up) * r;
    corner[2] = front + (-side + up) * r;
    corner[3] = front + (side + up) * r;
    return !perspective() || length(c) > r;
}

// Puts the vertex outside the clip volume, so that the point is dropped.
void hide() {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 1.0;
}

// The sprite: the square centred on the rectangle in normalised device coordinates that
// encloses the projections of the first n points, as wide as its longer side, at the depth of
// the nearest one (kept inside the clip volume). It covers every pixel whose centre lies in the
// rectangle, all that the quad can cover, and little more (the draw turns point sprites on, so
// the size keeps its fraction and the square its centre): the rasteriser runs the fragment
// program on every 4 x 4 block a sprite touches, and a square of whole pixels with one to spare
// touched a third more blocks at the few pixels an item spans in a large assembly. Dropped like
// the quad when a point lies behind the eye or everything lies beyond the far plane.
void sprite(vec3 p[8], int n) {
    vec2 lo = vec2(1e30), hi = vec2(-1e30);
    float z = 1.0;
    for (int i = 0; i < n; i++) {
        vec4 clip = gl_ProjectionMatrix * vec4(p[i], 1.0);
        if (clip.w <= 0.0) {
            hide();
            return;
        }
        vec3 ndc = clip.xyz / clip.w;
        lo = min(lo, ndc.xy);
        hi = max(hi, ndc.xy);
        z = min(z, ndc.z);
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

// Direction of the bond on screen, in normalised device coordinates; any unit vector when the
// bond is seen end on.
vec2 screen_direction(vec3 a, vec3 b) {
    vec4 ca = gl_ProjectionMatrix * vec4(a, 1.0);
    vec4 cb = gl_ProjectionMatrix * vec4(b, 1.0);
    vec2 d = cb.xy / cb.w - ca.xy / ca.w;
    return length(d) > 1e-6 ? normalize(d) : vec2(1.0, 0.0);
}

// The rectangle that geometry-cylinder.glsl emits as the bond's quad, in normalised device
// coordinates along `along` and across it: least (x, y) and most (z, w) over the projections of
// the first n points, all of them in front of the eye.
vec4 cover_rectangle(vec3 p[8], int n, vec2 along) {
    vec2 across = vec2(-along.y, along.x);
    vec2 lo = vec2(1e30), hi = vec2(-1e30);
    for (int i = 0; i < n; i++) {
        vec4 clip = gl_ProjectionMatrix * vec4(p[i], 1.0);
        vec2 ndc = clip.xy / max(clip.w, 1e-30);
        vec2 q = vec2(dot(ndc, along), dot(ndc, across));
        lo = min(lo, q);
        hi = max(hi, q);
    }
    return vec4(lo, hi);
}

void main() {
    vec4 chain = texture(abstraction_lookup, abstraction_lookup_pos);
    // The first atom had the lower rank when the bond was made, but ranks can fall later.
    bool flip = ranks.y < ranks.x;
    vec4 first = gl_ModelViewMatrix * gl_Vertex;
    vec4 second = gl_ModelViewMatrix * (gl_Vertex + vec4(direction, 0.0));
    vec3 a = first.xyz / first.w, b = second.xyz / second.w;
    f_start = flip ? b : a;
    f_bond = flip ? a - b : b - a;
    vec2 shape = bond_shape(min(ranks.x, ranks.y), max(ranks.x, ranks.y), mol_abstractionmax,
                            chain.r);
    f_shown = shape.y;
    f_along = flip ? vec2(1.0, -shape.y) : vec2(0.0, shape.y);
    f_axis = direction;
    vec3 middle = 0.5 * (a + b);
    float shrink = mix(1.0, 1.0 - 0.5 * depth_behind(middle, view_direction(middle)), attenuate);
    float model_to_eye = length(gl_ModelViewMatrix[0].xyz);
    f_radius = shape.x / protein_radius * model_to_eye * shrink;
    if (inside_atoms(length(direction) * protein_radius, shape.x, chain.r)) f_radius = 0.0;

    vec3 color1 = texture(colormap, vec2(element_coords.x, 0.5)).rgb;
    vec3 color2 = texture(colormap, vec2(element_coords.y, 0.5)).rgb;
    vec3 light1, light2, dark1, dark2;
    element_pastels(element_coords.x, light1, dark1);
    element_pastels(element_coords.y, light2, dark2);
    if (floor(element_coords.x * 108.0 + 0.5) == ELEMENT_C) light1 = vec3(CARBON_LIGHT);
    if (floor(element_coords.y * 108.0 + 0.5) == ELEMENT_C) light2 = vec3(CARBON_LIGHT);
    if (scheme_color1.a < 0.5) scheme_look(scheme_color1.rgb, color1, light1, dark1);
    if (scheme_color2.a < 0.5) scheme_look(scheme_color2.rgb, color2, light2, dark2);
    f_color1 = flip ? color2 : color1;
    f_color2 = flip ? color1 : color2;
    f_light1 = flip ? light2 : light1;
    f_light2 = flip ? light1 : light2;
    f_dark1 = flip ? dark2 : dark1;
    f_dark2 = flip ? dark1 : dark2;
    f_illustrative = chain.b;
    f_ao_pos = ao_tex_pos;
    f_point = f_start;
    if (f_radius <= 0.0 || f_shown <= 0.0) {
        hide(); // Abstracted away, or enclosed by its atoms
        return;
    }
    // The bond lies inside the two spheres of its radius around its ends and what lies between
    // them, so covering both spheres' squares covers the bond.
    vec3 end = f_start + f_shown * f_bond;
    vec3 near[4], far[4];
    if (!sphere_cover(f_start, f_radius, near) || !sphere_cover(end, f_radius, far)) {
        hide(); // The eye inside an end
        return;
    }
    vec3 p[8];
    for (int i = 0; i < 4; i++) {
        p[i] = near[i];
        p[i + 4] = far[i];
    }
    f_cover_along = screen_direction(f_start, f_start + f_bond);
    f_cover = cover_rectangle(p, 8, f_cover_along);
    sprite(p, 8);
}
