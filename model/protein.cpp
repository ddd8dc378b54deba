// protein: containers, their growth, finalisation and the console reports.
#include "model/protein.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/fatal.h"

template <typename T> static T *protein_alloc(int count) {
    // calloc(0) may return nullptr, which is no failure for an empty list.
    size_t n = count > 0 ? (size_t)count : 1;
    T *p = (T *)calloc(n, sizeof(T));
    if (!p) fatal_exit(1);
    return p;
}

// Doubles a pointer list in place when `count` has reached `*capacity`.
template <typename T> static void protein_grow_list(T ***list, int count, int *capacity) {
    if (count < *capacity) return;
    int grown = *capacity > 0 ? 2 * *capacity : 4;
    T **moved = (T **)realloc(*list, (size_t)grown * sizeof(T *));
    if (!moved) fatal_exit(1);
    memset(moved + *capacity, 0, (size_t)(grown - *capacity) * sizeof(T *));
    *list = moved;
    *capacity = grown;
}

Protein *protein_new(int seqres_max, int atom_total, int helix_total, int sheet_total) {
    Protein *p = protein_alloc<Protein>(1);
    p->seqres_max = seqres_max > 0 ? seqres_max : 0;
    p->atom_total = atom_total > 0 ? atom_total : 0;
    p->helix_total = helix_total > 0 ? helix_total : 0;
    p->sheet_total = sheet_total;
    p->seqres = protein_alloc<Seqres *>(p->seqres_max);
    p->helices = protein_alloc<Helix *>(p->helix_total);
    p->atoms = protein_alloc<Atom *>(p->atom_total);
    p->bond_capacity = PROTEIN_INITIAL_BONDS;
    p->bonds = protein_alloc<Bond *>(PROTEIN_INITIAL_BONDS);
    p->seqres_by_chain = protein_alloc<Seqres *>(PROTEIN_CHAIN_TABLE_SIZE);
    return p;
}

void protein_add_atom(Protein *p, Atom *atom) {
    if (p->atom_count >= p->atom_total) return;
    p->mean[0] += atom->x;
    p->mean[1] += atom->y;
    p->mean[2] += atom->z;
    float q = atom->x * atom->x + atom->y * atom->y + atom->z * atom->z;
    if (q > p->max_radius) p->max_radius = q;
    p->atoms[p->atom_count++] = atom;

    unsigned char chain = (unsigned char)atom->chainID;
    Seqres *s = p->seqres_by_chain[chain];
    if (!s) {
        s = seqres_new2(atom->chainID);
        p->seqres_by_chain[chain] = s;
        protein_grow_list(&p->seqres, p->seqres_count, &p->seqres_max);
        p->seqres[p->seqres_count++] = s;
    }
    seqres_add_atom2(s, atom);
}

void protein_add_helix(Protein *p, Helix *helix) {
    protein_grow_list(&p->helices, p->helix_count, &p->helix_total);
    p->helices[p->helix_count++] = helix;
}

Seqres *protein_seqres_by_chainID(const Protein *p, char chainID) {
    return p->seqres_by_chain[(unsigned char)chainID];
}

void protein_finalize(Protein *p) {
    // An empty molecule keeps the origin as its centre instead of dividing by zero.
    if (p->atom_count > 0)
        for (float &m : p->mean) m /= (float)p->atom_count;
    p->max_radius = std::sqrt(p->max_radius);
    // All atoms at the file origin: leave coordinates unscaled rather than divide by zero.
    if (!(p->max_radius > 0.0f)) p->max_radius = 1.0f;
    for (int i = 0; i < p->atom_count; i++) {
        Atom *a = p->atoms[i];
        a->x -= p->mean[0];
        a->y -= p->mean[1];
        a->z -= p->mean[2];
    }
    for (int i = 0; i < p->atom_count; i++) {
        Atom *a = p->atoms[i];
        a->x /= p->max_radius;
        a->y /= p->max_radius;
        a->z /= p->max_radius;
        a->abstraction_lookup_pos = (float)(unsigned char)a->chainID / 255.0f;
    }
    // Helices mark their atoms' on_helix, which the backbone samples carry: helices first.
    for (int i = 0; i < p->helix_count; i++) {
        p->helices[i]->index = i;
        helix_finalize(p->helices[i], p);
    }
    for (int i = 0; i < p->seqres_count; i++) seqres_finalize(p->seqres[i], p);
    p->seqres_max = p->seqres_count;
    p->chain_table_size = PROTEIN_CHAIN_TABLE_SIZE;
    p->chain_abstraction = protein_alloc<float>(PROTEIN_CHAIN_TABLE_SIZE);
    p->chain_illustrativeness = protein_alloc<float>(PROTEIN_CHAIN_TABLE_SIZE);
}

void protein_inspect(const Protein *p) {
    printf("Protein[%p]\n", (const void *)p);
    printf("\tcurrently %d of max %d residue sequences:\n", p->seqres_count, p->seqres_max);
    for (int i = 0; i < p->seqres_count; i++) {
        printf("..printing residue %d\n", i);
        seqres_inspect(p->seqres[i]);
    }
    printf("\tcurrently %d of total %d helices\n", p->helix_count, p->helix_total);
    for (int i = 0; i < p->helix_count; i++) helix_inspect(p->helices[i]);
    printf("\ttotal %d sheets\n", p->sheet_total);
    printf("\tcurrently %d of total %d atoms\n", p->atom_count, p->atom_total);
    printf("\tFound %d bonds\n", p->bond_count);
    printf("\tDetermined %d primary bonds\n", p->primary_count);
    printf("\tDetermined %d secondary bonds\n", p->secondary_count);
    printf("Calculated variables:\n");
    printf("      Mean X: %4.3f\n", p->mean[0]);
    printf("      Mean Y: %4.3f\n", p->mean[1]);
    printf("      Mean Z: %4.3f\n", p->mean[2]);
    printf("  Max Radius: %4.3f\n", p->max_radius);
}

void protein_summary(const Protein *p) {
    for (int i = 0; i < p->helix_count; i++) helix_summary(p->helices[i]);
}
