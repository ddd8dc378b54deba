// fuzz_alloc: a set of the live tracked blocks. The blocks themselves are the allocator's own,
// with no header in front, so AddressSanitizer still sees every byte before and after them.
#define FUZZ_ALLOC_IMPLEMENTATION
#include "fuzz/fuzz_alloc.h"

#include <unordered_set>

#include "model/fatal.h"

static std::unordered_set<void *> fuzz_alloc_live;
static bool fuzz_alloc_tracking = false;

static void *fuzz_alloc_note(void *block) {
    if (block && fuzz_alloc_tracking) fuzz_alloc_live.insert(block);
    return block;
}

void *fuzz_alloc_calloc(size_t count, size_t size) {
    return fuzz_alloc_note(calloc(count, size));
}

void *fuzz_alloc_malloc(size_t size) {
    return fuzz_alloc_note(malloc(size));
}

void *fuzz_alloc_realloc(void *block, size_t size) {
    // A block made before tracking began (or a null one) keeps its status when it moves.
    bool tracked = block ? fuzz_alloc_live.erase(block) > 0 : fuzz_alloc_tracking;
    void *moved = realloc(block, size);
    void *alive = moved ? moved : block; // A failed realloc leaves the old block in place
    if (alive && tracked) fuzz_alloc_live.insert(alive);
    return moved;
}

void fuzz_alloc_free(void *block) {
    if (block) fuzz_alloc_live.erase(block);
    free(block);
}

void fuzz_alloc_begin() {
    fuzz_alloc_tracking = true;
}

void fuzz_alloc_release() {
    for (void *block : fuzz_alloc_live)
        free(block);
    fuzz_alloc_live.clear();
    fuzz_alloc_tracking = false;
    // The atoms' and bonds' blocks were among them: the next input starts blocks of its own.
    fatal_records_forget();
}
