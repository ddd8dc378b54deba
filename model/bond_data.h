// bond_data: the connectivity dictionary, one ResConect template per dictionary file.
// Read by parse_parseConect (input/parser.h) and applied by bond completion to every residue.
// Lives until the process ends; nothing is freed. The array starts with the capacity the index
// file announced and grows by doubling if more templates are added.
#pragma once

#include "model/res_conect.h"

struct BondData {
    ResConect **residues; // `capacity` slots, `count` used, in index-file order
    int count;
    int capacity; // Slots of `residues` (not in the Part's record; needed to grow)
};

BondData *bond_data_new(int capacity);                          // Zero-filled
void bond_data_add(BondData *bond_data, ResConect *res_conect); // Appends, growing when full
ResConect *bond_data_find_res(const BondData *bond_data,
                              const char *name); // First template whose name matches in 4 bytes
