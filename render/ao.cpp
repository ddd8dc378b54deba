// ao: occlusion programs, render targets and the generation of the occlusion texture.
// The accumulation stays on the card, ping-ponging between the two textures of each pair; the
// processor reads back twice and uploads once per generation. All drawing is immediate mode.
// GL state: start-up leaves unit 3 active; the generation restores the viewport and leaves
// framebuffer 0, unit 0 active with ao_tex[0], and the last accumulation program in use.
#include "render/ao.h"

#include <GL/glu.h>
#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "model/bond.h"
#include "model/fatal.h"
#include "render/shaders.h"

GLuint ao_func_texture = 0;
GLuint ao_tex[2] = {0, 0};
GLuint depthTex = 0;
GLuint buff_tex[4] = {0, 0, 0, 0};
GLuint framebuffer = 0;
GLuint renderbuffer = 0;
GLuint depthBuffer = 0;
const float abs_levels[2] = {0.0f, 0.125f};

namespace {

constexpr int AO_FUNC_SIZE = 256; // Texels of the response function
constexpr size_t AO_TEXTURE_BYTES = 4u * AO_TEXTURE_SIZE * AO_TEXTURE_SIZE; // One RGBA8 image
constexpr int AO_LIGHT_UP_X_FIRST = 10; // Depth views 10 and 11 look along with up = x
constexpr float AO_POINT_SIZE = 5.0f;
constexpr GLenum AO_UNIT_DEPTH = GL_TEXTURE0;      // During generation: the light's depth view
constexpr GLenum AO_UNIT_TOTALS = GL_TEXTURE1;     // During generation: the totals read
constexpr GLenum AO_UNIT_LIGHT = GL_TEXTURE7;      // Texture matrix: model to depth map
constexpr GLenum AO_UNIT_RESPONSE = GL_TEXTURE3;   // Frame: response function
constexpr GLenum AO_UNIT_RESULT = GL_TEXTURE1;     // Frame: ao_tex[0]
constexpr GLenum AO_UNIT_SECOND = GL_TEXTURE2;     // Frame: ao_tex[1]
constexpr GLenum AO_UNIT_AFTER_BIND = GL_TEXTURE4; // Left active for the colour map
constexpr GLint AO_SAMPLER_DEPTH = 0, AO_SAMPLER_TOTALS = 1; // Units as sampler values

// Light box seen from each direction: the molecule lies within radius 1 of the origin.
constexpr double AO_BOX_HALF = 1.0, AO_BOX_NEAR = 0.1, AO_BOX_FAR = 5.0;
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

// A 1024 x 1024 RGBA8 image for the texture bound on the active unit, linear and clamped to
// its edge, from `pixels` (null: undefined contents).
void ao_define_rgba(const void *pixels) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    ao_texture_parameters(GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE);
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

AoLayout ao_layout(int side) {
    return {side, side > 0 ? AO_TEXTURE_SIZE / side : 0};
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
void ao_index_color(int i) {
    glColor4f((i % 10) / 10.0f, ((i >> 8) & 255) / 255.0f, ((i >> 16) & 255) / 255.0f, 1.0f);
}

// One quad over the rectangle, texture coordinates (-1, -1) to (1, 1) across it.
void ao_quad(const AoRect &q) {
    glTexCoord2f(-1, -1);
    glVertex2i(q.x0, q.y0);
    glTexCoord2f(1, -1);
    glVertex2i(q.x1, q.y0);
    glTexCoord2f(1, 1);
    glVertex2i(q.x1, q.y1);
    glTexCoord2f(-1, 1);
    glVertex2i(q.x0, q.y1);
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

void ao_pixel_target() {
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, AO_TEXTURE_SIZE, 0, AO_TEXTURE_SIZE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
}

// One line when a kind has more items than the texture has room for; its passes are skipped.
bool ao_has_room(AoLayout layout, const char *kind, int count, int most) {
    if (layout.side > 0) return true;
    printf("Ambient occlusion skipped for %d %s: room for %d; they are drawn fully lit\n", count,
           kind, most);
    return false;
}

// The three staging images of one generation, zero-filled: the merged result (also the zeros
// that clear the totals) and the two read-backs. Released with the generation.
struct AoStaging {
    std::vector<unsigned char> merged, atoms, bonds;
    AoStaging()
        : merged(AO_TEXTURE_BYTES, 0), atoms(AO_TEXTURE_BYTES, 0), bonds(AO_TEXTURE_BYTES, 0) {}
};

// A repeated generation starts from zero totals, like the first: the textures each pair reads
// first are cleared (the others are written over before they are read).
void ao_clear_totals(const AoStaging &staging) {
    glActiveTexture(GL_TEXTURE0);
    for (int i : {0, 2}) {
        glBindTexture(GL_TEXTURE_2D, buff_tex[i]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE, GL_RGBA,
                        GL_UNSIGNED_BYTE, staging.merged.data());
    }
}

// Result: red of the atom totals, green of the bond totals, blue 0, alpha 255, into ao_tex[0]
// on unit 0.
void ao_merge_result(AoStaging &staging, int atoms_last, int bonds_last) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, buff_tex[atoms_last]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, staging.atoms.data());
    glBindTexture(GL_TEXTURE_2D, buff_tex[2 + bonds_last]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, staging.bonds.data());
    for (size_t t = 0; t < AO_TEXTURE_BYTES; t += 4) {
        staging.merged[t] = staging.atoms[t];
        staging.merged[t + 1] = staging.bonds[t];
        staging.merged[t + 2] = 0;
        staging.merged[t + 3] = 255;
    }
    glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, staging.merged.data());
}

void ao_write_positions(Protein *protein, AoLayout atoms, AoLayout bonds) {
    for (int i = 0; i < protein->atom_count; i++)
        ao_atom_tex_pos(atoms, i, protein->atoms[i]->ao_tex_pos);
    for (int j = 0; j < protein->bond_count; j++)
        ao_bond_tex_pos(bonds, j, protein->bonds[j]->ao_tex_pos);
}

} // namespace

int ao_accumulate_atoms(const Protein *protein, AoLayout layout, int last) {
    int next = ao_begin_accumulation(0, last);
    const AoGenShader *g = shader_aoGen;
    glUseProgram(g->program);
    glUniform1i(g->id_tex, AO_SAMPLER_DEPTH);
    glUniform1f(g->protein_radius, protein->max_radius);
    glUniform1i(g->ao_tex, AO_SAMPLER_TOTALS);
    glUniform1f(g->nr_lights, static_cast<float>(AO_LIGHT_COUNT));
    ao_pixel_target();
    glBegin(GL_QUADS);
    for (int i = 0; i < protein->atom_count; i++) {
        const Atom *a = protein->atoms[i];
        ao_index_color(i);
        glVertexAttrib3f(g->atom_pos, a->x, a->y, a->z);
        glVertexAttrib1f(g->atom_radius, a->radius);
        ao_quad(ao_rect(layout, i, layout.side));
    }
    glEnd();
    glEnable(GL_DEPTH_TEST);
    return next;
}

int ao_accumulate_bonds(const Protein *protein, AoLayout layout, int last) {
    int next = ao_begin_accumulation(2, last);
    const AoGenCylShader *g = shader_aoGenCyl;
    glUseProgram(g->program);
    glUniform1i(g->id_tex, AO_SAMPLER_DEPTH);
    glUniform1i(g->ao_tex, AO_SAMPLER_TOTALS);
    glUniform1f(g->nr_lights, static_cast<float>(AO_LIGHT_COUNT));
    glUniform1f(g->protein_radius, protein->max_radius);
    ao_pixel_target();
    glBegin(GL_QUADS);
    for (int j = 0; j < protein->bond_count; j++) {
        const Atom *a = protein->bonds[j]->atom1, *b = protein->bonds[j]->atom2;
        ao_index_color(j);
        glVertexAttrib3f(g->start, a->x, a->y, a->z);
        glVertexAttrib3f(g->dir, b->x - a->x, b->y - a->y, b->z - a->z);
        glVertexAttrib1f(g->radius, AO_BOND_SAMPLE_RADIUS);
        ao_quad(ao_rect(layout, j, 2 * layout.side));
    }
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return next;
}

AoLayout ao_atom_layout(int atom_count) {
    float per_atom = static_cast<float>(AO_BLOCK_AREA) / static_cast<float>(atom_count);
    return ao_layout(ao_side(per_atom, 1.0));
}

AoLayout ao_bond_layout(int bond_count) {
    double per_bond = AO_STRIP_AREA / static_cast<double>(static_cast<float>(bond_count));
    return ao_layout(ao_side(per_bond, 0.5));
}

void ao_atom_tex_pos(AoLayout layout, int i, float out[2]) {
    out[0] = out[1] = 0.0f;
    if (layout.side <= 0) return;
    int c = i % layout.per_row, r = i / layout.per_row;
    out[0] = (c + 0.5f) * layout.side / AO_TEXTURE_SIZE;
    out[1] = (r + 0.5f) * layout.side / AO_TEXTURE_SIZE;
}

void ao_bond_tex_pos(AoLayout layout, int j, float out[2]) {
    out[0] = out[1] = 0.0f;
    if (layout.side <= 0) return;
    int c = j % layout.per_row, r = j / layout.per_row;
    out[0] = (c + 0.5f) * layout.side / AO_TEXTURE_SIZE;
    out[1] = (r + 0.5f) * 2 * layout.side / AO_TEXTURE_SIZE;
}

const char *ao_framebuffer_status_line(GLenum status) {
    for (const AoStatusLine &s : AO_STATUS_LINES)
        if (s.status == status) return s.line;
    return AO_STATUS_UNKNOWN;
}

void ao_init() {
    aoshaders_init(&shader_idSphere, &shader_idCylinder, &shader_aoGen, &shader_aoGenCyl);
}

void ao_setup_textures() {
    ao_setup_response_function();
    glGenTextures(2, ao_tex);
    for (GLuint t : ao_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        ao_define_rgba(nullptr);
    }
    glGenTextures(1, &depthTex);
    glBindTexture(GL_TEXTURE_2D, depthTex);
    ao_texture_parameters(GL_TEXTURE_2D, GL_NEAREST, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ao_setup_framebuffer(int window) {
    glutSetWindow(window);
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glGenRenderbuffersEXT(1, &renderbuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, AO_TEXTURE_SIZE,
                             AO_TEXTURE_SIZE);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 renderbuffer);
    {
        std::vector<unsigned char> zeros(AO_TEXTURE_BYTES, 0);
        glGenTextures(4, buff_tex);
        for (GLuint t : buff_tex) {
            glBindTexture(GL_TEXTURE_2D, t);
            ao_define_rgba(zeros.data());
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
    glutSetWindow(window);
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
    const IdSphereShader *s = shader_idSphere;
    glUseProgram(s->program);
    glUniform1f(s->protein_radius, protein->max_radius);
    glUniform1f(s->mol_abstractionmax, static_cast<float>(protein->max_rank));
    glUniform1f(s->structural_abstraction, abs_levels[level]);
    glUniform1f(s->depth_displacement, displacement);
    glPointSize(AO_POINT_SIZE);
    glBegin(GL_POINTS);
    for (int i = 0; i < protein->atom_count; i++) {
        const Atom *a = protein->atoms[i];
        glVertexAttrib1f(s->radius, a->radius);
        glVertexAttrib1f(s->rank, static_cast<float>(a->rank));
        glVertex3f(a->x, a->y, a->z);
    }
    glEnd();

    const IdCylinderShader *c = shader_idCylinder;
    glUseProgram(c->program);
    glUniform1f(c->protein_radius, protein->max_radius);
    glUniform1f(c->mol_abstractionmax, static_cast<float>(protein->max_rank));
    glUniform1f(c->structural_abstraction, abs_levels[level]);
    glBegin(GL_POINTS);
    for (int j = 0; j < protein->bond_count; j++) {
        const Bond *b = protein->bonds[j];
        const Atom *p1 = b->atom1, *p2 = b->atom2;
        glColor4fv(b->id_color);
        glVertexAttrib3f(c->direction, p2->x - p1->x, p2->y - p1->y, p2->z - p1->z);
        glVertexAttrib2f(c->ranks, static_cast<float>(p1->rank), static_cast<float>(p2->rank));
        glVertex3f(p1->x, p1->y, p1->z);
    }
    glEnd();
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

void create_ao_textures(Protein *protein, int window) {
    AoLayout atoms = ao_atom_layout(protein->atom_count);
    AoLayout bonds = ao_bond_layout(protein->bond_count);
    protein->ao_block_width = (atoms.side - 1) / 2048.0f;
    protein->ao_strip_width = (bonds.side - 1) / 2048.0f;
    bool atom_room = ao_has_room(atoms, "atoms", protein->atom_count, AO_ATOMS_MOST);
    bool bond_room = ao_has_room(bonds, "bonds", protein->bond_count, AO_BONDS_MOST);

    AoStaging staging;
    glutSetWindow(window);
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
    ao_merge_result(staging, atoms_last, bonds_last);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    ao_write_positions(protein, atoms, bonds);
}
