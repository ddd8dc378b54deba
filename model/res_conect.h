// res_conect: the connectivity template of one residue type, one Conect per listed atom.
// Part of the connectivity dictionary (see bond_data.h). The array starts with the capacity the
// RESIDUE record announced and grows by doubling when more CONECT records follow.
#pragma once

#include "model/conect.h"

constexpr int RES_CONECT_NAME_SIZE = 4; // Bytes of a residue name, zero-terminated when shorter

struct ResConect {
    Conect **conects; // `capacity` slots, `count` used, in file order
    int count;
    char name[RES_CONECT_NAME_SIZE];
    int capacity; // Slots of `conects` (not in the Part's record; needed to grow)
};

ResConect *res_conect_new(const char *name, int capacity);  // Zero-filled, first 4 bytes of name
void res_conect_add(ResConect *res_conect, Conect *conect); // Appends, growing when full
