#version 150 compatibility
// Atom occlusion, accumulation pass, fragment stage: the texel stands for one point of the
// atom's sphere (octahedral map of the model-space normal); red becomes the running total, the
// total so far plus 1 / nr_lights where this light reaches the point.

in vec2 v_block;        // Block coordinates, -1..1 at the block's edges
flat in vec3 v_atom;    // Model space
flat in float v_radius; // Model space
flat in vec4 v_index;   // Index colour

uniform float nr_lights;  // Number of light directions
uniform sampler2D id_tex; // Depth of the molecule seen from this light, raw values
uniform sampler2D ao_tex; // Totals of the lights before this one, texel for texel

// The texel's place in the block, rescaled so that the outermost texel centres lie at -1 and
// 1: the display programs look up between exactly those centres (centre +- ao_block_width),
// so both sides mean the same point by the same coordinate. A block of one texel is its
// centre.
vec2 texel_coord(vec2 v) {
    vec2 texels = floor(2.0 / vec2(abs(dFdx(v.x)), abs(dFdy(v.y))) + 0.5);
    return mix(vec2(0.0), v * texels / max(texels - 1.0, 1.0), step(1.5, texels));
}

// Octahedral map from a point of [-1, 1]^2 to its unit direction: the square covers the sphere
// once, its edges folded onto the lower half. The atom impostor maps normals to the block the
// same way.
vec3 octahedron_direction(vec2 e) {
    vec3 n = vec3(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0) {
        vec2 s = vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
        n.xy = (1.0 - abs(n.yx)) * s;
    }
    return normalize(n);
}

// 1 where the light reaches the model-space point p with outward unit normal n: p faces the
// light and nothing in the depth map lies in front of it. Texture matrix 7 maps model space to
// the depth map (x, y in 0..1) and its depth (z in 0..1). The point is tested one depth-map
// texel off its surface along n: farther than the depth of the nearest texel can differ from
// the surface under the point, at any angle to the light, so a surface never shadows itself.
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
    vec3 n = octahedron_direction(texel_coord(v_block)); // Model space
    vec3 p = v_atom + n * v_radius;                      // Model space
    float total = texelFetch(ao_tex, ivec2(gl_FragCoord.xy), 0).r;
    gl_FragColor = vec4(total + light_reaches(p, n) / nr_lights, v_index.gb, 1.0);
}
