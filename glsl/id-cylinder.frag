#version 150 compatibility
// Bond depth from a light, fragment stage: ray-casts the bond as the bond impostor does and
// writes the depth of its surface; the occlusion's target has no colour buffer, the pick pass's
// keeps the identity colour.

in vec3 f_point;        // Eye space of the light
flat in vec3 f_start;   // Eye space: the fixed end
flat in vec3 f_bond;    // Eye space: from there to the other atom
flat in float f_shown;  // Share of the length left
flat in float f_radius; // Eye space
flat in vec4 f_id;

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

// Direction, away from the viewer, of the viewing ray through an eye-space point. Under an
// orthographic projection (the occlusion's depth views) every ray has the direction from the
// near to the far plane, a column of the inverse projection, found without a transform per
// fragment.
vec3 ray_direction(vec3 p) {
    if (gl_ProjectionMatrix[2][3] == 0.0) return normalize(gl_ProjectionMatrixInverse[2].xyz);
    vec3 origin, dir;
    view_ray(p, origin, dir);
    return dir;
}

// Window depth of an eye-space point under the current projection and depth range. Every
// projection made here, perspective or orthographic, leaves depth and w free of x and y.
float window_depth(vec3 p) {
    float z = gl_ProjectionMatrix[2][2] * p.z + gl_ProjectionMatrix[3][2];
    float w = gl_ProjectionMatrix[2][3] * p.z + gl_ProjectionMatrix[3][3];
    return 0.5 * (gl_DepthRange.diff * (z / w) + gl_DepthRange.near + gl_DepthRange.far);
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

void main() {
    vec3 hit, normal;
    float h;
    vec3 dir = ray_direction(f_point);
    // From the quad, just in front of the surface, rather than the near plane: the item is
    // small next to its distance, and the difference of large numbers would fray its edges.
    vec3 origin = f_point;
    float full = length(f_bond);
    if (!bond_hit(origin, dir, f_start, f_bond / full, f_shown * full, f_radius, hit, normal, h))
        discard;
    gl_FragDepth = window_depth(hit);
    gl_FragColor = f_id;
}
