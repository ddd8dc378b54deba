// vbo_sphere: the atom buffer's layout, filling, upload and draw.
#include "render/vbo_sphere.h"

#include <cmath>
#include <cstdlib>

#include "input/loader.h"
#include "render/shaders.h"
#include "render/sphere_cull.h"
#include "render/vbo_colour.h"
#include "render/vbo_layout.h"

SphereVbo vbo_sphere = {};

namespace {

using V = SphereVbo;
constexpr VboSubArray<V> SPHERE_LAYOUT[] = {
    {&V::positions, 3}, {&V::ranks, 1},        {&V::abstraction_positions, 1}, {&V::radii, 1},
    {&V::types, 1},     {&V::ao_positions, 2}, {&V::atom_coords, 1},
};
static_assert(vbo_bytes_per_item(SPHERE_LAYOUT) == 40, "40 bytes per atom");

void sphere_fill(float *staging, const Protein *protein, const SphereVbo *vbo) {
    for (size_t i = 0; i < (size_t)protein->atom_count; i++) {
        const Atom *a = protein->atoms[i];
        float *position = vbo_item(staging, vbo->positions, 3, i);
        position[0] = a->x;
        position[1] = a->y;
        position[2] = a->z;
        *vbo_item(staging, vbo->ranks, 1, i) = (float)a->rank;
        *vbo_item(staging, vbo->abstraction_positions, 1, i) = a->abstraction_lookup_pos;
        *vbo_item(staging, vbo->radii, 1, i) = a->radius;
        *vbo_item(staging, vbo->types, 1, i) = a->type;
        float *ao = vbo_item(staging, vbo->ao_positions, 2, i);
        ao[0] = a->ao_tex_pos[0];
        ao[1] = a->ao_tex_pos[1];
        *vbo_item(staging, vbo->atom_coords, 1, i) = a->element_coord;
    }
}

// Uniforms the sprite program takes over from the sphere program before each of its draws, so
// that every setter goes on writing the one sphere program.
using SS = SphereShader;
constexpr GLint SphereShader::*SPHERE_FLOAT_UNIFORMS[] = {
    &SS::depth_cueing, &SS::protein_radius, &SS::mol_abstractionmax,
    &SS::attenuate,    &SS::ao_block_width, &SS::ambLight,
};
constexpr GLint SphereShader::*SPHERE_SAMPLER_UNIFORMS[] = {
    &SS::abstraction_lookup, &SS::ambient_occlusion0, &SS::ambient_occlusion1, &SS::ao_func,
    &SS::colormap,
};

// Largest point the driver draws, in pixels; asked once.
float sphere_point_size_max() {
    static float most = -1;
    if (most < 0) {
        GLfloat range[2] = {0, 0};
        glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
        most = range[1];
    }
    return most;
}

// Corners of an atom's cover lie within sqrt(3) radii of its centre; two of them at most twice
// that apart. Two pixels of margin below the driver's largest point.
constexpr float COVER_SPAN = 2.0f * 1.7320508f;
constexpr float SPRITE_SPARE = 2.0f;

// Whether the ball of this eye-space radius around the model origin's image lies wholly inside
// the view's four sides, the planes that the projection's rows give (w + x, w - x, w + y,
// w - y >= 0). A point is dropped whole when its centre leaves the view, where a quad would be
// cut at the edge, so the sprites are drawn only while no atom can cross an edge.
bool sphere_in_view(const GLfloat m[16], const GLfloat p[16], float reach) {
    for (int side = 0; side < 4; side++) {
        int row = side / 2;
        float sign = side % 2 ? -1.0f : 1.0f;
        float plane[4];
        for (int col = 0; col < 4; col++)
            plane[col] = p[4 * col + 3] + sign * p[4 * col + row];
        float normal = sqrtf(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        float at = plane[0] * m[12] + plane[1] * m[13] + plane[2] * m[14] + plane[3];
        if (at < reach * normal) return false;
    }
    return true;
}

} // namespace

bool sphere_points_fit() {
    float span = COVER_SPAN * vbo_sphere.largest_radius / prot->max_radius;
    return sphere_points_fit_span(span, span);
}

bool sphere_points_fit_span(float margin, float span) {
    GLfloat m[16], p[16];
    GLint view[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetIntegerv(GL_VIEWPORT, view);
    float scale = sqrtf(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]); // Model to eye
    span *= scale;                                                // Eye space
    float reach = (vbo_sphere.centre_reach + margin) * scale;     // Every cover corner
    if (!sphere_in_view(m, p, reach)) return false;
    float pixels[2];
    if (p[11] == 0.0f) { // Orthographic: sizes do not change with depth
        pixels[0] = fabsf(p[0]) * span * 0.5f * (float)view[2];
        pixels[1] = fabsf(p[5]) * span * 0.5f * (float)view[3];
    } else {
        float nearest = -m[14] - reach; // Eye distance in front of the viewer, at the least
        if (nearest <= 0.0f) return false;
        // x / w over points within `reach` of the origin's image: a step of span in x, and the
        // same in w at the largest |x|.
        float far_x = fabsf(m[12]) + reach, far_y = fabsf(m[13]) + reach;
        pixels[0] = fabsf(p[0]) * span / nearest * (1 + far_x / nearest) * 0.5f * (float)view[2];
        pixels[1] = fabsf(p[5]) * span / nearest * (1 + far_y / nearest) * 0.5f * (float)view[3];
    }
    return fmaxf(pixels[0], pixels[1]) + SPRITE_SPARE <= sphere_point_size_max();
}

void create_sphereVBO(const Protein *protein, SphereVbo *vbo) {
    vbo_builds++;
    glGenBuffers(1, &vbo->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vbo->buffer);
    size_t bytes = vbo_layout_offsets(vbo, SPHERE_LAYOUT, (size_t)protein->atom_count);
    vbo_upload_filled(bytes, [&](float *to) { sphere_fill(to, protein, vbo); });
    free(vbo->runs);
    vbo->run_count =
        vbo_runs_make((size_t)protein->atom_count,
                      [&](size_t i) { return protein->atoms[i]->abstraction_lookup_pos; },
                      [](size_t) { return false; }, &vbo->runs);
    vbo->centre_reach = 0;
    vbo->largest_radius = 0;
    vbo->protein = protein;
    for (int i = 0; i < protein->atom_count; i++) {
        const Atom *a = protein->atoms[i];
        vbo->centre_reach =
            fmaxf(vbo->centre_reach, sqrtf(a->x * a->x + a->y * a->y + a->z * a->z));
        vbo->largest_radius = fmaxf(vbo->largest_radius, a->radius);
    }
}

// Whether the frame shows only the realistic look: no chain illustrated and no depth cueing, so
// that the sprites may take the program that leaves the rest out.
static bool sphere_realistic_only(const Protein *protein) {
    GLfloat cueing = 0;
    glGetUniformfv(shader_sphere->program, shader_sphere->depth_cueing, &cueing);
    if (cueing != 0.0f) return false;
    for (int k = 0; k < protein->chain_table_size; k++)
        if (protein->chain_illustrativeness[k] != 0.0f) return false;
    return true;
}

// The sprites of the atoms that nearer atoms do not hide, from an index buffer made for this
// frame; false (nothing drawn) where the frame draws every atom.
static bool sphere_draw_shown(const VboRanges &ranges) {
    // The culling reads the atoms of the molecule the buffer was made from.
    if (!sphere_cull_enabled() || vbo_draw_batch_now() > 0 || vbo_sphere.protein != prot)
        return false;
    bool space_filling = false; // Only atoms of chains at level 0 hide or are hidden
    for (int k = 0; k < vbo_sphere.run_count && !space_filling; k++)
        space_filling = vbo_chain_level(prot, vbo_sphere.runs[k].lookup) == 0.0f;
    if (!space_filling) return false;
    SphereCullView view;
    glGetFloatv(GL_MODELVIEW_MATRIX, view.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, view.projection);
    glGetIntegerv(GL_VIEWPORT, view.viewport);
    GLfloat attenuate = 0;
    glGetUniformfv(shader_sphere->program, shader_sphere->attenuate, &attenuate);
    glGetUniformfv(shader_sphere->program, shader_sphere->protein_radius, &view.protein_radius);
    view.attenuate = attenuate != 0.0f;
    static std::vector<GLuint> shown;
    if (!sphere_cull(prot, view, ranges.first.data(), ranges.count.data(), ranges.first.size(),
                     &shown))
        return false;
    static GLuint indices = 0;
    if (!indices) glGenBuffers(1, &indices);
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(shown.size() * sizeof(GLuint)), shown.data(),
                 GL_STREAM_DRAW);
    if (!shown.empty()) glDrawElements(GL_POINTS, (GLsizei)shown.size(), GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (GLuint)bound);
    return true;
}

void render_spheres() {
    const SphereVbo &vbo = vbo_sphere;
    bool points =
        shader_impostors == SHADER_IMPOSTORS_POINTS && shader_spherePoints && sphere_points_fit();
    const SpherePointsShader *sprites =
        points && shader_sphereRealistic && sphere_realistic_only(prot) ? shader_sphereRealistic
                                                                        : shader_spherePoints;
    const SphereShader *s = points ? &sprites->sphere : shader_sphere;
    glUseProgram(s->program);
    glBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
    VboRanges ranges =
        vbo_runs_shown(prot, vbo.runs, vbo.run_count,
                       [](float level, const VboRun &) { return level < VBO_ATOMS_GONE; });
    if (ranges.first.empty()) return;
    if (points) {
        shaders_take_uniforms(shader_sphere, s, SPHERE_FLOAT_UNIFORMS, SPHERE_SAMPLER_UNIFORMS);
        shaders_points_begin(sprites->viewport);
    }
    glVertexPointer(3, GL_FLOAT, 0, vbo_pointer(vbo.positions));
    const VboAttribute attributes[] = {
        {s->rank, 1, vbo.ranks},
        {s->abstraction_lookup_pos, 1, vbo.abstraction_positions},
        {s->radius, 1, vbo.radii},
        {s->type, 1, vbo.types},
        {s->ao_tex_pos, 2, vbo.ao_positions},
        {s->atom_coord, 1, vbo.atom_coords},
    };
    vbo_enable_arrays(attributes, false);
    vbo_colour_enable_atoms(s->scheme_color, vbo.buffer);
    // On the software rasteriser also where the quads draw (a close view): there the hidden
    // atoms' pixels are most of the frame.
    bool cull = shader_impostors == SHADER_IMPOSTORS_POINTS;
    if (!cull || !sphere_draw_shown(ranges)) vbo_draw_ranges(GL_POINTS, ranges);
    vbo_colour_disable(s->scheme_color);
    vbo_disable_arrays(attributes, false);
    if (points) shaders_points_end();
}
