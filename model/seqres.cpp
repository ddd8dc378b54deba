// seqres: residue storage with doubling growth and the sequence-number index.
#include "model/seqres.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/fatal.h"

constexpr int SEQRES_INITIAL_RESIDUES = 64;
constexpr int SEQRES_INITIAL_INDEX = 64;

Seqres *seqres_new2(char chainID) {
    Seqres *s = (Seqres *)calloc(1, sizeof(Seqres));
    if (!s) fatal_exit(1);
    s->chainID = chainID;
    s->residue_capacity = SEQRES_INITIAL_RESIDUES;
    s->residues = (Residue *)calloc(SEQRES_INITIAL_RESIDUES, sizeof(Residue));
    s->by_resseq_size = SEQRES_INITIAL_INDEX;
    s->by_resseq = (Residue **)calloc(SEQRES_INITIAL_INDEX, sizeof(Residue *));
    if (!s->residues || !s->by_resseq) fatal_exit(1);
    return s;
}

// Grows an index so that slot `needed` exists: max(2 x size, needed + 1) entries, new ones empty.
static void seqres_grow_index(Residue ***index, int *size, int needed) {
    if (needed < *size) return;
    int grown = 2 * *size > needed + 1 ? 2 * *size : needed + 1;
    Residue **moved = (Residue **)realloc(*index, (size_t)grown * sizeof(Residue *));
    if (!moved) fatal_exit(1);
    memset(moved + *size, 0, (size_t)(grown - *size) * sizeof(Residue *));
    *index = moved;
    *size = grown;
}

static void seqres_repoint_index(Residue **index, int size, const Residue *old_base,
                                 Residue *new_base) {
    for (int i = 0; i < size; i++)
        if (index[i]) index[i] = new_base + (index[i] - old_base);
}

static void seqres_grow_residues(Seqres *s) {
    int grown = 2 * s->residue_capacity;
    Residue *old_base = s->residues;
    Residue *moved = (Residue *)calloc((size_t)grown, sizeof(Residue));
    if (!moved) fatal_exit(1);
    memcpy(moved, old_base, (size_t)s->num_residues * sizeof(Residue));
    seqres_repoint_index(s->by_resseq, s->by_resseq_size, old_base, moved);
    seqres_repoint_index(s->by_negative_resseq, s->by_negative_resseq_size, old_base, moved);
    free(old_base);
    s->residues = moved;
    s->residue_capacity = grown;
}

// The index slot for a sequence number, growing the index that holds it.
static Residue **seqres_index_slot(Seqres *s, int resSeq) {
    if (resSeq >= 0) {
        seqres_grow_index(&s->by_resseq, &s->by_resseq_size, resSeq);
        return &s->by_resseq[resSeq];
    }
    int k = -(resSeq + 1);
    seqres_grow_index(&s->by_negative_resseq, &s->by_negative_resseq_size, k);
    return &s->by_negative_resseq[k];
}

void seqres_add_atom2(Seqres *s, Atom *atom) {
    Residue **slot = seqres_index_slot(s, atom->resSeq);
    if (!*slot) {
        // The slot lives in the index, which does not move when the residues do.
        if (s->num_residues == s->residue_capacity) seqres_grow_residues(s);
        Residue *r = &s->residues[s->num_residues++];
        r->atom_count = 0;
        // Three letters and the terminator; a longer name is cut rather than left unterminated.
        strncpy(r->name, atom->resName, sizeof r->name - 1);
        r->name[sizeof r->name - 1] = '\0';
        *slot = r;
    }
    residue_add_atom2(*slot, atom);
}

Residue *seqres_find_residue(const Seqres *s, int resSeq) {
    if (resSeq >= 0) return resSeq < s->by_resseq_size ? s->by_resseq[resSeq] : nullptr;
    int k = -(resSeq + 1);
    return k < s->by_negative_resseq_size ? s->by_negative_resseq[k] : nullptr;
}

Residue *seqres_residue_by_seqnum(const Seqres *s, int resSeq) {
    Residue *r = seqres_find_residue(s, resSeq);
    if (!r) fatal_exit(1);
    return r;
}

void seqres_inspect(const Seqres *s) {
    printf("....%d\n", s->num_residues);
    for (int i = 0; i < s->num_residues; i++) {
        printf("%s ", s->residues[i].name);
        fflush(stdout);
    }
    printf("\n");
}
