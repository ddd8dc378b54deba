// vbo_sphere: the atom buffer's layout, filling, upload and draw.
#include "render/vbo_sphere.h"

#include <cstdlib>

#include "input/loader.h"
#include "render/shaders.h"
#include "render/vbo_layout.h"

SphereVbo vbo_sphere = {};

namespace {

using V = SphereVbo;
constexpr VboSubArray<V> SPHERE_LAYOUT[] = {
    {&V::positions, 3}, {&V::ranks, 1},        {&V::abstraction_positions, 1}, {&V::radii, 1},
    {&V::types, 1},     {&V::ao_positions, 2}, {&V::atom_coords, 1},
};
static_assert(vbo_floats_per_item(SPHERE_LAYOUT) * sizeof(float) == 40, "40 bytes per atom");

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

} // namespace

void create_sphereVBO(const Protein *protein, SphereVbo *vbo) {
    glGenBuffers(1, &vbo->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vbo->buffer);
    size_t bytes = vbo_layout_offsets(vbo, SPHERE_LAYOUT, (size_t)protein->atom_count);
    vbo_upload_filled(bytes, [&](float *to) { sphere_fill(to, protein, vbo); });
    free(vbo->runs);
    vbo->run_count =
        vbo_runs_make((size_t)protein->atom_count,
                      [&](size_t i) { return protein->atoms[i]->abstraction_lookup_pos; },
                      [](size_t) { return false; }, &vbo->runs);
}

void render_spheres() {
    const SphereShader *s = shader_sphere;
    const SphereVbo &vbo = vbo_sphere;
    glUseProgram(s->program);
    glBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
    VboRanges ranges =
        vbo_runs_shown(prot, vbo.runs, vbo.run_count,
                       [](float level, const VboRun &) { return level < VBO_ATOMS_GONE; });
    if (ranges.first.empty()) return;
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
    vbo_draw_ranges(GL_POINTS, ranges);
    vbo_disable_arrays(attributes, false);
}
