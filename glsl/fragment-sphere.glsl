#version 150 compatibility
// Atom impostor, fragment stage: ray-casts the sphere in eye space, discards what misses it,
// writes the depth of the surface and shades it between two looks by the chain's
// illustrativeness: the realistic one (element colour, diffuse and specular light from a light
// beside the eye, the ambient level, the occlusion once it has been computed) and a hand-drawn
// one (flat light pastel, softened occlusion, a dark pastel outline inside the silhouette).

in vec3 f_point;               // Eye space: the quad's point (geometry path)
flat in float f_depth;         // Normalised device depth of the quad's plane
flat in vec3 f_center;         // Eye space
flat in float f_radius;        // Eye space
flat in vec3 f_color;          // Element colour
flat in vec3 f_light;          // Light pastel
flat in vec3 f_dark;           // Dark pastel
flat in float f_illustrative;
flat in vec2 f_ao_pos;         // Occlusion texture coordinates of the atom's block centre
flat in float f_occlusion;     // Share of the occlusion shown, 0..1

uniform float protein_radius;  // Angstrom per model unit
uniform float depth_cueing;            // 0: none; 1: the back of the molecule fades to white
uniform float ambLight;                // Light that reaches every point, 0..1
uniform float ao_block_width;          // Half a block in texture coordinates; 0 before occlusion exists
uniform sampler2D ambient_occlusion0;  // Red: light reaching the atoms, per block texel
uniform sampler2D ambient_occlusion1;  // Nothing is written there; not read
uniform sampler1D ao_func;             // Response to the accumulated light
// The point-sprite path: the view's x, y, width and height in pixels; zero on the quad path.
uniform vec4 viewport;

const vec3 LIGHT = vec3(0.37139, 0.55709, 0.74278); // Eye space, unit, towards the light
const float SPECULAR = 0.5;       // Strength of the highlight, which reaches white on carbon
const float SOFT_OCCLUSION = 0.5; // Share of the occlusion the illustration keeps
const float OUTLINE = 0.005;      // Outline width over the view's height: 3 pixels of 600
const float OUTLINE_GAP = 5.0;    // Angstrom: the depth step between items that the outline marks
const float OUTLINE_SHARE = 0.35; // Of an item's half width at most: small ones not all outline

// Eye-space direction of the viewing ray through p, away from the viewer: from the eye at the
// origin under a perspective projection, along the depth axis under an orthographic one. This
// holds for every frustum and box that glFrustum, gluPerspective and glOrtho make (the camera,
// the screenshot), and costs no inverse projection.
vec3 view_direction(vec3 p) {
    return gl_ProjectionMatrix[2][3] != 0.0 ? normalize(p)
                                            : vec3(0.0, 0.0, sign(gl_ProjectionMatrix[2][2]));
}

// Window depth of an eye-space point under the current projection and depth range. Every
// projection made here, perspective or orthographic, leaves depth and w free of x and y.
float window_depth(vec3 p) {
    float z = gl_ProjectionMatrix[2][2] * p.z + gl_ProjectionMatrix[3][2];
    float w = gl_ProjectionMatrix[2][3] * p.z + gl_ProjectionMatrix[3][3];
    return 0.5 * (gl_DepthRange.diff * (z / w) + gl_DepthRange.near + gl_DepthRange.far);
}

// How far the eye-space point p lies into the molecule (radius 1 around the model origin)
// along the viewing direction dir: 0 at its front, 1 at its back.
float depth_behind(vec3 p, vec3 dir) {
    float scale = length(gl_ModelViewMatrix[0].xyz);
    return clamp(dot(p - gl_ModelViewMatrix[3].xyz, dir) / (2.0 * scale) + 0.5, 0.0, 1.0);
}

// Depth cueing: fades towards the white background with depth across the molecule: nothing at
// its front, depth_cueing at its back.
vec3 depth_cue(vec3 color, vec3 p, vec3 dir) {
    return mix(color, vec3(1.0), depth_cueing * depth_behind(p, dir));
}

// Eye-space height of the view at the depth of the eye-space point p: 2 w / P[1][1], with w
// the point's clip w (its distance in front of the eye in perspective, 1 orthographic). A share
// of it is a constant width on screen, whatever the window's or the screenshot's size.
float view_height(vec3 p) {
    return 2.0 * (gl_ProjectionMatrix[2][3] * p.z + gl_ProjectionMatrix[3][3]) /
           gl_ProjectionMatrix[1][1];
}

// How much of the outline covers a point `inside` (eye space) in from the silhouette of an
// item of apparent half width `half_width`, seen at the depth of `at`: 1 in a band of OUTLINE
// of the view's height, at most OUTLINE_SHARE of the item's half width but a pixel at least;
// `aa` is a pixel's step of `inside`, over which the band's inner edge fades.
float outline(float inside, float half_width, vec3 at, float aa) {
    float w = min(OUTLINE * view_height(at), max(OUTLINE_SHARE * half_width, aa));
    return 1.0 - smoothstep(w - 0.5 * aa, w + 0.5 * aa, inside);
}

// Window depth of the surface point `hit` on the ray along dir, pushed back under the outline
// of the illustration by OUTLINE_GAP: an item that lies less than that behind then covers the
// outline, so that it marks only the silhouettes against the background and the steps in
// depth where one item passes well in front of another, not every seam of touching atoms.
float outlined_depth(vec3 hit, vec3 dir, float line) {
    float gap = OUTLINE_GAP / protein_radius * length(gl_ModelViewMatrix[0].xyz);
    return window_depth(hit + dir * gap * line);
}

// The highlight's falloff, the shininess of 40: h^40 by squaring, where the rasteriser's pow
// is a logarithm and an exponential on every pixel.
float shininess(float h) {
    float h2 = h * h, h4 = h2 * h2, h8 = h4 * h4, h32 = h8 * h8 * h8 * h8;
    return h32 * h8;
}

// The colour of a surface point between the realistic look (illustrative 0) and the hand-drawn
// one (1): element colour lit with diffuse and specular light over the ambient floor and
// darkened by the occlusion, against a flat light pastel that keeps part of the occlusion as
// soft shading; the outline's dark pastel over both as the illustration takes over.
vec3 shade(vec3 color, vec3 light, vec3 dark, vec3 normal, vec3 dir, float ao,
           float illustrative, float line) {
    float diffuse = max(dot(normal, LIGHT), 0.0);
    float specular = shininess(max(dot(normal, normalize(LIGHT - dir)), 0.0));
    vec3 realistic = (color * (ambLight + (1.0 - ambLight) * diffuse) + SPECULAR * specular) * ao;
    vec3 illustrated = light * mix(1.0, ao, SOFT_OCCLUSION);
    return mix(mix(realistic, illustrated, illustrative), dark, illustrative * line);
}

// Octahedral map from a unit direction to its point of [-1, 1]^2: the square covers the sphere
// once. The occlusion pass maps the texels of an atom's block back the same way.
vec2 octahedron_coord(vec3 n) {
    n /= abs(n.x) + abs(n.y) + abs(n.z);
    if (n.z < 0.0) {
        vec2 s = vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
        n.xy = (1.0 - abs(n.yx)) * s;
    }
    return n.xy;
}

// Share of the ambient light that reaches the surface point with this eye-space normal, through
// the response function. The block holds, per mapped normal, the share of all light directions
// that reach the point; only the half on its side can, so twice that is the open share of its
// sky. The lookup stays between the block's outer texel centres, which the block width marks,
// so linear filtering never reads a neighbouring block. A width of 0 or less (no occlusion
// yet, or the atoms had no room in the texture) leaves the atom fully lit.
float occlusion(vec3 normal) {
    if (ao_block_width <= 0.0) return 1.0;
    vec3 n = normalize(mat3(gl_ModelViewMatrixInverse) * normal); // Model space
    vec2 at = f_ao_pos + octahedron_coord(n) * ao_block_width;
    float light = texture(ambient_occlusion0, at).r;
    return texture(ao_func, min(2.0 * light, 1.0)).r;
}

// Eye space: the point under this fragment of the plane that covers the sphere from just in
// front of it. The geometry stage's quad brings it; a point sprite has one value for all its
// fragments, so the point is found from the pixel and the plane's depth, as the quad's
// perspective-correct interpolation finds it. The projection, perspective or orthographic about
// the view's axis, scales x and y alone: its inverse's terms in the pixel's x and y are two.
vec3 cover_point() {
    if (viewport.z <= 0.0) return f_point;
    vec2 ndc = (gl_FragCoord.xy - viewport.xy) / viewport.zw * 2.0 - 1.0;
    mat4 inverse = gl_ProjectionMatrixInverse;
    vec3 eye = vec3(inverse[0][0] * ndc.x, inverse[1][1] * ndc.y, 0.0) + inverse[2].xyz * f_depth +
               inverse[3].xyz;
    return eye / (inverse[2][3] * f_depth + inverse[3][3]);
}

void main() {
    // From the quad, just in front of the surface, rather than the near plane: the item is
    // small next to its distance, and the difference of large numbers would fray its edges.
    vec3 origin = cover_point(), dir = view_direction(origin);
    vec3 oc = origin - f_center;
    float b = dot(dir, oc);
    // Distance of the ray from the centre; its step per pixel is taken before any discard.
    float miss = sqrt(max(dot(oc, oc) - b * b, 0.0));
    float aa = fwidth(miss);
    if (miss > f_radius) discard;
    float disc = f_radius * f_radius - miss * miss;
    vec3 hit = origin + (-b - sqrt(disc)) * dir; // Eye space, front of the sphere
    vec3 normal = (hit - f_center) / f_radius;   // Eye space

    float ao = mix(1.0, occlusion(normal), f_occlusion);
    float line = outline(f_radius - miss, f_radius, f_center, aa);
    gl_FragDepth = outlined_depth(hit, dir, f_illustrative * line);
    vec3 color = shade(f_color, f_light, f_dark, normal, dir, ao, f_illustrative, line);
    gl_FragColor = vec4(depth_cue(color, hit, dir), 1.0);
}
