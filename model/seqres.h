// seqres: the residue sequence of one chain identifier, its residues and backbone samples.
// Residues are keyed by sequence number and insertion code: the number index leads to the first
// residue of a number, which links the others of that number in file order. The residue array
// moves when it grows, so the number index is re-pointed then; never keep a Residue pointer
// across an insertion. Negative numbers have an index of their own, and numbers far beyond
// what the chain holds (mmCIF allows any) go to a hash table instead of a dense index. The
// backbone is sampled for the ribbons once the coordinates are centred and scaled and the helices
// marked, where the ribbons are built (finalisation only counts the samples); sequences are
// independent then, and a molecule's are sampled on a few threads at once, each filling only its
// own sequences' arrays. Allocation and every fatal end stay on the caller's thread, so the
// samples and the exits are those of one thread.
#pragma once

#include <cstdio>

#include "model/residue.h"

struct Protein;
struct SeqresSparseIndex; // Residues of numbers too far out for the dense indexes

constexpr int SEQRES_SAMPLES_PER_KNOT = 16; // Samples in each interval between backbone knots
constexpr int SEQRES_KNOTS_PER_RESIDUE = 3; // N, CA, C
constexpr int SEQRES_SAMPLES_PER_RESIDUE = SEQRES_SAMPLES_PER_KNOT * SEQRES_KNOTS_PER_RESIDUE;
// Threads that sample sequences at once during finalisation: past a handful, the page faults of
// the fresh sample arrays, not the arithmetic, set the pace.
constexpr int SEQRES_MAX_WORKERS = 8;
// Residues a worker must have to pay for its start: small molecules stay on the calling thread.
constexpr int SEQRES_RESIDUES_PER_WORKER = 2048;

struct Seqres {
    char chainID[CHAIN_NAME_SIZE];
    float
        abstraction_lookup_pos; // Texel of the sequence in the per-chain tables, set on finalising
    int num_residues;
    int residue_capacity;
    Residue *residues;   // Inline records in order of first appearance
    Residue **by_resseq; // Sequence number n >= 0 -> residue, or nullptr
    int by_resseq_size;
    // Backbone samples for the ribbons, num_samples of each (vectors as x, y, z triples)
    float *spline_vertex;
    float *spline_derivative;
    float *linear_derivative;
    float *linear_vertex;
    int *on_helix;
    float *color;
    float *stripe_coord;
    float *pastel_light;
    float *pastel_dark;
    int num_samples;
    // Sequence number n < 0 -> by_negative_resseq[-n - 1]
    Residue **by_negative_resseq;
    int by_negative_resseq_size;
    SeqresSparseIndex *sparse; // nullptr until a number needs it
    // The residues' atom lists, one run per residue in one block, so that a residue costs what
    // its atoms take: a residue's run moves to the end when an atom of it follows another
    // residue's atoms, and the block drops the gaps that leaves whenever it grows.
    Atom **residue_atoms;
    int residue_atom_count; // Entries taken, gaps included
    int residue_atom_capacity;
};

Seqres *seqres_new2(const char *chainID); // Empty, room for 64 residues and numbers 0..63
void seqres_add_atom2(Seqres *seqres,
                      Atom *atom); // Into the residue of resSeq and iCode, made if new
Residue *seqres_find_residue(const Seqres *seqres,
                             int resSeq); // First residue of the number, nullptr when absent
Residue *seqres_same_number_next(const Seqres *seqres,
                                 const Residue *r); // Next residue of r's number, or nullptr
Residue *seqres_residue_by_seqnum(const Seqres *seqres, int resSeq); // Ends the process if absent
int seqres_sample_count(const Seqres *seqres); // 48 per residue after the first, before sampling
void seqres_finalize(Seqres *seqres,
                     const Protein *protein); // Backbone samples: 48 per residue after the first
void seqres_finalize_all(
    Seqres *const *list, int count, const Protein *protein,
    int workers); // seqres_finalize of each, on up to workers threads; 0: by size and cores
// Frees the backbone samples and leaves their pointers null; num_samples stays, and
// seqres_finalize (or seqres_finalize_all) makes the same samples again from the residues.
void seqres_release_samples(Seqres *seqres);
// The residues' atom lists packed in file order without gaps or spare entries, once the reading
// is over; atoms added later still find room.
void seqres_pack_atoms(Seqres *seqres);
int seqres_default_workers();              // One per core, at most SEQRES_MAX_WORKERS; 1 if unknown
void seqres_inspect(const Seqres *seqres); // Residue count and names on standard output
void seqres_inspect_to(const Seqres *seqres, FILE *out); // The same lines, to out
