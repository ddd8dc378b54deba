// hetero: group records, their kind by component name and size, and the display levels.
#include "model/hetero.h"

#include <cstdlib>
#include <cstring>

#include "model/fatal.h"

// Water as the archive, deuterated entries and the simulation packages write it.
constexpr const char *hetero_water_names[] = {"HOH",  "DOD",  "WAT",  "H2O", "D2O", "SOL", "TIP",
                                              "TIP3", "TIP4", "TIP5", "SPC", "T3P", "T4P"};

// Copies the whole chainID and name arrays, so the atom's fields must be at least that large. kind
// stays HETERO_NONE until protein_finalize classifies the group.
Hetero *hetero_new(const Atom *first, int first_atom) {
    Hetero *h = (Hetero *)fatal_calloc(1, sizeof(Hetero), "a group record");
    memcpy(h->chainID, first->chainID, sizeof h->chainID);
    memcpy(h->name, first->resName, sizeof h->name);
    h->resSeq = first->resSeq;
    h->iCode = first->iCode;
    h->first_atom = first_atom;
    h->atom_count = 1;
    return h;
}

// Identity only: protein_add_hetatm checks separately that the atom directly follows the group's
// last one.
bool hetero_holds(const Hetero *h, const Atom *atom) {
    return h->resSeq == atom->resSeq && h->iCode == atom->iCode &&
           strcmp(h->chainID, atom->chainID) == 0 && strcmp(h->name, atom->resName) == 0;
}

// The match is exact and case-sensitive, so "hoh" is not water.
bool hetero_is_water_name(const char *name) {
    for (const char *water : hetero_water_names)
        if (strcmp(water, name) == 0) return true;
    return false;
}

int hetero_classify(const Hetero *h) {
    // Water goes first, since a water stored as a lone oxygen has one atom and would otherwise
    // count as an ion.
    if (hetero_is_water_name(h->name)) return HETERO_WATER;
    return h->atom_count == 1 ? HETERO_ION : HETERO_LIGAND;
}

float hetero_level(int kind, bool shown, float ligand_abstraction) {
    // Shown kinds stay at or below 0.125, which protein_atom_shown tells apart from this 1.0.
    if (!shown) return HETERO_HIDDEN;
    if (kind == HETERO_ION) return HETERO_SPACE_FILLING;
    if (kind == HETERO_WATER) return HETERO_BALL_AND_STICK;
    float a = ligand_abstraction < 0.0f   ? 0.0f
              : ligand_abstraction > 1.0f ? 1.0f
                                          : ligand_abstraction;
    // NaN fails both comparisons of the clamp and arrives here unchanged.
    if (!(a == a)) a = 1.0f; // Not a number: ball-and-stick, as at the start
    // An abstraction of 0.5 gives 0.0625; 1.7 is clamped to 1 and gives 0.125.
    return a * HETERO_BALL_AND_STICK;
}

const char *hetero_kind_name(int kind) {
    switch (kind) {
    case HETERO_LIGAND:
        return "ligand";
    case HETERO_ION:
        return "ion";
    case HETERO_WATER:
        return "water";
    default:
        return "residue";
    }
}
