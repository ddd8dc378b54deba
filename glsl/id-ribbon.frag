#version 150 compatibility
// Ribbon identity, fragment stage of the pick pass: after the ribbon's own vertex and geometry
// stages, finds the ribbon's surface in the segment's quad as the ribbon's fragment stage does
// (the segment's tube, the corner after it, the chain's round start), writes its depth and the
// segment's identity colour. The geometry stage hands on the segment's number as the primitive's.

in vec3 f_point;   // Eye space: the point of the quad
in vec3 f_center;  // Eye space, on the centre line
in vec3 f_tangent; // Eye space
in vec3 f_side;    // Eye space: first axis of the section
in vec2 f_axes;    // Eye space: half width along f_side, half thickness across it
flat in vec4 f_clip; // Eye space: the tube is kept where dot(vec4(point, 1), f_clip) >= 0
// Eye space: with w > 0 the tube after the corner at the segment's end, from this centre along
// f_next_tangent; with w < 0 the round start of the chain, a sphere of radius -w; w = 0 neither.
flat in vec4 f_joint;
flat in vec3 f_next_tangent;

uniform int identity_base; // Identity of the draw's first segment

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

// An item's identity as a colour: the four bytes of its number in red, green, blue and alpha,
// which an 8-bit target keeps exactly. 0, the clear colour, is no item.
vec4 identity_color(int id) {
    return vec4(ivec4(id, id >> 8, id >> 16, id >> 24) & 255) / 255.0;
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
    // From the quad, just in front of the surface, as the ribbon's own fragment stage does.
    vec3 origin = f_point, dir = view_direction(f_point);
    Meet best, m;
    best.any = false;
    m.part = 0.0;
    bool found = tube_hit(origin, dir, f_center, f_tangent, f_side, f_axes, m.hit, m.normal,
                          m.inside, m.half_width);
    nearest(found && dot(vec4(m.hit, 1.0), f_clip) >= 0.0, dir, m, best);
    if (f_joint.w > 0.0) {
        m.part = 1.0;
        found = tube_hit(origin, dir, f_joint.xyz, f_next_tangent, f_side, f_axes, m.hit,
                         m.normal, m.inside, m.half_width);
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
    gl_FragDepth = window_depth(best.hit);
    gl_FragColor = identity_color(identity_base + gl_PrimitiveID);
}
