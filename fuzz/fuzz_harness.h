// fuzz_harness: one input through a reader, as the fuzz targets and the replay tests run it.
// Fatal ends become a return with their status: the hook throws, and the stack unwinds back
// here (the readers' open files close on the way). What the readers built is then checked
// against the model's invariants. Writes each input to a file of a per-process temporary
// directory, since the readers take paths. Knows nothing of libFuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct BondData;
struct Protein;

constexpr int FUZZ_COMPLETED = -1; // The call ended normally
constexpr int FUZZ_SKIPPED = -2;   // The input names files outside its dictionary directory

struct FuzzResult {
    int status;          // Status of the fatal end, or FUZZ_COMPLETED, or FUZZ_SKIPPED
    std::string problem; // The first broken invariant, "" when there is none
};

int fuzz_guard(
    const std::function<void()> &call); // Status of a fatal end inside call, or completed
std::string fuzz_check_protein(const Protein *protein);      // "" or the first broken invariant
std::string fuzz_check_bond_data(const BondData *bond_data); // "" or the first broken invariant
const std::string &fuzz_temp_dir(); // Made on first use, in /dev/shm when it exists

// Structure file reader, then bond completion with `dictionary`; both results checked.
FuzzResult fuzz_pdb_input(const uint8_t *data, size_t size, const BondData *dictionary);

// Any structure file through the loader's format detection: gzip, mmCIF or fixed-column, then
// bond completion with `dictionary`; both results checked.
FuzzResult fuzz_structure_input(const uint8_t *data, size_t size, const BondData *dictionary);

// The input as a dictionary directory: the index file "config", then up to two dictionary
// files "A" and "B", each part ending at the first line "--" after it.
FuzzResult fuzz_conect_input(const uint8_t *data, size_t size);
