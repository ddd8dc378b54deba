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
in vec3 f_color;
in vec3 f_pastel_light;
in vec3 f_pastel_dark;
in float f_stripe;        // 0..1 across each stretch between backbone atoms
flat in vec3 f_knot_colors[2];
flat in float f_path;         // 0: along the bent backbone, 1: along the smooth spline
flat in float f_illustrative; // Chain illustrativeness, 0..1
flat in float f_joint;        // Eye space: radius of the joint sphere at f_center; 0 on the tube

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

// Front intersection of the ray from origin along dir with the ribbon's section around the
// centre line, the segment taken as straight where the ray meets it.
bool section_hit(vec3 origin, vec3 dir, out vec3 hit, out vec3 normal) {
    // The section's frame: side and across it, both square to the tangent.
    vec3 t = normalize(f_tangent);
    vec3 side = f_side - dot(f_side, t) * t;
    if (dot(side, side) < 1e-12 || min(f_axes.x, f_axes.y) <= 0.0) return false;
    side = normalize(side);
    vec3 across = cross(t, side);
    // In the section's coordinates, scaled to the unit circle, the ray is a line in the plane.
    vec3 m = origin - f_center;
    vec2 o = vec2(dot(m, side), dot(m, across)) / f_axes;
    vec2 d = vec2(dot(dir, side), dot(dir, across)) / f_axes;
    float a = dot(d, d), b = dot(o, d), c = dot(o, o) - 1.0;
    float disc = b * b - a * c;
    if (a < 1e-12 || disc < 0.0) return false;
    float k = (-b - sqrt(disc)) / a;
    hit = origin + k * dir;
    vec2 e = o + k * d;
    normal = normalize(e.x / f_axes.x * side + e.y / f_axes.y * across);
    return true;
}

bool joint_hit(vec3 origin, vec3 dir, out vec3 hit, out vec3 normal) {
    vec3 oc = origin - f_center;
    float b = dot(dir, oc);
    float disc = b * b - dot(oc, oc) + f_joint * f_joint;
    if (disc < 0.0) return false;
    hit = origin + (-b - sqrt(disc)) * dir;
    normal = (hit - f_center) / f_joint;
    return true;
}

void main() {
    vec3 origin, dir, hit, normal;
    view_ray(f_point, origin, dir);
    // From the quad, just in front of the surface, rather than the near plane: the ribbon is
    // thin next to its distance, and the difference of large numbers would fray its edges.
    origin = f_point;
    if (!(f_joint > 0.0 ? joint_hit(origin, dir, hit, normal) : section_hit(origin, dir, hit, normal)))
        discard;
    gl_FragDepth = window_depth(hit);

    vec3 halves = f_stripe < 0.5 ? f_knot_colors[0] : f_knot_colors[1];
    vec3 pastel = mix(f_pastel_light, f_pastel_dark, step(0.5, f_stripe));
    vec3 base = mix(mix(halves, f_color, f_path), pastel, f_illustrative);
    float diffuse = max(dot(normal, LIGHT), 0.0);
    // Illustrative look: two flat tones and no highlight.
    diffuse = mix(diffuse, 0.35 + 0.65 * step(0.3, diffuse), f_illustrative);
    float specular = pow(max(dot(normal, normalize(LIGHT - dir)), 0.0), 40.0);
    vec3 color = base * (AMBIENT + (1.0 - AMBIENT) * diffuse) +
                 vec3(0.35 * specular * (1.0 - f_illustrative));
    gl_FragColor = vec4(depth_cue(color, hit, dir), 1.0);
}
