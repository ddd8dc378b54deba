// bond_data: the dictionary's list of templates, growing by doubling, and lookup by name.
#include "model/bond_data.h"

#include <cstdlib>
#include <cstring>

#include "model/fatal.h"

// A negative capacity counts as zero. The zero fill leaves count at 0, so capacity is room for
// bond_data_add, not a number of templates present.
BondData *bond_data_new(int capacity) {
    BondData *b = (BondData *)fatal_calloc(1, sizeof(BondData), "the dictionary");
    b->capacity = capacity > 0 ? capacity : 0;
    b->residues = (ResConect **)fatal_calloc((size_t)b->capacity, sizeof(ResConect *),
                                             "the dictionary's template list");
    return b;
}

void bond_data_add(BondData *b, ResConect *res_conect) {
    // Room for one more slot is secured before the write below; the array pointer is stored back
    // because growing can move it.
    b->residues =
        fatal_grow(b->residues, b->count, &b->capacity, 1, "the dictionary's template list");
    b->residues[b->count++] = res_conect;
}

ResConect *bond_data_find_res(const BondData *b, const char *name) {
    // Linear scan in insertion order, so a later template with an equal name is never returned.
    for (int i = 0; i < b->count; i++)
        if (strncmp(b->residues[i]->name, name, RES_CONECT_NAME_SIZE) == 0) return b->residues[i];
    return nullptr;
}
