// pick: the identity pass into a one-pixel target, the numbering of its items, and the line a
// hit gives. GL state: the pass saves and puts back the viewport, matrices, bindings, enables,
// colours and textures it touches.
#include "render/pick.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/bond.h"
#include "render/gl_scope.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/texture_units.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_layout.h"
#include "render/vbo_ribbon.h"
#include "render/vbo_sphere.h"

namespace {

// The one-pixel target: an 8-bit RGBA colour and a depth buffer, made at the first pick.
struct PickTarget {
    GLuint framebuffer, color, depth;
    bool made, complete;
};
PickTarget pick_target = {};

bool pick_target_bind() {
    PickTarget &t = pick_target;
    if (!t.made) {
        t.made = true;
        glGenFramebuffersEXT(1, &t.framebuffer);
        glGenRenderbuffersEXT(1, &t.color);
        glGenRenderbuffersEXT(1, &t.depth);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t.framebuffer);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, t.color);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 1, 1);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                     GL_RENDERBUFFER_EXT, t.color);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, t.depth);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, 1, 1);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                     GL_RENDERBUFFER_EXT, t.depth);
        t.complete = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        if (!t.complete) printf("Picking is not available: the driver refused its target\n");
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t.framebuffer);
    return t.complete;
}

// A float uniform of a frame program into the same uniform of a pick program, which must be in
// use: the setters write the frame programs only.
void pick_take_uniform(GLuint from, GLint from_location, GLint to_location) {
    if (from_location < 0 || to_location < 0) return;
    GLfloat v = 0;
    glGetUniformfv(from, from_location, &v);
    glUniform1f(to_location, v);
}

// The pixel's line of sight in model space: a point on it and its unit direction.
struct PickRay {
    double origin[3], dir[3];
};

// A ball in model space that holds all that one run of atoms or bonds, or one ribbon, can draw:
// a draw whose ball the line of sight misses cannot reach the pixel and is left out.
struct PickBall {
    float centre[3], radius;
};

bool pick_ray_meets(const PickRay &ray, const PickBall &ball) {
    double v[3], along = 0, square = 0;
    for (int k = 0; k < 3; k++) {
        v[k] = ball.centre[k] - ray.origin[k];
        along += v[k] * ray.dir[k];
    }
    for (int k = 0; k < 3; k++) {
        double across = v[k] - along * ray.dir[k];
        square += across * across;
    }
    return square <= (double)ball.radius * ball.radius;
}

// The ball around the points that point(i, xyz) gives for i < n, widened by margin.
template <typename Point> PickBall pick_ball(int n, float margin, Point point) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < n; i++) {
        float q[3];
        point(i, q);
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], q[k]);
            hi[k] = std::max(hi[k], q[k]);
        }
    }
    PickBall ball = {{0, 0, 0}, 0};
    if (n == 0) return ball;
    float reach = 0;
    for (int k = 0; k < 3; k++) {
        ball.centre[k] = 0.5f * (lo[k] + hi[k]);
        reach += 0.25f * (hi[k] - lo[k]) * (hi[k] - lo[k]);
    }
    ball.radius = std::sqrt(reach) + margin;
    return ball;
}

void pick_atom_position(const Atom *a, float q[3]) {
    q[0] = a->x;
    q[1] = a->y;
    q[2] = a->z;
}

// Angstrom beyond the atoms' centres that a bond's stick or a ribbon may reach: the thickest
// stick, and the broadest band with the smooth curve's swing between its backbone atoms.
constexpr float PICK_STICK_REACH = 0.5f, PICK_RIBBON_REACH = 4.0f;

// A piece of a ribbon drawn on its own: its samples and the ball around its residues' atoms.
struct PickPiece {
    int sequence, first, count;
    PickBall ball;
};

// Residues per piece of a ribbon. A piece begins a quarter of the way from a residue's N to its
// CA, where no corner and no chain's start is drawn, so that its segments are the whole strip's.
constexpr int PICK_PIECE_RESIDUES = 16;
constexpr int PICK_PIECE_OFFSET = SEQRES_SAMPLES_PER_KNOT / 4;

void pick_ribbon_pieces(const Protein *p, int s, float unit, std::vector<PickPiece> *pieces) {
    const Seqres *seq = p->seqres[s];
    int samples = seq->num_samples;
    for (int r0 = 0; r0 * SEQRES_SAMPLES_PER_RESIDUE < samples; r0 += PICK_PIECE_RESIDUES) {
        int first = r0 == 0 ? 0 : r0 * SEQRES_SAMPLES_PER_RESIDUE + PICK_PIECE_OFFSET;
        int end = (r0 + PICK_PIECE_RESIDUES) * SEQRES_SAMPLES_PER_RESIDUE + PICK_PIECE_OFFSET;
        end = std::min(end, samples - 1); // The last sample drawn
        if (end <= first) break;
        // The residues whose backbone the samples pass: from r0 to the one after the last.
        int r1 = std::min(r0 + PICK_PIECE_RESIDUES + 1, seq->num_residues);
        std::vector<const Atom *> atoms;
        for (int r = r0; r < r1; r++)
            for (int a = 0; a < seq->residues[r].atom_count; a++)
                atoms.push_back(seq->residues[r].atoms[a]);
        PickBall ball = pick_ball((int)atoms.size(), PICK_RIBBON_REACH * unit,
                                  [&](int i, float q[3]) { pick_atom_position(atoms[i], q); });
        pieces->push_back({s, first, end - first + 1, ball});
    }
}

// The balls of the atom runs, the bond runs and the ribbons of the buffers last built, made
// again when the buffers are.
struct PickBalls {
    unsigned long builds; // vbo_builds when they were made
    const Protein *protein;
    std::vector<PickBall> atoms, bonds;
    std::vector<PickPiece> pieces; // Sequence after sequence
};
PickBalls pick_balls = {};

const PickBalls &pick_balls_for(const Protein *p) {
    PickBalls &b = pick_balls;
    if (b.protein == p && b.builds == vbo_builds) return b;
    b = {vbo_builds, p, {}, {}, {}};
    float unit = 1.0f / p->max_radius; // Angstrom to model units
    for (int k = 0; k < vbo_sphere.run_count; k++) {
        const VboRun &run = vbo_sphere.runs[k];
        b.atoms.push_back(
            pick_ball(run.count, vbo_sphere.largest_radius * unit,
                      [&](int i, float q[3]) { pick_atom_position(p->atoms[run.first + i], q); }));
    }
    for (int k = 0; k < vbo_cylinder.run_count; k++) {
        const VboRun &run = vbo_cylinder.runs[k];
        b.bonds.push_back(pick_ball(2 * run.count, PICK_STICK_REACH * unit, [&](int i, float q[3]) {
            const Bond *bond = p->bonds[run.first + i / 2];
            pick_atom_position(i % 2 ? bond->atom2 : bond->atom1, q);
        }));
    }
    for (int s = 0; s < p->seqres_max; s++)
        pick_ribbon_pieces(p, s, unit, &b.pieces);
    return b;
}

// The runs whose chains still show atoms and bonds at their level and whose ball the line of
// sight meets, each drawn on its own, so that the geometry stage's primitive number counts from
// the run's first item, which identity_base names.
void pick_draw_runs(const Protein *p, const VboRun *runs, int n, const std::vector<PickBall> &balls,
                    const PickRay &ray, GLint base_location, uint32_t first_identity) {
    for (int k = 0; k < n; k++) {
        const VboRun &run = runs[k];
        if (vbo_chain_level(p, run.lookup) >= VBO_ATOMS_GONE) continue;
        if (!pick_ray_meets(ray, balls[(size_t)k])) continue;
        glUniform1i(base_location, (GLint)(first_identity + (uint32_t)run.first));
        glDrawArrays(GL_POINTS, run.first, run.count);
    }
}

void pick_draw_atoms(const Protein *p, const PickRay &ray) {
    const SphereShader *s = &shader_pick->sphere;
    const SphereVbo &vbo = vbo_sphere;
    glUseProgram(s->program);
    pick_take_uniform(shader_sphere->program, shader_sphere->protein_radius, s->protein_radius);
    pick_take_uniform(shader_sphere->program, shader_sphere->mol_abstractionmax,
                      s->mol_abstractionmax);
    pick_take_uniform(shader_sphere->program, shader_sphere->attenuate, s->attenuate);
    glUniform1i(s->abstraction_lookup, UNIT_ABSTRACTION);
    glBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
    glVertexPointer(3, GL_FLOAT, 0, vbo_pointer(vbo.positions));
    const VboAttribute attributes[] = {
        {s->rank, 1, vbo.ranks},
        {s->abstraction_lookup_pos, 1, vbo.abstraction_positions},
        {s->radius, 1, vbo.radii},
    };
    vbo_enable_arrays(attributes, false);
    pick_draw_runs(p, vbo.runs, vbo.run_count, pick_balls_for(p).atoms, ray,
                   shader_pick->sphere_base, 1); // Atom i is 1 + i
    vbo_disable_arrays(attributes, false);
}

void pick_draw_bonds(const Protein *p, const PickLayout &layout, const PickRay &ray) {
    const CylinderShader *c = &shader_pick->cylinder;
    const CylinderVbo &vbo = vbo_cylinder;
    glUseProgram(c->program);
    pick_take_uniform(shader_cylinder->program, shader_cylinder->protein_radius, c->protein_radius);
    pick_take_uniform(shader_cylinder->program, shader_cylinder->mol_abstractionmax,
                      c->mol_abstractionmax);
    pick_take_uniform(shader_cylinder->program, shader_cylinder->attenuate, c->attenuate);
    glBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
    glVertexPointer(3, GL_FLOAT, 0, vbo_pointer(vbo.positions));
    const VboAttribute attributes[] = {
        {c->direction, 3, vbo.directions},
        {c->ranks, 2, vbo.ranks},
        {c->abstraction_lookup_pos, 1, vbo.abstraction_positions},
    };
    vbo_enable_arrays(attributes, false);
    // The bonds that space-filling atoms enclose are drawn too: their program hides them there.
    pick_draw_runs(p, vbo.runs, vbo.run_count, pick_balls_for(p).bonds, ray,
                   shader_pick->cylinder_base, layout.first_bond);
    vbo_disable_arrays(attributes, false);
}

// Every sample of the strip: the frame may take every second to eighth sample of a ribbon small
// on screen, which stays within a fifth of a pixel of this one.
void pick_draw_ribbons(const Protein *p, const PickLayout &layout, const PickRay &ray) {
    const RibbonShader *r = &shader_pick->ribbon;
    glUseProgram(r->program);
    pick_take_uniform(shader_ribbon->program, shader_ribbon->protein_radius, r->protein_radius);
    pick_take_uniform(shader_ribbon->program, shader_ribbon->attenuate, r->attenuate);
    if (!vbo_ribbon) return;
    for (const PickPiece &piece : pick_balls_for(p).pieces) {
        const RibbonVbo &vbo = vbo_ribbon[piece.sequence];
        if (vbo_chain_level(p, vbo.lookup) <= VBO_RIBBON_GROWS) continue;
        if (!pick_ray_meets(ray, piece.ball)) continue;
        vbo_ribbon_enable(r, vbo, false);
        glUniform1i(shader_pick->ribbon_base,
                    (GLint)(layout.ribbon_first[(size_t)piece.sequence] + (uint32_t)piece.first));
        glDrawArrays(GL_LINE_STRIP, piece.first, piece.count);
        vbo_ribbon_disable(r, false);
    }
}

// Projection for the one-pixel target: the view's, narrowed to pixel (x, y) of a view of
// width x height (rows from the bottom, as GL counts them).
void pick_narrow_projection(int width, int height, double x, double y) {
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    GLint view[4] = {0, 0, width, height};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPickMatrix(x, y, 1.0, 1.0, view);
    glMultMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
}

// The model-space point under window point (x, y) at window depth `depth`, for the camera's
// matrices in a view of width x height.
void pick_unproject(double x, double y, float depth, int width, int height, double model[3]) {
    GLdouble modelview[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    GLint view[4] = {0, 0, width, height};
    gluUnProject(x, y, depth, modelview, projection, view, &model[0], &model[1], &model[2]);
}

// The line of sight through window point (x, y) under the camera's matrices.
PickRay pick_ray(double x, double y, int width, int height) {
    double near[3], far[3];
    pick_unproject(x, y, 0.0f, width, height, near);
    pick_unproject(x, y, 1.0f, width, height, far);
    PickRay ray;
    double length = 0;
    for (int k = 0; k < 3; k++) {
        ray.origin[k] = near[k];
        ray.dir[k] = far[k] - near[k];
        length += ray.dir[k] * ray.dir[k];
    }
    length = std::sqrt(length);
    for (int k = 0; k < 3; k++)
        ray.dir[k] = length > 0 ? ray.dir[k] / length : 0.0;
    return ray;
}

double pick_distance2(const Atom *a, const double p[3]) {
    double dx = a->x - p[0], dy = a->y - p[1], dz = a->z - p[2];
    return dx * dx + dy * dy + dz * dz;
}

// The hit of a decoded item; a bond names the atom of the half the point lies in.
PickHit pick_hit(const Protein *p, PickItem item, const double point[3], float depth) {
    PickHit hit = PICK_NOTHING;
    switch (item.kind) {
    case PICK_ATOM:
        hit = {PICK_ATOM, p->atoms[item.index], -1, -1, depth};
        break;
    case PICK_BOND: {
        const Bond *b = p->bonds[item.index];
        bool first = pick_distance2(b->atom1, point) <= pick_distance2(b->atom2, point);
        hit = {PICK_ATOM, first ? b->atom1 : b->atom2, -1, -1, depth};
        break;
    }
    case PICK_RIBBON: {
        int residue = pick_segment_residue(item.index);
        if (residue < p->seqres[item.sequence]->num_residues)
            hit = {PICK_RIBBON, nullptr, item.sequence, residue, depth};
        break;
    }
    default:
        break;
    }
    return hit;
}

// A name as the line shows it: "-" for an empty or blank one.
std::string pick_name(const char *name) {
    std::string s(name);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    return s.empty() ? "-" : s;
}

// "Chain A, residue LYS 42A" (or "ligand", "ion", "water" for a HETATM group).
std::string pick_residue_text(const char *chain, const char *kind, const char *name, int number,
                              char code) {
    char text[128];
    snprintf(text, sizeof text, "Chain %s, %s %s %d", pick_name(chain).c_str(), kind,
             pick_name(name).c_str(), number);
    std::string line = text;
    if (code && code != ' ') line += code;
    return line;
}

} // namespace

PickLayout pick_layout(const Protein *protein) {
    PickLayout layout;
    layout.first_bond = 1 + (uint32_t)protein->atom_count;
    layout.first_ribbon = layout.first_bond + (uint32_t)protein->bond_count;
    uint32_t at = layout.first_ribbon;
    for (int i = 0; i < protein->seqres_max; i++) {
        layout.ribbon_first.push_back(at);
        at += (uint32_t)protein->seqres[i]->num_samples;
    }
    layout.ribbon_first.push_back(at);
    return layout;
}

uint32_t pick_identity(const unsigned char rgba[4]) {
    return (uint32_t)rgba[0] | (uint32_t)rgba[1] << 8 | (uint32_t)rgba[2] << 16 |
           (uint32_t)rgba[3] << 24;
}

PickItem pick_decode(uint32_t identity, const PickLayout *layout) {
    PickItem none = {PICK_NONE, -1, -1};
    if (identity == 0) return none;
    if (identity < layout->first_bond) return {PICK_ATOM, (int)(identity - 1), -1};
    if (identity < layout->first_ribbon)
        return {PICK_BOND, (int)(identity - layout->first_bond), -1};
    const std::vector<uint32_t> &first = layout->ribbon_first;
    for (size_t i = 0; i + 1 < first.size(); i++)
        if (identity < first[i + 1]) return {PICK_RIBBON, (int)(identity - first[i]), (int)i};
    return none;
}

int pick_segment_residue(int segment) {
    // Samples j and j + 1 lie in knot interval j / 16, in its first or second half; knot k is
    // backbone atom k % 3 of residue k / 3.
    int knot = segment / SEQRES_SAMPLES_PER_KNOT +
               (segment % SEQRES_SAMPLES_PER_KNOT >= SEQRES_SAMPLES_PER_KNOT / 2 ? 1 : 0);
    return knot / SEQRES_KNOTS_PER_RESIDUE;
}

PickHit pick_at(const Protein *protein, const FrameCamera *camera, int width, int height, int x,
                int y) {
    if (x < 0 || y < 0 || x >= width || y >= height || !vbo_sphere.buffer) return PICK_NOTHING;
    shaders_pick_init();
    GlScope scope(GL_SCOPE_VIEWPORT | GL_SCOPE_MATRICES | GL_SCOPE_BINDINGS | GL_SCOPE_ENABLES |
                  GL_SCOPE_COLORS | GL_SCOPE_TEXTURES);
    if (!pick_target_bind()) return PICK_NOTHING;
    // The pixel's centre, rows counted from the bottom.
    double wx = x + 0.5, wy = height - y - 0.5;
    frame_camera_matrices(camera, width, height);
    PickRay ray = pick_ray(wx, wy, width, height);
    pick_narrow_projection(width, height, wx, wy);
    glViewport(0, 0, 1, 1);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    abstraction_bind_texture();
    PickLayout layout = pick_layout(protein);
    pick_draw_atoms(protein, ray);
    pick_draw_bonds(protein, layout, ray);
    pick_draw_ribbons(protein, layout, ray);
    unsigned char rgba[4] = {0, 0, 0, 0};
    float depth = 1.0f;
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    PickItem item = pick_decode(pick_identity(rgba), &layout);
    if (item.kind == PICK_NONE) return PICK_NOTHING;
    frame_camera_matrices(camera, width, height);
    double point[3];
    pick_unproject(wx, wy, depth, width, height, point);
    return pick_hit(protein, item, point, depth);
}

bool pick_same(const PickHit *a, const PickHit *b) {
    return a->kind == b->kind && a->atom == b->atom && a->sequence == b->sequence &&
           a->residue == b->residue;
}

std::string pick_describe(const Protein *protein, const PickHit *hit) {
    if (hit->kind == PICK_RIBBON) {
        const Seqres *s = protein->seqres[hit->sequence];
        const Residue *r = &s->residues[hit->residue];
        return pick_residue_text(s->chainID, "residue", r->name, r->atoms[0]->resSeq, r->iCode);
    }
    if (hit->kind != PICK_ATOM) return "";
    const Atom *a = hit->atom;
    char rest[96];
    snprintf(rest, sizeof rest, ", atom %s, element %s, B-factor %.2f", pick_name(a->name).c_str(),
             pick_name(a->element).c_str(), a->tempFactor);
    return pick_residue_text(a->chainID, hetero_kind_name(a->hetero), a->resName, a->resSeq,
                             a->iCode) +
           rest;
}

bool pick_position(const Protein *protein, const PickHit *hit, float model[3]) {
    const Atom *a = hit->atom;
    if (hit->kind == PICK_RIBBON) {
        const Residue *r = &protein->seqres[hit->sequence]->residues[hit->residue];
        a = residue_find_atom(r, "CA");
        if (!a) a = r->atoms[0];
    }
    if (!a || hit->kind == PICK_NONE) return false;
    model[0] = a->x;
    model[1] = a->y;
    model[2] = a->z;
    return true;
}

void pick_centring_translation(const FrameCamera *camera, int width, int height,
                               const float model[3], float translation[2]) {
    // The eye-space point's x and y are the translation plus the turned, scaled point's: the
    // translation that makes them 0 puts the point on the line of sight through the centre.
    GlScope scope(GL_SCOPE_VIEWPORT | GL_SCOPE_MATRICES);
    frame_camera_matrices(camera, width, height);
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    for (int k = 0; k < 2; k++) {
        double eye = m[k] * model[0] + m[4 + k] * model[1] + m[8 + k] * model[2] + m[12 + k];
        translation[k] = (float)(camera->translation[k] - eye);
    }
}
