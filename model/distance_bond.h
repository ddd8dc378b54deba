// distance_bond: covalent bonds told from distances, for atoms that no dictionary template covers.
// Two atoms are bonded when they lie closer than the sum of their covalent radii (Cordero et al.,
// "Covalent radii revisited", Dalton Trans. 2008, 2832-2838) plus a tolerance; a hydrogen is bonded
// only to its nearest heavy atom. Atoms are sorted into a hashed grid of cells as wide as the
// longest possible bond, so that only the 27 cells around an atom are searched: the cost is linear
// in the atoms, and caps on the partners examined and the bonds made keep it so when many atoms
// pile up at one point. Knows nothing of residues, the protein's bond lists or ranks.
#pragma once

#include <vector>

#include "model/atom.h"

constexpr float DISTANCE_BOND_TOLERANCE = 0.4f; // Angstrom beyond the sum of the covalent radii
// Atoms closer than this are one atom written twice (alternate locations), never a bond.
constexpr float DISTANCE_BOND_CLOSEST = 0.4f;         // Angstrom
constexpr int DISTANCE_BOND_MOST = 6;                 // Bonds a heavy atom gets, at most
constexpr int DISTANCE_BOND_CANDIDATES = 128;         // Atoms examined around one atom, at most
constexpr float DISTANCE_BOND_DEFAULT_RADIUS = 0.76f; // Unknown symbols: as carbon

struct DistanceBondPair {
    int a, b; // Indices into the list searched, a < b
};

float distance_bond_radius(const char *element);     // Covalent radius in Angstrom, any letter case
bool distance_bond_is_hydrogen(const char *element); // "H" or "D", any letter case
// Bonds among atoms[0..count), whose coordinates times scale are Angstrom: heavy-atom pairs in
// order of their first atom, then each hydrogen's bond to its nearest heavy atom.
void distance_bond_find(Atom *const *atoms, int count, float scale,
                        std::vector<DistanceBondPair> *pairs);
