// vbo_layout: the batched draw of the software rasterisers and the choice of its batch size.
// GL state: none of its own; the fences it makes are deleted before it returns.
#include "render/vbo_layout.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "render/ao.h"
#include "render/shaders.h"

unsigned long vbo_builds = 0;

namespace {

constexpr int VBO_BATCHES_IN_FLIGHT = 2; // Binned or rasterising while the next one is drawn
int vbo_batch = -1;                      // -1 until chosen
bool vbo_batch_always = false;           // Set by MOLVANE_DRAW_BATCH or a test
constexpr GLuint64 VBO_WAIT_FOREVER = ~GLuint64(0); // Nanoseconds

int vbo_choose_batch() {
    if (const char *forced = getenv("MOLVANE_DRAW_BATCH"); forced && *forced) {
        char *end = nullptr;
        errno = 0;
        long items = strtol(forced, &end, 10);
        if (errno == 0 && *end == '\0' && items >= 0 && items <= INT_MAX) {
            vbo_batch_always = true;
            return (int)items;
        }
        fprintf(stderr, "MOLVANE_DRAW_BATCH=%s is not a count of items: left aside\n", forced);
    }
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    return shaders_software_renderer(renderer) ? VBO_SOFTWARE_BATCH : 0;
}

// The ranges of the next batch of at most `batch` items, from item `at` of range `*k` on; moves
// both past it.
void vbo_next_batch(const VboRanges &ranges, int batch, size_t *k, GLsizei *at, VboRanges *next) {
    next->first.clear();
    next->count.clear();
    for (GLsizei room = batch; room > 0 && *k < ranges.first.size();) {
        GLsizei take = std::min(ranges.count[*k] - *at, room);
        next->first.push_back(ranges.first[*k] + *at);
        next->count.push_back(take);
        room -= take;
        *at += take;
        if (*at == ranges.count[*k]) {
            ++*k;
            *at = 0;
        }
    }
}

} // namespace

int vbo_draw_batch() {
    if (vbo_batch < 0) vbo_batch = vbo_choose_batch();
    return vbo_batch;
}

void vbo_set_draw_batch(int items) {
    vbo_batch = items;
    vbo_batch_always = items >= 0;
}

int vbo_draw_batch_now() {
    int batch = vbo_draw_batch();
    return vbo_batch_always || ao_generation_pending() ? batch : 0;
}

void vbo_draw_batches(GLenum mode, const VboRanges &ranges, int batch) {
    GLsync in_flight[VBO_BATCHES_IN_FLIGHT] = {};
    VboRanges next;
    size_t k = 0;
    GLsizei at = 0;
    for (int n = 0; k < ranges.first.size(); n++) {
        vbo_next_batch(ranges, batch, &k, &at, &next);
        // The slot holds the fence of the batch two before this one.
        GLsync &slot = in_flight[n % VBO_BATCHES_IN_FLIGHT];
        if (slot) {
            glClientWaitSync(slot, GL_SYNC_FLUSH_COMMANDS_BIT, VBO_WAIT_FOREVER);
            glDeleteSync(slot);
        }
        glMultiDrawArrays(mode, next.first.data(), next.count.data(),
                          static_cast<GLsizei>(next.first.size()));
        slot = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush(); // Rasterised while the next batch is binned
    }
    for (GLsync fence : in_flight)
        if (fence) glDeleteSync(fence);
}
