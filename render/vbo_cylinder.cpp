// vbo_cylinder: the bond buffer's layout, filling, upload and draw.
#include "render/vbo_cylinder.h"

#include <cmath>
#include <cstdlib>

#include "input/loader.h"
#include "model/bond.h"
#include "render/shaders.h"
#include "render/vbo_colour.h"
#include "render/vbo_layout.h"
#include "render/vbo_sphere.h"

CylinderVbo vbo_cylinder = {};

namespace {

using V = CylinderVbo;
constexpr VboSubArray<V> CYLINDER_LAYOUT[] = {
    {&V::positions, 3},      {&V::directions, 3},   {&V::ranks, 2}, {&V::abstraction_positions, 1},
    {&V::element_coords, 2}, {&V::ao_positions, 2},
};
static_assert(vbo_bytes_per_item(CYLINDER_LAYOUT) == 52, "52 bytes per bond");

void cylinder_fill(float *staging, const Protein *protein, const CylinderVbo *vbo) {
    for (size_t j = 0; j < (size_t)protein->bond_count; j++) {
        const Bond *bond = protein->bonds[j];
        float a[3], b[3];
        atom_get_coord(bond->atom1, a);
        atom_get_coord(bond->atom2, b);
        float *position = vbo_item(staging, vbo->positions, 3, j);
        float *direction = vbo_item(staging, vbo->directions, 3, j);
        for (int k = 0; k < 3; k++) {
            position[k] = a[k];
            direction[k] = b[k] - a[k];
        }
        float *ranks = vbo_item(staging, vbo->ranks, 2, j);
        ranks[0] = (float)bond->atom1->rank;
        ranks[1] = (float)bond->atom2->rank;
        *vbo_item(staging, vbo->abstraction_positions, 1, j) = bond->atom1->abstraction_lookup_pos;
        float *coords = vbo_item(staging, vbo->element_coords, 2, j);
        coords[0] = bond->atom1->element_coord;
        coords[1] = bond->atom2->element_coord;
        float *ao = vbo_item(staging, vbo->ao_positions, 2, j);
        ao[0] = bond->ao_tex_pos[0];
        ao[1] = bond->ao_tex_pos[1];
    }
}

// The cylinder program's inside_atoms at level 0: the bond's radius there (THIN_STICK) and the
// reach of its smallest atom (SMALLEST_ATOM x ENCLOSED_MARGIN), in Angstrom. The CPU test asks
// for a little more room than the program, so that rounding never hides a bond it would draw.
constexpr float ENCLOSED_STICK = 0.15f;
constexpr float ENCLOSED_REACH = 1.1f * 0.85f;
constexpr float ENCLOSED_ROUNDING = 0.999f;

float bond_length(const Bond *bond) {
    float a[3], b[3];
    atom_get_coord(bond->atom1, a);
    atom_get_coord(bond->atom2, b);
    float d = 0;
    for (int k = 0; k < 3; k++)
        d += (b[k] - a[k]) * (b[k] - a[k]);
    return sqrtf(d);
}

// Uniforms the bonds' sprite program takes over from the cylinder program before each of its
// draws, so that every setter goes on writing the one cylinder program.
using CS = CylinderShader;
constexpr GLint CylinderShader::*CYLINDER_FLOAT_UNIFORMS[] = {
    &CS::depth_cueing, &CS::protein_radius, &CS::mol_abstractionmax,
    &CS::attenuate,    &CS::ambLight,       &CS::ao_strip_width,
};
constexpr GLint CylinderShader::*CYLINDER_SAMPLER_UNIFORMS[] = {
    &CS::colormap,
    &CS::ambient_occlusion0,
    &CS::ao_func,
};

// The thickest bond (the programs' STICK, licorice), Angstrom; its cover's corners lie within
// sqrt(3) of its radius around the two ends (COVER_SPAN of vbo_sphere.cpp is twice that), and a
// bond's sprite spans its length and both ends' covers.
constexpr float CYLINDER_STICK = 0.3f;
constexpr float CYLINDER_COVER_REACH = 1.7320508f * CYLINDER_STICK;

} // namespace

// From licorice on the sticks are the picture, and a sprite's spare corners around a stick cost
// the raster threads more than the geometry stage they spare (1TII tiled 8 times, level 1/2:
// 1.4 times the quads' frame; level 1/8, where the balls hide most sticks: 0.7 to 0.98).
float cylinder_sprites_below = 0.25f;

bool cylinder_points_fit() {
    float reach = CYLINDER_COVER_REACH / prot->max_radius; // Model space
    return sphere_points_fit_span(reach, vbo_cylinder.longest + 2.0f * reach);
}

bool cylinder_enclosed_at_zero(float length) {
    return 0.25f * length * length + ENCLOSED_STICK * ENCLOSED_STICK <=
           ENCLOSED_ROUNDING * ENCLOSED_REACH * ENCLOSED_REACH;
}

size_t generate_cylinderBuffer(const Protein *protein, float **buffer) {
    CylinderVbo layout = {};
    size_t bytes = vbo_layout_offsets(&layout, CYLINDER_LAYOUT, (size_t)protein->bond_count);
    *buffer = vbo_staging_new(bytes);
    cylinder_fill(*buffer, protein, &layout);
    return bytes;
}

void create_cylinderVBO(const Protein *protein, CylinderVbo *vbo) {
    vbo_builds++;
    glGenBuffers(1, &vbo->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vbo->buffer);
    // generate_cylinderBuffer's array, written where the buffer's contents go.
    size_t bytes = vbo_layout_offsets(vbo, CYLINDER_LAYOUT, (size_t)protein->bond_count);
    vbo_upload_filled(bytes, [&](float *to) { cylinder_fill(to, protein, vbo); });
    free(vbo->runs);
    vbo->run_count = vbo_runs_make(
        (size_t)protein->bond_count,
        [&](size_t j) { return protein->bonds[j]->atom1->abstraction_lookup_pos; },
        [&](size_t j) {
            return cylinder_enclosed_at_zero(bond_length(protein->bonds[j]) * protein->max_radius);
        },
        &vbo->runs);
    vbo->longest = 0;
    for (int j = 0; j < protein->bond_count; j++)
        vbo->longest = fmaxf(vbo->longest, bond_length(protein->bonds[j]));
}

void render_cylinders() {
    const CylinderVbo &vbo = vbo_cylinder;
    float highest = 0; // Of the chains drawn
    VboRanges ranges =
        vbo_runs_shown(prot, vbo.runs, vbo.run_count, [&](float level, const VboRun &run) {
            bool shown = level < VBO_ATOMS_GONE && !(level == 0.0f && run.enclosed_at_zero);
            if (shown) highest = fmaxf(highest, level);
            return shown;
        });
    bool points = shader_impostors == SHADER_IMPOSTORS_POINTS && shader_cylinderPoints &&
                  highest < cylinder_sprites_below && cylinder_points_fit();
    const CylinderShader *c = points ? &shader_cylinderPoints->cylinder : shader_cylinder;
    glUseProgram(c->program);
    glBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
    if (ranges.first.empty()) return;
    if (points) {
        shaders_take_uniforms(shader_cylinder, c, CYLINDER_FLOAT_UNIFORMS,
                              CYLINDER_SAMPLER_UNIFORMS);
        shaders_points_begin(shader_cylinderPoints->viewport);
    }
    glVertexPointer(3, GL_FLOAT, 0, vbo_pointer(vbo.positions));
    const VboAttribute attributes[] = {
        {c->direction, 3, vbo.directions},
        {c->ranks, 2, vbo.ranks},
        {c->abstraction_lookup_pos, 1, vbo.abstraction_positions},
        {c->element_coords, 2, vbo.element_coords},
        {c->ao_tex_pos, 2, vbo.ao_positions},
    };
    vbo_enable_arrays(attributes, false);
    vbo_colour_enable_bonds(c->scheme_color1, c->scheme_color2, vbo.buffer);
    vbo_draw_ranges(GL_POINTS, ranges);
    vbo_colour_disable(c->scheme_color2);
    vbo_colour_disable(c->scheme_color1);
    vbo_disable_arrays(attributes, false);
    if (points) shaders_points_end();
}
