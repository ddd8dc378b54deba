#version 150 compatibility
// Atom impostor, fragment stage, for frames in which no chain is illustrated and the depth is
// not cued: the realistic look of fragment-sphere.glsl alone, with the same ray cast, depth and
// light. There the illustration's share, its outline's push of the depth and the depth cueing
// are then all zero and leave the realistic colour and the surface's depth as they are; the
// rasteriser runs every instruction of a program on every pixel, so this one leaves them out.

in vec3 f_point;               // Eye space: the quad's point (geometry path)
flat in float f_depth;         // Normalised device depth of the quad's plane
flat in vec3 f_center;         // Eye space
flat in float f_radius;        // Eye space
flat in vec3 f_color;          // Element colour
flat in vec2 f_ao_pos;         // Occlusion texture coordinates of the atom's block centre
flat in float f_occlusion;     // Share of the occlusion shown, 0..1

uniform float ambLight;                // Light that reaches every point, 0..1
uniform float ao_block_width;          // Half a block in texture coordinates; 0 before occlusion exists
uniform sampler2D ambient_occlusion0;  // Red: light reaching the atoms, per block texel
uniform sampler1D ao_func;             // Response to the accumulated light
// The point-sprite path: the view's x, y, width and height in pixels; zero on the quad path.
uniform vec4 viewport;

const vec3 LIGHT = vec3(0.37139, 0.55709, 0.74278); // Eye space, unit, towards the light
const float SPECULAR = 0.5;       // Strength of the highlight, which reaches white on carbon

// Eye-space direction of the viewing ray through p, away from the viewer: from the eye at the
// origin under a perspective projection, along the depth axis under an orthographic one. This
// holds for every frustum and box that glFrustum, gluPerspective and glOrtho make (the camera,
// the screenshot), and costs no inverse projection.
vec3 view_direction(vec3 p) {
    return gl_ProjectionMatrix[2][3] != 0.0 ? normalize(p)
                                            : vec3(0.0, 0.0, sign(gl_ProjectionMatrix[2][2]));
}

// Window depth of an eye-space point under the current projection and depth range. Every
// projection made here, perspective or orthographic, leaves depth and w free of x and y.
float window_depth(vec3 p) {
    float z = gl_ProjectionMatrix[2][2] * p.z + gl_ProjectionMatrix[3][2];
    float w = gl_ProjectionMatrix[2][3] * p.z + gl_ProjectionMatrix[3][3];
    return 0.5 * (gl_DepthRange.diff * (z / w) + gl_DepthRange.near + gl_DepthRange.far);
}

// Octahedral map from a unit direction to its point of [-1, 1]^2: the square covers the sphere
// once. The occlusion pass maps the texels of an atom's block back the same way.
vec2 octahedron_coord(vec3 n) {
    n /= abs(n.x) + abs(n.y) + abs(n.z);
    if (n.z < 0.0) {
        vec2 s = vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
        n.xy = (1.0 - abs(n.yx)) * s;
    }
    return n.xy;
}

// Share of the ambient light that reaches the surface point with this eye-space normal, through
// the response function. The block holds, per mapped normal, the share of all light directions
// that reach the point; only the half on its side can, so twice that is the open share of its
// sky. The lookup stays between the block's outer texel centres, which the block width marks,
// so linear filtering never reads a neighbouring block. A width of 0 or less (no occlusion
// yet, or the atoms had no room in the texture) leaves the atom fully lit.
float occlusion(vec3 normal) {
    if (ao_block_width <= 0.0) return 1.0;
    vec3 n = normalize(mat3(gl_ModelViewMatrixInverse) * normal); // Model space
    vec2 at = f_ao_pos + octahedron_coord(n) * ao_block_width;
    float light = texture(ambient_occlusion0, at).r;
    return texture(ao_func, min(2.0 * light, 1.0)).r;
}

// Eye space: the point under this fragment of the plane that covers the sphere from just in
// front of it. The geometry stage's quad brings it; a point sprite has one value for all its
// fragments, so the point is found from the pixel and the plane's depth, as the quad's
// perspective-correct interpolation finds it. The projection, perspective or orthographic about
// the view's axis, scales x and y alone: its inverse's terms in the pixel's x and y are two.
vec3 cover_point() {
    if (viewport.z <= 0.0) return f_point;
    vec2 ndc = (gl_FragCoord.xy - viewport.xy) / viewport.zw * 2.0 - 1.0;
    mat4 inverse = gl_ProjectionMatrixInverse;
    vec3 eye = vec3(inverse[0][0] * ndc.x, inverse[1][1] * ndc.y, 0.0) + inverse[2].xyz * f_depth +
               inverse[3].xyz;
    return eye / (inverse[2][3] * f_depth + inverse[3][3]);
}

// The highlight's falloff, the shininess of 40: h^40 by squaring, where the rasteriser's pow
// is a logarithm and an exponential on every pixel.
float shininess(float h) {
    float h2 = h * h, h4 = h2 * h2, h8 = h4 * h4, h32 = h8 * h8 * h8 * h8;
    return h32 * h8;
}

// The realistic colour of a surface point: element colour lit with diffuse and specular light
// over the ambient floor and darkened by the occlusion, as shade() of fragment-sphere.glsl
// makes it before the illustration's share.
vec3 shade_realistic(vec3 color, vec3 normal, vec3 dir, float ao) {
    float diffuse = max(dot(normal, LIGHT), 0.0);
    float specular = shininess(max(dot(normal, normalize(LIGHT - dir)), 0.0));
    return (color * (ambLight + (1.0 - ambLight) * diffuse) + SPECULAR * specular) * ao;
}

void main() {
    vec3 origin = cover_point(), dir = view_direction(origin);
    vec3 oc = origin - f_center;
    float b = dot(dir, oc);
    float miss = sqrt(max(dot(oc, oc) - b * b, 0.0));
    if (miss > f_radius) discard;
    float disc = f_radius * f_radius - miss * miss;
    vec3 hit = origin + (-b - sqrt(disc)) * dir; // Eye space, front of the sphere
    vec3 normal = (hit - f_center) / f_radius;   // Eye space

    float ao = mix(1.0, occlusion(normal), f_occlusion);
    gl_FragDepth = window_depth(hit);
    gl_FragColor = vec4(shade_realistic(f_color, normal, dir, ao), 1.0);
}
