#version 150 compatibility
// Smooth ribbon, geometry stage: as glsl/geometry-ribbon.glsl, every segment of the sequence's
// line strip becomes one quad that covers the ribbon between its two samples on screen, for
// chains whose ribbon follows the smooth spline. There it has no corners at the backbone atoms
// and no round start, so the quad covers the segment's own piece and hands on nothing of them.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

in vec3 v_center[];        // Eye space
in vec3 v_view[];          // Eye space, unit
in vec3 v_tangent[];       // Eye space, unit
in vec3 v_side[];          // Eye space, unit
in vec2 v_axes[];          // Eye space: half width and half thickness
in vec3 v_color[];
in vec3 v_pastel_light[];
in vec3 v_pastel_dark[];
in float v_stripe[];
in float v_illustrative[];

out vec3 f_point;          // Eye space: the point of the quad under this fragment
out vec3 f_center;         // Eye space: on the chord between the samples
out vec3 f_tangent;        // Eye space
out vec3 f_side;           // Eye space
out vec3 f_axes;           // Eye space: half width and half thickness; then the share along, u
                           // (0 at the first sample, 1 at the second), in the same slot
out vec3 f_color;          // The samples' colour, which blends the atoms' along the stretch
flat out vec3 f_light;     // The illustration's fill and outline on the segment
flat out vec3 f_dark;
// How far the centre line bends off the chord halfway along, eye space: the curve that meets
// both samples with their tangents lies 4 u (1 - u) off it by this. A segment of several
// samples then keeps to the spline where its chord would cut across the bends. Then the chain's
// illustrativeness, in the same slot.
flat out vec4 f_bend_illustrative;

const float COVER_MARGIN = 1.05; // The section between the samples bulges a little beyond theirs

// Of the segment, found by main.
vec3 light, dark, bend;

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
// in the plane just in front of the section.
void emit_sample(int i, vec3 tangent, vec3 side) {
    vec3 c = v_center[i];
    vec3 view = v_view[i];
    vec3 across = cross(tangent, view);
    across = length(across) > 1e-9 ? normalize(across) : side;
    // Wider by as far as the bend takes the centre line across the screen.
    float half_width = section_extent(tangent, side, v_axes[i], across) * COVER_MARGIN +
                       abs(dot(bend, across));
    vec3 front = c - view * section_extent(tangent, side, v_axes[i], view);
    for (int k = 0; k < 2; k++) {
        f_point = front + (k == 0 ? -half_width : half_width) * across;
        f_center = c;
        f_tangent = tangent;
        f_side = side;
        f_axes = vec3(v_axes[i], float(i));
        // Flat outputs too are undefined after EmitVertex: set again for every vertex.
        f_color = v_color[i];
        f_light = light;
        f_dark = dark;
        f_bend_illustrative = vec4(bend, v_illustrative[0]);
        gl_Position = gl_ProjectionMatrix * vec4(f_point, 1.0);
        EmitVertex();
    }
}

void main() {
    if (v_axes[0].x <= 0.0 && v_axes[1].x <= 0.0) return;
    // The segment's place in its stretch between backbone atoms; the last one ends at 1.
    float u0 = v_stripe[0], u1 = v_stripe[1] > u0 ? v_stripe[1] : 1.0;
    // The samples at backbone atoms carry the direction of the stretch after them, which on the
    // smooth spline is the curve's own there.
    vec3 tangent1 = u1 == 1.0 ? normalize(v_tangent[1]) : v_tangent[1];
    // The section is symmetric, so the second sample's side may turn round to follow the first
    // one's, and the side never passes through zero inside the segment.
    vec3 side1 = v_side[1] - dot(v_side[1], tangent1) * tangent1;
    side1 = length(side1) > 1e-6 ? normalize(side1) : v_side[0];
    if (dot(v_side[0], side1) < 0.0) side1 = -side1;
    // The illustration: the lighter of the stretch's two fills and the darker of its outlines,
    // so that the elements' rhythm along the backbone marks the stretches only faintly.
    vec3 knot_light[2] = knot_values(v_pastel_light[0], v_pastel_light[1], u0, u1);
    vec3 knot_dark[2] = knot_values(v_pastel_dark[0], v_pastel_dark[1], u0, u1);
    light = max(lifted(knot_light[0]), lifted(knot_light[1]));
    dark = min(knot_dark[0], knot_dark[1]);
    // Halfway along, the cubic that meets both samples with tangents as long as the chord lies
    // this far off the chord's middle; bent by it, a segment keeps within about a thousandth of
    // an Angstrom of the spline's bends over the longest segments drawn. A segment between
    // neighbouring samples (a sixteenth of the stretch) keeps its chord, as the ribbon program
    // draws it.
    bool one_sample = u1 - u0 < 1.5 / 16.0;
    bend = one_sample ? vec3(0.0)
                      : 0.125 * length(v_center[1] - v_center[0]) * (v_tangent[0] - tangent1);
    emit_sample(0, v_tangent[0], v_side[0]);
    emit_sample(1, tangent1, side1);
    EndPrimitive();
}
