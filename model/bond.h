// bond: one covalent bond between two atoms, with its identity colour for the occlusion pass.
// The endpoint nearer the backbone (smaller rank when the bond is made) comes first. Knows
// nothing of the protein's bond lists or of the dictionary.
#pragma once

#include "model/atom.h"

struct Bond {
    Atom *atom1; // Smaller rank when the bond was made
    Atom *atom2;
    float id_color[4]; // Red, green, blue, alpha in 0..1: the bond's id + 2^23, lowest byte first
    float ao_tex_pos[2];
};

Bond *bond_new(Atom *a, Atom *b);               // atom1 = a if a ranks lower, otherwise b (ties: b)
int bond_compare(const Bond *p, const Bond *q); // 0 when both join the same two atoms, else 1
void bond_set_id_color(Bond *bond, int id);     // Identity colour of bond number `id`
