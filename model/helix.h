// helix: one helix of the structure file (HELIX record or mmCIF HELX_P row), later tied to the
// residues it covers. Created by the reader with the record's five fields; finalisation marks its
// residues' atoms and computes the axis direction once the coordinates are centred and scaled.
// Residue numbers of the range that the chain lacks (modified residues written as HETATM) are left
// out.
#pragma once

#include <cstdio>

#include "model/atom.h"

struct Protein;

struct Helix {
    char initChainID[CHAIN_NAME_SIZE];
    int initSeqNum;
    char endChainID[CHAIN_NAME_SIZE];
    int endSeqNum;
    int helixClass;
    int index;            // Position in the protein's helix list
    Atom **residue_atoms; // First atom of each residue, in number order
    int nr_atoms;
    float direction[3]; // Axis, length 1 / max_radius in scaled coordinates
};

Helix *helix_new(const char *initChainID, int initSeqNum, const char *endChainID, int endSeqNum,
                 int helixClass); // Zero-filled, with the five record fields
void helix_finalize(Helix *helix,
                    const Protein *protein); // Ties the helix to its residues, sets direction
void helix_inspect(const Helix *helix);      // One line with the record fields
void helix_inspect_to(const Helix *helix, FILE *out); // The same line, to out
void helix_summary(const Helix *helix);               // "Helix summary: class=%d nr_atoms=%d"
void helix_summary_to(const Helix *helix, FILE *out); // The same line, to out
