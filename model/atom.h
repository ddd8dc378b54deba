// atom: one atom of the molecule and the element properties it takes from its symbol.
// atom_new derives colour, pastel colours, radii, type code and colour-map position from the
// trimmed element field alone; the atom name plays no part. Knows nothing of residues or bonds.
#pragma once

constexpr int ELEMENT_COUNT = 109;   // Hydrogen to meitnerium
constexpr int ATOM_BONDED_SLOTS = 4; // Partners an atom lists itself; more are found elsewhere
// A chain name of up to four characters and its terminator: one byte in fixed-column files,
// the author's chain name (auth_asym_id) in mmCIF, where four is what entries use in practice.
constexpr int CHAIN_NAME_SIZE = 5;

struct Atom {
    char chainID[CHAIN_NAME_SIZE]; // A fixed-column NUL byte gives the empty name
    char name[5];
    char resName[5];
    char element[3];
    int resSeq;
    char iCode;   // Insertion code of the residue, 0 when it has none
    int on_helix; // 0, or the helix's index + 1
    int rank;     // Bond distance from the backbone; 1000 until a bond reaches it
    float type;
    float x, y, z; // Angstrom until the protein is finalised, then centred and scaled
    float color[3];
    float pastel_light[3];
    float pastel_dark[3];
    float radius;                 // Van der Waals radius, Angstrom
    float cradius;                // Covalent radius, Angstrom
    float abstraction_lookup_pos; // Texel of its sequence in the per-chain abstraction texture
    float ao_tex_pos[2];
    float element_coord; // Column of the element in the colour map, 0 to 1
    // The partners of its first bonds, filled from the front, kept by bond completion so that a
    // bond met again is found beside the atom instead of in a table of all bonds.
    Atom *bonded[ATOM_BONDED_SLOTS];
    int hetero;  // HeteroKind (model/hetero.h) of its HETATM group; 0 for a residue's atom
    char altLoc; // Alternate location, 0 when it has none: bonds by distance stay within one
    // B-factor (temperature factor), square Angstrom; a predicted model's confidence (pLDDT,
    // 0 to 100) stands in this column. 0 where the file gives none.
    float tempFactor;
};

extern const char *const element_symbols[ELEMENT_COUNT]; // Upper case, sorted: "AC" .. "ZR"

Atom *atom_new(const char *chainID, const char *name, int resSeq, const char *resName,
               const char *element, float x, float y,
               float z);                 // Zero-filled, all six rules applied
void atom_setcolor(Atom *atom);          // Element colour; unknown symbols print a line, get blue
void atom_setpastelcolor(Atom *atom);    // Light and dark pastel colours, by first letter
void atom_setradius(Atom *atom);         // Van der Waals radius
void atom_setcradius(Atom *atom);        // Covalent radius
void atom_settype(Atom *atom);           // 1.5 C, 2.5 N, 3.5 O, 0.5 otherwise (exact symbol)
void atom_set_element_coord(Atom *atom); // i / 108 for an exact list symbol, else 0
void atom_copy_text(char *dst, unsigned long size,
                    const char *src); // At most size - 1 bytes of src, always terminated
void atom_get_coord(const Atom *atom, float *out); // Copies x, y, z
void atom_inspect(const Atom *atom); // One console line with address, chain, number, position
