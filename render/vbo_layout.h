// vbo_layout: what the three vertex-buffer modules (atoms, bonds, ribbons) share: separate,
// tightly packed sub-arrays in one buffer (floats, or the ribbon's bytes and half floats), their
// byte offsets, the attribute arrays that feed them to a program, and the runs of one chain's
// items that let a draw leave out the chains whose level shows none of them. Header only; no GL
// state of its own. Needs GLEW.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/protein.h"

#include "model/fatal.h"

// One sub-array of a buffer record: the record field that holds its byte offset, its values per
// item and the bytes of one value (a float unless given).
template <typename Record> struct VboSubArray {
    GLintptr Record::*offset;
    int components;
    int component_bytes = sizeof(float);
};

// Bytes per item over all sub-arrays of a layout.
template <typename Record, size_t N>
constexpr int vbo_bytes_per_item(const VboSubArray<Record> (&layout)[N]) {
    int bytes = 0;
    for (const VboSubArray<Record> &sub : layout)
        bytes += sub.components * sub.component_bytes;
    return bytes;
}

// Stores in the record the byte offset of every sub-array for `count` items, in layout order,
// each starting on a multiple of 4 bytes (as GL reads attributes fastest), and returns the
// buffer's size in bytes.
template <typename Record, size_t N>
size_t vbo_layout_offsets(Record *vbo, const VboSubArray<Record> (&layout)[N], size_t count) {
    size_t at = 0;
    for (const VboSubArray<Record> &sub : layout) {
        at = (at + 3) & ~static_cast<size_t>(3);
        vbo->*sub.offset = static_cast<GLintptr>(at);
        at += count * static_cast<size_t>(sub.components * sub.component_bytes);
    }
    return at;
}

// A zero-filled staging array of that many bytes (rounded up to whole floats); null for none;
// no memory ends the process with status 101. Release with free.
inline float *vbo_staging_new(size_t bytes) {
    if (!bytes) return nullptr;
    return static_cast<float *>(fatal_calloc((bytes + sizeof(float) - 1) / sizeof(float),
                                             sizeof(float), "a vertex buffer's staging array"));
}

// The driver's storage for the bound array buffer must exist before anything is written to it.
inline void vbo_check_storage(size_t bytes) {
    if (glGetError() == GL_OUT_OF_MEMORY) fatal_out_of_memory("a vertex buffer", bytes);
}

// Item i's first float in the sub-array at this byte offset of a staging array.
inline float *vbo_item(float *staging, GLintptr offset, int floats, size_t i) {
    return staging + offset / sizeof(float) + i * floats;
}

// Item i's first byte in a sub-array of `item_bytes` bytes per item.
inline unsigned char *vbo_item_bytes(float *staging, GLintptr offset, size_t item_bytes, size_t i) {
    return reinterpret_cast<unsigned char *>(staging) + offset + i * item_bytes;
}

// A value from 0 to 1 as the unsigned integer (unsigned char or uint16_t) that GL reads back,
// normalised, as the nearest value: 0 to 255 or 0 to 65535.
template <typename Unsigned> Unsigned vbo_unit(float value) {
    constexpr float most = static_cast<float>(static_cast<Unsigned>(~Unsigned(0)));
    float scaled = value * most + 0.5f;
    return static_cast<Unsigned>(scaled <= 0.0f ? 0.0f : scaled >= most ? most : scaled);
}

// A float as the nearest IEEE half float (GL_HALF_FLOAT), ties to even; values beyond the
// largest half become infinite, those below the smallest normal half subnormal or zero.
inline uint16_t vbo_half(float value) {
    uint32_t f;
    memcpy(&f, &value, sizeof f);
    uint32_t sign = (f >> 16) & 0x8000u, magnitude = f & 0x7fffffffu;
    if (magnitude > 0x7f800000u) return static_cast<uint16_t>(sign | 0x7e00u);  // Not a number
    if (magnitude >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u); // 65520 and up
    uint32_t half, rest, tie;
    if (magnitude >= 0x38800000u) { // 2^-14 and up: normal, the exponent rebiased from 127 to 15
        half = (magnitude - 0x38000000u) >> 13;
        rest = magnitude & 0x1fffu;
        tie = 0x1000u;
    } else { // Subnormal, in units of 2^-24
        if (magnitude < 0x33000000u) return static_cast<uint16_t>(sign); // Below 2^-25
        uint32_t shift = 126u - (magnitude >> 23), mantissa = (magnitude & 0x7fffffu) | 0x800000u;
        half = mantissa >> shift;
        rest = mantissa & ((1u << shift) - 1u);
        tie = 1u << (shift - 1u);
    }
    if (rest > tie || (rest == tie && (half & 1u))) half++; // A carry moves into the exponent
    return static_cast<uint16_t>(sign | half);
}

// Uploads a staging array whole as the bound array buffer's static contents.
inline void vbo_upload(const float *staging, size_t bytes) {
    while (glGetError() != GL_NO_ERROR) {
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), staging, GL_STATIC_DRAW);
    vbo_check_storage(bytes);
}

// Gives the bound array buffer `bytes` of static-draw storage filled by fill(float *), which
// writes into zero-filled floats laid out as a staging array. Where the driver maps the buffer,
// fill writes into the driver's own storage, so that a large molecule's buffer does not exist
// twice at once; otherwise a staging array is filled, uploaded whole and released.
template <typename Fill> void vbo_upload_filled(size_t bytes, Fill fill) {
    while (glGetError() != GL_NO_ERROR) {
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STATIC_DRAW);
    vbo_check_storage(bytes);
    if (bytes == 0) return;
    if (void *mapped = glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY)) {
        memset(mapped, 0, bytes);
        fill(static_cast<float *>(mapped));
        if (glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE) return;
    }
    // No mapping, or the driver lost the mapped contents: the staging way.
    float *staging = vbo_staging_new(bytes);
    fill(staging);
    vbo_upload(staging, bytes);
    free(staging);
}

// A byte offset into the bound array buffer, in the form the array-pointer calls take.
inline const GLvoid *vbo_pointer(GLintptr offset) {
    return reinterpret_cast<const GLvoid *>(offset);
}

// One generic attribute array of a draw: the program's location for it (-1 when the program
// does not use it; then nothing is set), its values per item, its sub-array's offset and the
// values' type (floats unless given; unsigned bytes and shorts are read normalised, 0 to 1).
struct VboAttribute {
    GLint location;
    int components;
    GLintptr offset;
    GLenum type = GL_FLOAT;
};

// Points every attribute at its sub-array (stride 0) and enables the vertex array, the colour
// array if asked for, then the attribute arrays in their order.
template <size_t N> void vbo_enable_arrays(const VboAttribute (&attributes)[N], bool colours) {
    for (const VboAttribute &a : attributes)
        if (a.location >= 0)
            glVertexAttribPointer(
                static_cast<GLuint>(a.location), a.components, a.type,
                a.type == GL_UNSIGNED_BYTE || a.type == GL_UNSIGNED_SHORT ? GL_TRUE : GL_FALSE, 0,
                vbo_pointer(a.offset));
    glEnableClientState(GL_VERTEX_ARRAY);
    if (colours) glEnableClientState(GL_COLOR_ARRAY);
    for (const VboAttribute &a : attributes)
        if (a.location >= 0) glEnableVertexAttribArray(static_cast<GLuint>(a.location));
}

// Undoes vbo_enable_arrays in reverse order: attributes last to first, colours, vertices.
template <size_t N> void vbo_disable_arrays(const VboAttribute (&attributes)[N], bool colours) {
    for (size_t k = N; k-- > 0;)
        if (attributes[k].location >= 0)
            glDisableVertexAttribArray(static_cast<GLuint>(attributes[k].location));
    if (colours) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The levels at which the programs show nothing of a chain, decided on the CPU so that the
// vertex and geometry stages (which the software rasteriser runs on the drawing thread) never
// see those chains. The values are the programs' own thresholds: glsl/vertex-ribbon.glsl's
// RIBBON_GROWS (the tube's radius is 0 at or below it) and the atom and bond programs'
// ABSTRACTION_BACKBONE_GONE (every atom's and every bond's radius is 0 at or above it).
constexpr float VBO_RIBBON_GROWS = 0.62f;
constexpr float VBO_ATOMS_GONE = 0.78f;

// The level of the chain whose texel the programs read at this lookup position: the abstraction
// texture has one texel per table entry, read nearest and clamped, so texel floor(pos * n).
inline float vbo_chain_level(const Protein *p, float lookup) {
    int n = p->chain_table_size;
    if (n <= 0 || !p->chain_abstraction) return 0.0f;
    int texel = static_cast<int>(lookup * static_cast<float>(n));
    texel = texel < 0 ? 0 : texel >= n ? n - 1 : texel;
    return p->chain_abstraction[texel];
}

// Consecutive items of a buffer that read the same chain texel, and whether all of them lie
// hidden inside their atoms at level 0 (bonds that the space-filling atoms enclose).
struct VboRun {
    GLint first;
    GLsizei count;
    float lookup; // The items' abstraction_lookup_pos
    bool enclosed_at_zero;
};

// The runs of `count` items, item i with lookup(i) and enclosed(i): a new run wherever either
// changes. The array is allocated here (null for no items) and released with free; returns the
// number of runs.
template <typename Lookup, typename Enclosed>
int vbo_runs_make(size_t count, Lookup lookup, Enclosed enclosed, VboRun **runs) {
    std::vector<VboRun> made;
    for (size_t i = 0; i < count; i++) {
        float at = lookup(i);
        bool in = enclosed(i);
        if (made.empty() || made.back().lookup != at || made.back().enclosed_at_zero != in)
            made.push_back({static_cast<GLint>(i), 0, at, in});
        made.back().count++;
    }
    *runs = made.empty() ? nullptr
                         : static_cast<VboRun *>(
                               fatal_calloc(made.size(), sizeof(VboRun), "a buffer's draw runs"));
    if (*runs) memcpy(*runs, made.data(), made.size() * sizeof(VboRun));
    return static_cast<int>(made.size());
}

// The ranges to draw of the runs for which shown(level, run) holds at their chain's present
// level, neighbours joined into one range; empty when none is shown.
struct VboRanges {
    std::vector<GLint> first;
    std::vector<GLsizei> count;
};
template <typename Shown>
VboRanges vbo_runs_shown(const Protein *p, const VboRun *runs, int n, Shown shown) {
    VboRanges ranges;
    for (int k = 0; k < n; k++) {
        const VboRun &run = runs[k];
        if (!shown(vbo_chain_level(p, run.lookup), run)) continue;
        if (!ranges.first.empty() && ranges.first.back() + ranges.count.back() == run.first)
            ranges.count.back() += run.count;
        else {
            ranges.first.push_back(run.first);
            ranges.count.push_back(run.count);
        }
    }
    return ranges;
}

// Counts the molecule's buffers made so far, each kind's and each sequence's. What is kept
// from the buffers last made (picking's bounds, colours, strided indices) compares this count,
// not buffer names or record addresses, which the next buffers may well get again.
extern unsigned long vbo_builds;

// Items per draw batch on the software rasterisers. llvmpipe keeps the primitives it has binned
// into a scene (about 350 bytes a sprite) until it takes that scene for new work again, and a
// frame fills scenes faster than it rasterises them: one draw of 350k atom sprites left 110 to
// 150 MiB of them held after the frame, through the occlusion's generation and on. Drawn in
// batches, each started only once the batch two before it is rasterised, two batches' worth is
// held, while the next batch is still binned as the last one is rasterised.
constexpr int VBO_SOFTWARE_BATCH = 65536;

// The items per batch that vbo_draw_ranges draws: the value of MOLVANE_DRAW_BATCH when it is set
// (0: every range in one multi-draw), else VBO_SOFTWARE_BATCH on a software rasteriser and 0
// elsewhere. Chosen at the first draw, under the context current then.
int vbo_draw_batch();
void vbo_set_draw_batch(int items); // For tests: this many from now on; -1 chooses again
// The batch of this frame's draws: vbo_draw_batch while the occlusion's generation is pending,
// whose working set and the first frame's held sprites make the peak together, and 0 (one
// draw) after it, where the batches' waits would cost every frame a sixth of its time at 150k
// to 350k atoms on many cores; MOLVANE_DRAW_BATCH (or a test's choice) holds throughout.
int vbo_draw_batch_now();

// The ranges drawn as `mode` primitives in batches of at most `batch` items, in their order.
void vbo_draw_batches(GLenum mode, const VboRanges &ranges, int batch);

// Draws the ranges as `mode` primitives, one multi-draw, or in batches (vbo_draw_batch) on the
// software rasterisers; the same primitives in the same order either way; nothing for no range.
inline void vbo_draw_ranges(GLenum mode, const VboRanges &ranges) {
    if (ranges.first.empty()) return;
    int batch = vbo_draw_batch_now();
    if (batch > 0) {
        vbo_draw_batches(mode, ranges, batch);
        return;
    }
    glMultiDrawArrays(mode, ranges.first.data(), ranges.count.data(),
                      static_cast<GLsizei>(ranges.first.size()));
}
