// vbo_ribbon: the ribbon buffers' layout, helix ramp, filling, upload and draws.
#include "render/vbo_ribbon.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "input/loader.h"
#include "model/seqres.h"
#include "render/shaders.h"
#include "render/vbo_colour.h"
#include "render/vbo_layout.h"

RibbonVbo *vbo_ribbon = nullptr;
int ribbon_stride_most = SEQRES_SAMPLES_PER_KNOT;

namespace {

using V = RibbonVbo;
// Positions and the chains' texel positions stay floats; the colours are the unsigned shorts GL
// reads normalised (RGBA, alpha 65535): the geometry stage finds the atoms' colours again from
// two samples a sixteenth of a stretch apart, which multiplies an error up to eight times, too
// much for bytes. The ramp is a byte of k / 15 steps (17 k / 255 is k / 15); the directions,
// which the programs only normalise and mix, and the stripes (sixteenths) are half floats.
constexpr int BYTE = 1, SHORT = 2, HALF = 2;
constexpr VboSubArray<V> RIBBON_LAYOUT[] = {
    {&V::vertices, 3},
    {&V::colors, 4, SHORT},
    {&V::helix_ramp, 1, BYTE},
    {&V::helix_directions, 3, HALF},
    {&V::derivatives, 3, HALF},
    {&V::linear_vertices, 3},
    {&V::linear_derivatives, 3, HALF},
    {&V::abstraction_positions, 1},
    {&V::stripe_coords, 1, HALF},
    {&V::pastel_lights, 4, SHORT},
    {&V::pastel_darks, 4, SHORT},
};
static_assert(vbo_bytes_per_item(RIBBON_LAYOUT) == RIBBON_SAMPLE_BYTES, "73 bytes per sample");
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

// Sample j's colour triple as RGBA unsigned shorts, alpha 65535.
void copy_rgba(unsigned char *to, const float *from, int j) {
    uint16_t rgba[4] = {0, 0, 0, vbo_unit<uint16_t>(1.0f)};
    for (int k = 0; k < 3; k++)
        rgba[k] = vbo_unit<uint16_t>(from[3 * j + k]);
    memcpy(to, rgba, sizeof rgba);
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
    float lookup = ribbon_lookup(s);
    RibbonRun run = {0, 0, 0};
    constexpr size_t RGBA = 4 * sizeof(uint16_t), HALF3 = 3 * sizeof(uint16_t);
    for (int j = 0; j < s->num_samples; j++) {
        size_t i = (size_t)j;
        copy3(vbo_item(staging, vbo->vertices, 3, i), s->spline_vertex, j);
        copy_rgba(vbo_item_bytes(staging, vbo->colors, RGBA, i), s->color, j);
        copy_half3(vbo_item_bytes(staging, vbo->derivatives, HALF3, i),
                   s->spline_derivative + 3 * j);
        copy3(vbo_item(staging, vbo->linear_vertices, 3, i), s->linear_vertex, j);
        copy_half3(vbo_item_bytes(staging, vbo->linear_derivatives, HALF3, i),
                   s->linear_derivative + 3 * j);
        copy_rgba(vbo_item_bytes(staging, vbo->pastel_lights, RGBA, i), s->pastel_light, j);
        copy_rgba(vbo_item_bytes(staging, vbo->pastel_darks, RGBA, i), s->pastel_dark, j);
        *vbo_item(staging, vbo->abstraction_positions, 1, i) = lookup;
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

// Samples per drawn segment, chosen for each stretch between backbone atoms from the size the
// ribbon has on screen: the most that keep the chords of the drawn segments within
// RIBBON_SAG_PIXELS of the curve through every sample. Along the bent backbone and while the
// ribbon moves onto the smooth spline the segments stay in halves of the stretches (the
// geometry stage finds its half and the atoms' colours from that), so a stride there divides
// half a stretch's samples; once a chain's ribbon follows the spline alone, a segment may span
// the whole stretch, which its ends' colours then blend along.
constexpr int RIBBON_STRIDES[] = {SEQRES_SAMPLES_PER_KNOT, SEQRES_SAMPLES_PER_KNOT / 2,
                                  SEQRES_SAMPLES_PER_KNOT / 4, SEQRES_SAMPLES_PER_KNOT / 8};
constexpr int RIBBON_STRIDE_COUNT = sizeof RIBBON_STRIDES / sizeof RIBBON_STRIDES[0];
static_assert(SEQRES_SAMPLES_PER_KNOT % 16 == 0, "strides divide a stretch and its halves");
constexpr int RIBBON_HALF_STRETCH = SEQRES_SAMPLES_PER_KNOT / 2;
// A twentieth of a pixel: what the segments of the former fixed strides strayed by on the
// benchmark's views (bends of 2 Angstrom in the helices). An edge that moves farther changes
// the coverage of pixels all along a small ribbon, more than the picture tests allow.
constexpr float RIBBON_SAG_PIXELS = 0.05f;
// glsl/vertex-ribbon.glsl's RIBBON_SMOOTH: from this level on the centre line is the spline's
// alone. A little above it, so that the program's smoothstep has surely reached 1.
constexpr float RIBBON_SMOOTH_LEVEL = 0.82f + 1e-3f;

// Farthest distance of samples first+1 .. last-1 (model space, x, y, z triples) from the chord
// between samples first and last.
float ribbon_chord_sag(const float *v, int first, int last) {
    const float *a = v + 3 * first, *b = v + 3 * last;
    float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float length2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    float most = 0;
    for (int j = first + 1; j < last; j++) {
        const float *p = v + 3 * j;
        float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
        float t = length2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / length2 : 0;
        t = fminf(fmaxf(t, 0.0f), 1.0f);
        float d[3] = {ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]};
        most = fmaxf(most, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    return sqrtf(most);
}

// Per stretch of the sequence (samples 16 k to 16 k + 16, the last one to the last sample),
// the farthest its segments at each of RIBBON_STRIDES stray from its samples, in Angstrom, on
// the smooth spline. Along the bent backbone the centre line lies between the polyline, which
// is straight in each stretch, and the spline, so it strays no farther there.
std::vector<float> ribbon_sags(const Seqres *s, float angstrom_per_unit) {
    int n = s->num_samples;
    std::vector<float> sags;
    for (int start = 0; start < n - 1; start += SEQRES_SAMPLES_PER_KNOT) {
        int end = std::min(start + SEQRES_SAMPLES_PER_KNOT, n - 1);
        for (int k : RIBBON_STRIDES) {
            float most = 0;
            for (int a = start; a < end; a += k)
                most = fmaxf(most, ribbon_chord_sag(s->spline_vertex, a, std::min(a + k, end)));
            sags.push_back(most * angstrom_per_unit);
        }
    }
    return sags;
}

// The sequences' stretch sags, by buffer name: made with the buffer, replaced when a new buffer
// gets the name of a deleted one.
std::unordered_map<GLuint, std::vector<float>> ribbon_sag_table;

} // namespace

size_t generate_ribbonBuffer(const Seqres *seqres, const Protein *protein, const RibbonVbo *vbo,
                             float **buffer) {
    size_t bytes = (size_t)seqres->num_samples * RIBBON_SAMPLE_BYTES;
    *buffer = vbo_staging_new(bytes);
    ribbon_fill(*buffer, seqres, protein, vbo);
    return bytes;
}

void create_ribbonVBO(const Seqres *seqres, const Protein *protein, RibbonVbo *vbo) {
    glGenBuffers(1, &vbo->buffer);
    // generate_ribbonBuffer's array, written where the buffer's contents go.
    size_t bytes = vbo_layout_offsets(vbo, RIBBON_LAYOUT, (size_t)seqres->num_samples);
    vbo->lookup = ribbon_lookup(seqres);
    vbo->reach = 0;
    for (int j = 0; j < 3 * seqres->num_samples; j += 3) {
        const float *v = seqres->spline_vertex + j, *w = seqres->linear_vertex + j;
        vbo->reach = fmaxf(vbo->reach, fmaxf(sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]),
                                             sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2])));
    }
    ribbon_sag_table[vbo->buffer] = ribbon_sags(seqres, protein->max_radius);
    glBindBuffer(GL_ARRAY_BUFFER, vbo->buffer);
    vbo_upload_filled(bytes, [&](float *to) { ribbon_fill(to, seqres, protein, vbo); });
}

namespace {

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

// The scale rounded up to a step of a quarter octave (0 stays 0: every sample), so that the
// drawn samples are chosen again only when the scale has changed by a step.
float ribbon_pixels_step(float pixels) {
    return pixels > 0.0f ? exp2f(ceilf(4.0f * log2f(pixels)) / 4.0f) : 0.0f;
}

// The samples drawn of one sequence: in each stretch the largest stride of at most `most`
// samples whose segments stay within RIBBON_SAG_PIXELS at `pixels` per Angstrom (every sample
// where none does, or at 0), then the sequence's last sample, so that the ribbon keeps its ends.
void ribbon_strip(const std::vector<float> &sags, int n, float pixels, int most,
                  std::vector<GLuint> *indices) {
    indices->clear();
    for (int stretch = 0, start = 0; start < n - 1; stretch++, start += SEQRES_SAMPLES_PER_KNOT) {
        int end = std::min(start + SEQRES_SAMPLES_PER_KNOT, n - 1), stride = 1;
        for (int k = 0; k < RIBBON_STRIDE_COUNT && pixels > 0.0f; k++) {
            if (RIBBON_STRIDES[k] > most) continue;
            if (sags[(size_t)(stretch * RIBBON_STRIDE_COUNT + k)] * pixels <= RIBBON_SAG_PIXELS) {
                stride = RIBBON_STRIDES[k];
                break;
            }
        }
        for (int j = start; j < end; j += stride)
            indices->push_back((GLuint)j);
    }
    if (n > 0) indices->push_back((GLuint)(n - 1));
}

// One sequence's drawn samples, made again only when its buffer, scale step or largest stride
// changes.
struct RibbonStrip {
    GLuint buffer;
    float pixels;
    int most;
    bool made;
    std::vector<GLuint> indices;
};

const std::vector<GLuint> &ribbon_strip_for(int sequence, const RibbonVbo &vbo, float pixels,
                                            int most) {
    static std::vector<RibbonStrip> strips;
    static const RibbonVbo *records = nullptr;
    if (records != vbo_ribbon || strips.size() != (size_t)prot->seqres_max) {
        strips.assign((size_t)prot->seqres_max, RibbonStrip{});
        records = vbo_ribbon;
    }
    RibbonStrip &strip = strips[(size_t)sequence];
    if (strip.made && strip.buffer == vbo.buffer && strip.pixels == pixels && strip.most == most)
        return strip.indices;
    strip.buffer = vbo.buffer;
    strip.pixels = pixels;
    strip.most = most;
    strip.made = true;
    static const std::vector<float> none;
    auto sags = ribbon_sag_table.find(vbo.buffer);
    ribbon_strip(sags != ribbon_sag_table.end() ? sags->second : none,
                 prot->seqres[sequence]->num_samples, sags != ribbon_sag_table.end() ? pixels : 0,
                 most, &strip.indices);
    return strip.indices;
}

} // namespace

namespace {

// The sequence's generic attribute arrays, in the program's order, for enabling and disabling.
struct RibbonAttributes {
    VboAttribute list[9];
};
RibbonAttributes ribbon_attributes(const RibbonShader *r, const RibbonVbo &vbo) {
    return {{
        {r->on_helix, 1, vbo.helix_ramp, GL_UNSIGNED_BYTE},
        {r->helix_direction, 3, vbo.helix_directions, GL_HALF_FLOAT},
        {r->derivative, 3, vbo.derivatives, GL_HALF_FLOAT},
        {r->linear_vertex, 3, vbo.linear_vertices},
        {r->linear_derivative, 3, vbo.linear_derivatives, GL_HALF_FLOAT},
        {r->abstraction_lookup_pos, 1, vbo.abstraction_positions},
        {r->stripe_coord, 1, vbo.stripe_coords, GL_HALF_FLOAT},
        {r->pastel_light, 4, vbo.pastel_lights, GL_UNSIGNED_SHORT},
        {r->pastel_dark, 4, vbo.pastel_darks, GL_UNSIGNED_SHORT},
    }};
}

} // namespace

void vbo_ribbon_enable(const RibbonShader *r, const RibbonVbo &vbo, bool colours) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
    glVertexPointer(3, GL_FLOAT, 0, vbo_pointer(vbo.vertices));
    if (colours) glColorPointer(4, GL_UNSIGNED_SHORT, 0, vbo_pointer(vbo.colors));
    vbo_enable_arrays(ribbon_attributes(r, vbo).list, colours);
}

void vbo_ribbon_disable(const RibbonShader *r, bool colours) {
    vbo_disable_arrays(ribbon_attributes(r, RibbonVbo{}).list, colours);
}

void render_ribbons() {
    const RibbonShader *r = shader_ribbon;
    glUseProgram(r->program);
    for (int i = 0; i < prot->seqres_max; i++) {
        const RibbonVbo &vbo = vbo_ribbon[i];
        float level = vbo_chain_level(prot, vbo.lookup);
        if (level <= VBO_RIBBON_GROWS) continue;
        int most =
            std::min(ribbon_stride_most,
                     level >= RIBBON_SMOOTH_LEVEL ? SEQRES_SAMPLES_PER_KNOT : RIBBON_HALF_STRETCH);
        const std::vector<GLuint> &strip = ribbon_strip_for(
            i, vbo, ribbon_pixels_step(ribbon_pixels_per_angstrom(vbo.reach)), most);
        int n = prot->seqres[i]->num_samples;
        vbo_ribbon_enable(r, vbo, true);
        vbo_colour_enable_ribbon(i, r->scheme_color, vbo.buffer);
        if (strip.size() < (size_t)n) // Client-side indices: no element buffer is ever bound
            glDrawElements(GL_LINE_STRIP, (GLsizei)strip.size(), GL_UNSIGNED_INT, strip.data());
        else
            glDrawArrays(GL_LINE_STRIP, 0, n);
        vbo_colour_disable(r->scheme_color);
        vbo_ribbon_disable(r, true);
    }
}
