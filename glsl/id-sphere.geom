#version 150 compatibility
// Atom depth from a light, geometry stage: the quad of the atom impostor, covering the sphere
// under the light's projection. The pick pass runs it after the atom impostor's own vertex
// stage, under the view's projection, and keeps the identity colour it gives each atom.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

in vec3 v_center[];  // Eye space of the light
in float v_radius[]; // Eye space of the light

uniform int identity_base; // Identity of the draw's first point (the pick pass numbers items)

out vec3 f_point;        // Eye space: the point of the quad under this fragment
flat out vec3 f_center;  // Eye space
flat out float f_radius; // Eye space
flat out vec4 f_id;      // Identity colour of the atom

// An item's identity as a colour: the four bytes of its number in red, green, blue and alpha,
// which an 8-bit target keeps exactly. 0, the clear colour, is no item.
vec4 identity_color(int id) {
    return vec4(ivec4(id, id >> 8, id >> 16, id >> 24) & 255) / 255.0;
}

bool perspective() { return gl_ProjectionMatrix[2][3] != 0.0; }

// Eye-space direction of the viewing ray through p, away from the viewer, under the current
// projection (perspective or orthographic, whichever way it faces).
vec3 view_direction(vec3 p) {
    vec4 clip = gl_ProjectionMatrix * vec4(p, 1.0);
    vec2 ndc = clip.xy / clip.w;
    vec4 near = gl_ProjectionMatrixInverse * vec4(ndc, -1.0, 1.0);
    vec4 far = gl_ProjectionMatrixInverse * vec4(ndc, 1.0, 1.0);
    return normalize(far.xyz / far.w - near.xyz / near.w);
}

// Outputs that stay the same over the quad; set again before every vertex.
void pass_item() {
    f_center = v_center[0];
    f_radius = v_radius[0];
    f_id = identity_color(identity_base + gl_PrimitiveIDIn);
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
        pass_item();
        gl_Position = gl_ProjectionMatrix * vec4(f_point, 1.0);
        EmitVertex();
    }
    EndPrimitive();
}

void main() {
    if (v_radius[0] <= 0.0) return; // Abstracted away
    vec3 corner[4];
    if (!sphere_cover(v_center[0], v_radius[0], corner)) return;
    vec3 p[8];
    for (int i = 0; i < 4; i++) p[i] = corner[i];
    emit_cover(p, 4, vec2(1.0, 0.0));
}
