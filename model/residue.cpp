// residue: atom list of one residue, lookup by exact atom name and the backbone base ranks.
#include "model/residue.h"

#include <cstring>
#include <initializer_list>

void residue_add_atom2(Residue *residue, Atom *atom) {
    if (residue->atom_count >= RESIDUE_MAX_ATOMS) return;
    residue->atoms[residue->atom_count++] = atom;
}

Atom *residue_find_atom(const Residue *residue, const char *name) {
    for (int i = 0; i < residue->atom_count; i++)
        if (strcmp(residue->atoms[i]->name, name) == 0) return residue->atoms[i];
    return nullptr;
}

void residue_set_baserank(Residue *residue) {
    for (const char *name : {"N", "C", "CA"}) {
        Atom *a = residue_find_atom(residue, name);
        if (a) a->rank = 0;
    }
}
