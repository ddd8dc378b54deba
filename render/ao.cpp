// ao: occlusion programs, render targets and the generation of the occlusion texture.
// The accumulation stays on the card, ping-ponging between the two textures of each pair; the
// processor reads back twice and uploads once per generation. The passes draw from one buffer
// object filled once per generation (the same vertices, in the same order, as immediate mode
// would send 130 times), and the space-filling depth view leaves out the bonds that lie inside
// their atoms, which no light can see.
// GL state: start-up leaves unit 3 active; the generation puts back every state its passes
// change (one GlScope around them).
#include "render/ao.h"

#include <GL/glu.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/bond.h"
#include "model/fatal.h"
#include "oglf/oglf.h"
#include "render/ao_cpu.h"
#include "render/gl_scope.h"
#include "render/shaders.h"
#include "render/texture_units.h"
#include "render/vbo_layout.h"

GLuint ao_func_texture = 0;
GLuint ao_tex[2] = {0, 0};
GLuint depthTex = 0;
GLuint buff_tex[4] = {0, 0, 0, 0};
GLuint framebuffer = 0;
GLuint renderbuffer = 0;
GLuint depthBuffer = 0;
const float abs_levels[2] = {0.0f, 0.125f};
AoRoute ao_route = AO_ROUTE_GPU;

namespace {

constexpr int AO_FUNC_SIZE = 256; // Texels of the response function
constexpr size_t AO_TEXTURE_TEXELS = size_t(AO_TEXTURE_SIZE) * AO_TEXTURE_SIZE; // Card's texture
constexpr size_t AO_TEXTURE_BYTES = 4u * AO_TEXTURE_TEXELS;                     // As RGBA8
constexpr float AO_POINT_SIZE = 5.0f;
constexpr GLenum AO_UNIT_DEPTH = texture_unit(UNIT_GEN_DEPTH);
constexpr GLenum AO_UNIT_TOTALS = texture_unit(UNIT_GEN_TOTALS);
constexpr GLenum AO_UNIT_LIGHT = texture_unit(UNIT_LIGHT_MATRIX);
constexpr GLenum AO_UNIT_RESPONSE = texture_unit(UNIT_OCCLUSION_RESPONSE);
constexpr GLenum AO_UNIT_RESULT = texture_unit(UNIT_OCCLUSION0);   // ao_tex[0]
constexpr GLenum AO_UNIT_SECOND = texture_unit(UNIT_OCCLUSION1);   // ao_tex[1]
constexpr GLenum AO_UNIT_AFTER_BIND = texture_unit(UNIT_COLORMAP); // Left active for the colour map
constexpr GLint AO_SAMPLER_DEPTH = UNIT_GEN_DEPTH, AO_SAMPLER_TOTALS = UNIT_GEN_TOTALS;

// Model to depth map: scale by one half, then shift by one half (column-major).
constexpr GLdouble AO_BIAS[16] = {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0.5, 1.0};

struct AoStatusLine {
    GLenum status;
    const char *line;
};
constexpr AoStatusLine AO_STATUS_LINES[] = {
    {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT,
     "Error!   missing a required image/buffer attachment!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT,
     "Error!   has no images/buffers attached!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT,
     "Error!   has mismatched image/buffer dimensions!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT,
     "Error!  's colorbuffer attachments have different types!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT,
     "Error!   trying to draw to non-attached color buffer!\n"},
    {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT,
     "Error!   trying to read from a non-attached color buffer!\n"},
    {GL_FRAMEBUFFER_UNSUPPORTED_EXT,
     "Error!   format is not supported by current graphics card/driver!\n"},
};
constexpr const char *AO_STATUS_UNKNOWN =
    "*UNKNOWN ERROR* reported from glCheckFramebufferStatusEXT() for !\n";

// Min and mag filter and the two wrap modes of the texture bound to `target`.
void ao_texture_parameters(GLenum target, GLint filter, GLint wrap) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
}

// A side x side RGBA8 image for the texture bound on the active unit, linear and clamped to
// its edge, from `pixels` (null: undefined contents).
void ao_define_rgba(int side, const void *pixels) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    ao_texture_parameters(GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE);
}

// The result texture bound on the active unit at size x size, from an image of `format`
// (GL_RGBA or GL_RG, bytes; red atoms, green bonds). It keeps only red and green, which are
// all the display programs read: half the memory, and reading it back as RGBA still gives
// blue 0 and alpha 255.
void ao_define_result(int size, GLenum format, const void *pixels) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, size, size, 0, format, GL_UNSIGNED_BYTE, pixels);
}

void ao_setup_response_function() {
    glGenTextures(1, &ao_func_texture);
    glBindTexture(GL_TEXTURE_1D, ao_func_texture);
    ao_texture_parameters(GL_TEXTURE_1D, GL_NEAREST, GL_CLAMP);
    std::vector<float> texels(4 * AO_FUNC_SIZE);
    for (int i = 0; i < AO_FUNC_SIZE; i++) {
        float v = std::sqrt(static_cast<float>(i) / 255.0f);
        std::fill_n(&texels[4 * i], 4, v);
    }
    glActiveTexture(AO_UNIT_RESPONSE);
    glBindTexture(GL_TEXTURE_1D, ao_func_texture);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, AO_FUNC_SIZE, 0, GL_RGBA, GL_FLOAT, texels.data());
}

// Block side f or strip width o from the texels each item may have (area / count), the root
// scaled (strips are twice as high as wide), at most 256; 0 when not even one texel is left.
int ao_side(double area_per_item, double scale) {
    return static_cast<int>(
        std::min<double>(AO_SIDE_MAX, std::floor(std::sqrt(area_per_item) * scale)));
}

AoLayout ao_layout(int side, int size) {
    return {side, side > 0 ? size / side : 0, size};
}

// Column and row range of item i's block (height = side) or strip (height = 2 side), texels.
struct AoRect {
    int x0, y0, x1, y1;
};
AoRect ao_rect(AoLayout layout, int i, int height) {
    int c = i % layout.per_row, r = i / layout.per_row;
    return {c * layout.side, r * height, (c + 1) * layout.side, (r + 1) * height};
}

// The colour that names item i in the accumulation passes.
void ao_index_color(int i, float out[4]) {
    out[0] = (i % 10) / 10.0f;
    out[1] = ((i >> 8) & 255) / 255.0f;
    out[2] = ((i >> 16) & 255) / 255.0f;
    out[3] = 1.0f;
}

// ---- Vertex data of one generation --------------------------------------------------------

// Float sub-arrays, tightly packed, one after another in one buffer object: per atom or bond
// for the depth views (points), per corner for the accumulation quads (the item's values
// repeated at its four corners). `add` places a sub-array and returns its offset in floats;
// the values are then written straight into the mapped buffer, so that no copy of them is
// held beside the driver's.
struct AoArrays {
    size_t size = 0;       // Floats placed so far
    float *data = nullptr; // The mapped buffer, once every sub-array is placed
    size_t add(size_t floats) {
        size_t at = size;
        size += floats;
        return at;
    }
};

// Where each sub-array of the buffer starts, in floats, and the molecule it was filled for.
struct AoGeometry {
    GLuint buffer = 0, elements = 0;  // Created once, refilled by every generation
    const Protein *protein = nullptr; // The molecule the buffer holds, null when released
    int atom_count = 0, bond_count = 0;
    // Depth views: points.
    size_t atom_pos = 0, atom_radius = 0, atom_rank = 0;
    size_t bond_start = 0, bond_dir = 0, bond_ranks = 0;
    // The space-filling view's bonds, as indices into the points above, in `elements`.
    int shown_bond_count = 0;
    // Accumulation: four corners per item.
    size_t quad_atom_corner = 0, quad_atom_tex = 0, quad_atom_color = 0, quad_atom_pos = 0,
           quad_atom_radius = 0;
    size_t quad_bond_corner = 0, quad_bond_tex = 0, quad_bond_color = 0, quad_bond_start = 0,
           quad_bond_dir = 0, quad_bond_radius = 0;
};
AoGeometry ao_geometry;

constexpr float AO_CORNER_TEX[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

void ao_put(float *data, size_t at, int i, int n, const float *v) {
    std::copy(v, v + n, data + at + static_cast<size_t>(i) * n);
}

// The four corners of the rectangle as pixel positions, with texture coordinates (-1, -1) to
// (1, 1) across it, counter-clockwise from (x0, y0); item values go to every corner.
void ao_put_corners(float *data, size_t corner, size_t tex, int i, const AoRect &q) {
    const float xy[4][2] = {{float(q.x0), float(q.y0)},
                            {float(q.x1), float(q.y0)},
                            {float(q.x1), float(q.y1)},
                            {float(q.x0), float(q.y1)}};
    for (int k = 0; k < 4; k++) {
        ao_put(data, corner, 4 * i + k, 2, xy[k]);
        ao_put(data, tex, 4 * i + k, 2, AO_CORNER_TEX[k]);
    }
}

void ao_put_at_corners(float *data, size_t at, int i, int n, const float *v) {
    for (int k = 0; k < 4; k++)
        ao_put(data, at, 4 * i + k, n, v);
}

// Sub-arrays for the atoms: points always, quads when the atoms have room.
void ao_place_atoms(size_t n, AoLayout layout, AoArrays &a, AoGeometry &g) {
    g.atom_pos = a.add(3 * n), g.atom_radius = a.add(n), g.atom_rank = a.add(n);
    if (layout.side <= 0) return;
    g.quad_atom_corner = a.add(8 * n), g.quad_atom_tex = a.add(8 * n);
    g.quad_atom_color = a.add(16 * n), g.quad_atom_pos = a.add(12 * n);
    g.quad_atom_radius = a.add(4 * n);
}

void ao_place_bonds(size_t n, AoLayout layout, AoArrays &a, AoGeometry &g) {
    g.bond_start = a.add(3 * n), g.bond_dir = a.add(3 * n), g.bond_ranks = a.add(2 * n);
    if (layout.side <= 0) return;
    g.quad_bond_corner = a.add(8 * n), g.quad_bond_tex = a.add(8 * n);
    g.quad_bond_color = a.add(16 * n), g.quad_bond_start = a.add(12 * n);
    g.quad_bond_dir = a.add(12 * n), g.quad_bond_radius = a.add(4 * n);
}

// Model-space place for the depth views of what is hidden (waters at first): far outside every
// light's box, so that it darkens nothing while its own texels are still lit.
constexpr float AO_HIDDEN_AWAY[3] = {1e4f, 1e4f, 1e4f};

void ao_fill_atoms(const Protein *p, AoLayout layout, float *d, const AoGeometry &g) {
    for (int i = 0; i < p->atom_count; i++) {
        const Atom *at = p->atoms[i];
        const float pos[3] = {at->x, at->y, at->z}, rank = static_cast<float>(at->rank);
        float color[4];
        ao_index_color(i, color);
        ao_put(d, g.atom_pos, i, 3, protein_atom_shown(p, at) ? pos : AO_HIDDEN_AWAY);
        ao_put(d, g.atom_radius, i, 1, &at->radius);
        ao_put(d, g.atom_rank, i, 1, &rank);
        if (layout.side <= 0) continue;
        ao_put_corners(d, g.quad_atom_corner, g.quad_atom_tex, i, ao_rect(layout, i, layout.side));
        ao_put_at_corners(d, g.quad_atom_color, i, 4, color);
        ao_put_at_corners(d, g.quad_atom_pos, i, 3, pos);
        ao_put_at_corners(d, g.quad_atom_radius, i, 1, &at->radius);
    }
}

void ao_fill_bonds(const Protein *p, AoLayout layout, float *d, const AoGeometry &g) {
    const float radius = AO_BOND_SAMPLE_RADIUS;
    for (int j = 0; j < p->bond_count; j++) {
        const Bond *b = p->bonds[j];
        const Atom *p1 = b->atom1, *p2 = b->atom2;
        const float start[3] = {p1->x, p1->y, p1->z};
        const float dir[3] = {p2->x - p1->x, p2->y - p1->y, p2->z - p1->z};
        const float ranks[2] = {static_cast<float>(p1->rank), static_cast<float>(p2->rank)};
        float color[4];
        ao_index_color(j, color);
        bool shown = protein_atom_shown(p, p1) && protein_atom_shown(p, p2);
        ao_put(d, g.bond_start, j, 3, shown ? start : AO_HIDDEN_AWAY);
        ao_put(d, g.bond_dir, j, 3, dir);
        ao_put(d, g.bond_ranks, j, 2, ranks);
        if (layout.side <= 0) continue;
        ao_put_corners(d, g.quad_bond_corner, g.quad_bond_tex, j,
                       ao_rect(layout, j, 2 * layout.side));
        ao_put_at_corners(d, g.quad_bond_color, j, 4, color);
        ao_put_at_corners(d, g.quad_bond_start, j, 3, start);
        ao_put_at_corners(d, g.quad_bond_dir, j, 3, dir);
        ao_put_at_corners(d, g.quad_bond_radius, j, 1, &radius);
    }
}

// ---- What the space-filling view cannot see -----------------------------------------------

// Whether the space-filling view's stick of bond b lies inside its two atoms' spheres: every
// point of the tube is within reach of one end's centre, with room to spare.
bool ao_bond_buried(const Bond *b, float max_radius) {
    const Atom *p1 = b->atom1, *p2 = b->atom2;
    float dx = p2->x - p1->x, dy = p2->y - p1->y, dz = p2->z - p1->z;
    float length = std::sqrt(dx * dx + dy * dy + dz * dz) * max_radius, stick = AO_FILLED_STICK;
    auto inside = [stick](float r) {
        return r > stick ? std::sqrt(r * r - stick * stick) : -1e30f;
    };
    return inside(p1->radius) + inside(p2->radius) > length + AO_BURIED_GAP;
}

// Indices of the bonds the space-filling depth view draws, in their order: those that stick
// out of their atoms.
void ao_fill_shown(const Protein *p, std::vector<GLuint> &bonds) {
    for (int j = 0; j < p->bond_count; j++)
        if (!ao_bond_buried(p->bonds[j], p->max_radius)) bonds.push_back(j);
}

// Fills the buffer for this molecule and layout, replacing what it held.
void ao_geometry_fill(const Protein *p, AoLayout atoms, AoLayout bonds) {
    AoGeometry &g = ao_geometry;
    if (!g.buffer) {
        glGenBuffers(1, &g.buffer);
        glGenBuffers(1, &g.elements);
    }
    AoArrays arrays;
    ao_place_atoms(p->atom_count, atoms, arrays, g);
    ao_place_bonds(p->bond_count, bonds, arrays, g);
    glBindBuffer(GL_ARRAY_BUFFER, g.buffer);
    size_t bytes = arrays.size * sizeof(float);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    if (arrays.size > 0) {
        vbo_check_storage(bytes);
        arrays.data = static_cast<float *>(glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
        // A driver that cannot map the storage has no memory left to give for it.
        if (!arrays.data) fatal_out_of_memory("the occlusion's vertex buffer", bytes);
        ao_fill_atoms(p, atoms, arrays.data, g);
        ao_fill_bonds(p, bonds, arrays.data, g);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    std::vector<GLuint> shown_bonds;
    ao_fill_shown(p, shown_bonds);
    g.shown_bond_count = static_cast<int>(shown_bonds.size());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, shown_bonds.size() * sizeof(GLuint), shown_bonds.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    g.protein = p;
    g.atom_count = p->atom_count;
    g.bond_count = p->bond_count;
}

// The buffer for this molecule, filled now unless it holds it already.
const AoGeometry &ao_geometry_for(const Protein *p) {
    const AoGeometry &g = ao_geometry;
    if (g.protein != p || g.atom_count != p->atom_count || g.bond_count != p->bond_count)
        ao_geometry_fill(p, ao_atom_layout(p->atom_count), ao_bond_layout(p->bond_count));
    return ao_geometry;
}

// Gives the buffers' memory back once the generation is done; the names stay.
void ao_geometry_release() {
    AoGeometry &g = ao_geometry;
    glBindBuffer(GL_ARRAY_BUFFER, g.buffer);
    glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    g.protein = nullptr;
}

const void *ao_offset(size_t floats) {
    return reinterpret_cast<const void *>(floats * sizeof(float));
}

// The arrays a draw reads, enabled with their sources in the bound buffer, and switched off
// again afterwards so that no later draw reads them.
struct AoArraysOn {
    std::vector<GLint> attributes;
    bool color = false, tex = false;
    AoArraysOn(GLuint buffer) { glBindBuffer(GL_ARRAY_BUFFER, buffer); }
    void vertex(int size, size_t at) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(size, GL_FLOAT, 0, ao_offset(at));
    }
    void colors(size_t at) {
        color = true;
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, ao_offset(at));
    }
    void tex_coords(size_t at) {
        tex = true;
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, ao_offset(at));
    }
    void attribute(GLint location, int size, size_t at) {
        if (location < 0) return; // Not used by the program
        attributes.push_back(location);
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, 0, ao_offset(at));
    }
    ~AoArraysOn() {
        for (GLint location : attributes)
            glDisableVertexAttribArray(location);
        if (tex) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if (color) glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
};

// All `count` points of the bound arrays, or the first `shown` of those listed in `elements`.
void ao_draw_points(int count, bool only_shown, int shown) {
    if (!only_shown) {
        glDrawArrays(GL_POINTS, 0, count);
        return;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ao_geometry.elements);
    glDrawElements(GL_POINTS, shown, GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Steps shared by both accumulation passes: read the pair's texture written last on unit 1,
// write the other one through `framebuffer`, the depth view on unit 0; pixel projection, no
// depth test, target cleared to the clear colour. Returns the pair's new index.
int ao_begin_accumulation(int first, int last) {
    glActiveTexture(AO_UNIT_DEPTH);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    glActiveTexture(AO_UNIT_TOTALS);
    glBindTexture(GL_TEXTURE_2D, buff_tex[first + last]);
    int next = (last + 1) % 2;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                              buff_tex[first + next], 0);
    glActiveTexture(AO_UNIT_DEPTH);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    return next;
}

// Pixel projection over the whole target, no depth test. The target is not cleared: every
// pass writes every texel of every block and strip, and the texels outside them mean nothing.
void ao_pixel_target() {
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, AO_TEXTURE_SIZE, 0, AO_TEXTURE_SIZE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// One line when a kind has more items than the texture has room for; its passes are skipped.
bool ao_has_room(AoLayout layout, const char *kind, int count, int most) {
    if (layout.side > 0) return true;
    printf("Ambient occlusion skipped for %d %s: room for %d; they are drawn fully lit\n", count,
           kind, most);
    return false;
}

// The staging images of one generation, zero-filled, one byte a texel for each total (the
// accumulation passes read only the totals' red): the two read-backs, the atoms' also the
// zeros that clear the totals, and the merged result, red and green. Released with the
// generation.
struct AoStaging {
    std::vector<unsigned char> atoms, bonds, merged;
    AoStaging()
        : atoms(AO_TEXTURE_TEXELS, 0), bonds(AO_TEXTURE_TEXELS, 0),
          merged(2 * AO_TEXTURE_TEXELS, 0) {}
};

// A repeated generation starts from zero totals, like the first: the textures each pair reads
// first are cleared (the others are written over before they are read).
void ao_clear_totals(const AoStaging &staging) {
    glActiveTexture(GL_TEXTURE0);
    for (int i : {0, 2}) {
        glBindTexture(GL_TEXTURE_2D, buff_tex[i]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE, GL_RED,
                        GL_UNSIGNED_BYTE, staging.atoms.data());
    }
}

// Result: red of the atom totals, green of the bond totals, blue 0, alpha 255, into ao_tex[0]
// on unit 0.
void ao_merge_result(AoStaging &staging, int atoms_last, int bonds_last) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, buff_tex[atoms_last]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, staging.atoms.data());
    glBindTexture(GL_TEXTURE_2D, buff_tex[2 + bonds_last]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, staging.bonds.data());
    for (size_t t = 0; t < AO_TEXTURE_TEXELS; t++) {
        staging.merged[2 * t] = staging.atoms[t];
        staging.merged[2 * t + 1] = staging.bonds[t];
    }
    glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
    ao_define_result(AO_TEXTURE_SIZE, GL_RG, staging.merged.data());
}

void ao_write_positions(Protein *protein, AoLayout atoms, AoLayout bonds) {
    for (int i = 0; i < protein->atom_count; i++)
        ao_atom_tex_pos(atoms, i, protein->atoms[i]->ao_tex_pos);
    for (int j = 0; j < protein->bond_count; j++)
        ao_bond_tex_pos(bonds, j, protein->bonds[j]->ao_tex_pos);
}

} // namespace

int ao_accumulate_atoms(const Protein *protein, AoLayout layout, int last) {
    const AoGeometry &geometry = ao_geometry_for(protein);
    int next = ao_begin_accumulation(0, last);
    const AoGenShader *g = shader_aoGen;
    glUseProgram(g->program);
    glUniform1i(g->id_tex, AO_SAMPLER_DEPTH);
    glUniform1f(g->protein_radius, protein->max_radius);
    glUniform1i(g->ao_tex, AO_SAMPLER_TOTALS);
    glUniform1f(g->nr_lights, static_cast<float>(AO_LIGHT_COUNT));
    ao_pixel_target();
    if (layout.side > 0) {
        AoArraysOn on(geometry.buffer);
        on.tex_coords(geometry.quad_atom_tex);
        on.colors(geometry.quad_atom_color);
        on.attribute(g->atom_pos, 3, geometry.quad_atom_pos);
        on.attribute(g->atom_radius, 1, geometry.quad_atom_radius);
        on.vertex(2, geometry.quad_atom_corner);
        glDrawArrays(GL_QUADS, 0, 4 * protein->atom_count);
    }
    glEnable(GL_DEPTH_TEST);
    return next;
}

int ao_accumulate_bonds(const Protein *protein, AoLayout layout, int last) {
    const AoGeometry &geometry = ao_geometry_for(protein);
    int next = ao_begin_accumulation(2, last);
    const AoGenCylShader *g = shader_aoGenCyl;
    glUseProgram(g->program);
    glUniform1i(g->id_tex, AO_SAMPLER_DEPTH);
    glUniform1i(g->ao_tex, AO_SAMPLER_TOTALS);
    glUniform1f(g->nr_lights, static_cast<float>(AO_LIGHT_COUNT));
    glUniform1f(g->protein_radius, protein->max_radius);
    ao_pixel_target();
    if (layout.side > 0) {
        AoArraysOn on(geometry.buffer);
        on.tex_coords(geometry.quad_bond_tex);
        on.colors(geometry.quad_bond_color);
        on.attribute(g->start, 3, geometry.quad_bond_start);
        on.attribute(g->dir, 3, geometry.quad_bond_dir);
        on.attribute(g->radius, 1, geometry.quad_bond_radius);
        on.vertex(2, geometry.quad_bond_corner);
        glDrawArrays(GL_QUADS, 0, 4 * protein->bond_count);
    }
    glEnable(GL_DEPTH_TEST);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return next;
}

AoLayout ao_atom_layout(int atom_count) {
    float per_atom = static_cast<float>(AO_BLOCK_AREA) / static_cast<float>(atom_count);
    return ao_layout(ao_side(per_atom, 1.0), AO_TEXTURE_SIZE);
}

AoLayout ao_bond_layout(int bond_count) {
    double per_bond = AO_STRIP_AREA / static_cast<double>(static_cast<float>(bond_count));
    return ao_layout(ao_side(per_bond, 0.5), AO_TEXTURE_SIZE);
}

namespace {

// Whether `count` items of side x (height * side) texels fit a texture of side `size`.
bool ao_fits(int count, int side, int height, int size) {
    long long per_row = size / side, rows = size / (height * side);
    return count <= per_row * rows;
}

// The card's layout where it gives sides of at least `few` texels; otherwise the largest side
// up to `few` that fits, 0 when not even one texel per item does.
AoLayout ao_fitted(int count, AoLayout card, int few, int height, int size) {
    if (card.side >= few) return ao_layout(card.side, size);
    for (int side = few; side > 0; side--)
        if (ao_fits(count, side, height, size)) return ao_layout(side, size);
    return ao_layout(0, size);
}

} // namespace

int ao_texture_size(int atom_count, int bond_count, int largest) {
    int most = std::min(largest, AO_TEXTURE_MOST), size = AO_TEXTURE_SIZE;
    while (size + AO_TEXTURE_STEP <= most &&
           (ao_atom_layout_fitted(atom_count, size).side < AO_SIDE_FEW_ATOMS ||
            ao_bond_layout_fitted(bond_count, size).side < AO_SIDE_FEW_BONDS))
        size += AO_TEXTURE_STEP;
    return size;
}

AoLayout ao_atom_layout_fitted(int atom_count, int size) {
    return ao_fitted(atom_count, ao_atom_layout(atom_count), AO_SIDE_FEW_ATOMS, 1, size);
}

AoLayout ao_bond_layout_fitted(int bond_count, int size) {
    return ao_fitted(bond_count, ao_bond_layout(bond_count), AO_SIDE_FEW_BONDS, 2, size);
}

void ao_atom_tex_pos(AoLayout layout, int i, float out[2]) {
    out[0] = out[1] = 0.0f;
    if (layout.side <= 0) return;
    int c = i % layout.per_row, r = i / layout.per_row;
    out[0] = (c + 0.5f) * layout.side / layout.size;
    out[1] = (r + 0.5f) * layout.side / layout.size;
}

void ao_bond_tex_pos(AoLayout layout, int j, float out[2]) {
    out[0] = out[1] = 0.0f;
    if (layout.side <= 0) return;
    int c = j % layout.per_row, r = j / layout.per_row;
    out[0] = (c + 0.5f) * layout.side / layout.size;
    out[1] = (r + 0.5f) * 2 * layout.side / layout.size;
}

const char *ao_framebuffer_status_line(GLenum status) {
    for (const AoStatusLine &s : AO_STATUS_LINES)
        if (s.status == status) return s.line;
    return AO_STATUS_UNKNOWN;
}

void ao_space_filling_bonds(const Protein *protein, std::vector<GLuint> *bonds) {
    ao_fill_shown(protein, *bonds);
}

AoRoute ao_choose_route(const char *renderer, const char *forced) {
    if (forced && std::strcmp(forced, "cpu") == 0) return AO_ROUTE_CPU;
    if (forced && std::strcmp(forced, "gpu") == 0) return AO_ROUTE_GPU;
    for (const char *software : {"llvmpipe", "softpipe", "swrast"})
        if (renderer && std::strstr(renderer, software)) return AO_ROUTE_CPU;
    return AO_ROUTE_GPU;
}

void ao_init() {
    aoshaders_init(&shader_idSphere, &shader_idCylinder, &shader_aoGen, &shader_aoGenCyl);
    const GLubyte *renderer = glGetString(GL_RENDERER);
    ao_route = ao_choose_route(reinterpret_cast<const char *>(renderer), std::getenv("MOLVANE_AO"));
}

namespace {

// Side at which start-up makes the card's generation targets: full where the card generates
// the occlusion, one texel on the processor's route, which never draws into them (a card
// generation makes them full first); their 24 MiB then cost neither memory nor start-up time.
int ao_card_start_side() {
    return ao_route == AO_ROUTE_CPU ? 1 : AO_TEXTURE_SIZE;
}

} // namespace

void ao_setup_textures() {
    ao_setup_response_function();
    glGenTextures(2, ao_tex);
    // One texel each: the generation gives ao_tex[0] its size, and ao_tex[1] is only bound.
    const unsigned char texel[4] = {0, 0, 0, 255};
    glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
    ao_define_result(1, GL_RGBA, texel);
    ao_texture_parameters(GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, ao_tex[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    ao_texture_parameters(GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE);
    glGenTextures(1, &depthTex);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    ao_texture_parameters(GL_TEXTURE_2D, GL_NEAREST, GL_CLAMP);
    int side = ao_card_start_side();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, side, side, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
}

namespace {

// Side of the card's generation targets now: AO_TEXTURE_SIZE as the card's route makes them, 1
// while the processor's route has let them go.
int ao_card_side = AO_TEXTURE_SIZE;

// The card's generation targets (the four accumulation textures, the depth view and the
// accumulation target's depth buffer) at `side` texels: full before the card's passes, one
// texel while the processor computes the occlusion, which never draws into them, so that their
// 24 MiB are not held beside its working set and the buffers. Contents are undefined after a
// change (a generation clears the totals it reads first). Puts back the bindings it changes.
void ao_size_card_targets(int side) {
    if (side == ao_card_side) return;
    GlScope scope(GL_SCOPE_TEXTURES | GL_SCOPE_BINDINGS);
    glActiveTexture(GL_TEXTURE0);
    for (GLuint t : buff_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, depthTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, side, side, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, side, side);
    ao_card_side = side;
}

} // namespace

void ao_setup_framebuffer(int window) {
    oglf_make_current(window);
    // At the side ao_setup_textures gave the depth view.
    int side = ao_card_start_side();
    ao_card_side = side;
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glGenRenderbuffersEXT(1, &renderbuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, side, side);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 renderbuffer);
    {
        std::vector<unsigned char> zeros(4 * static_cast<size_t>(side) * side, 0);
        glGenTextures(4, buff_tex);
        for (GLuint t : buff_tex) {
            glBindTexture(GL_TEXTURE_2D, t);
            ao_define_rgba(side, zeros.data());
        }
    }
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                              buff_tex[0], 0);
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        fprintf(stderr, "Framebuffer status incomplete!\n");
        fatal_exit(AO_FRAMEBUFFER_EXIT);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

void ao_setup_depth_buffer(int window) {
    oglf_make_current(window);
    glGenFramebuffersEXT(1, &depthBuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, depthBuffer);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTex,
                              0);
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        fprintf(stderr, "GL_FRAMEBUFFER_COMPLETE_EXT failed, CANNOT use FBO\n");
        printf("%s", ao_framebuffer_status_line(status));
        fflush(stdout);
        fatal_exit(AO_DEPTH_EXIT);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

void ao_bind_textures() {
    glEnable(GL_TEXTURE_1D);
    glActiveTexture(AO_UNIT_RESPONSE);
    glBindTexture(GL_TEXTURE_1D, ao_func_texture);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(AO_UNIT_RESULT);
    glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
    glActiveTexture(AO_UNIT_SECOND);
    glBindTexture(GL_TEXTURE_2D, ao_tex[1]);
    glActiveTexture(AO_UNIT_AFTER_BIND);
}

void setup_render_depth_buffer(const float eye[3], int index) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, depthBuffer);
    glPushAttrib(GL_VIEWPORT_BIT);
    glEnable(GL_DEPTH_TEST); // The depth map is the nearest surface, whatever the caller left
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(0, 0, 1);
    glLoadIdentity();
    glViewport(0, 0, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-AO_BOX_HALF, AO_BOX_HALF, -AO_BOX_HALF, AO_BOX_HALF, AO_BOX_NEAR, AO_BOX_FAR);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Views 10 and 11 lie near the y axis, where up = y would leave no side direction.
    bool up_x = index == AO_LIGHT_UP_X_FIRST || index == AO_LIGHT_UP_X_FIRST + 1;
    gluLookAt(eye[0], eye[1], eye[2], 0, 0, 0, up_x ? 1 : 0, up_x ? 0 : 1, 0);
}

void render_depth_buffer(Protein *protein, int level, float displacement) {
    const AoGeometry &geometry = ao_geometry_for(protein);
    // At abstraction 0 the atoms are space-filling: the bonds inside them stay out.
    bool space_filling = abs_levels[level] == 0.0f;
    const IdSphereShader *s = shader_idSphere;
    glUseProgram(s->program);
    glUniform1f(s->protein_radius, protein->max_radius);
    glUniform1f(s->mol_abstractionmax, static_cast<float>(protein->max_rank));
    glUniform1f(s->structural_abstraction, abs_levels[level]);
    glUniform1f(s->depth_displacement, displacement);
    glPointSize(AO_POINT_SIZE);
    {
        AoArraysOn on(geometry.buffer);
        on.attribute(s->radius, 1, geometry.atom_radius);
        on.attribute(s->rank, 1, geometry.atom_rank);
        on.vertex(3, geometry.atom_pos);
        glDrawArrays(GL_POINTS, 0, protein->atom_count);
    }

    const IdCylinderShader *c = shader_idCylinder;
    glUseProgram(c->program);
    glUniform1f(c->protein_radius, protein->max_radius);
    glUniform1f(c->mol_abstractionmax, static_cast<float>(protein->max_rank));
    glUniform1f(c->structural_abstraction, abs_levels[level]);
    AoArraysOn on(geometry.buffer);
    on.attribute(c->direction, 3, geometry.bond_dir);
    on.attribute(c->ranks, 2, geometry.bond_ranks);
    on.vertex(3, geometry.bond_start);
    ao_draw_points(protein->bond_count, space_filling, geometry.shown_bond_count);
}

void set_camera_matrix() {
    GLdouble view[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, view);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(GL_TEXTURE);
    glActiveTexture(AO_UNIT_LIGHT);
    glLoadIdentity();
    glLoadMatrixd(AO_BIAS);
    glMultMatrixd(projection);
    glMultMatrixd(view);
    glMatrixMode(GL_MODELVIEW);
}

namespace {

// The processor's generation in flight, with the layout it fills. A held generation has no job
// yet: its molecule waits in `held` until the release makes one.
struct AoPending {
    AoCpuJob *job = nullptr;
    Protein *held = nullptr;
    AoLayout atoms{}, bonds{};
    int atom_count = 0, bond_count = 0;
};
AoPending ao_pending;

int ao_largest_texture() {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return largest > 0 ? largest : AO_TEXTURE_SIZE;
}

// The lines of a generation on the processor: a kind without room, as the card's route says it,
// and one line when the texture at its largest leaves fewer texels than the layout aims for.
void ao_print_cpu_lines(const AoPending &p) {
    long long room = static_cast<long long>(p.atoms.size) * p.atoms.size;
    if (p.atoms.side <= 0)
        printf("Ambient occlusion skipped for %d atoms: room for %lld; they are drawn fully lit\n",
               p.atom_count, room);
    if (p.bonds.side <= 0)
        printf("Ambient occlusion skipped for %d bonds: room for %lld; they are drawn fully lit\n",
               p.bond_count, room / 2);
    bool few_atoms = p.atoms.side > 0 && p.atoms.side < AO_SIDE_FEW_ATOMS;
    bool few_bonds = p.bonds.side > 0 && p.bonds.side < AO_SIDE_FEW_BONDS;
    if (few_atoms || few_bonds)
        printf("Ambient occlusion in blocks of %d x %d texels per atom and strips of %d x %d per "
               "bond: the texture is at its largest, %d x %d\n",
               p.atoms.side, p.atoms.side, p.bonds.side, 2 * p.bonds.side, p.atoms.size,
               p.atoms.size);
}

// Waits for the workers, then what the card's route does at its end: the lines, the upload,
// the widths.
void ao_take_result(Protein *protein) {
    AoPending p = ao_pending;
    ao_pending.job = nullptr;
    {
        std::vector<unsigned char> image = ao_cpu_finish(p.job);
        ao_print_cpu_lines(p);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
        static_assert(AO_CPU_TEXEL_BYTES == 2, "the image is red and green");
        ao_define_result(p.atoms.size, GL_RG, image.data());
        if (glGetError() == GL_OUT_OF_MEMORY)
            fatal_out_of_memory("the occlusion texture", image.size());
    }
    // The workers' working set and the image are freed now; the allocator keeps freed blocks
    // of the size it has seen mapped for later, so they are handed back to the system here.
    malloc_trim(0);
    protein->ao_block_width = (p.atoms.side - 1) / (2.0f * p.atoms.size);
    protein->ao_strip_width = (p.bonds.side - 1) / (2.0f * p.bonds.size);
}

} // namespace

void ao_generation_start(Protein *protein, int window, bool held) {
    if (ao_pending.job) ao_cpu_cancel(ao_pending.job);
    ao_pending = AoPending();
    if (ao_route == AO_ROUTE_GPU) {
        create_ao_textures(protein, window);
        return;
    }
    int size = ao_texture_size(protein->atom_count, protein->bond_count, ao_largest_texture());
    AoPending p;
    p.atoms = ao_atom_layout_fitted(protein->atom_count, size);
    p.bonds = ao_bond_layout_fitted(protein->bond_count, size);
    p.atom_count = protein->atom_count, p.bond_count = protein->bond_count;
    ao_write_positions(protein, p.atoms, p.bonds);
    ao_size_card_targets(1);
    // A held job is made at the release: its copies of the molecule and its working set take
    // the main thread long enough (0.3 s at 350k atoms) to hold back the first frame.
    if (held)
        p.held = protein;
    else
        p.job = ao_cpu_start(protein, p.atoms, p.bonds, 0, false);
    ao_pending = p;
}

void ao_generation_release() {
    if (ao_pending.held) {
        ao_pending.job =
            ao_cpu_start(ao_pending.held, ao_pending.atoms, ao_pending.bonds, 0, false);
        ao_pending.held = nullptr;
    }
}

bool ao_generation_pending() {
    return ao_pending.job != nullptr || ao_pending.held != nullptr;
}

bool ao_generation_ready() {
    ao_generation_release();
    return ao_pending.job && ao_cpu_done(ao_pending.job);
}

bool ao_generation_finish(Protein *protein) {
    if (!ao_pending.job || !ao_cpu_done(ao_pending.job)) return false;
    ao_take_result(protein);
    return true;
}

bool ao_generation_wait(Protein *protein) {
    if (!ao_generation_pending()) return false;
    ao_generation_release();
    ao_take_result(protein);
    return true;
}

void create_ao_textures(Protein *protein, int window) {
    if (ao_route == AO_ROUTE_CPU) {
        GlScope scope(GL_SCOPE_TEXTURES); // The upload's unit and binding
        ao_generation_start(protein, window);
        ao_take_result(protein);
        return;
    }
    AoLayout atoms = ao_atom_layout(protein->atom_count);
    AoLayout bonds = ao_bond_layout(protein->bond_count);
    protein->ao_block_width = (atoms.side - 1) / 2048.0f;
    protein->ao_strip_width = (bonds.side - 1) / 2048.0f;
    bool atom_room = ao_has_room(atoms, "atoms", protein->atom_count, AO_ATOMS_MOST);
    bool bond_room = ao_has_room(bonds, "bonds", protein->bond_count, AO_BONDS_MOST);

    AoStaging staging;
    oglf_make_current(window);
    ao_size_card_targets(AO_TEXTURE_SIZE);
    // Everything the passes below change, put back at the end: the depth views' viewport,
    // projection, modelview and point size, the light's matrix on unit 7, the units and their
    // bindings, the programs, framebuffers and buffers, the depth test.
    GlScope scope(GL_SCOPE_VIEWPORT | GL_SCOPE_MATRICES | GL_SCOPE_LIGHT_MATRIX |
                  GL_SCOPE_TEXTURES | GL_SCOPE_BINDINGS | GL_SCOPE_POINT_SIZE | GL_SCOPE_ENABLES |
                  GL_SCOPE_COLORS);
    ao_geometry_fill(protein, atoms, bonds);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    ao_clear_totals(staging);
    int atoms_last = 0, bonds_last = 0;
    for (int k = 0; k < AO_LIGHT_COUNT; k++) {
        const float *eye = light_sources[k];
        if (atom_room) {
            setup_render_depth_buffer(eye, k);
            render_depth_buffer(protein, 0, 0.0f);
            set_camera_matrix();
            glPopAttrib(); // The viewport saved by the depth view
            atoms_last = ao_accumulate_atoms(protein, atoms, atoms_last);
        }
        if (bond_room) {
            setup_render_depth_buffer(eye, k);
            render_depth_buffer(protein, 1, 1.0f);
            set_camera_matrix();
            glPopAttrib();
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            bonds_last = ao_accumulate_bonds(protein, bonds, bonds_last);
        }
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    ao_geometry_release();
    ao_merge_result(staging, atoms_last, bonds_last);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    ao_write_positions(protein, atoms, bonds);
}
