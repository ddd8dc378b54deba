// fatal: process end for unusable input, with a hook for test and fuzz harnesses, and the
// checked allocations that end through it.
#include "model/fatal.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <unistd.h>

static FatalHook fatal_hook = nullptr;
static std::atomic<long> fatal_allocations_to_failure{0}; // 0: no failure is planned

void fatal_set_hook(FatalHook hook) {
    fatal_hook = hook;
}

void fatal_exit(int status) {
    if (fatal_hook) fatal_hook(status);
    // A hook that returns has not unwound: the process still has to end here.
    fflush(stdout);
    exit(status);
}

void fatal_out_of_memory(const char *what, size_t bytes) {
    if (bytes)
        fprintf(stderr, "Out of memory: %s (%zu bytes)\n", what, bytes);
    else // The size is not known
        fprintf(stderr, "Out of memory: %s\n", what);
    fatal_exit(FATAL_OUT_OF_MEMORY);
}

void fatal_fail_allocation(long n) {
    fatal_allocations_to_failure = n;
}

// True when the harness planned this call to fail.
static bool fatal_planned_failure() {
    long left = fatal_allocations_to_failure.load();
    while (left > 0 && !fatal_allocations_to_failure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

// count x size, or SIZE_MAX when the product does not fit (no allocator gives that much).
static size_t fatal_bytes(size_t count, size_t size) {
    return size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
}

void *fatal_calloc(size_t count, size_t size, const char *what) {
    size_t bytes = fatal_bytes(count, size);
    // calloc(0) may return null, which would look like a failure.
    void *block = fatal_planned_failure() || bytes == SIZE_MAX
                      ? nullptr
                      : calloc(bytes ? count : 1, bytes ? size : 1);
    if (!block) fatal_out_of_memory(what, bytes);
    return block;
}

void *fatal_realloc(void *block, size_t count, size_t size, const char *what) {
    size_t bytes = fatal_bytes(count, size);
    void *moved =
        fatal_planned_failure() || bytes == SIZE_MAX ? nullptr : realloc(block, bytes ? bytes : 1);
    if (!moved) fatal_out_of_memory(what, bytes);
    return moved;
}

constexpr size_t FATAL_FIRST_RECORDS = 64;
constexpr size_t FATAL_MOST_RECORDS = 4096;

static std::atomic<unsigned> fatal_records_epoch{0};

void fatal_records_forget() {
    fatal_records_epoch.fetch_add(1, std::memory_order_relaxed);
}

void *fatal_record(FatalRecords *records, size_t size, const char *what) {
    unsigned epoch = fatal_records_epoch.load(std::memory_order_relaxed);
    if (records->epoch != epoch) *records = {nullptr, 0, 0, epoch};
    if (records->left == 0) {
        size_t block = records->block ? 2 * records->block : FATAL_FIRST_RECORDS;
        if (block > FATAL_MOST_RECORDS) block = FATAL_MOST_RECORDS;
        records->next = static_cast<unsigned char *>(fatal_calloc(block, size, what));
        records->left = block;
        records->block = block;
    }
    void *record = records->next;
    records->next += size;
    records->left--;
    return record;
}

int fatal_grown_capacity(int capacity, int needed, int initial, size_t size, const char *what) {
    long doubled = capacity > 0 ? 2L * capacity : initial;
    long grown = doubled > needed ? doubled : needed + 1L;
    if (grown > INT_MAX) fatal_out_of_memory(what, fatal_bytes((size_t)grown, size));
    return (int)grown;
}

void fatal_new_handler() {
    if (gettid() != getpid()) throw std::bad_alloc();
    fatal_out_of_memory("a C++ object", 0);
}
