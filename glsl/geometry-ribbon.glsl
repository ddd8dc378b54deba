#version 150 compatibility
// Ribbon, geometry stage: every segment of the sequence's line strip becomes one quad that
// covers the ribbon between its two samples on screen; the fragment stage finds the surface
// in it. Neighbouring quads share their edges, so the ribbon has no gaps. While the ribbon is
// still a tube along the bent backbone it bends at the backbone atoms: the segment that ends
// at an atom also draws the corner there, where the tube before and the tube after meet in the
// plane halfway between their directions, and the chain's first segment a round end.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

in vec3 v_center[];        // Eye space
in vec3 v_view[];          // Eye space, unit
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
out vec3 f_color;          // The samples' colour, which blends the atoms' along the stretch
flat out vec3 f_half_color; // Colour of the backbone atom whose half of the stretch this is
flat out vec3 f_light;     // The illustration's fill and outline on the segment
flat out vec3 f_dark;
flat out float f_path;
flat out float f_illustrative;
flat out vec4 f_clip;      // Eye space: the segment's tube is kept where dot(vec4(p, 1), f_clip) >= 0
// Eye space: with w > 0 the tube after the corner at the segment's end, up to where the next
// segment takes over, from this centre along f_next_tangent; with w < 0 the round start of the
// chain, a sphere of radius -w; with w = 0 neither.
flat out vec4 f_joint;
flat out vec3 f_next_tangent;

const float COVER_MARGIN = 1.05; // The section between the samples bulges a little beyond theirs

// Of the segment, found by main.
vec3 half_color, light, dark;
vec4 clip, joint;

// The illustration's carbon fill, as the atoms have it: the model's 150 grey a third of the way
// to white.
const float CARBON_PASTEL = 150.0 / 255.0;
const float CARBON_LIGHT = (150.0 + (255.0 - 150.0) / 3.0) / 255.0;
vec3 lifted(vec3 light) {
    return all(lessThan(abs(light - vec3(CARBON_PASTEL)), vec3(0.01))) ? vec3(CARBON_LIGHT) : light;
}

// The values at the stretch's two atoms of a colour that the samples interpolate linearly
// along it, from its values a at place u0 and b at u1.
vec3[2] knot_values(vec3 a, vec3 b, float u0, float u1) {
    vec3 slope = (b - a) / max(u1 - u0, 1e-6);
    return vec3[2](a - u0 * slope, a + (1.0 - u0) * slope);
}

// Half the extent of the ellipse with half axes `axes` along side and along tangent x side,
// seen along the unit direction d in its plane's projection.
float section_extent(vec3 tangent, vec3 side, vec2 axes, vec3 d) {
    vec3 across = cross(tangent, side);
    return length(vec2(axes.x * dot(side, d), axes.y * dot(across, d)));
}

// The two edges of sample i: across the screen from its section's silhouette to the other,
// in the plane just in front of the section. With `reach` the edge moves that much further out
// along the ribbon, away from the segment's other end, and is at least that wide and that far
// in front: enough to cover a round end or a corner of that radius.
void emit_sample(int i, vec3 tangent, vec3 side, float reach) {
    vec3 c = v_center[i];
    vec3 view = v_view[i];
    vec3 across = cross(tangent, view);
    across = length(across) > 1e-9 ? normalize(across) : side;
    float half_width = max(section_extent(tangent, side, v_axes[i], across), reach) * COVER_MARGIN;
    vec3 front = c - view * max(section_extent(tangent, side, v_axes[i], view), reach);
    if (reach > 0.0) {
        vec3 along = cross(view, across); // The ribbon's direction across the screen
        along *= sign(dot(along, tangent)) * (i == 0 ? -1.0 : 1.0);
        front += along * reach * COVER_MARGIN;
    }
    for (int k = 0; k < 2; k++) {
        f_point = front + (k == 0 ? -half_width : half_width) * across;
        f_center = c;
        f_tangent = tangent;
        f_side = side;
        f_axes = v_axes[i];
        // Flat outputs too are undefined after EmitVertex: set again for every vertex.
        f_color = v_color[i];
        f_half_color = half_color;
        f_light = light;
        f_dark = dark;
        f_path = v_path[0];
        f_illustrative = v_illustrative[0];
        f_clip = clip;
        f_joint = joint;
        f_next_tangent = v_tangent[1];
        gl_PrimitiveID = gl_PrimitiveIDIn; // The pick pass's fragments name the segment
        gl_Position = gl_ProjectionMatrix * vec4(f_point, 1.0);
        EmitVertex();
    }
}

void main() {
    if (v_axes[0].x <= 0.0 && v_axes[1].x <= 0.0) return; // Not grown in yet
    // The segment's place in its stretch between backbone atoms; the last one ends at 1.
    float u0 = v_stripe[0], u1 = v_stripe[1] > u0 ? v_stripe[1] : 1.0;
    bool bent = v_path[0] < 1.0; // Along the backbone, not yet the smooth spline
    bool to_atom = u1 == 1.0, from_atom = u0 == 0.0;
    // The samples at backbone atoms carry the direction of the stretch after them. Along the
    // bent backbone the segment before goes on straight to the atom; along the smooth spline
    // (path 1) there is no bend.
    vec3 tangent1 = v_tangent[1];
    if (to_atom) tangent1 = normalize(mix(v_tangent[1], v_tangent[0], 1.0 - v_path[0]));
    // The section is symmetric, so the second sample's side may turn round to follow the first
    // one's, and the side never passes through zero inside the segment.
    vec3 side1 = v_side[1] - dot(v_side[1], tangent1) * tangent1;
    side1 = length(side1) > 1e-6 ? normalize(side1) : v_side[0];
    if (dot(v_side[0], side1) < 0.0) side1 = -side1;
    // The sample colours interpolate the atoms' colours along the stretch: find them again. A
    // segment lies in one half of its stretch (the middle is a sample), so the atom of that
    // half gives the colours of a tube that replaces the sticks, and also those of the corner
    // at the stretch's end and of the round start, which lie in the halves at the atoms.
    int knot = u0 >= 0.5 ? 1 : 0;
    vec3 knot_colors[2] = knot_values(v_color[0], v_color[1], u0, u1);
    vec3 knot_light[2] = knot_values(v_pastel_light[0], v_pastel_light[1], u0, u1);
    vec3 knot_dark[2] = knot_values(v_pastel_dark[0], v_pastel_dark[1], u0, u1);
    half_color = knot_colors[knot];
    // The illustration: as the sticks while the tube replaces them; the finished ribbon in the
    // lighter of the stretch's two fills and the darker of its outlines, so that the elements'
    // rhythm along the backbone marks the stretches only faintly.
    knot_light = vec3[2](lifted(knot_light[0]), lifted(knot_light[1]));
    light = mix(knot_light[knot], max(knot_light[0], knot_light[1]), v_path[0]);
    dark = mix(knot_dark[knot], min(knot_dark[0], knot_dark[1]), v_path[0]);

    clip = vec4(0.0);
    joint = vec4(0.0);
    float reach0 = 0.0, reach1 = 0.0;
    if (bent && to_atom) {
        // The corner: this tube ends, and the next one begins, in the plane halfway between.
        vec3 halfway = normalize(tangent1 + v_tangent[1]);
        clip = vec4(-halfway, dot(halfway, v_center[1]));
        joint = vec4(v_center[1], 1.0);
        reach1 = max(v_axes[1].x, v_axes[1].y);
    } else if (bent && from_atom) {
        // After a corner the segment before has drawn the tube up to here; this one reaches
        // back over its start, where its tube can be seen past the corner's quad.
        clip = vec4(v_tangent[0], -dot(v_tangent[0], v_center[0]));
        reach0 = max(v_axes[0].x, v_axes[0].y);
        if (gl_PrimitiveIDIn == 0) joint = vec4(v_center[0], -min(v_axes[0].x, v_axes[0].y));
    }
    emit_sample(0, v_tangent[0], v_side[0], reach0);
    emit_sample(1, tangent1, side1, reach1);
    EndPrimitive();
}
