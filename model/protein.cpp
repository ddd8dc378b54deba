// protein: containers, their growth, finalisation and the console reports.
#include "model/protein.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

#include "model/bond.h"
#include "model/bond_data.h"
#include "model/distance_bond.h"
#include "model/fatal.h"

// A chain name of at most four bytes as one number: its length and its bytes.
static uint64_t protein_chain_key(const char *name) {
    uint64_t length = 0, bytes = 0;
    for (; length < CHAIN_NAME_SIZE - 1 && name[length]; length++)
        bytes |= (uint64_t)(unsigned char)name[length] << (8 * length);
    return length << 32 | bytes;
}

// Open addressing with linear probing, at most half full; blocks from calloc like the rest of
// the model. An empty slot has no sequence.
struct ProteinChainSlot {
    uint64_t key;
    Seqres *seqres;
};

struct ProteinChainIndex {
    ProteinChainSlot *slots;
    size_t capacity; // A power of two, or 0 before the first chain
    size_t count;
    Seqres *last; // The sequence of the atom added last: atoms come grouped by chain
};

constexpr size_t PROTEIN_INITIAL_CHAIN_SLOTS = 64;

static ProteinChainSlot *protein_chain_slot(const ProteinChainIndex *index, uint64_t key) {
    size_t mask = index->capacity - 1;
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    for (size_t i = (size_t)(h ^ (h >> 29)) & mask;; i = (i + 1) & mask) {
        ProteinChainSlot *slot = &index->slots[i];
        if (!slot->seqres || slot->key == key) return slot;
    }
}

static void protein_chain_index_grow(ProteinChainIndex *index) {
    size_t capacity = index->capacity ? 2 * index->capacity : PROTEIN_INITIAL_CHAIN_SLOTS;
    ProteinChainIndex grown = *index;
    grown.slots =
        (ProteinChainSlot *)fatal_calloc(capacity, sizeof(ProteinChainSlot), "the chain index");
    grown.capacity = capacity;
    for (size_t i = 0; i < index->capacity; i++)
        if (index->slots[i].seqres)
            *protein_chain_slot(&grown, index->slots[i].key) = index->slots[i];
    free(index->slots);
    *index = grown;
}

template <typename T> static T *protein_alloc(int count, const char *what) {
    return (T *)fatal_calloc(count > 0 ? (size_t)count : 1, sizeof(T), what);
}

constexpr int PROTEIN_INITIAL_LIST = 4; // A list a file declared empty grows from this

Protein *protein_new(int seqres_max, int atom_total, int helix_total, int sheet_total) {
    Protein *p = protein_alloc<Protein>(1, "the molecule");
    p->seqres_max = seqres_max > 0 ? seqres_max : 0;
    p->atom_total = atom_total > 0 ? atom_total : 0;
    p->helix_total = helix_total > 0 ? helix_total : 0;
    p->sheet_total = sheet_total;
    p->seqres = protein_alloc<Seqres *>(p->seqres_max, "the sequence list");
    p->helices = protein_alloc<Helix *>(p->helix_total, "the helix list");
    p->atoms = protein_alloc<Atom *>(p->atom_total, "the atom list");
    p->bond_capacity = PROTEIN_INITIAL_BONDS;
    p->bonds = protein_alloc<Bond *>(PROTEIN_INITIAL_BONDS, "the bond list");
    p->chain_index = protein_alloc<ProteinChainIndex>(1, "the chain index");
    p->hetero_table = -1;
    return p;
}

void protein_add_atom(Protein *p, Atom *atom) {
    if (p->atom_count >= p->atom_total) return;
    p->position_sum[0] += atom->x;
    p->position_sum[1] += atom->y;
    p->position_sum[2] += atom->z;
    p->atoms[p->atom_count++] = atom;

    ProteinChainIndex *index = p->chain_index;
    Seqres *s = index->last;
    if (!s || strcmp(s->chainID, atom->chainID) != 0) {
        uint64_t key = protein_chain_key(atom->chainID);
        if (2 * (index->count + 1) > index->capacity) protein_chain_index_grow(index);
        ProteinChainSlot *slot = protein_chain_slot(index, key);
        if (!slot->seqres) {
            *slot = {key, seqres_new2(atom->chainID)};
            index->count++;
            p->seqres = fatal_grow(p->seqres, p->seqres_count, &p->seqres_max, PROTEIN_INITIAL_LIST,
                                   "the sequence list");
            p->seqres[p->seqres_count++] = slot->seqres;
        }
        s = index->last = slot->seqres;
    }
    seqres_add_atom2(s, atom);
}

void protein_add_hetatm(Protein *p, Atom *atom) {
    if (p->atom_count >= p->atom_total) return;
    p->hetero_mean[0] += atom->x;
    p->hetero_mean[1] += atom->y;
    p->hetero_mean[2] += atom->z;
    Hetero *last = p->hetero_count > 0 ? p->heteros[p->hetero_count - 1] : nullptr;
    // The group goes on only while its atoms come one after another.
    if (last && last->first_atom + last->atom_count == p->atom_count && hetero_holds(last, atom)) {
        last->atom_count++;
    } else {
        p->heteros = fatal_grow(p->heteros, p->hetero_count, &p->hetero_capacity,
                                PROTEIN_INITIAL_LIST, "the group list");
        p->heteros[p->hetero_count++] = hetero_new(atom, p->atom_count);
    }
    p->atoms[p->atom_count++] = atom;
    p->hetero_atom_count++;
}

void protein_add_helix(Protein *p, Helix *helix) {
    p->helices = fatal_grow(p->helices, p->helix_count, &p->helix_total, PROTEIN_INITIAL_LIST,
                            "the helix list");
    p->helices[p->helix_count++] = helix;
}

Seqres *protein_seqres_by_chainID(const Protein *p, const char *chainID) {
    if (!p->chain_index || p->chain_index->capacity == 0) return nullptr;
    return protein_chain_slot(p->chain_index, protein_chain_key(chainID))->seqres;
}

// One texel per sequence, hit at its centre: exact under nearest filtering at any count.
// The groups' entries follow the sequences', one per kind, when there are groups.
static void protein_set_chain_tables(Protein *p) {
    int entries = p->seqres_count + (p->hetero_count > 0 ? HETERO_TABLE_ENTRIES : 0);
    int n = entries > 0 ? entries : 1;
    p->chain_table_size = n;
    p->chain_abstraction = protein_alloc<float>(n, "the chain table");
    p->chain_illustrativeness = protein_alloc<float>(n, "the chain table");
    for (int i = 0; i < p->seqres_count; i++)
        p->seqres[i]->abstraction_lookup_pos = ((float)i + 0.5f) / (float)n;
    if (p->hetero_count > 0) {
        p->hetero_table = p->seqres_count;
        for (int kind = HETERO_LIGAND; kind < HETERO_KINDS; kind++)
            p->chain_abstraction[p->hetero_table + kind - 1] =
                hetero_level(kind, kind != HETERO_WATER, 1.0f);
    }
    const Seqres *s = nullptr;
    for (int i = 0; i < p->atom_count; i++) {
        Atom *a = p->atoms[i];
        if (a->hetero != HETERO_NONE) {
            a->abstraction_lookup_pos =
                ((float)(p->hetero_table + a->hetero - 1) + 0.5f) / (float)n;
            continue;
        }
        if (!s || strcmp(s->chainID, a->chainID) != 0) s = protein_seqres_by_chainID(p, a->chainID);
        a->abstraction_lookup_pos = s ? s->abstraction_lookup_pos : 0.0f;
    }
}

// Each group's kind, marked on its atoms, and the count of each kind.
static void protein_classify_heteros(Protein *p) {
    for (int i = 0; i < p->hetero_count; i++) {
        Hetero *h = p->heteros[i];
        h->kind = hetero_classify(h);
        p->hetero_kinds[h->kind]++;
        for (int k = 0; k < h->atom_count; k++)
            p->atoms[h->first_atom + k]->hetero = h->kind;
    }
}

// The largest distance of an atom from the centre plus the largest atom radius, Angstrom;
// 1 when that is not a positive number (no atoms), so that scaling never divides by zero.
static float protein_radius_about_centre(const Protein *p) {
    double farthest = 0.0, atom_radius = 0.0;
    for (int i = 0; i < p->atom_count; i++) {
        const Atom *a = p->atoms[i];
        double dx = a->x - p->mean[0], dy = a->y - p->mean[1], dz = a->z - p->mean[2];
        farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
        atom_radius = std::max(atom_radius, (double)a->radius);
    }
    float radius = (float)(std::sqrt(farthest) + atom_radius);
    return radius > 0.0f && std::isfinite(radius) ? radius : 1.0f;
}

void protein_finalize(Protein *p) {
    protein_classify_heteros(p);
    // The centre is the residues' (the groups' when there are no residues), so that the chains
    // sit as without their groups; the radius takes in every atom, groups too.
    int residue_atoms = p->atom_count - p->hetero_atom_count;
    if (residue_atoms > 0)
        for (int k = 0; k < 3; k++)
            p->mean[k] = (float)(p->position_sum[k] / residue_atoms);
    else if (p->atom_count > 0) // An empty molecule keeps the origin as its centre
        for (int k = 0; k < 3; k++)
            p->mean[k] = p->hetero_mean[k] / (float)p->atom_count;
    p->max_radius = protein_radius_about_centre(p);
    for (int i = 0; i < p->atom_count; i++) {
        Atom *a = p->atoms[i];
        a->x = (a->x - p->mean[0]) / p->max_radius;
        a->y = (a->y - p->mean[1]) / p->max_radius;
        a->z = (a->z - p->mean[2]) / p->max_radius;
    }
    // Helices mark their atoms' on_helix, which the backbone samples carry.
    for (int i = 0; i < p->helix_count; i++) {
        p->helices[i]->index = i;
        helix_finalize(p->helices[i], p);
    }
    for (int i = 0; i < p->seqres_count; i++) {
        seqres_pack_atoms(p->seqres[i]);
        p->seqres[i]->num_samples = seqres_sample_count(p->seqres[i]);
    }
    p->seqres_max = p->seqres_count;
    protein_set_chain_tables(p);
}

void protein_sample_backbone(Protein *p) {
    std::vector<Seqres *> missing;
    for (int i = 0; i < p->seqres_max; i++)
        if (!p->seqres[i]->spline_vertex) missing.push_back(p->seqres[i]);
    if (!missing.empty()) seqres_finalize_all(missing.data(), (int)missing.size(), p, 0);
}

// An unordered atom pair: a bond and its reverse are the same key. Empty slots have lo null.
struct ProteinAtomPair {
    const Atom *lo, *hi;
};

// The atom pairs of the bonds whose two atoms both had full partner lists when the bond was
// made, so that such a bond is checked against the earlier ones without scanning them: open
// addressing with linear probing, at most half full. Ordinary molecules never need it.
struct ProteinBondPairs {
    ProteinAtomPair *slots;
    size_t capacity; // A power of two
    size_t count;
};

constexpr size_t PROTEIN_INITIAL_PAIR_SLOTS = 2 * PROTEIN_INITIAL_BONDS;

// Both addresses multiplied by odd constants and mixed, so that pairs spread over the whole
// table: atom addresses are regular enough (one allocation after another) that any hash
// keeping their order piles the bonds of neighbouring atoms into long probe runs, which grow
// faster than the molecule.
static size_t protein_pair_hash(ProteinAtomPair pair) {
    uint64_t h = (uint64_t)(uintptr_t)pair.lo * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t)(uintptr_t)pair.hi * 0xC2B2AE3D27D4EB4Full;
    return (size_t)(h ^ (h >> 29));
}

// The slot holding `pair`, or the empty slot where it belongs.
static ProteinAtomPair *protein_pair_slot(const ProteinBondPairs *set, ProteinAtomPair pair) {
    size_t mask = set->capacity - 1;
    for (size_t i = protein_pair_hash(pair) & mask;; i = (i + 1) & mask) {
        ProteinAtomPair *slot = &set->slots[i];
        if (!slot->lo || (slot->lo == pair.lo && slot->hi == pair.hi)) return slot;
    }
}

static void protein_pairs_resize(ProteinBondPairs *set, size_t capacity) {
    ProteinBondPairs grown = {
        (ProteinAtomPair *)fatal_calloc(capacity, sizeof(ProteinAtomPair), "the bond pair table"),
        capacity, set->count};
    for (size_t i = 0; i < set->capacity; i++)
        if (set->slots[i].lo) *protein_pair_slot(&grown, set->slots[i]) = set->slots[i];
    free(set->slots);
    *set = grown;
}

static ProteinBondPairs *protein_pairs(Protein *p) {
    if (!p->bond_pairs) {
        p->bond_pairs =
            (ProteinBondPairs *)fatal_calloc(1, sizeof(ProteinBondPairs), "the bond pair table");
    }
    return p->bond_pairs;
}

static ProteinAtomPair protein_pair_key(const Atom *a, const Atom *b) {
    return std::less<const Atom *>()(a, b) ? ProteinAtomPair{a, b} : ProteinAtomPair{b, a};
}

// Inserts the pair into the table; false when it was there already.
static bool protein_pairs_insert(Protein *p, const Atom *a, const Atom *b) {
    ProteinBondPairs *set = protein_pairs(p);
    if (2 * (set->count + 1) > set->capacity)
        protein_pairs_resize(set, set->capacity ? 2 * set->capacity : PROTEIN_INITIAL_PAIR_SLOTS);
    ProteinAtomPair key = protein_pair_key(a, b);
    ProteinAtomPair *slot = protein_pair_slot(set, key);
    if (slot->lo) return false;
    *slot = key;
    set->count++;
    return true;
}

static bool protein_lists(const Atom *a, const Atom *b) {
    for (const Atom *partner : a->bonded)
        if (partner == b) return true;
    return false;
}

static bool protein_list_full(const Atom *a) {
    return a->bonded[ATOM_BONDED_SLOTS - 1] != nullptr;
}

// Appends b to a's partners; false when the list is full.
static bool protein_list(Atom *a, Atom *b) {
    for (Atom *&partner : a->bonded)
        if (!partner) {
            partner = b;
            return true;
        }
    return false;
}

// Records the pair; false when the two atoms are bonded already. A pair is kept in the partner
// list of either atom that has room, and in the table only when neither has: lists never
// shrink, so a pair can be in the table only while both lists are full.
static bool protein_note_pair(Protein *p, Atom *a, Atom *b) {
    if (protein_lists(a, b) || protein_lists(b, a)) return false;
    if (protein_list_full(a) && protein_list_full(b)) return protein_pairs_insert(p, a, b);
    protein_list(a, b);
    protein_list(b, a);
    return true;
}

static void protein_append_bond(Protein *p, Bond *bond) {
    p->bonds = fatal_grow(p->bonds, p->bond_count, &p->bond_capacity, PROTEIN_INITIAL_BONDS,
                          "the bond list");
    p->bonds[p->bond_count++] = bond;
}

void protein_add_bond(Protein *p, Atom *a, Atom *b) {
    // The farther atom moves to one more than the nearer; equal ranks stay. This holds even
    // when the bond turns out to exist already.
    int m = a->rank < b->rank ? a->rank : b->rank;
    if (a->rank > m) a->rank = m + 1;
    if (b->rank > m) b->rank = m + 1;
    if (!protein_note_pair(p, a, b)) return;
    protein_append_bond(p, bond_new(a, b));
}

// An atom name as one number: its length and its first four bytes. Atom names have at most
// four characters, so equal keys mean equal names, and a longer template name matches none.
static uint64_t protein_name_key(const char *name) {
    uint64_t length = 0, bytes = 0;
    for (; name[length] && length < CONECT_NAME_SIZE; length++)
        if (length < 4) bytes |= (uint64_t)(unsigned char)name[length] << (8 * length);
    return length << 32 | bytes;
}

// What a template needs for fast application: the name key of every entry, and for every
// partner (flattened over the entries in order) the first entry that lists that name as its
// own atom, or -1.
struct ProteinTemplateIndex {
    std::vector<uint64_t> entry_keys;
    std::vector<int> partner_entry;
};

// Built once per template; the dictionary lives until the process ends, like this table.
static std::unordered_map<const ResConect *, ProteinTemplateIndex> protein_template_indices;

static const ProteinTemplateIndex &protein_template_index(const ResConect *t) {
    auto found = protein_template_indices.find(t);
    if (found != protein_template_indices.end()) return found->second;
    ProteinTemplateIndex &index = protein_template_indices[t];
    for (int e = 0; e < t->count; e++)
        index.entry_keys.push_back(protein_name_key(t->conects[e]->name));
    for (int e = 0; e < t->count; e++) {
        const Conect *c = t->conects[e];
        for (int k = 0; k < c->count; k++) {
            int entry = -1;
            for (int f = 0; f < t->count && entry < 0; f++)
                if (strcmp(t->conects[f]->name, c->partners[k]) == 0) entry = f;
            index.partner_entry.push_back(entry);
        }
    }
    return index;
}

// The first atom of that exact name among atoms[0..count), or nullptr.
static Atom *protein_find_named(Atom *const *atoms, int count, const char *name) {
    for (int i = 0; i < count; i++)
        if (strcmp(atoms[i]->name, name) == 0) return atoms[i];
    return nullptr;
}

// The atom for every template entry: the first of that name in storage order, as
// residue_find_atom gives it, found in one pass over the atoms.
static void protein_entry_atoms(Atom *const *atoms, int count, const ProteinTemplateIndex &index,
                                std::vector<Atom *> *entry_atoms) {
    entry_atoms->assign(index.entry_keys.size(), nullptr);
    for (int i = 0; i < count; i++) {
        uint64_t key = protein_name_key(atoms[i]->name);
        for (size_t e = 0; e < index.entry_keys.size(); e++)
            if (index.entry_keys[e] == key && !(*entry_atoms)[e]) (*entry_atoms)[e] = atoms[i];
    }
}

// Joins the atoms of a residue or group that the template connects, in dictionary order; names
// they lack (hydrogens not in the file, terminal atoms) are skipped.
static void protein_apply_template(Protein *p, Atom *const *atoms, int count, const ResConect *t) {
    const ProteinTemplateIndex &index = protein_template_index(t);
    static std::vector<Atom *> entry_atoms; // Scratch, kept to spare an allocation per residue
    protein_entry_atoms(atoms, count, index, &entry_atoms);
    size_t partner = 0;
    for (int e = 0; e < t->count; e++) {
        const Conect *c = t->conects[e];
        Atom *a = entry_atoms[e];
        for (int k = 0; k < c->count; k++, partner++) {
            if (!a) continue;
            int entry = index.partner_entry[partner];
            Atom *b =
                entry >= 0 ? entry_atoms[entry] : protein_find_named(atoms, count, c->partners[k]);
            if (b) protein_add_bond(p, a, b);
        }
    }
}

// Joins atoms[0..count) by distance, walking outwards from the atoms of rank 0 so that every
// atom's rank becomes its bond distance from them, as a template's backbone-first order gives;
// bonds the walk does not reach follow in the order found.
static void protein_bond_by_distance(Protein *p, Atom *const *atoms, int count) {
    static std::vector<DistanceBondPair> pairs; // Scratch, as for the templates
    distance_bond_find(atoms, count, p->max_radius, &pairs);
    if (pairs.empty()) return;
    std::vector<int> first((size_t)count + 1, 0), edges(2 * pairs.size());
    for (const DistanceBondPair &e : pairs) {
        first[(size_t)e.a + 1]++;
        first[(size_t)e.b + 1]++;
    }
    for (int i = 0; i < count; i++)
        first[(size_t)i + 1] += first[(size_t)i];
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (size_t k = 0; k < pairs.size(); k++) {
        edges[(size_t)fill[(size_t)pairs[k].a]++] = (int)k;
        edges[(size_t)fill[(size_t)pairs[k].b]++] = (int)k;
    }
    std::vector<char> added(pairs.size(), 0), queued((size_t)count, 0);
    std::vector<int> queue;
    for (int i = 0; i < count; i++)
        if (atoms[i]->rank == 0) {
            queue.push_back(i);
            queued[(size_t)i] = 1;
        }
    for (size_t at = 0; at < queue.size(); at++) {
        int i = queue[at];
        for (int k = first[(size_t)i]; k < first[(size_t)i + 1]; k++) {
            const DistanceBondPair &e = pairs[(size_t)edges[(size_t)k]];
            if (added[(size_t)edges[(size_t)k]]) continue;
            added[(size_t)edges[(size_t)k]] = 1;
            int j = e.a == i ? e.b : e.a;
            protein_add_bond(p, atoms[i], atoms[j]);
            if (!queued[(size_t)j]) {
                queued[(size_t)j] = 1;
                queue.push_back(j);
            }
        }
    }
    for (size_t k = 0; k < pairs.size(); k++)
        if (!added[k]) protein_add_bond(p, atoms[pairs[k].a], atoms[pairs[k].b]);
}

// Templates by residue or component name, each looked up once: a molecule has many residues of
// few types. A name without a template is noted with nullptr, and said once for residues.
struct ProteinTemplateEntry {
    const ResConect *t;
    bool reported;
};
using ProteinTemplateCache = std::unordered_map<uint32_t, ProteinTemplateEntry>;

static ProteinTemplateEntry *protein_cached_template(ProteinTemplateCache *cache,
                                                     const BondData *bond_data, const char *name) {
    uint32_t key = 0; // The name's bytes up to its terminator, as the name comparison reads them
    for (int i = 0; i < RES_CONECT_NAME_SIZE && name[i]; i++)
        key |= (uint32_t)(unsigned char)name[i] << (8 * i);
    auto found = cache->find(key);
    if (found != cache->end()) return &found->second;
    ProteinTemplateEntry &entry = (*cache)[key];
    entry = {bond_data_find_res(bond_data, name), false};
    return &entry;
}

// The residue's bonds from its template, or from distances when its name has none.
static void protein_bond_residue(Protein *p, Residue *r, const BondData *bond_data,
                                 ProteinTemplateCache *templates) {
    ProteinTemplateEntry *entry = protein_cached_template(templates, bond_data, r->name);
    if (entry->t) {
        protein_apply_template(p, r->atoms, r->atom_count, entry->t);
        return;
    }
    if (!entry->reported) printf("No template for %s: bonds from distances\n", r->name);
    entry->reported = true;
    protein_bond_by_distance(p, r->atoms, r->atom_count);
}

// A group's atoms all rank 0: it has no backbone, and is shown or hidden whole.
static void protein_bond_hetero(Protein *p, const Hetero *h, const BondData *bond_data,
                                ProteinTemplateCache *templates) {
    Atom *const *atoms = p->atoms + h->first_atom;
    for (int k = 0; k < h->atom_count; k++)
        atoms[k]->rank = 0;
    if (h->atom_count < 2) return;
    const ResConect *t = protein_cached_template(templates, bond_data, h->name)->t;
    if (t)
        protein_apply_template(p, atoms, h->atom_count, t);
    else
        protein_bond_by_distance(p, atoms, h->atom_count);
}

// Bonds between ligand groups: the components of a glycan or of a cyclic peptide drug are
// separate groups joined covalently, and atoms of two groups this close are never apart.
// Ions and waters stay unbonded, and no group is bonded to a residue (that would rank it).
static void protein_bond_ligand_links(Protein *p) {
    std::vector<Atom *> atoms;
    std::vector<int> group;
    for (int i = 0; i < p->hetero_count; i++) {
        const Hetero *h = p->heteros[i];
        if (h->kind != HETERO_LIGAND) continue;
        for (int k = 0; k < h->atom_count; k++) {
            atoms.push_back(p->atoms[h->first_atom + k]);
            group.push_back(i);
        }
    }
    std::vector<DistanceBondPair> pairs;
    distance_bond_find(atoms.data(), (int)atoms.size(), p->max_radius, &pairs);
    for (const DistanceBondPair &e : pairs)
        if (group[(size_t)e.a] != group[(size_t)e.b])
            protein_add_bond(p, atoms[(size_t)e.a], atoms[(size_t)e.b]);
}

static void protein_bond_sequence(Protein *p, Seqres *s, const BondData *bond_data,
                                  ProteinTemplateCache *templates) {
    for (int i = 0; i < s->num_residues; i++) {
        Residue *r = &s->residues[i];
        residue_set_baserank(r);
        protein_bond_residue(p, r, bond_data, templates);
        if (i == 0) continue;
        // The residue stored before, whatever its number: a gap still gets its peptide bond.
        Atom *n = residue_find_atom(r, "N");
        Atom *c = residue_find_atom(&s->residues[i - 1], "C");
        if (n && c) protein_add_bond(p, n, c);
    }
}

static bool protein_bond_is_primary(const Bond *b) {
    return b->atom1->rank == 0 && b->atom2->rank == 0;
}

// Largest rank, identity colours, and the split into backbone and other bonds.
static void protein_sort_bonds(Protein *p) {
    p->max_rank = 0;
    for (int i = 0; i < p->bond_count; i++) {
        const Bond *b = p->bonds[i];
        if (b->atom1->rank > p->max_rank) p->max_rank = b->atom1->rank;
        if (b->atom2->rank > p->max_rank) p->max_rank = b->atom2->rank;
    }
    // One block for both lists, the backbone's first: together they hold every bond once.
    int primary = 0;
    for (int i = 0; i < p->bond_count; i++)
        primary += protein_bond_is_primary(p->bonds[i]);
    p->primary_bonds = protein_alloc<Bond *>(p->bond_count, "the bond list");
    p->secondary_bonds = p->primary_bonds + primary;
    p->primary_count = 0;
    p->secondary_count = 0;
    for (int i = 0; i < p->bond_count; i++) {
        Bond *b = p->bonds[i];
        bond_set_id_color(b, i);
        if (protein_bond_is_primary(b))
            p->primary_bonds[p->primary_count++] = b;
        else
            p->secondary_bonds[p->secondary_count++] = b;
    }
}

void protein_add_bonds(Protein *p, const BondData *bond_data) {
    ProteinTemplateCache templates;
    for (int i = 0; i < p->seqres_count; i++)
        protein_bond_sequence(p, p->seqres[i], bond_data, &templates);
    for (int i = 0; i < p->hetero_count; i++)
        protein_bond_hetero(p, p->heteros[i], bond_data, &templates);
    protein_bond_ligand_links(p);
    protein_sort_bonds(p);
}

bool protein_atom_shown(const Protein *p, const Atom *a) {
    if (a->hetero == HETERO_NONE || p->hetero_table < 0) return true;
    return p->chain_abstraction[p->hetero_table + a->hetero - 1] < HETERO_HIDDEN;
}

void protein_report_heteros(const Protein *p) {
    printf("Kept %d ligand, %d ion and %d water groups\n", p->hetero_kinds[HETERO_LIGAND],
           p->hetero_kinds[HETERO_ION], p->hetero_kinds[HETERO_WATER]);
}

static void protein_inspect_to(const Protein *p, FILE *out) {
    fprintf(out, "Protein[%p]\n", (const void *)p);
    fprintf(out, "\tcurrently %d of max %d residue sequences:\n", p->seqres_count, p->seqres_max);
    for (int i = 0; i < p->seqres_count; i++) {
        fprintf(out, "..printing residue %d\n", i);
        seqres_inspect_to(p->seqres[i], out);
    }
    fprintf(out, "\tcurrently %d of total %d helices\n", p->helix_count, p->helix_total);
    for (int i = 0; i < p->helix_count; i++)
        helix_inspect_to(p->helices[i], out);
    fprintf(out, "\ttotal %d sheets\n", p->sheet_total);
    fprintf(out, "\tcurrently %d of total %d atoms\n", p->atom_count, p->atom_total);
    fprintf(out, "\tFound %d bonds\n", p->bond_count);
    fprintf(out, "\tDetermined %d primary bonds\n", p->primary_count);
    fprintf(out, "\tDetermined %d secondary bonds\n", p->secondary_count);
    fprintf(out, "Calculated variables:\n");
    fprintf(out, "      Mean X: %4.3f\n", p->mean[0]);
    fprintf(out, "      Mean Y: %4.3f\n", p->mean[1]);
    fprintf(out, "      Mean Z: %4.3f\n", p->mean[2]);
    fprintf(out, "  Max Radius: %4.3f\n", p->max_radius);
}

// A report composed in memory and written in one go: standard output is line-buffered, and a
// write per line (a sequence's names were even flushed name by name) cost 25 to 45 ms at 350k
// atoms. The same bytes line by line when there is no memory for it.
static void protein_report(const Protein *p, void (*write)(const Protein *, FILE *)) {
    char *text = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&text, &size);
    if (!memory) {
        write(p, stdout);
        return;
    }
    write(p, memory);
    bool complete = !ferror(memory);
    complete = fclose(memory) == 0 && complete;
    if (complete)
        fwrite(text, 1, size, stdout);
    else
        write(p, stdout);
    free(text);
}

void protein_inspect(const Protein *p) {
    protein_report(p, protein_inspect_to);
}

static void protein_summary_to(const Protein *p, FILE *out) {
    for (int i = 0; i < p->helix_count; i++)
        helix_summary_to(p->helices[i], out);
}

void protein_summary(const Protein *p) {
    protein_report(p, protein_summary_to);
}
