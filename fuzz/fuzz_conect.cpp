// fuzz_conect: libFuzzer target of the connectivity dictionary reader. Each input becomes a
// dictionary directory (fuzz_conect_input); what the reader makes is freed after each input.
#include <cstdint>

#include "fuzz/fuzz_alloc.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_target_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_alloc_begin();
    FuzzResult result = fuzz_conect_input(data, size);
    fuzz_alloc_release();
    fuzz_target_report(result);
    return 0;
}
