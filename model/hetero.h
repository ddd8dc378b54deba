// hetero: the groups of HETATM records, kept beside the residue sequences instead of in them.
// A group is a run of consecutive HETATM atoms of one chain, number, insertion code and component
// name: a ligand (any component that is not water), an ion (a component of one atom) or a water.
// Its atoms sit in the protein's atom list, one run of indices, and carry their group's kind, so
// that the atom, bond and occlusion paths draw them with the rest while residue sequences, backbone
// samples and ribbons never see them. Each kind has an entry of its own in the protein's per-chain
// tables, which sets how the kind is drawn: the levels below are structural abstractions as the
// atom programs read them.
#pragma once

#include "model/atom.h"

enum HeteroKind {
    HETERO_NONE,   // An atom of a residue sequence
    HETERO_LIGAND, // Drawn from space-filling to ball-and-stick
    HETERO_ION,    // Drawn space-filling
    HETERO_WATER,  // Drawn as small spheres, hidden at first
    HETERO_KINDS,
};

constexpr int HETERO_TABLE_ENTRIES = HETERO_KINDS - 1; // Per-chain entries after the sequences
constexpr float HETERO_SPACE_FILLING = 0.0f;
constexpr float HETERO_BALL_AND_STICK = 0.125f; // Where the atom programs' balls are smallest
constexpr float HETERO_HIDDEN = 1.0f; // Rank-0 atoms and their bonds are gone at the top level

struct Hetero {
    char chainID[CHAIN_NAME_SIZE];
    char name[5]; // Component, such as "HEM" or "HOH"
    int resSeq;
    char iCode;
    int kind;       // HeteroKind, set when the protein is finalised
    int first_atom; // Index of its first atom in the protein's atom list
    int atom_count; // Its atoms follow the first without a gap
};

Hetero *hetero_new(const Atom *first, int first_atom);     // Zero-filled, one atom: `first`
bool hetero_holds(const Hetero *hetero, const Atom *atom); // Same chain, number, code and name
bool hetero_is_water_name(const char *name);               // HOH and its other spellings
int hetero_classify(const Hetero *hetero);                 // The group's HeteroKind
// The level of a kind's table entry for the panel's choices: whether the kind is shown, and the
// ligands' own abstraction from 0 (space-filling) to 1 (ball-and-stick).
float hetero_level(int kind, bool shown, float ligand_abstraction);
// "ligand", "ion", "water"; "residue" for an atom of a residue sequence (HETERO_NONE): what the
// pointer's status line calls the group an atom belongs to.
const char *hetero_kind_name(int kind);
