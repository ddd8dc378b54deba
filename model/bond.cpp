// bond: creation, identity comparison and identity colours.
#include "model/bond.h"

#include <cstdint>
#include <cstdlib>

#include "model/fatal.h"

// Every identity colour has the top bit of its blue byte set, which marks it as a bond.
constexpr uint32_t BOND_ID_OFFSET = 1u << 23;

Bond *bond_new(Atom *a, Atom *b) {
    static thread_local FatalRecords bonds = {};
    Bond *bond = (Bond *)fatal_record(&bonds, sizeof(Bond), "a bond");
    bool a_first = a->rank < b->rank;
    bond->atom1 = a_first ? a : b;
    bond->atom2 = a_first ? b : a;
    return bond;
}

int bond_compare(const Bond *p, const Bond *q) {
    bool same = (p->atom1 == q->atom1 && p->atom2 == q->atom2) ||
                (p->atom1 == q->atom2 && p->atom2 == q->atom1);
    return same ? 0 : 1;
}

void bond_set_id_color(Bond *bond, int id) {
    uint32_t v = (uint32_t)id + BOND_ID_OFFSET;
    for (int c = 0; c < 4; c++)
        bond->id_color[c] = (float)(((v >> (8 * c)) & 0xffu) / 255.0);
}
