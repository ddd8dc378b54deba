// helix: HELIX record storage, finalisation against the chain, and its console lines.
#include "model/helix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/fatal.h"
#include "model/protein.h"

// Knots taken from each end of the helix for its axis.
constexpr int HELIX_END_KNOTS = 3;

Helix *helix_new(const char *initChainID, int initSeqNum, const char *endChainID, int endSeqNum,
                 int helixClass) {
    Helix *h = (Helix *)fatal_calloc(1, sizeof(Helix), "a helix");
    atom_copy_text(h->initChainID, sizeof h->initChainID, initChainID);
    h->initSeqNum = initSeqNum;
    atom_copy_text(h->endChainID, sizeof h->endChainID, endChainID);
    h->endSeqNum = endSeqNum;
    h->helixClass = helixClass;
    return h;
}

// Marks the residues of the range that the chain holds and keeps their first atoms, in number
// order; numbers the chain lacks are skipped.
static void helix_collect_residues(Helix *h, const Seqres *s, long count) {
    // Each number names a distinct residue, so no more than the chain holds can be found.
    long room = count < s->num_residues ? count : s->num_residues;
    h->residue_atoms = (Atom **)fatal_calloc(room > 0 ? (size_t)room : 1, sizeof(Atom *),
                                             "a helix's residue list");
    h->nr_atoms = 0;
    // Residues that share a number through insertion codes are all in the range, in file order.
    for (long i = 0; i < count && h->nr_atoms < room; i++) {
        const Residue *r = seqres_find_residue(s, (int)(h->initSeqNum + i));
        for (; r && h->nr_atoms < room; r = seqres_same_number_next(s, r)) {
            if (r->atom_count == 0) continue;
            h->residue_atoms[h->nr_atoms++] = r->atoms[0];
            for (int k = 0; k < r->atom_count; k++)
                r->atoms[k]->on_helix = h->index + 1;
        }
    }
}

// The last three knots against the first three, normalised to length 1 / max_radius. Fewer than
// three knots, or ends that coincide (exactly three knots), leave the direction at zero.
static void helix_compute_direction(Helix *h, float max_radius) {
    int m = h->nr_atoms;
    if (m < HELIX_END_KNOTS) return;
    double d[3] = {0, 0, 0};
    for (int a = m - HELIX_END_KNOTS; a < m; a++) {
        for (int b = 0; b < HELIX_END_KNOTS; b++) {
            const Atom *last = h->residue_atoms[a];
            const Atom *first = h->residue_atoms[b];
            d[0] += (double)last->x - (double)first->x;
            d[1] += (double)last->y - (double)first->y;
            d[2] += (double)last->z - (double)first->z;
        }
    }
    double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0.0)) return;
    for (int c = 0; c < 3; c++)
        h->direction[c] = (float)(d[c] / (length * max_radius));
}

void helix_finalize(Helix *h, const Protein *protein) {
    h->nr_atoms = 0;
    if (strcmp(h->initChainID, h->endChainID) != 0) return;
    const Seqres *s = protein_seqres_by_chainID(protein, h->initChainID);
    if (!s) return;
    long count = (long)h->endSeqNum - (long)h->initSeqNum + 1;
    if (count < 0) return;
    helix_collect_residues(h, s, count);
    helix_compute_direction(h, protein->max_radius);
}

// A chain name as the report shows it: the empty name is the fixed-column NUL byte, written as
// that byte so that such a file's report stays what it was when chains were single bytes.
static void helix_print_chain(const char *name, FILE *out) {
    if (name[0])
        fputs(name, out);
    else
        putc('\0', out);
}

void helix_inspect_to(const Helix *h, FILE *out) {
    fprintf(out, "Helix[%p] initChainID:", (const void *)h);
    helix_print_chain(h->initChainID, out);
    fprintf(out, " initSeqNum:%d endChainID:", h->initSeqNum);
    helix_print_chain(h->endChainID, out);
    fprintf(out, " endSeqNum:%d class:%d\n", h->endSeqNum, h->helixClass);
}

void helix_inspect(const Helix *h) {
    helix_inspect_to(h, stdout);
}

void helix_summary_to(const Helix *h, FILE *out) {
    fprintf(out, "Helix summary: class=%d nr_atoms=%d\n", h->helixClass, h->nr_atoms);
}

void helix_summary(const Helix *h) {
    helix_summary_to(h, stdout);
}
