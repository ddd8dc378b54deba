// loader: the loading sequence with its console lines, and the fallback molecule.
#include "input/loader.h"

#include <cstdio>
#include <cstdlib>

#include "input/parser.h"
#include "model/bond.h"
#include "model/bond_data.h"
#include "model/fatal.h"

Protein *prot = nullptr;
BondData *bdb = nullptr;
float mol_abstraction_max = 0.0f;

constexpr const char *LOADER_DICTIONARY_DIR = "data";
constexpr float LOADER_MOCKUP_RADIUS = 10.0f;
constexpr float LOADER_MOCKUP_LEVELS = 100.0f;
constexpr int LOADER_MOCKUP_ATOMS = 7;
// A centre atom and one atom at unit distance along each axis.
constexpr float loader_mockup_positions[LOADER_MOCKUP_ATOMS][3] = {
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

void load_protein(const char *path) {
    printf("Loading protein '%s'...", path);
    prot = parser_parsePDB(path);
    printf("  [done]\n");
    printf("Loading conect information...");
    bdb = parse_parseConect(LOADER_DICTIONARY_DIR);
    printf("  [done]\n");
    printf("Calculating bonds...");
    protein_add_bonds(prot, bdb);
    printf("  [done]\n");
    protein_inspect(prot);
    protein_summary(prot);
    mol_abstraction_max = (float)prot->max_rank;
}

void mockup_protein() {
    // Placed directly, not through protein_add_atom: no chain, no residue, mean stays zero.
    prot = protein_new(0, LOADER_MOCKUP_ATOMS, 0, 0);
    prot->atom_count = LOADER_MOCKUP_ATOMS;
    prot->max_radius = LOADER_MOCKUP_RADIUS;
    for (int i = 0; i < LOADER_MOCKUP_ATOMS; i++) {
        const float *at = loader_mockup_positions[i];
        Atom *a = atom_new('A', "bla", 1, "foo", "C", at[0], at[1], at[2]);
        a->rank = 0;
        a->abstraction_lookup_pos = 0.0f;
        prot->atoms[i] = a;
    }
    for (int k = 1; k < LOADER_MOCKUP_ATOMS; k++)
        protein_add_bond(prot, prot->atoms[0], prot->atoms[k]);
    prot->secondary_bonds = (Bond **)calloc((size_t)prot->bond_count, sizeof(Bond *));
    if (!prot->secondary_bonds) fatal_exit(101);
    for (int i = 0; i < prot->bond_count; i++)
        prot->secondary_bonds[i] = prot->bonds[i];
    prot->secondary_count = prot->bond_count;
    protein_inspect(prot);
    protein_summary(prot);
    mol_abstraction_max = LOADER_MOCKUP_LEVELS;
}
