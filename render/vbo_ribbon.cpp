// vbo_ribbon: the ribbon buffers' layout, helix ramp, filling, upload and draws.
#include "render/vbo_ribbon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/loader.h"
#include "model/seqres.h"
#include "render/shaders.h"
#include "render/vbo_colour.h"
#include "render/vbo_layout.h"

RibbonVbo *vbo_ribbon = nullptr;
int ribbon_stride_most = 8;

namespace {

using V = RibbonVbo;
// Positions stay floats; the colours are the unsigned shorts GL reads normalised (RGB; GL
// completes alpha to 1): the geometry stage finds the atoms' colours again from
// two samples a sixteenth of a stretch apart, which multiplies an error up to eight times, too
// much for bytes. The ramp is a byte of k / 15 steps (17 k / 255 is k / 15); the directions,
// which the programs only normalise and mix, and the stripes (sixteenths) are half floats.
constexpr int BYTE = 1, SHORT = 2, HALF = 2;
constexpr VboSubArray<V> RIBBON_LAYOUT[] = {
    {&V::vertices, 3},
    {&V::colors, 3, SHORT},
    {&V::helix_ramp, 1, BYTE},
    {&V::helix_directions, 3, HALF},
    {&V::derivatives, 3, HALF},
    {&V::linear_vertices, 3},
    {&V::linear_derivatives, 3, HALF},
    {&V::stripe_coords, 1, HALF},
    {&V::pastel_lights, 3, SHORT},
    {&V::pastel_darks, 3, SHORT},
};
static_assert(vbo_bytes_per_item(RIBBON_LAYOUT) == RIBBON_SAMPLE_BYTES, "63 bytes per sample");
static_assert(SEQRES_SAMPLES_PER_KNOT % 4 == 0, "every sub-array starts on 4 bytes");

// The run of samples the ramp is in: helix number (0 before the first helix sample), first
// sample of the run and first sample after it.
struct RibbonRun {
    int helix;
    int start, end;
};

// Ramp at sample j, where the sample's helix number h is not 0; starts a new run where the helix
// changes. A helix met again after its run had ended (residues stored out of order) starts a run
// of its own too, rather than ramping below zero.
float ribbon_ramp(RibbonRun *run, const int *on_helix, int count, int j) {
    int h = on_helix[j];
    if (h != run->helix || j >= run->end) {
        run->helix = h;
        run->start = j;
        run->end = j + 1;
        while (run->end < count && on_helix[run->end] == h)
            run->end++;
        return 0.0f;
    }
    int from_start = j - run->start, to_end = run->end - j;
    if (from_start <= RIBBON_RAMP_SAMPLES) return (float)from_start / RIBBON_RAMP_SAMPLES;
    if (to_end > RIBBON_RAMP_SAMPLES) return 1.0f;
    return (float)to_end / RIBBON_RAMP_SAMPLES;
}

void copy3(float *to, const float *from, int j) {
    memcpy(to, from + 3 * j, 3 * sizeof(float));
}

// Sample j's colour triple as RGB unsigned shorts.
void copy_rgb(unsigned char *to, const float *from, int j) {
    uint16_t rgb[3];
    for (int k = 0; k < 3; k++)
        rgb[k] = vbo_unit<uint16_t>(from[3 * j + k]);
    memcpy(to, rgb, sizeof rgb);
}

// Three floats as half floats.
void copy_half3(unsigned char *to, const float *from) {
    for (int k = 0; k < 3; k++) {
        uint16_t half = vbo_half(from[k]);
        memcpy(to + k * sizeof half, &half, sizeof half);
    }
}

// The atoms' lookup position of the chain, so that ribbon and atoms read the same texel.
float ribbon_lookup(const Seqres *s) {
    return s->abstraction_lookup_pos;
}

void ribbon_fill(float *staging, const Seqres *s, const Protein *protein, const RibbonVbo *vbo) {
    RibbonRun run = {0, 0, 0};
    constexpr size_t RGB = 3 * sizeof(uint16_t), HALF3 = 3 * sizeof(uint16_t);
    for (int j = 0; j < s->num_samples; j++) {
        size_t i = (size_t)j;
        copy3(vbo_item(staging, vbo->vertices, 3, i), s->spline_vertex, j);
        copy_rgb(vbo_item_bytes(staging, vbo->colors, RGB, i), s->color, j);
        copy_half3(vbo_item_bytes(staging, vbo->derivatives, HALF3, i),
                   s->spline_derivative + 3 * j);
        copy3(vbo_item(staging, vbo->linear_vertices, 3, i), s->linear_vertex, j);
        copy_half3(vbo_item_bytes(staging, vbo->linear_derivatives, HALF3, i),
                   s->linear_derivative + 3 * j);
        copy_rgb(vbo_item_bytes(staging, vbo->pastel_lights, RGB, i), s->pastel_light, j);
        copy_rgb(vbo_item_bytes(staging, vbo->pastel_darks, RGB, i), s->pastel_dark, j);
        uint16_t stripe = vbo_half(s->stripe_coord[j]);
        memcpy(vbo_item_bytes(staging, vbo->stripe_coords, sizeof stripe, i), &stripe,
               sizeof stripe);
        int h = s->on_helix[j];
        if (h == 0) continue; // Ramp and direction stay zero; the run goes on after the gap
        *vbo_item_bytes(staging, vbo->helix_ramp, 1, i) =
            vbo_unit<unsigned char>(ribbon_ramp(&run, s->on_helix, s->num_samples, j));
        if (h <= protein->helix_count)
            copy_half3(vbo_item_bytes(staging, vbo->helix_directions, HALF3, i),
                       protein->helices[h - 1]->direction);
    }
}

} // namespace

size_t generate_ribbonBuffer(const Seqres *seqres, const Protein *protein, const RibbonVbo *vbo,
                             float **buffer) {
    size_t bytes = (size_t)seqres->num_samples * RIBBON_SAMPLE_BYTES;
    *buffer = vbo_staging_new(bytes);
    ribbon_fill(*buffer, seqres, protein, vbo);
    return bytes;
}

void create_ribbonVBO(const Seqres *seqres, const Protein *protein, RibbonVbo *vbo) {
    vbo_builds++;
    glGenBuffers(1, &vbo->buffer);
    // generate_ribbonBuffer's array, written where the buffer's contents go.
    size_t bytes = vbo_layout_offsets(vbo, RIBBON_LAYOUT, (size_t)seqres->num_samples);
    vbo->texel = vbo->lookup = ribbon_lookup(seqres);
    vbo->reach = 0;
    for (int j = 0; j < 3 * seqres->num_samples; j += 3) {
        const float *v = seqres->spline_vertex + j, *w = seqres->linear_vertex + j;
        vbo->reach = fmaxf(vbo->reach, fmaxf(sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]),
                                             sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2])));
    }
    glBindBuffer(GL_ARRAY_BUFFER, vbo->buffer);
    vbo_upload_filled(bytes, [&](float *to) { ribbon_fill(to, seqres, protein, vbo); });
}

namespace {

// Samples per drawn segment, for the size the ribbon has on screen. The segments stay in halves
// of the stretches between backbone atoms (the geometry stage finds its half and the atoms'
// colours from that), so a stride divides half a stretch's samples. A stride is taken while the
// chord of its segments strays from the smooth curve by less than RIBBON_SAG_PIXELS: a segment
// of stride k is up to k x RIBBON_SAMPLE_LENGTH long and bends round at least RIBBON_BEND_RADIUS,
// so it strays (k x length)^2 / (8 x radius) Angstrom.
constexpr int RIBBON_STRIDES[] = {8, 4, 2};
static_assert(SEQRES_SAMPLES_PER_KNOT % (2 * 8) == 0, "strides divide half a stretch");
constexpr float RIBBON_SAMPLE_LENGTH = 1.55f / SEQRES_SAMPLES_PER_KNOT; // Angstrom
constexpr float RIBBON_BEND_RADIUS = 1.5f;                              // Angstrom
constexpr float RIBBON_SAG_PIXELS = 0.2f;

// Pixels per Angstrom at the nearest the molecule comes to the viewer (radius `reach` in model
// units around the model origin), under the current matrices and viewport; 0 when the viewer
// may be inside it.
float ribbon_pixels_per_angstrom(float reach) {
    GLfloat m[16], p[16];
    GLint view[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetIntegerv(GL_VIEWPORT, view);
    float scale = sqrtf(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) / prot->max_radius;
    float per_eye = fabsf(p[5]) * 0.5f * (float)view[3]; // Pixels per eye unit at distance 1
    if (p[11] == 0.0f) return per_eye * scale;
    float nearest = -m[14] - reach * scale * prot->max_radius;
    return nearest > 0.0f ? per_eye * scale / nearest : 0.0f;
}

// The stride for `pixels` per Angstrom (0: the viewer may be inside). The smooth program bends
// each segment off its chord as the curve that meets both samples with their tangents does,
// which keeps within a thousandth of an Angstrom of the spline over the longest segments (the
// chord strays by 0.05): its segments may be twice as long as the chord allows, and no longer,
// since the section's size still changes linearly along a segment, where a helix's width ramps.
int ribbon_stride(float pixels, bool bent) {
    if (pixels <= 0.0f) return 1;
    int stride = 1;
    for (int k : RIBBON_STRIDES) {
        float chord = k * RIBBON_SAMPLE_LENGTH;
        if (chord * chord / (8.0f * RIBBON_BEND_RADIUS) * pixels <= RIBBON_SAG_PIXELS) {
            stride = k;
            break;
        }
    }
    if (bent) stride = std::min(2 * stride, 8);
    return std::min(stride, ribbon_stride_most);
}

// The samples drawn at one stride, for every sequence: every stride-th sample and the last
// one, so that the ribbon keeps its ends. Kept per stride (the two programs may take two in a
// frame), made again only when the molecule changes.
struct RibbonIndices {
    const Protein *protein;
    unsigned long builds; // vbo_builds when they were made
    int stride;
    std::vector<GLuint> indices;
    std::vector<size_t> first; // Per sequence, into indices
    std::vector<GLsizei> count;
};

const RibbonIndices &ribbon_indices(int stride) {
    static RibbonIndices kept[4] = {};
    RibbonIndices &made = kept[stride == 2 ? 0 : stride == 4 ? 1 : stride == 8 ? 2 : 3];
    if (made.protein == prot && made.builds == vbo_builds && made.stride == stride) return made;
    made = {prot, vbo_builds, stride, {}, {}, {}};
    for (int i = 0; i < prot->seqres_max; i++) {
        int n = prot->seqres[i]->num_samples;
        made.first.push_back(made.indices.size());
        for (int j = 0; j < n; j += stride)
            made.indices.push_back((GLuint)j);
        if (n > 0 && (n - 1) % stride != 0) made.indices.push_back((GLuint)(n - 1));
        made.count.push_back((GLsizei)(made.indices.size() - made.first.back()));
    }
    return made;
}

} // namespace

namespace {

// The sequence's generic attribute arrays, in the program's order, for enabling and disabling.
struct RibbonAttributes {
    VboAttribute list[8];
};
RibbonAttributes ribbon_attributes(const RibbonShader *r, const RibbonVbo &vbo) {
    return {{
        {r->on_helix, 1, vbo.helix_ramp, GL_UNSIGNED_BYTE},
        {r->helix_direction, 3, vbo.helix_directions, GL_HALF_FLOAT},
        {r->derivative, 3, vbo.derivatives, GL_HALF_FLOAT},
        {r->linear_vertex, 3, vbo.linear_vertices},
        {r->linear_derivative, 3, vbo.linear_derivatives, GL_HALF_FLOAT},
        {r->stripe_coord, 1, vbo.stripe_coords, GL_HALF_FLOAT},
        {r->pastel_light, 3, vbo.pastel_lights, GL_UNSIGNED_SHORT},
        {r->pastel_dark, 3, vbo.pastel_darks, GL_UNSIGNED_SHORT},
    }};
}

} // namespace

void vbo_ribbon_enable(const RibbonShader *r, const RibbonVbo &vbo, bool colours) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
    glVertexPointer(3, GL_FLOAT, 0, vbo_pointer(vbo.vertices));
    if (colours) glColorPointer(3, GL_UNSIGNED_SHORT, 0, vbo_pointer(vbo.colors));
    vbo_enable_arrays(ribbon_attributes(r, vbo).list, colours);
    // One chain's texel for all of the sequence: a constant value rather than an array.
    if (r->abstraction_lookup_pos >= 0)
        glVertexAttrib1f((GLuint)r->abstraction_lookup_pos, vbo.texel);
}

void vbo_ribbon_disable(const RibbonShader *r, bool colours) {
    vbo_disable_arrays(ribbon_attributes(r, RibbonVbo{}).list, colours);
}

namespace {

// The uniforms every setter writes into the ribbon program; the smooth program takes them
// before its first draw of a frame.
using RS = RibbonShader;
constexpr GLint RibbonShader::*RIBBON_FLOAT_UNIFORMS[] = {
    &RS::depth_cueing,
    &RS::protein_radius,
    &RS::attenuate,
};

} // namespace

const RibbonShader *vbo_ribbon_program(float level) {
    return level >= RIBBON_SMOOTH_FROM && shader_ribbonSmooth ? shader_ribbonSmooth : shader_ribbon;
}

void render_ribbons() {
    const RibbonShader *in_use = shader_ribbon;
    glUseProgram(in_use->program);
    bool smooth_taken = false;
    float reach = 0;
    for (int i = 0; i < prot->seqres_max; i++)
        reach = fmaxf(reach, vbo_ribbon[i].reach);
    float pixels = ribbon_pixels_per_angstrom(reach);
    for (int i = 0; i < prot->seqres_max; i++) {
        const RibbonVbo &vbo = vbo_ribbon[i];
        float level = vbo_chain_level(prot, vbo.lookup);
        if (level <= VBO_RIBBON_GROWS) continue;
        const RibbonShader *r = vbo_ribbon_program(level);
        if (r != in_use) {
            glUseProgram(r->program);
            if (r != shader_ribbon && !smooth_taken)
                shaders_take_uniforms(shader_ribbon, r, RIBBON_FLOAT_UNIFORMS);
            smooth_taken |= r != shader_ribbon;
            in_use = r;
        }
        int stride = ribbon_stride(pixels, r == shader_ribbonSmooth);
        const RibbonIndices *strided = stride > 1 ? &ribbon_indices(stride) : nullptr;
        vbo_ribbon_enable(r, vbo, true);
        vbo_colour_enable_ribbon(i, r->scheme_color, vbo.buffer);
        if (strided) // Client-side indices: no element buffer is ever bound
            glDrawElements(GL_LINE_STRIP, strided->count[i], GL_UNSIGNED_INT,
                           strided->indices.data() + strided->first[i]);
        else
            glDrawArrays(GL_LINE_STRIP, 0, prot->seqres[i]->num_samples);
        vbo_colour_disable(r->scheme_color);
        vbo_ribbon_disable(r, true);
    }
}
