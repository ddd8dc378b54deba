#version 150 compatibility
// Bond impostor, fragment stage: ray-casts the bond in eye space, discards what misses it,
// writes the depth of the surface and shades each half of what is shown as its atom, in the
// realistic and the hand-drawn looks of the atom impostors, with the bond occlusion once it has
// been computed.

in vec3 f_point;              // Eye space: the quad's point (geometry path)
flat in float f_depth;        // Normalised device depth of the quad's plane
flat in vec3 f_start;         // Eye space: the fixed end (lower rank)
flat in vec3 f_bond;          // Eye space: from there to the other atom
flat in float f_shown;        // Share of the length left
flat in float f_radius;       // Eye space
flat in vec3 f_axis;          // Model space, first atom to second atom
flat in vec2 f_along;         // Place along the bond from its first atom: x + y * share shown
flat in vec3 f_color1;        // Half at the fixed end
flat in vec3 f_color2;
flat in vec3 f_light1;        // Light pastels of the two halves
flat in vec3 f_light2;
flat in vec3 f_dark1;         // Dark pastels of the two halves
flat in vec3 f_dark2;
flat in float f_illustrative;
flat in vec2 f_ao_pos;        // Occlusion texture coordinates of the bond's strip centre
flat in vec4 f_cover;         // Sprite path: the quad's rectangle, least and most (along, across)
flat in vec2 f_cover_along;   // Sprite path: the rectangle's long side, normalised device coordinates

uniform float protein_radius;  // Angstrom per model unit
uniform float depth_cueing;           // 0: none; 1: the back of the molecule fades to white
uniform float ambLight;               // Light that reaches every point, 0..1
uniform float ao_strip_width;         // Half a strip's width in texture coordinates; 0 before occlusion exists
uniform sampler2D ambient_occlusion0; // Green: light reaching the bonds, per strip texel
uniform sampler1D ao_func;            // Response to the accumulated light
// The point-sprite path: the view's x, y, width and height in pixels; zero on the quad path.
uniform vec4 viewport;

const vec3 LIGHT = vec3(0.37139, 0.55709, 0.74278); // Eye space, unit, towards the light
const float PI = 3.14159265;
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

// Distance of the ray from the bond: from its axis where the ray passes beside the shown
// length (or before its flat end, which lies inside the atom), from the centre of its rounded
// end beyond it.
float bond_miss(vec3 origin, vec3 dir, vec3 a, vec3 u, float len) {
    vec3 m = origin - a;
    float du = dot(dir, u), mu = dot(m, u);
    vec3 dp = dir - du * u, mp = m - mu * u;
    float qa = dot(dp, dp);
    float t = qa > 1e-12 ? -dot(dp, mp) / qa : 0.0;
    if (mu + t * du <= len) return length(mp + t * dp);
    vec3 oc = m - len * u;
    float b = dot(dir, oc);
    return sqrt(max(dot(oc, oc) - b * b, 0.0));
}

// Front intersection of a ray with a bond: the cylinder of radius r along the unit axis u from
// a, len long, with a flat end at a (inside that atom's sphere) and a rounded end at the other
// (the atom there, or as far as the bond has withdrawn). Gives the eye-space point and normal
// and the distance h along the axis from a.
bool bond_hit(vec3 origin, vec3 dir, vec3 a, vec3 u, float len, float r, out vec3 hit,
              out vec3 normal, out float h) {
    vec3 m = origin - a;
    float du = dot(dir, u), mu = dot(m, u);
    vec3 dp = dir - du * u; // Ray direction across the axis
    vec3 mp = m - mu * u;   // Ray origin across the axis
    float qa = dot(dp, dp), qb = dot(dp, mp), qc = dot(mp, mp) - r * r;
    float t;
    if (qa > 1e-12) {
        float disc = qb * qb - qa * qc;
        if (disc < 0.0) return false;
        t = (-qb - sqrt(disc)) / qa;
        h = mu + t * du;
        if (h >= 0.0 && h <= len) {
            hit = origin + t * dir;
            normal = (mp + t * dp) / r;
            return true;
        }
    } else {
        // Along the axis: inside the radius the ray meets the end it comes to first.
        if (qc > 0.0) return false;
        h = du > 0.0 ? -1.0 : len + 1.0;
    }
    if (h < 0.0) {
        // It enters the tube before a: through the flat end, if it comes towards the bond.
        if (du <= 0.0) return false;
        t = -mu / du;
        vec3 across = mp + t * dp;
        if (dot(across, across) > r * r) return false;
        hit = origin + t * dir;
        normal = -u;
        h = 0.0;
        return true;
    }
    // It enters the tube beyond the far end: through the rounded end, if at all.
    vec3 oc = m - len * u;
    float b = dot(dir, oc);
    float disc = b * b - dot(oc, oc) + r * r;
    if (disc < 0.0) return false;
    t = -b - sqrt(disc);
    hit = origin + t * dir;
    normal = (oc + t * dir) / r;
    h = len;
    return true;
}

// A frame around the bond axis fixed in model space, so that the bond impostor and the
// occlusion pass agree where the angle around the bond starts.
void bond_frame(vec3 axis, out vec3 e1, out vec3 e2) {
    vec3 helper = abs(axis.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    e1 = normalize(cross(axis, helper));
    e2 = cross(axis, e1);
}

// Share of the ambient light that reaches the bond at the eye-space point hit, whose foot on
// the axis is center, at `along` (0 at the first atom, 1 at the second), through the response
// function. The strip's width runs around the bond (angle / pi, -1..1), its height of two
// widths along it (-1..1); it holds the share of all light directions that reach the point, of
// which only the half on its side can, so twice that is the open share of its sky. Lookups
// stay between the strip's outer texel centres: ao_strip_width across, and along it two widths
// and the half texel that the even height adds, so linear filtering never reads a neighbouring
// strip. A width of 0 or less (no occlusion yet, or no room for the bonds) leaves it fully lit.
float occlusion(vec3 hit, vec3 center, float along) {
    if (ao_strip_width <= 0.0) return 1.0;
    vec3 radial = mat3(gl_ModelViewMatrixInverse) * (hit - center); // Model space
    vec3 e1, e2;
    bond_frame(normalize(f_axis), e1, e2);
    float x = dot(radial, e1), y = dot(radial, e2);
    float angle = abs(x) + abs(y) > 0.0 ? atan(y, x) / PI : 0.0;
    float half_texel = 0.5 / float(textureSize(ambient_occlusion0, 0).y);
    vec2 at = f_ao_pos + vec2(angle * ao_strip_width,
                              clamp(2.0 * along - 1.0, -1.0, 1.0) * (2.0 * ao_strip_width + half_texel));
    float light = texture(ambient_occlusion0, at).g;
    return texture(ao_func, min(2.0 * light, 1.0)).r;
}

// Eye space: the point under this fragment of the plane that covers the bond from just in front
// of it. The geometry stage's quad brings it; a point sprite has one value for all its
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

// Whether this fragment of a point sprite lies beyond the quad the geometry stage would have
// drawn, by more than two pixels: the square that encloses a bond's rectangle is mostly empty,
// and these pixels are left before the ray is cast. The two pixels keep, for every pixel the
// bond covers, the neighbours whose values fwidth reads. Never on the quad path.
bool beyond_cover() {
    if (viewport.z <= 0.0) return false;
    vec2 ndc = (gl_FragCoord.xy - viewport.xy) / viewport.zw * 2.0 - 1.0;
    vec2 q = vec2(dot(ndc, f_cover_along), dot(ndc, vec2(-f_cover_along.y, f_cover_along.x)));
    vec2 margin = vec2(4.0 / min(viewport.z, viewport.w));
    return any(lessThan(q, f_cover.xy - margin)) || any(greaterThan(q, f_cover.zw + margin));
}

void main() {
    if (beyond_cover()) discard;
    // From the quad, just in front of the surface, rather than the near plane: the item is
    // small next to its distance, and the difference of large numbers would fray its edges.
    vec3 origin = cover_point(), dir = view_direction(origin);
    vec3 hit, normal;
    float h;
    float full = length(f_bond);
    vec3 u = f_bond / full;
    float len = f_shown * full;
    // Its step per pixel is taken before any discard.
    float miss = bond_miss(origin, dir, f_start, u, len);
    float aa = fwidth(miss);
    if (!bond_hit(origin, dir, f_start, u, len, f_radius, hit, normal, h)) discard;

    // The halves share what is left of the bond, so a withdrawing atom's colour goes with it.
    bool first = h < 0.5 * len;
    float along = f_along.x + f_along.y * (len > 0.0 ? h / len : 0.0);
    float ao = occlusion(hit, f_start + h * u, along);
    float line = outline(f_radius - miss, f_radius, hit, aa);
    gl_FragDepth = outlined_depth(hit, dir, f_illustrative * line);
    vec3 color = shade(first ? f_color1 : f_color2, first ? f_light1 : f_light2,
                       first ? f_dark1 : f_dark2, normal, dir, ao, f_illustrative, line);
    gl_FragColor = vec4(depth_cue(color, hit, dir), 1.0);
}
