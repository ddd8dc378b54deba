// distance_bond: the covalent radius table, the hashed cell grid and the two searches over it.
#include "model/distance_bond.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct CovalentRadius {
    const char *symbol;
    float radius; // Angstrom
};

// Cordero et al. 2008, elements 1 to 96; carbon's sp3 value, the low-spin values of Mn, Fe, Co.
constexpr CovalentRadius cordero_radii[] = {
    {"H", 0.31f},  {"He", 0.28f}, {"Li", 1.28f}, {"Be", 0.96f}, {"B", 0.84f},  {"C", 0.76f},
    {"N", 0.71f},  {"O", 0.66f},  {"F", 0.57f},  {"Ne", 0.58f}, {"Na", 1.66f}, {"Mg", 1.41f},
    {"Al", 1.21f}, {"Si", 1.11f}, {"P", 1.07f},  {"S", 1.05f},  {"Cl", 1.02f}, {"Ar", 1.06f},
    {"K", 2.03f},  {"Ca", 1.76f}, {"Sc", 1.70f}, {"Ti", 1.60f}, {"V", 1.53f},  {"Cr", 1.39f},
    {"Mn", 1.39f}, {"Fe", 1.32f}, {"Co", 1.26f}, {"Ni", 1.24f}, {"Cu", 1.32f}, {"Zn", 1.22f},
    {"Ga", 1.22f}, {"Ge", 1.20f}, {"As", 1.19f}, {"Se", 1.20f}, {"Br", 1.20f}, {"Kr", 1.16f},
    {"Rb", 2.20f}, {"Sr", 1.95f}, {"Y", 1.90f},  {"Zr", 1.75f}, {"Nb", 1.64f}, {"Mo", 1.54f},
    {"Tc", 1.47f}, {"Ru", 1.46f}, {"Rh", 1.42f}, {"Pd", 1.39f}, {"Ag", 1.45f}, {"Cd", 1.44f},
    {"In", 1.42f}, {"Sn", 1.39f}, {"Sb", 1.39f}, {"Te", 1.38f}, {"I", 1.39f},  {"Xe", 1.40f},
    {"Cs", 2.44f}, {"Ba", 2.15f}, {"La", 2.07f}, {"Ce", 2.04f}, {"Pr", 2.03f}, {"Nd", 2.01f},
    {"Pm", 1.99f}, {"Sm", 1.98f}, {"Eu", 1.98f}, {"Gd", 1.96f}, {"Tb", 1.94f}, {"Dy", 1.92f},
    {"Ho", 1.92f}, {"Er", 1.89f}, {"Tm", 1.90f}, {"Yb", 1.87f}, {"Lu", 1.87f}, {"Hf", 1.75f},
    {"Ta", 1.70f}, {"W", 1.62f},  {"Re", 1.51f}, {"Os", 1.44f}, {"Ir", 1.41f}, {"Pt", 1.36f},
    {"Au", 1.36f}, {"Hg", 1.32f}, {"Tl", 1.45f}, {"Pb", 1.46f}, {"Bi", 1.48f}, {"Po", 1.40f},
    {"At", 1.50f}, {"Rn", 1.50f}, {"Fr", 2.60f}, {"Ra", 2.21f}, {"Ac", 2.15f}, {"Th", 2.06f},
    {"Pa", 2.00f}, {"U", 1.96f},  {"Np", 1.90f}, {"Pu", 1.87f}, {"Am", 1.80f}, {"Cm", 1.69f},
};
static_assert(sizeof cordero_radii / sizeof cordero_radii[0] == 96, "hydrogen to curium");

// One atom as the searches see it: its cell, its position in Angstrom, its radius.
struct GridAtom {
    int cell[3];
    float at[3];
    float radius;
    bool hydrogen;
    char alt; // Alternate location, 0 for none
};

// The atoms sorted by their cell's bucket: bucket k holds order[start[k] .. start[k + 1]). A
// compact molecule numbers its cells row by row over its bounding box, so that neighbouring
// cells sit near each other in memory; a sparse one (atoms far apart) hashes them instead, and
// different cells may then share a bucket: the searches compare the cell itself.
struct Grid {
    std::vector<GridAtom> atoms;
    std::vector<int> start, order;
    size_t buckets = 1;
    size_t mask = 0; // Hashed buckets: a power of two less one; 0 for numbered cells
    int low[3] = {}, size[3] = {};
    float cell = 1.0f; // Angstrom
};

constexpr size_t GRID_CELLS_PER_ATOM = 4; // Numbered cells allowed per atom, at most

// The cell's bucket, or `buckets` for a numbered cell outside the bounding box (it holds none).
size_t grid_bucket(const Grid &g, const int *cell) {
    if (!g.mask) {
        size_t k = 0;
        for (int a = 2; a >= 0; a--) {
            int c = cell[a] - g.low[a];
            if (c < 0 || c >= g.size[a]) return g.buckets;
            k = k * (size_t)g.size[a] + (size_t)c;
        }
        return k;
    }
    uint64_t h = (uint64_t)(uint32_t)cell[0] * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t)(uint32_t)cell[1] * 0xC2B2AE3D27D4EB4Full;
    h ^= (uint64_t)(uint32_t)cell[2] * 0x165667B19E3779F9ull;
    return (size_t)(h ^ (h >> 31)) & g.mask;
}

void grid_build(Grid *g, Atom *const *atoms, int count, float scale) {
    g->atoms.resize((size_t)count);
    float largest = 0.0f;
    for (int i = 0; i < count; i++) {
        GridAtom &a = g->atoms[(size_t)i];
        a.radius = distance_bond_radius(atoms[i]->element);
        a.hydrogen = distance_bond_is_hydrogen(atoms[i]->element);
        a.alt = atoms[i]->altLoc;
        a.at[0] = atoms[i]->x * scale;
        a.at[1] = atoms[i]->y * scale;
        a.at[2] = atoms[i]->z * scale;
        if (a.radius > largest) largest = a.radius;
    }
    g->cell = 2.0f * largest + DISTANCE_BOND_TOLERANCE;
    int high[3] = {};
    for (size_t i = 0; i < (size_t)count; i++) {
        GridAtom &a = g->atoms[i];
        for (int k = 0; k < 3; k++) {
            a.cell[k] = (int)std::floor(a.at[k] / g->cell);
            if (i == 0 || a.cell[k] < g->low[k]) g->low[k] = a.cell[k];
            if (i == 0 || a.cell[k] > high[k]) high[k] = a.cell[k];
        }
    }
    double cells = 1.0;
    for (int k = 0; k < 3; k++) {
        g->size[k] = high[k] - g->low[k] + 1;
        cells *= (double)g->size[k];
    }
    if (cells <= (double)(GRID_CELLS_PER_ATOM * (size_t)count)) {
        g->buckets = (size_t)cells;
        g->mask = 0;
    } else {
        g->buckets = 1;
        while (g->buckets < 2 * (size_t)count)
            g->buckets *= 2;
        g->mask = g->buckets - 1;
    }
    size_t buckets = g->buckets;
    g->start.assign(buckets + 2, 0);
    std::vector<size_t> bucket_of((size_t)count);
    for (size_t i = 0; i < (size_t)count; i++) {
        bucket_of[i] = grid_bucket(*g, g->atoms[i].cell);
        g->start[bucket_of[i] + 1]++;
    }
    for (size_t k = 0; k <= buckets; k++)
        g->start[k + 1] += g->start[k];
    g->order.resize((size_t)count);
    std::vector<int> fill(g->start.begin(), g->start.end() - 1); // Bucket `buckets` stays empty
    for (size_t i = 0; i < (size_t)count; i++)
        g->order[(size_t)fill[bucket_of[i]]++] = (int)i;
}

float grid_distance2(const GridAtom &a, const GridAtom &b) {
    float dx = a.at[0] - b.at[0], dy = a.at[1] - b.at[1], dz = a.at[2] - b.at[2];
    return dx * dx + dy * dy + dz * dz;
}

// Whether b lies within bonding distance of a, in the same alternate location or in one that
// both share.
bool grid_bonded(const GridAtom &a, const GridAtom &b, float *d2) {
    if (a.alt && b.alt && a.alt != b.alt) return false;
    *d2 = grid_distance2(a, b);
    float reach = a.radius + b.radius + DISTANCE_BOND_TOLERANCE;
    return *d2 < reach * reach && *d2 >= DISTANCE_BOND_CLOSEST * DISTANCE_BOND_CLOSEST;
}

// Calls visit(j) for the atoms in the 27 cells around atom i, at most DISTANCE_BOND_CANDIDATES
// of them, i itself excluded; visit returns false to end the search early.
template <typename Visit> void grid_around(const Grid &g, int i, Visit visit) {
    const GridAtom &a = g.atoms[(size_t)i];
    int examined = 0;
    for (int dx = -1; dx <= 1; dx++)
        for (int dy = -1; dy <= 1; dy++)
            for (int dz = -1; dz <= 1; dz++) {
                const int cell[3] = {a.cell[0] + dx, a.cell[1] + dy, a.cell[2] + dz};
                size_t k = grid_bucket(g, cell);
                for (int at = g.start[k]; at < g.start[k + 1]; at++) {
                    int j = g.order[(size_t)at];
                    const GridAtom &b = g.atoms[(size_t)j];
                    if (j == i || memcmp(b.cell, cell, sizeof cell) != 0) continue;
                    if (++examined > DISTANCE_BOND_CANDIDATES || !visit(j)) return;
                }
            }
}

} // namespace

float distance_bond_radius(const char *element) {
    for (const CovalentRadius &r : cordero_radii)
        if (strcasecmp(r.symbol, element) == 0) return r.radius;
    return DISTANCE_BOND_DEFAULT_RADIUS;
}

bool distance_bond_is_hydrogen(const char *element) {
    return strcasecmp(element, "H") == 0 || strcasecmp(element, "D") == 0;
}

void distance_bond_find(Atom *const *atoms, int count, float scale,
                        std::vector<DistanceBondPair> *pairs) {
    pairs->clear();
    if (count < 2) return;
    Grid g;
    grid_build(&g, atoms, count, scale);
    std::vector<int> bonds((size_t)count, 0);
    // Cell by cell, so that the cells searched are those searched just before.
    for (int i : g.order) {
        if (g.atoms[(size_t)i].hydrogen) continue;
        grid_around(g, i, [&](int j) {
            float d2;
            const GridAtom &b = g.atoms[(size_t)j];
            if (j > i && !b.hydrogen && bonds[(size_t)j] < DISTANCE_BOND_MOST &&
                grid_bonded(g.atoms[(size_t)i], b, &d2)) {
                pairs->push_back({i, j});
                bonds[(size_t)j]++;
                if (++bonds[(size_t)i] == DISTANCE_BOND_MOST) return false;
            }
            return true;
        });
    }
    for (int i : g.order) {
        if (!g.atoms[(size_t)i].hydrogen) continue;
        int nearest = -1;
        float nearest_d2 = 0.0f;
        grid_around(g, i, [&](int j) {
            float d2;
            const GridAtom &b = g.atoms[(size_t)j];
            if (!b.hydrogen && bonds[(size_t)j] < DISTANCE_BOND_MOST &&
                grid_bonded(g.atoms[(size_t)i], b, &d2) && (nearest < 0 || d2 < nearest_d2)) {
                nearest = j;
                nearest_d2 = d2;
            }
            return true;
        });
        if (nearest < 0) continue;
        bonds[(size_t)nearest]++;
        pairs->push_back({nearest < i ? nearest : i, nearest < i ? i : nearest});
    }
}
