// residue: one residue of a chain, a bounded list of its atoms in file order.
// Name lookups see only the first 50 atoms of a residue; later ones stay in the protein's list.
// The list lies in its sequence's atom list (model/seqres.h), which makes room for each atom
// before it is added, and moves it there when it grows: never keep `atoms` across an insertion.
#pragma once

#include "model/atom.h"

constexpr int RESIDUE_MAX_ATOMS = 50;

struct Residue {
    char name[4]; // From the residue's first atom, such as "ALA"
    Atom **atoms; // atom_count entries of its sequence's atom list
    int atom_count;
    char iCode;           // Insertion code of its first atom, 0 when none
    int same_number_next; // 1 + index of the next residue of its number (insertion codes), or 0
};

void residue_add_atom2(Residue *residue, Atom *atom); // Into the entry after its atoms; not at 50
Atom *residue_find_atom(const Residue *residue, const char *name); // First exact match, or nullptr
void residue_set_baserank(Residue *residue); // Rank 0 for the first "N", "C" and "CA" present
