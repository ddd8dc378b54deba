// fatal: the one way the program ends on input it cannot use, or when memory runs out.
// Every failure that stops loading or start-up calls fatal_exit with the status that names the
// failing step. The real program exits; a test or fuzz build may install a hook that unwinds
// back to its harness instead. Messages are printed by the caller before the call, except for
// memory: the checked allocations print their own line and end with status 101.
#pragma once

#include <cstddef>
#include <cstring>

using FatalHook = void (*)(int status);

constexpr int FATAL_OUT_OF_MEMORY = 101; // Status of every allocation that fails

[[noreturn]] void
fatal_exit(int status);              // Ends the process (or hands over to the hook) with status
void fatal_set_hook(FatalHook hook); // nullptr restores the plain exit; the hook must not return

// "Out of memory: <what> (<bytes> bytes)" on standard error (without the size when bytes is 0,
// for an allocation a library made), then status 101.
[[noreturn]] void fatal_out_of_memory(const char *what, size_t bytes);
// Zero-filled count x size bytes (at least one byte, so never null) or the out-of-memory end.
void *fatal_calloc(size_t count, size_t size, const char *what);
// The block grown or shrunk to count x size bytes, or the out-of-memory end (block untouched).
void *fatal_realloc(void *block, size_t count, size_t size, const char *what);
// The capacity a list of `capacity` entries of `size` bytes grows to so that entry `needed`
// fits: twice the capacity (`initial` from none), or needed + 1 if that is more. A count an int
// cannot hold is refused with the out-of-memory line, naming the bytes it would have taken.
int fatal_grown_capacity(int capacity, int needed, int initial, size_t size, const char *what);
// The list grown, when entry `needed` lies past its *capacity entries, to the capacity above,
// the new entries zero-filled; *capacity becomes the new count. The one growth of every list.
template <typename T>
T *fatal_grow(T *list, int needed, int *capacity, int initial, const char *what) {
    if (needed < *capacity) return list;
    int grown = fatal_grown_capacity(*capacity, needed, initial, sizeof(T), what);
    T *moved = static_cast<T *>(fatal_realloc(list, (size_t)grown, sizeof(T), what));
    memset(static_cast<void *>(moved + *capacity), 0, (size_t)(grown - *capacity) * sizeof(T));
    *capacity = grown;
    return moved;
}
// Zero-filled records of one size handed out one after another from blocks that grow from 64
// to 4096 records: for records that live until the process ends and are never freed one by one,
// a block's one allocation header instead of a header per record (16 of an atom's 176 bytes).
// One per record type and thread (thread_local), since nothing here takes a lock.
struct FatalRecords {
    unsigned char *next; // The next free record of the current block
    size_t left;         // Records left in it
    size_t block;        // Records of the last block made
    unsigned epoch;      // fatal_records_forget's count when the block was made
};
void *fatal_record(FatalRecords *records, size_t size, const char *what); // Ends as fatal_calloc
// For harnesses that free every block made while they read one input: no record after this
// comes from a block made before it.
void fatal_records_forget();
// For harnesses: the n-th checked allocation from now on fails as if memory had run out, and
// those after it succeed again; 0 makes none fail.
void fatal_fail_allocation(long n);
// The program's new-handler: on the main thread the out-of-memory end (operator new does not
// say the size); other threads get std::bad_alloc, since fatal ends stay on the main thread.
void fatal_new_handler();
