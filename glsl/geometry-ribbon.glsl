#version 150 compatibility
// Ribbon, geometry stage: every segment of the sequence's line strip becomes one band, a quad
// from the one sample's edges to the next one's, so neighbouring bands share their edges.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

in vec3 v_center[];        // Eye space
in vec3 v_side[];          // Eye space
in vec3 v_normal[];        // Eye space
in vec3 v_color[];
in vec3 v_pastel_light[];
in vec3 v_pastel_dark[];
in float v_stripe[];
in float v_illustrative[];

out vec3 f_point;          // Eye space
out vec3 f_normal;         // Eye space
out vec3 f_color;
out vec3 f_pastel_light;
out vec3 f_pastel_dark;
out float f_stripe;
out float f_illustrative;

void emit_edge(int i, float toward) {
    f_point = v_center[i] + toward * v_side[i];
    f_normal = v_normal[i];
    f_color = v_color[i];
    f_pastel_light = v_pastel_light[i];
    f_pastel_dark = v_pastel_dark[i];
    f_stripe = v_stripe[i];
    f_illustrative = v_illustrative[i];
    gl_Position = gl_ProjectionMatrix * vec4(f_point, 1.0);
    EmitVertex();
}

void main() {
    emit_edge(0, -1.0);
    emit_edge(0, 1.0);
    emit_edge(1, -1.0);
    emit_edge(1, 1.0);
    EndPrimitive();
}
