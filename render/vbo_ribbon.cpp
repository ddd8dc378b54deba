// vbo_ribbon: the ribbon buffers' layout, helix ramp, filling, upload and draws.
#include "render/vbo_ribbon.h"

#include <cstdlib>
#include <cstring>

#include "input/loader.h"
#include "render/shaders.h"
#include "render/vbo_layout.h"

RibbonVbo *vbo_ribbon = nullptr;

namespace {

using V = RibbonVbo;
constexpr VboSubArray<V> RIBBON_LAYOUT[] = {
    {&V::vertices, 3},           {&V::colors, 3},
    {&V::helix_ramp, 1},         {&V::helix_directions, 3},
    {&V::derivatives, 3},        {&V::linear_vertices, 3},
    {&V::linear_derivatives, 3}, {&V::abstraction_positions, 1},
    {&V::stripe_coords, 1},      {&V::pastel_lights, 3},
    {&V::pastel_darks, 3},
};
static_assert(vbo_floats_per_item(RIBBON_LAYOUT) * sizeof(float) == 108, "108 bytes per sample");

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

// The atoms' lookup position of the chain, so that ribbon and atoms read the same texel.
float ribbon_lookup(const Seqres *s) {
    return s->abstraction_lookup_pos;
}

void ribbon_fill(float *staging, const Seqres *s, const Protein *protein, const RibbonVbo *vbo) {
    float lookup = ribbon_lookup(s);
    RibbonRun run = {0, 0, 0};
    for (int j = 0; j < s->num_samples; j++) {
        size_t i = (size_t)j;
        copy3(vbo_item(staging, vbo->vertices, 3, i), s->spline_vertex, j);
        copy3(vbo_item(staging, vbo->colors, 3, i), s->color, j);
        copy3(vbo_item(staging, vbo->derivatives, 3, i), s->spline_derivative, j);
        copy3(vbo_item(staging, vbo->linear_vertices, 3, i), s->linear_vertex, j);
        copy3(vbo_item(staging, vbo->linear_derivatives, 3, i), s->linear_derivative, j);
        copy3(vbo_item(staging, vbo->pastel_lights, 3, i), s->pastel_light, j);
        copy3(vbo_item(staging, vbo->pastel_darks, 3, i), s->pastel_dark, j);
        *vbo_item(staging, vbo->abstraction_positions, 1, i) = lookup;
        *vbo_item(staging, vbo->stripe_coords, 1, i) = s->stripe_coord[j];
        int h = s->on_helix[j];
        if (h == 0) continue; // Ramp and direction stay zero; the run goes on after the gap
        *vbo_item(staging, vbo->helix_ramp, 1, i) =
            ribbon_ramp(&run, s->on_helix, s->num_samples, j);
        if (h <= protein->helix_count)
            memcpy(vbo_item(staging, vbo->helix_directions, 3, i),
                   protein->helices[h - 1]->direction, 3 * sizeof(float));
    }
}

} // namespace

size_t generate_ribbonBuffer(const Seqres *seqres, const Protein *protein, const RibbonVbo *vbo,
                             float **buffer) {
    size_t bytes = (size_t)seqres->num_samples * vbo_floats_per_item(RIBBON_LAYOUT) * sizeof(float);
    *buffer = vbo_staging_new(bytes);
    ribbon_fill(*buffer, seqres, protein, vbo);
    return bytes;
}

void create_ribbonVBO(const Seqres *seqres, const Protein *protein, RibbonVbo *vbo) {
    glGenBuffers(1, &vbo->buffer);
    // generate_ribbonBuffer's array, written where the buffer's contents go.
    size_t bytes = vbo_layout_offsets(vbo, RIBBON_LAYOUT, (size_t)seqres->num_samples);
    vbo->lookup = ribbon_lookup(seqres);
    glBindBuffer(GL_ARRAY_BUFFER, vbo->buffer);
    vbo_upload_filled(bytes, [&](float *to) { ribbon_fill(to, seqres, protein, vbo); });
}

void render_ribbons() {
    const RibbonShader *r = shader_ribbon;
    glUseProgram(r->program);
    for (int i = 0; i < prot->seqres_max; i++) {
        const RibbonVbo &vbo = vbo_ribbon[i];
        if (vbo_chain_level(prot, vbo.lookup) <= VBO_RIBBON_GROWS) continue;
        glBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
        glVertexPointer(3, GL_FLOAT, 0, vbo_pointer(vbo.vertices));
        glColorPointer(3, GL_FLOAT, 0, vbo_pointer(vbo.colors));
        const VboAttribute attributes[] = {
            {r->on_helix, 1, vbo.helix_ramp},
            {r->helix_direction, 3, vbo.helix_directions},
            {r->derivative, 3, vbo.derivatives},
            {r->linear_vertex, 3, vbo.linear_vertices},
            {r->linear_derivative, 3, vbo.linear_derivatives},
            {r->abstraction_lookup_pos, 1, vbo.abstraction_positions},
            {r->stripe_coord, 1, vbo.stripe_coords},
            {r->pastel_light, 3, vbo.pastel_lights},
            {r->pastel_dark, 3, vbo.pastel_darks},
        };
        vbo_enable_arrays(attributes, true);
        glDrawArrays(GL_LINE_STRIP, 0, prot->seqres[i]->num_samples);
        vbo_disable_arrays(attributes, true);
    }
}
