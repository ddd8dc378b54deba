// protein: the loaded molecule, owner of its chains, residues, atoms, bonds and helices.
// Capacities of atoms come from the file's MASTER record (atoms beyond it are dropped); the chain
// and helix lists grow when a file declares too few. Chains are found by name through a hash
// table, and the per-chain tables have one entry per residue sequence, in the sequences' order.
// HETATM records form groups beside the sequences (model/hetero.h).
// Finalisation centres and scales the coordinates once and counts the backbone samples; the
// samples themselves are made on demand (protein_sample_backbone). Bonds and ranks come from the
// connectivity dictionary after finalisation, or from distances (model/distance_bond.h) for a
// residue or group whose name has none; a bond between two atoms that are bonded already is
// dropped. Nothing is ever freed: the molecule lives until the process ends.
#pragma once

#include "model/atom.h"
#include "model/helix.h"
#include "model/hetero.h"
#include "model/seqres.h"

struct Bond;
struct BondData;
struct ProteinBondPairs;  // Bonded pairs that the atoms' own partner lists have no room for
struct ProteinChainIndex; // Chain name -> residue sequence

constexpr int PROTEIN_INITIAL_BONDS = 128;

struct Protein {
    int seqres_max;  // Capacity of seqres; after finalisation the number of sequences
    Seqres **seqres; // In order of first appearance of their chain identifier
    int seqres_count;
    int helix_total;
    Helix **helices;
    int helix_count;
    int sheet_total;
    int atom_total;
    Atom **atoms;
    int atom_count;
    Bond **bonds;
    int bond_count;
    int bond_capacity;
    int max_rank;
    Bond **primary_bonds;   // Both atoms of rank 0: the backbone
    Bond **secondary_bonds; // All other bonds
    int primary_count;
    int secondary_count;
    ProteinChainIndex *chain_index;
    float *chain_abstraction;      // chain_table_size entries, entry i for seqres[i]
    float *chain_illustrativeness; // The same
    int chain_table_size;          // seqres_count after finalisation, at least 1
    float ao_block_width;
    float ao_strip_width;
    float mean[3]; // The subtracted centre after finalisation, Angstrom: the atoms' mean
    // The molecule's radius about that centre, Angstrom: the largest centre distance plus the
    // largest atom radius, so that the scaled molecule lies within the unit sphere wherever it
    // sits in the file. 1 for an empty molecule.
    float max_radius;
    double position_sum[3];       // Running sums while reading, Angstrom: no rounding far out
    ProteinBondPairs *bond_pairs; // Pairs of bonds between atoms with full partner lists
    // HETATM groups, in file order; their atoms are in `atoms` too, never in a sequence.
    Hetero **heteros;
    int hetero_count;
    int hetero_capacity;
    int hetero_atom_count;
    int hetero_kinds[HETERO_KINDS]; // Groups of each kind, counted on finalising
    // Chain-table entry of the ligands, followed by those of the ions and the waters; -1 when
    // there are no groups (the tables then hold the sequences alone, as without HETATM records).
    int hetero_table;
    // The groups' running sums, apart: a molecule with residues is centred on them alone, so
    // that its waters do not move it; the scale (max_radius) takes in every atom.
    float hetero_mean[3];
};

Protein *protein_new(int seqres_max, int atom_total, int helix_total,
                     int sheet_total);                  // Empty, with these capacities
void protein_add_atom(Protein *protein, Atom *atom);    // Ignored once atom_total are stored
void protein_add_hetatm(Protein *protein, Atom *atom);  // Into the current or a new group
void protein_add_helix(Protein *protein, Helix *helix); // Appends; the list grows if full
Seqres *protein_seqres_by_chainID(const Protein *protein,
                                  const char *chainID); // nullptr when absent
void protein_finalize(Protein *protein); // Centre, scale, helices, sample counts, tables; once
// The backbone samples of every sequence that has none, made from the residues (after
// finalisation none has: only their counts are set there, which the picking's layout reads).
// The ribbons' build calls it, so that a first frame without ribbons does not wait for them.
void protein_sample_backbone(Protein *protein);
void protein_add_bond(Protein *protein, Atom *a, Atom *b); // Rank update, then append if new
void protein_add_bonds(Protein *protein,
                       const BondData *bond_data);   // Templates, peptide bonds, ranks, bond lists
void protein_inspect(const Protein *protein);        // Console report of counts and centre
void protein_report_heteros(const Protein *protein); // One line: ligand, ion, water groups
bool protein_atom_shown(const Protein *protein,
                        const Atom *atom);    // False for a group's atom whose kind is hidden
void protein_summary(const Protein *protein); // One summary line per helix
