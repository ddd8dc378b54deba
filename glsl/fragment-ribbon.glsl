#version 150 compatibility
// Ribbon, fragment stage: ray-casts the ribbon's elliptical section around the centre line
// (the segment taken as straight where the ray meets it), discards what misses, writes the depth
// of the surface and shades it with the light of the atom impostors. As a tube around the
// backbone it shows each half of a stretch in its atom's colour, as the sticks it replaces do;
// the finished ribbon blends the colours along the chain. The illustrative look paints each
// stretch in a light and a dark pastel stripe.

in vec3 f_point;          // Eye space: the point of the quad
in vec3 f_center;         // Eye space, on the centre line
in vec3 f_tangent;        // Eye space
in vec3 f_side;           // Eye space: first axis of the section
in vec2 f_axes;           // Eye space: half width along f_side, half thickness across it
in vec3 f_pastel;         // Light in a stretch's first half, dark in its second
in float f_stripe;        // 0..1 across each stretch between backbone atoms
flat in vec3 f_knot_colors[2];
flat in float f_path;         // 0: along the bent backbone, 1: along the smooth spline
flat in float f_illustrative; // Chain illustrativeness, 0..1
flat in vec4 f_clip;          // Eye space: the tube is kept where dot(vec4(point, 1), f_clip) >= 0
// Eye space: with w > 0 the tube after the corner at the segment's end, from this centre along
// f_next_tangent; with w < 0 the round start of the chain, a sphere of radius -w; w = 0 neither.
flat in vec4 f_joint;
flat in vec3 f_next_tangent;

uniform float depth_cueing; // 0: none; 1: the back of the molecule fades to white

const vec3 LIGHT = vec3(0.37139, 0.55709, 0.74278); // Eye space, unit, towards the light
const float AMBIENT = 0.2;

// The viewing ray through an eye-space point, from the near plane away from the viewer, under
// the current projection (perspective or orthographic, whichever way it faces).
void view_ray(vec3 p, out vec3 origin, out vec3 dir) {
    vec4 clip = gl_ProjectionMatrix * vec4(p, 1.0);
    vec2 ndc = clip.xy / clip.w;
    vec4 near = gl_ProjectionMatrixInverse * vec4(ndc, -1.0, 1.0);
    vec4 far = gl_ProjectionMatrixInverse * vec4(ndc, 1.0, 1.0);
    origin = near.xyz / near.w;
    dir = normalize(far.xyz / far.w - origin);
}

// Window depth of an eye-space point under the current projection and depth range.
float window_depth(vec3 p) {
    vec4 clip = gl_ProjectionMatrix * vec4(p, 1.0);
    return 0.5 * (gl_DepthRange.diff * (clip.z / clip.w) + gl_DepthRange.near + gl_DepthRange.far);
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

// Front intersection of the ray from origin along dir with the elliptical tube around the
// line through center along tangent: half axes `axes` along side and across it.
bool tube_hit(vec3 origin, vec3 dir, vec3 center, vec3 tangent, vec3 side, vec2 axes,
              out vec3 hit, out vec3 normal) {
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
    float k = (-b - sqrt(disc)) / a;
    hit = origin + k * dir;
    vec2 e = o + k * d;
    normal = normalize(e.x / axes.x * side + e.y / axes.y * across);
    return true;
}

bool sphere_hit(vec3 origin, vec3 dir, vec4 sphere, out vec3 hit, out vec3 normal) {
    if (sphere.w <= 0.0) return false;
    vec3 oc = origin - sphere.xyz;
    float b = dot(dir, oc);
    float disc = b * b - dot(oc, oc) + sphere.w * sphere.w;
    if (disc < 0.0) return false;
    hit = origin + (-b - sqrt(disc)) * dir;
    normal = (hit - sphere.xyz) / sphere.w;
    return true;
}

// Keeps the nearer of the hit so far and a new one along the ray.
void nearest(bool found, vec3 dir, vec3 hit, vec3 normal, float part, inout bool any,
             inout vec3 best, inout vec3 best_normal, inout float best_part) {
    if (!found || (any && dot(hit - best, dir) >= 0.0)) return;
    any = true;
    best = hit;
    best_normal = normal;
    best_part = part;
}

void main() {
    vec3 origin, dir, hit, normal, h, n;
    view_ray(f_point, origin, dir);
    // From the quad, just in front of the surface, rather than the near plane: the ribbon is
    // thin next to its distance, and the difference of large numbers would fray its edges.
    origin = f_point;
    // What the ray meets: the segment's own tube (part 0), the tube after its corner (1), the
    // round start of the chain (2).
    bool any = false;
    float part = 0.0;
    bool found = tube_hit(origin, dir, f_center, f_tangent, f_side, f_axes, h, n);
    nearest(found && dot(vec4(h, 1.0), f_clip) >= 0.0, dir, h, n, 0.0, any, hit, normal, part);
    if (f_joint.w > 0.0) {
        // The section goes on unchanged round the corner.
        found = tube_hit(origin, dir, f_joint.xyz, f_next_tangent, f_side, f_axes, h, n);
        // Between the corner's plane and where the next segment takes over.
        found = found && dot(vec4(h, 1.0), f_clip) <= 0.0 &&
                dot(h - f_joint.xyz, f_next_tangent) <= 0.0;
        nearest(found, dir, h, n, 1.0, any, hit, normal, part);
    } else if (f_joint.w < 0.0) {
        found = sphere_hit(origin, dir, vec4(f_joint.xyz, -f_joint.w), h, n);
        nearest(found && dot(h - f_joint.xyz, f_tangent) <= 0.0, dir, h, n, 2.0, any, hit,
                normal, part);
    }
    if (!any) discard;
    gl_FragDepth = window_depth(hit);

    // The corner has the colour of its atom, the round start that of the first.
    float stripe = part == 1.0 ? 1.0 : part == 2.0 ? 0.0 : f_stripe;
    vec3 halves = stripe < 0.5 ? f_knot_colors[0] : f_knot_colors[1];
    // The samples' colours interpolate the atoms' along each stretch.
    vec3 blend = part == 0.0 ? mix(f_knot_colors[0], f_knot_colors[1], f_stripe) : halves;
    vec3 base = mix(mix(halves, blend, f_path), f_pastel, f_illustrative);
    float diffuse = max(dot(normal, LIGHT), 0.0);
    // Illustrative look: two flat tones and no highlight.
    diffuse = mix(diffuse, 0.35 + 0.65 * step(0.3, diffuse), f_illustrative);
    float specular = pow(max(dot(normal, normalize(LIGHT - dir)), 0.0), 40.0);
    vec3 color = base * (AMBIENT + (1.0 - AMBIENT) * diffuse) +
                 vec3(0.35 * specular * (1.0 - f_illustrative));
    gl_FragColor = vec4(depth_cue(color, hit, dir), 1.0);
}
