// colour_scheme: the ways of colouring the molecule and the colour each atom takes in each.
// A scheme is a small number with a stable lower-case name (for the command line and for files
// that store a view); the element scheme is the atoms' own colour map and pastels, which the
// programs keep reading themselves, so its colour here is "none" (alpha 0). The other schemes
// give one colour per atom, from which the programs derive the illustration's pastels. Knows
// nothing of GL; reads the molecule's chains, residue names, elements and B-factors.
#pragma once

#include "model/protein.h"

enum ColourScheme {
    COLOUR_ELEMENT,       // "element": the element colours (the start)
    COLOUR_CHAIN,         // "chain": a qualitative palette by residue sequence
    COLOUR_CHAIN_CARBONS, // "chain-carbons": carbons by chain, the other elements by element
    COLOUR_RESIDUE_TYPE,  // "residue-type": hydrophobic, polar, charged, other
    COLOUR_BFACTOR,       // "bfactor": B-factor (or a predicted model's confidence) on viridis
    COLOUR_SCHEMES,
};

// Classes of the residue-type scheme.
enum ColourResidueClass {
    COLOUR_OTHER_RESIDUE, // Nucleotides, unknown names
    COLOUR_HYDROPHOBIC,   // ALA VAL LEU ILE MET PHE TRP PRO GLY CYS, and MSE, CYX
    COLOUR_POLAR,         // SER THR ASN GLN TYR HIS, and the neutral forms HID HIE ASH GLH LYN
    COLOUR_CHARGED,       // ASP GLU LYS ARG, and HIP
};

// The B-factors the ramp runs over: its low end is viridis' dark purple, its high end yellow.
struct ColourRange {
    float low, high;
};

// The lower-case name of a scheme ("element", "chain", "chain-carbons", "residue-type",
// "bfactor"); null for a number that is no scheme.
const char *colour_scheme_name(int scheme);
// The scheme of a lower-case name, or -1.
int colour_scheme_from_name(const char *name);
// The panel's label of a scheme: "Element", "Chain", "Chain carbons", "Residue type", "B-factor".
const char *colour_scheme_label(int scheme);
// Every name, in order, for messages: "element, chain, chain-carbons, residue-type or bfactor".
const char *colour_scheme_name_list();

int colour_residue_class(const char *resName); // ColourResidueClass of a residue name
// Lowest and highest B-factor over every atom; 0 to 0 for a molecule without atoms.
ColourRange colour_bfactor_range(const Protein *protein);
// Colour n of the chains' palette (Okabe-Ito without black, then Tol's muted colours apart from
// the two close to those, then the same again), RGB 0 to 255.
void colour_chain(int n, unsigned char rgb[3]);
void colour_viridis(float t, unsigned char rgb[3]); // t from 0 to 1, clamped, RGB 0 to 255
// Index of the residue sequence of the atom's chain name, or -1 (a group whose chain has none).
int colour_sequence_of(const Protein *protein, const Atom *atom);
// The atom's colour in the scheme, RGBA 0 to 255; alpha 0 means its element colour, which the
// programs take from the colour map as they always have. A group's atoms: ligands are drawn
// with carbons by chain in the chain schemes, ions and waters always by element, every atom by
// its B-factor in that scheme, and by element in the residue-type scheme.
void colour_scheme_atom(const Protein *protein, const Atom *atom, int scheme, ColourRange range,
                        unsigned char rgba[4]);
// The colour the ribbon takes for a residue in the scheme: that of its CA atom (its first atom
// standing in), so that a residue's ribbon is of one colour.
void colour_scheme_residue(const Protein *protein, const Residue *residue, int scheme,
                           ColourRange range, unsigned char rgba[4]);
