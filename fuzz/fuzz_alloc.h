// fuzz_alloc: the core's heap blocks made during one fuzz input, freed together afterwards.
// The model is never freed by the program, by design; a fuzz target runs millions of inputs in
// one process, so the fuzz build force-includes this header into the core's sources and every
// calloc, malloc, realloc and free there goes through the tracker. Blocks made outside an input
// (the dictionary read once at start) are not tracked and stay. Not part of the program.
#pragma once

// The real declarations first, in both spellings; the macros below rename only later calls.
#include <cstdlib>
#include <stdlib.h>

void *fuzz_alloc_calloc(size_t count, size_t size);
void *fuzz_alloc_malloc(size_t size);
void *fuzz_alloc_realloc(void *block, size_t size);
void fuzz_alloc_free(void *block);
void fuzz_alloc_begin();   // From now on new blocks are tracked
void fuzz_alloc_release(); // Frees every tracked block still alive and stops tracking

#ifndef FUZZ_ALLOC_IMPLEMENTATION
#define calloc fuzz_alloc_calloc
#define malloc fuzz_alloc_malloc
#define realloc fuzz_alloc_realloc
#define free fuzz_alloc_free
#endif
