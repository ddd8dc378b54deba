#version 150 compatibility
// Bond impostor, geometry stage: one quad, oriented along the bond on screen, that covers the
// bond under the current projection, perspective or orthographic. The quad's own depth does
// not matter: the fragment stage writes the depth of the surface.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

in vec3 v_start[];         // Eye space: the atom of lower rank
in vec3 v_bond[];          // Eye space: from there to the other atom
in float v_shown[];        // Share of the length left
in float v_radius[];       // Eye space
in vec3 v_axis[];          // Model space
in vec2 v_along[];
in vec3 v_color1[];
in vec3 v_color2[];
in vec3 v_light1[];
in vec3 v_light2[];
in vec3 v_dark1[];
in vec3 v_dark2[];
in float v_illustrative[];
in vec2 v_ao_pos[];

out vec3 f_point;              // Eye space: the point of the quad under this fragment
flat out float f_depth;        // Normalised device depth of the quad's plane
flat out vec3 f_start;         // Eye space: the fixed end
flat out vec3 f_bond;          // Eye space: from there to the other atom
flat out float f_shown;        // Share of the length left
flat out float f_radius;       // Eye space
flat out vec3 f_axis;          // Model space
flat out vec2 f_along;
flat out vec3 f_color1;
flat out vec3 f_color2;
flat out vec3 f_light1;
flat out vec3 f_light2;
flat out vec3 f_dark1;
flat out vec3 f_dark2;
flat out float f_illustrative;
flat out vec2 f_ao_pos;
flat out vec4 f_cover;         // Read on the sprite path only
flat out vec2 f_cover_along;

bool perspective() { return gl_ProjectionMatrix[2][3] != 0.0; }

// Eye-space direction of the viewing ray through p, away from the viewer: from the eye at the
// origin under a perspective projection, along the depth axis under an orthographic one. This
// holds for every frustum and box that glFrustum, gluPerspective and glOrtho make (the camera,
// the screenshot), and costs no inverse projection.
vec3 view_direction(vec3 p) {
    return gl_ProjectionMatrix[2][3] != 0.0 ? normalize(p)
                                            : vec3(0.0, 0.0, sign(gl_ProjectionMatrix[2][2]));
}

// Outputs that stay the same over the quad; set again before every vertex.
void pass_item() {
    f_start = v_start[0];
    f_bond = v_bond[0];
    f_shown = v_shown[0];
    f_radius = v_radius[0];
    f_axis = v_axis[0];
    f_along = v_along[0];
    f_color1 = v_color1[0];
    f_color2 = v_color2[0];
    f_light1 = v_light1[0];
    f_light2 = v_light2[0];
    f_dark1 = v_dark1[0];
    f_dark2 = v_dark2[0];
    f_illustrative = v_illustrative[0];
    f_ao_pos = v_ao_pos[0];
    f_cover = vec4(0.0);
    f_cover_along = vec2(1.0, 0.0);
}

// Four eye-space points whose projections enclose the sphere's: the corners of the square of
// half side r that faces the viewing ray and touches the sphere's front. Every ray that meets
// the sphere crosses this square first. False when the eye is inside the sphere.
bool sphere_cover(vec3 c, float r, out vec3 corner[4]) {
    vec3 axis = -view_direction(c);
    vec3 side = normalize(cross(axis, abs(axis.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 up = cross(side, axis);
    vec3 front = c + axis * r;
    corner[0] = front + (-side - up) * r;
    corner[1] = front + (side - up) * r;
    corner[2] = front + (-side + up) * r;
    corner[3] = front + (side + up) * r;
    return !perspective() || length(c) > r;
}

// Emits the rectangle, in normalised device coordinates with its long side along `along`,
// that encloses the projections of the first n points, at the depth of the nearest one (kept
// inside the clip volume). Each vertex carries its eye-space point for the fragment's ray.
// Nothing is emitted when a point lies behind the eye or everything lies beyond the far plane.
void emit_cover(vec3 p[8], int n, vec2 along) {
    vec2 across = vec2(-along.y, along.x);
    vec2 lo = vec2(1e30), hi = vec2(-1e30);
    float z = 1.0;
    for (int i = 0; i < n; i++) {
        vec4 clip = gl_ProjectionMatrix * vec4(p[i], 1.0);
        if (clip.w <= 0.0) return;
        vec3 ndc = clip.xyz / clip.w;
        vec2 q = vec2(dot(ndc.xy, along), dot(ndc.xy, across));
        lo = min(lo, q);
        hi = max(hi, q);
        z = min(z, ndc.z);
    }
    if (z >= 1.0) return;
    z = max(z, -0.99999);
    for (int k = 0; k < 4; k++) {
        vec2 q = vec2(k % 2 == 0 ? lo.x : hi.x, k < 2 ? lo.y : hi.y);
        vec4 eye = gl_ProjectionMatrixInverse * vec4(q.x * along + q.y * across, z, 1.0);
        f_point = eye.xyz / eye.w;
        f_depth = z;
        pass_item();
        gl_Position = gl_ProjectionMatrix * vec4(f_point, 1.0);
        EmitVertex();
    }
    EndPrimitive();
}

// Direction of the bond on screen, in normalised device coordinates; any unit vector when the
// bond is seen end on.
vec2 screen_direction(vec3 a, vec3 b) {
    vec4 ca = gl_ProjectionMatrix * vec4(a, 1.0);
    vec4 cb = gl_ProjectionMatrix * vec4(b, 1.0);
    vec2 d = cb.xy / cb.w - ca.xy / ca.w;
    return length(d) > 1e-6 ? normalize(d) : vec2(1.0, 0.0);
}

void main() {
    if (v_radius[0] <= 0.0 || v_shown[0] <= 0.0) return; // Abstracted away
    // The bond lies inside the two spheres of its radius around its ends and what lies between
    // them, so covering both spheres' squares covers the bond.
    vec3 end = v_start[0] + v_shown[0] * v_bond[0];
    vec3 a[4], b[4];
    if (!sphere_cover(v_start[0], v_radius[0], a) || !sphere_cover(end, v_radius[0], b)) return;
    vec3 p[8];
    for (int i = 0; i < 4; i++) {
        p[i] = a[i];
        p[i + 4] = b[i];
    }
    emit_cover(p, 8, screen_direction(v_start[0], v_start[0] + v_bond[0]));
}
