#version 150 compatibility
// Bond occlusion, accumulation pass, fragment stage: the texel stands for one point of a
// cylinder around the bond (across the strip: angle / pi around the axis in a frame fixed in
// model space; down it: -1 at the first atom to 1 at the second); red becomes the running
// total, the total so far plus 1 / nr_lights where this light reaches the point.

in vec2 v_strip;        // Strip coordinates, -1..1 at the strip's edges
flat in vec3 v_start;   // Model space
flat in vec3 v_dir;     // Model space
flat in float v_radius; // Model space
flat in vec4 v_index;   // Index colour

uniform float nr_lights;  // Number of light directions
uniform sampler2D id_tex; // Depth of the molecule seen from this light, raw values
uniform sampler2D ao_tex; // Totals of the lights before this one, texel for texel

const float PI = 3.14159265;

// The texel's place in the strip, rescaled so that the outermost texel centres lie at -1 and
// 1: the display programs look up between exactly those centres, so both sides mean the same
// point by the same coordinate. A strip of one texel across is its centre.
vec2 texel_coord(vec2 v) {
    vec2 texels = floor(2.0 / vec2(abs(dFdx(v.x)), abs(dFdy(v.y))) + 0.5);
    return mix(vec2(0.0), v * texels / max(texels - 1.0, 1.0), step(1.5, texels));
}

// A frame around the bond axis fixed in model space, so that the bond impostor and the
// occlusion pass agree where the angle around the bond starts.
void bond_frame(vec3 axis, out vec3 e1, out vec3 e2) {
    vec3 helper = abs(axis.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    e1 = normalize(cross(axis, helper));
    e2 = cross(axis, e1);
}

// 1 where the light reaches the model-space point p with outward unit normal n: p faces the
// light and nothing in the depth map lies in front of it. Texture matrix 7 maps model space to
// the depth map (x, y in 0..1) and its depth (z in 0..1). The point is tested one depth-map
// texel off its surface along n, as the atom pass does.
float light_reaches(vec3 p, vec3 n) {
    mat4 light = gl_TextureMatrix[7];
    vec3 towards_light = -normalize(vec3(light[0][2], light[1][2], light[2][2])); // Model space
    if (dot(n, towards_light) <= 0.0) return 0.0;
    float map_per_model = length(vec3(light[0][0], light[1][0], light[2][0]));
    float texel = 1.0 / (map_per_model * float(textureSize(id_tex, 0).x)); // Model space
    vec4 s = light * vec4(p + 1.25 * texel * n, 1.0);
    s.xyz /= s.w;
    // Nothing was drawn outside the light's box, so nothing there lies in front of the point.
    if (any(lessThan(s.xy, vec2(0.0))) || any(greaterThan(s.xy, vec2(1.0)))) return 1.0;
    return s.z <= texture(id_tex, s.xy).r ? 1.0 : 0.0;
}

void main() {
    vec2 e = texel_coord(v_strip);
    vec3 e1, e2;
    bond_frame(normalize(v_dir), e1, e2);
    float angle = e.x * PI;
    vec3 n = cos(angle) * e1 + sin(angle) * e2;                 // Model space
    vec3 p = v_start + (0.5 * e.y + 0.5) * v_dir + n * v_radius; // Model space
    float total = texelFetch(ao_tex, ivec2(gl_FragCoord.xy), 0).r;
    gl_FragColor = vec4(total + light_reaches(p, n) / nr_lights, v_index.gb, 1.0);
}
