// fuzz_mmcif: libFuzzer target of the loader's formats (mmCIF, gzip, fixed-column as told from the
// content), with bond completion behind it.
// The committed dictionary is read once, before the first input, and is never freed; every
// block the core makes during an input is freed after it (fuzz_alloc).
#include <cstdint>

#include "fuzz/fuzz_alloc.h"
#include "fuzz/fuzz_target.h"
#include "input/parser.h"

static const BondData *fuzz_dictionary = nullptr;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_target_setup();
    fuzz_dictionary = parse_parseConect(FUZZ_DATA_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_alloc_begin();
    FuzzResult result = fuzz_structure_input(data, size, fuzz_dictionary);
    fuzz_alloc_release();
    fuzz_target_report(result);
    return 0;
}
