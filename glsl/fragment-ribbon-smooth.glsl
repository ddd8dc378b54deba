#version 150 compatibility
// Smooth ribbon, fragment stage: as glsl/fragment-ribbon.glsl for chains whose ribbon follows
// the smooth spline, where a segment's quad holds only its own piece of the tube: ray-casts the
// elliptical section around the centre line, discards what misses, writes the depth of the
// surface and shades it, the colours blending along the chain. The hand-drawn look fills it with
// the light pastels and outlines it inside the silhouette with the dark ones.

in vec3 f_point;          // Eye space: the point of the quad
in vec3 f_center;         // Eye space, on the centre line
in vec3 f_tangent;        // Eye space
in vec3 f_side;           // Eye space: first axis of the section
in vec3 f_axes;           // Eye space: half width along f_side, half thickness across it;
                          // then the share along the segment, 0 at its first sample, 1 at its second
in vec3 f_color;          // The samples' colour, which blends the atoms' along the stretch
flat in vec3 f_light;     // The illustration's fill and outline
flat in vec3 f_dark;
// The centre line off the chord halfway along, eye space; then the chain's illustrativeness,
// 0..1
flat in vec4 f_bend_illustrative;

uniform float protein_radius;  // Angstrom per model unit
uniform float depth_cueing; // 0: none; 1: the back of the molecule fades to white

const vec3 LIGHT = vec3(0.37139, 0.55709, 0.74278); // Eye space, unit, towards the light
const float AMBIENT = 0.2; // The atoms' ambient floor at its default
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
    vec3 realistic = (color * (AMBIENT + (1.0 - AMBIENT) * diffuse) + SPECULAR * specular) * ao;
    vec3 illustrated = light * mix(1.0, ao, SOFT_OCCLUSION);
    return mix(mix(realistic, illustrated, illustrative), dark, illustrative * line);
}

// Front intersection of the ray from origin along dir with the elliptical tube around the
// line through center along tangent: half axes `axes` along side and across it; `inside` is
// how far in from the tube's silhouette the ray passes, in eye space.
bool tube_hit(vec3 origin, vec3 dir, vec3 center, vec3 tangent, vec3 side, vec2 axes,
              out vec3 hit, out vec3 normal, out float inside, out float half_width) {
    // The section's frame: side and across it, both square to the tangent.
    vec3 t = normalize(tangent);
    side -= dot(side, t) * t;
    if (dot(side, side) < 1e-12 || min(axes.x, axes.y) <= 0.0) return false;
    side = normalize(side);
    vec3 across = cross(t, side);
    // In the section's coordinates, scaled to the unit circle, the ray is a line in the plane.
    vec3 m = origin - center;
    vec2 o = vec2(dot(m, side), dot(m, across)) / axes;
    vec2 d = vec2(dot(dir, side), dot(dir, across)) / axes;
    float a = dot(d, d), b = dot(o, d), c = dot(o, o) - 1.0;
    float disc = b * b - a * c;
    if (a < 1e-12 || disc < 0.0) return false;
    // The ray's closest approach to the centre there, 0..1, is the same share of the section's
    // half width across the ray's direction.
    vec2 seen = vec2(dot(dir, side), dot(dir, across));
    half_width = length(axes * normalize(vec2(-seen.y, seen.x)));
    inside = (1.0 - abs(o.x * d.y - o.y * d.x) / sqrt(a)) * half_width;
    float k = (-b - sqrt(disc)) / a;
    hit = origin + k * dir;
    vec2 e = o + k * d;
    normal = normalize(e.x / axes.x * side + e.y / axes.y * across);
    return true;
}

void main() {
    // From the quad, just in front of the surface, rather than the near plane: the ribbon is
    // thin next to its distance, and the difference of large numbers would fray its edges.
    vec3 origin = f_point, dir = view_direction(f_point);
    // A pixel's width in eye space, taken before any discard.
    float aa = length(dFdx(f_point));
    vec3 hit, normal;
    float inside, half_width;
    float along = f_axes.z, illustrative = f_bend_illustrative.w;
    vec3 center = f_center + 4.0 * along * (1.0 - along) * f_bend_illustrative.xyz;
    if (!tube_hit(origin, dir, center, f_tangent, f_side, f_axes.xy, hit, normal, inside,
                  half_width))
        discard;
    float line = outline(inside, half_width, hit, aa);
    gl_FragDepth = outlined_depth(hit, dir, illustrative * line);
    vec3 shaded = shade(f_color, f_light, f_dark, normal, dir, 1.0, illustrative, line);
    gl_FragColor = vec4(depth_cue(shaded, hit, dir), 1.0);
}
