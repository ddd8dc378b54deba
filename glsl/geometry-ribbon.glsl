#version 150 compatibility
// Ribbon, geometry stage: every segment of the sequence's line strip becomes one quad that
// covers the ribbon between its two samples on screen; the fragment stage finds the surface
// in it. Neighbouring quads share their edges, so the ribbon has no gaps. While the ribbon is
// still a tube along the bent backbone, each backbone atom (and the start of the chain) also
// gets a round joint, a second quad covering a sphere, as the sticks' atoms had.
layout(lines) in;
layout(triangle_strip, max_vertices = 8) out;

in vec3 v_center[];        // Eye space
in vec3 v_tangent[];       // Eye space, unit
in vec3 v_side[];          // Eye space, unit
in vec2 v_axes[];          // Eye space: half width and half thickness
in float v_path[];
in vec3 v_color[];
in vec3 v_pastel_light[];
in vec3 v_pastel_dark[];
in float v_stripe[];
in float v_illustrative[];

out vec3 f_point;          // Eye space: the point of the quad under this fragment
out vec3 f_center;         // Eye space
out vec3 f_tangent;        // Eye space
out vec3 f_side;           // Eye space
out vec2 f_axes;           // Eye space
out vec3 f_color;
out vec3 f_pastel_light;
out vec3 f_pastel_dark;
out float f_stripe;        // 0..1 across the stretch between two backbone atoms
flat out vec3 f_knot_colors[2]; // Colours of the backbone atoms at the stretch's two ends
flat out float f_path;
flat out float f_illustrative;
flat out float f_joint;        // Eye space: radius of the joint this quad covers; 0 on the tube

const float COVER_MARGIN = 1.05; // The section between the samples bulges a little beyond theirs

vec3 knot_colors[2]; // Of the segment's stretch, found by main

// Eye-space direction of the viewing ray through p, away from the viewer, under the current
// projection (perspective or orthographic, whichever way it faces).
vec3 view_direction(vec3 p) {
    vec4 clip = gl_ProjectionMatrix * vec4(p, 1.0);
    vec2 ndc = clip.xy / clip.w;
    vec4 near = gl_ProjectionMatrixInverse * vec4(ndc, -1.0, 1.0);
    vec4 far = gl_ProjectionMatrixInverse * vec4(ndc, 1.0, 1.0);
    return normalize(far.xyz / far.w - near.xyz / near.w);
}

// Half the extent of the ellipse with half axes `axes` along side and along tangent x side,
// seen along the unit direction d in its plane's projection.
float section_extent(vec3 tangent, vec3 side, vec2 axes, vec3 d) {
    vec3 across = cross(tangent, side);
    return length(vec2(axes.x * dot(side, d), axes.y * dot(across, d)));
}

// The two edges of sample i: across the screen from its section's silhouette to the other,
// in the plane just in front of the section.
void emit_sample(int i, vec3 tangent, vec3 side, float stripe) {
    vec3 c = v_center[i];
    vec3 view = view_direction(c);
    vec3 across = cross(tangent, view);
    across = length(across) > 1e-9 ? normalize(across) : side;
    float half_width = section_extent(tangent, side, v_axes[i], across) * COVER_MARGIN;
    vec3 front = c - view * section_extent(tangent, side, v_axes[i], view);
    for (int k = 0; k < 2; k++) {
        f_point = front + (k == 0 ? -half_width : half_width) * across;
        f_center = c;
        f_tangent = tangent;
        f_side = side;
        f_axes = v_axes[i];
        f_color = v_color[i];
        f_pastel_light = v_pastel_light[i];
        f_pastel_dark = v_pastel_dark[i];
        f_stripe = stripe;
        // Flat outputs too are undefined after EmitVertex: set again for every vertex.
        f_knot_colors = knot_colors;
        f_path = v_path[0];
        f_illustrative = v_illustrative[0];
        f_joint = 0.0;
        gl_Position = gl_ProjectionMatrix * vec4(f_point, 1.0);
        EmitVertex();
    }
}

bool perspective() { return gl_ProjectionMatrix[2][3] != 0.0; }

// A square in front of the sphere of radius r around sample i, facing the viewer, that covers
// the sphere; stripe says which half of the stretch the sample belongs to.
void emit_joint(int i, float r, float stripe) {
    if (r <= 0.0) return;
    vec3 c = v_center[i];
    if (perspective() && length(c) <= r) return; // The eye is inside it
    vec3 axis = -view_direction(c);
    vec3 right = normalize(cross(axis, abs(axis.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 up = cross(right, axis);
    for (int k = 0; k < 4; k++) {
        f_point = c + axis * r + ((k % 2 == 0 ? -right : right) + (k < 2 ? -up : up)) * r;
        f_center = c;
        f_tangent = v_tangent[i];
        f_side = v_side[i];
        f_axes = v_axes[i];
        f_color = v_color[i];
        f_pastel_light = v_pastel_light[i];
        f_pastel_dark = v_pastel_dark[i];
        f_stripe = stripe;
        f_knot_colors = knot_colors;
        f_path = v_path[0];
        f_illustrative = v_illustrative[0];
        f_joint = r;
        gl_Position = gl_ProjectionMatrix * vec4(f_point, 1.0);
        EmitVertex();
    }
    EndPrimitive();
}

void main() {
    if (v_axes[0].x <= 0.0 && v_axes[1].x <= 0.0) return; // Not grown in yet
    // The segment's place in its stretch between backbone atoms; the last one ends at 1.
    float u0 = v_stripe[0], u1 = v_stripe[1] > u0 ? v_stripe[1] : 1.0;
    // The samples at backbone atoms carry the direction of the stretch after them. Along the
    // bent backbone the segment before goes on straight to the atom, where a joint rounds the
    // bend; along the smooth spline (path 1) there is no bend to round.
    vec3 tangent1 = v_tangent[1];
    if (u1 == 1.0) tangent1 = normalize(mix(v_tangent[1], v_tangent[0], 1.0 - v_path[0]));
    // The section is symmetric, so the second sample's side may turn round to follow the first
    // one's, and the side never passes through zero inside the segment.
    vec3 side1 = v_side[1] - dot(v_side[1], tangent1) * tangent1;
    side1 = length(side1) > 1e-6 ? normalize(side1) : v_side[0];
    if (dot(v_side[0], side1) < 0.0) side1 = -side1;
    // The sample colours interpolate the atoms' colours along the stretch: find them again.
    vec3 slope = (v_color[1] - v_color[0]) / max(u1 - u0, 1e-6);
    knot_colors = vec3[2](v_color[0] - u0 * slope, v_color[0] + (1.0 - u0) * slope);
    emit_sample(0, v_tangent[0], v_side[0], u0);
    emit_sample(1, tangent1, side1, u1);
    EndPrimitive();
    // A joint as thick as the tube; on the straight tube it lies inside and is no longer needed.
    if (v_path[0] >= 1.0) return;
    if (u1 == 1.0) emit_joint(1, min(v_axes[1].x, v_axes[1].y), 1.0);
    if (gl_PrimitiveIDIn == 0) emit_joint(0, min(v_axes[0].x, v_axes[0].y), 0.0);
}
