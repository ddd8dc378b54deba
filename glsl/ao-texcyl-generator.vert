#version 150 compatibility
// Bond occlusion, accumulation pass, vertex stage: one quad per bond over the bond's strip of
// the target, in pixel coordinates; texture coordinates run from (-1, -1) to (1, 1) across the
// strip. The primary colour is the bond's index colour.

in vec3 start;   // Model space, first atom
in vec3 dir;     // Model space, second atom minus first atom
in float radius; // Angstrom: the cylinder around the axis on which light is sampled

uniform float protein_radius; // Angstrom per model unit

out vec2 v_strip;        // Strip coordinates, -1..1: x around the bond, y along it
flat out vec3 v_start;   // Model space
flat out vec3 v_dir;     // Model space
flat out float v_radius; // Model space
flat out vec4 v_index;   // Index colour

void main() {
    v_strip = gl_MultiTexCoord0.xy;
    v_start = start;
    v_dir = dir;
    v_radius = radius / protein_radius;
    v_index = gl_Color;
    gl_Position = ftransform();
}
