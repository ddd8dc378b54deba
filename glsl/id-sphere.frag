#version 150 compatibility
// Atom depth from a light, fragment stage: ray-casts the sphere as the atom impostor does and
// writes the depth of its surface; the occlusion's target has no colour buffer, the pick pass's
// keeps the identity colour.

in vec3 f_point;        // Eye space of the light
flat in vec3 f_center;  // Eye space
flat in float f_radius; // Eye space
flat in vec4 f_id;

uniform float depth_displacement; // 1 moves the written surface one radius away from the light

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

void main() {
    vec3 dir = ray_direction(f_point);
    // From the quad, just in front of the surface, rather than the near plane: the item is
    // small next to its distance, and the difference of large numbers would fray its edges.
    vec3 origin = f_point;
    vec3 oc = origin - f_center;
    float b = dot(dir, oc);
    float disc = b * b - dot(oc, oc) + f_radius * f_radius;
    if (disc < 0.0) discard;
    // The bond pass displaces the atoms, so that bonds are not shadowed by the atoms they
    // end in.
    vec3 hit = origin + (-b - sqrt(disc) + depth_displacement * f_radius) * dir;
    gl_FragDepth = window_depth(hit);
    gl_FragColor = f_id;
}
