// residue: atom list of one residue and lookup by exact atom name.
#include "model/residue.h"

#include <cstring>

void residue_add_atom2(Residue *residue, Atom *atom) {
    if (residue->atom_count >= RESIDUE_MAX_ATOMS) return;
    residue->atoms[residue->atom_count++] = atom;
}

Atom *residue_find_atom(const Residue *residue, const char *name) {
    for (int i = 0; i < residue->atom_count; i++)
        if (strcmp(residue->atoms[i]->name, name) == 0) return residue->atoms[i];
    return nullptr;
}
