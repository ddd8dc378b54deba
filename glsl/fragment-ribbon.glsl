#version 150 compatibility
// Ribbon, fragment stage: ray-casts the ribbon's elliptical section around the centre line
// (the segment taken as straight where the ray meets it), discards what misses, writes the depth
// of the surface and shades it with the light of the atom impostors. As a tube around the
// backbone it shows each half of a stretch in its atom's colour, as the sticks it replaces do;
// the finished ribbon blends the colours along the chain. The hand-drawn look fills it with the
// light pastels and outlines it inside the silhouette with the dark ones.

in vec3 f_point;          // Eye space: the point of the quad
in vec3 f_center;         // Eye space, on the centre line
in vec3 f_tangent;        // Eye space
in vec3 f_side;           // Eye space: first axis of the section
in vec2 f_axes;           // Eye space: half width along f_side, half thickness across it
in vec3 f_color;           // The samples' colour, which blends the atoms' along the stretch
flat in vec3 f_half_color; // Colour of the backbone atom whose half of the stretch this is
flat in vec3 f_light;      // The illustration's fill and outline
flat in vec3 f_dark;
flat in float f_path;         // 0: along the bent backbone, 1: along the smooth spline
flat in float f_illustrative; // Chain illustrativeness, 0..1
flat in vec4 f_clip;          // Eye space: the tube is kept where dot(vec4(point, 1), f_clip) >= 0
// Eye space: with w > 0 the tube after the corner at the segment's end, from this centre along
// f_next_tangent; with w < 0 the round start of the chain, a sphere of radius -w; w = 0 neither.
flat in vec4 f_joint;
flat in vec3 f_next_tangent;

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

bool sphere_hit(vec3 origin, vec3 dir, vec4 sphere, out vec3 hit, out vec3 normal,
                out float inside) {
    if (sphere.w <= 0.0) return false;
    vec3 oc = origin - sphere.xyz;
    float b = dot(dir, oc);
    float disc = b * b - dot(oc, oc) + sphere.w * sphere.w;
    if (disc < 0.0) return false;
    inside = sphere.w - sqrt(max(dot(oc, oc) - b * b, 0.0));
    hit = origin + (-b - sqrt(disc)) * dir;
    normal = (hit - sphere.xyz) / sphere.w;
    return true;
}

// What the ray meets: where, the normal there, which part of the ribbon (0 the segment's own
// tube, 1 the tube after its corner, 2 the round start of the chain), how far in from that
// part's silhouette and the part's half width there.
struct Meet {
    bool any;
    vec3 hit, normal;
    float part, inside, half_width;
};

// Keeps the nearer of the meeting so far and a new one along the ray.
void nearest(bool found, vec3 dir, Meet m, inout Meet best) {
    if (!found || (best.any && dot(m.hit - best.hit, dir) >= 0.0)) return;
    best = m;
    best.any = true;
}

void main() {
    // From the quad, just in front of the surface, rather than the near plane: the ribbon is
    // thin next to its distance, and the difference of large numbers would fray its edges.
    vec3 origin = f_point, dir = view_direction(f_point);
    // A pixel's width in eye space, taken before any discard.
    float aa = length(dFdx(f_point));
    Meet best, m;
    best.any = false;
    m.part = 0.0;
    bool found = tube_hit(origin, dir, f_center, f_tangent, f_side, f_axes, m.hit, m.normal,
                          m.inside, m.half_width);
    nearest(found && dot(vec4(m.hit, 1.0), f_clip) >= 0.0, dir, m, best);
    if (f_joint.w > 0.0) {
        // The section goes on unchanged round the corner.
        m.part = 1.0;
        found = tube_hit(origin, dir, f_joint.xyz, f_next_tangent, f_side, f_axes, m.hit,
                         m.normal, m.inside, m.half_width);
        // Between the corner's plane and where the next segment takes over.
        found = found && dot(vec4(m.hit, 1.0), f_clip) <= 0.0 &&
                dot(m.hit - f_joint.xyz, f_next_tangent) <= 0.0;
        nearest(found, dir, m, best);
    } else if (f_joint.w < 0.0) {
        m.part = 2.0;
        m.half_width = -f_joint.w;
        found = sphere_hit(origin, dir, vec4(f_joint.xyz, -f_joint.w), m.hit, m.normal, m.inside);
        nearest(found && dot(m.hit - f_joint.xyz, f_tangent) <= 0.0, dir, m, best);
    }
    if (!best.any) discard;

    // The corner and the round start lie in the halves at their atoms, and have their colours.
    vec3 color = mix(f_half_color, best.part == 0.0 ? f_color : f_half_color, f_path);
    float line = outline(best.inside, best.half_width, best.hit, aa);
    gl_FragDepth = outlined_depth(best.hit, dir, f_illustrative * line);
    vec3 shaded = shade(color, f_light, f_dark, best.normal, dir, 1.0, f_illustrative, line);
    gl_FragColor = vec4(depth_cue(shaded, best.hit, dir), 1.0);
}
