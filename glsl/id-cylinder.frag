#version 150 compatibility
// Bond depth from a light, fragment stage: ray-casts the capped cylinder as the bond impostor
// does and writes the depth of its surface; the target has no colour buffer, so the identity
// colour goes nowhere.

in vec3 f_point;        // Eye space of the light
flat in vec3 f_start;   // Eye space
flat in vec3 f_end;     // Eye space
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

// Window depth of an eye-space point under the current projection and depth range.
float window_depth(vec3 p) {
    vec4 clip = gl_ProjectionMatrix * vec4(p, 1.0);
    return 0.5 * (gl_DepthRange.diff * (clip.z / clip.w) + gl_DepthRange.near + gl_DepthRange.far);
}

// Front intersection of a ray with the cylinder from a to b of radius r, flat caps included.
// Gives the eye-space point and normal and the place along the axis (0 at a, 1 at b).
bool cylinder_hit(vec3 origin, vec3 dir, vec3 a, vec3 b, float r, out vec3 hit, out vec3 normal,
                  out float along) {
    float len = length(b - a);
    vec3 u = (b - a) / len;
    vec3 m = origin - a;
    float du = dot(dir, u);
    vec3 dp = dir - du * u;           // Ray direction across the axis
    vec3 mp = m - dot(m, u) * u;      // Ray origin across the axis
    float qa = dot(dp, dp), qb = dot(dp, mp), qc = dot(mp, mp) - r * r;
    float disc = qb * qb - qa * qc;
    if (qa > 1e-12 && disc >= 0.0) {
        float t = (-qb - sqrt(disc)) / qa;
        float h = dot(m + t * dir, u);
        if (h >= 0.0 && h <= len) {
            hit = origin + t * dir;
            normal = (mp + t * dp) / r;
            along = h / len;
            return true;
        }
    }
    // Otherwise the ray can only enter through the cap that faces it.
    if (abs(du) < 1e-12) return false;
    float cap = du > 0.0 ? 0.0 : len;
    float t = (cap - dot(m, u)) / du;
    vec3 across = mp + t * dp;
    if (dot(across, across) > r * r) return false;
    hit = origin + t * dir;
    normal = du > 0.0 ? -u : u;
    along = cap / len;
    return true;
}

void main() {
    vec3 origin, dir, hit, normal;
    float along;
    view_ray(f_point, origin, dir);
    if (!cylinder_hit(origin, dir, f_start, f_end, f_radius, hit, normal, along)) discard;
    gl_FragDepth = window_depth(hit);
    gl_FragColor = f_id;
}
