/*
 * Places small sets of atoms by hand, runs the search for bonds by distance on them and checks
 * which pairs come back. Each geometry goes through atoms_at, which makes the atoms in list order,
 * and then through found, which returns the bonds as a set of index pairs. An expected pair
 * therefore names atoms by their place in the list. The lookups by element symbol, for radius and
 * for hydrogen, are checked directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "model/distance_bond.h"

namespace {

// Atoms in Angstrom, scale 1.
std::vector<Atom *>
atoms_at(const std::vector<std::pair<const char *, std::array<float, 3>>> &list) {
    std::vector<Atom *> atoms;
    for (const auto &a : list)
        atoms.push_back(
            atom_new("A", "X", 1, "LIG", a.first, a.second[0], a.second[1], a.second[2]));
    return atoms;
}

std::set<std::pair<int, int>> found(const std::vector<Atom *> &atoms, float scale = 1.0f) {
    std::vector<DistanceBondPair> pairs;
    distance_bond_find(atoms.data(), (int)atoms.size(), scale, &pairs);
    std::set<std::pair<int, int>> set;
    for (const DistanceBondPair &p : pairs) {
        EXPECT_LT(p.a, p.b);
        set.insert({p.a, p.b});
    }
    // The set drops a repeated pair silently, so only the two sizes together show that the search
    // reported each bond once.
    EXPECT_EQ(set.size(), pairs.size()) << "a pair found twice";
    return set;
}

} // namespace

TEST(DistanceBond, RadiiAreCorderosInAnyLetterCase) {
    // The empty symbol, "XX" and "D" get 0.76, the same as carbon.
    const std::pair<const char *, float> cases[] = {
        {"H", 0.31f},  {"C", 0.76f},  {"N", 0.71f},  {"O", 0.66f}, {"S", 1.05f},  {"FE", 1.32f},
        {"Zn", 1.22f}, {"se", 1.20f}, {"Cm", 1.69f}, {"", 0.76f},  {"XX", 0.76f}, {"D", 0.76f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(distance_bond_radius(c.first), c.second) << c.first;
    EXPECT_TRUE(distance_bond_is_hydrogen("D"));
    EXPECT_TRUE(distance_bond_is_hydrogen("h"));
    // The whole symbol counts, not its first letter.
    EXPECT_FALSE(distance_bond_is_hydrogen("HG"));
}

TEST(DistanceBond, BondedBelowTheSumOfRadiiPlusTolerance) {
    // C-C reach 0.76 + 0.76 + 0.4 = 1.92 Angstrom; C-S 2.21.
    struct {
        const char *other;
        float distance;
        bool bonded;
    } cases[] = {{"C", 1.54f, true}, {"C", 1.91f, true},  {"C", 1.93f, false}, {"S", 1.82f, true},
                 {"S", 2.20f, true}, {"S", 2.22f, false}, {"C", 0.3f, false},  {"O", 1.2f, true}};
    // C-O reaches 0.76 + 0.66 + 0.4 = 1.82, so 1.2 is a bond. The pair at 0.3 is within the C-C
    // reach and still gives none: atoms can also be too close.
    for (const auto &c : cases) {
        auto atoms = atoms_at({{"C", {0, 0, 0}}, {c.other, {c.distance, 0, 0}}});
        EXPECT_EQ(found(atoms).size(), c.bonded ? 1u : 0u) << c.other << " " << c.distance;
    }
    // Coordinates in model units: the scale makes them Angstrom.
    auto scaled = atoms_at({{"C", {0, 0, 0}}, {"C", {0.0154f, 0, 0}}});
    EXPECT_EQ(found(scaled, 100.0f).size(), 1u);
    // Unscaled, 0.0154 is taken as Angstrom and is too close for a bond.
    EXPECT_EQ(found(scaled, 1.0f).size(), 0u);
}

TEST(DistanceBond, HydrogenJoinsOnlyItsNearestHeavyAtom) {
    // The hydrogen is within reach of both carbons and of the other hydrogen.
    auto atoms = atoms_at(
        {{"C", {0, 0, 0}}, {"H", {1.0f, 0, 0}}, {"C", {2.15f, 0, 0}}, {"H", {1.0f, 0.7f, 0}}});
    std::set<std::pair<int, int>> pairs = found(atoms);
    // C-H reaches 0.31 + 0.76 + 0.4 = 1.47. Atom 1 is 1.0 from carbon 0 and 1.15 from carbon 2;
    // atom 3 is 1.22 and 1.35 away. Both go to carbon 0, and carbon 2, 2.15 from carbon 0, stays
    // alone.
    EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{0, 1}, {0, 3}}));
}

TEST(DistanceBond, AlternateLocationsAreNotBondedToEachOther) {
    auto atoms = atoms_at({{"C", {0, 0, 0}}, {"C", {1.5f, 0, 0}}, {"C", {0.6f, 0.6f, 0}}});
    atoms[0]->altLoc = 'A';
    atoms[1]->altLoc = 'A';
    atoms[2]->altLoc = 'B';
    // Atom 2 is about 0.85 and 1.08 from the others, within the reach of 1.92, so it is the
    // differing altLoc that keeps it apart.
    EXPECT_EQ(found(atoms), (std::set<std::pair<int, int>>{{0, 1}}));
}

TEST(DistanceBond, CrowdedAtomKeepsAChemicallySaneNumberOfBonds) {
    // A carbon with twenty carbons around it at 1.5 Angstrom, on a sphere.
    std::vector<std::pair<const char *, std::array<float, 3>>> list = {{"C", {0, 0, 0}}};
    for (int k = 0; k < 20; k++) {
        // z runs from 0.95 down to -0.95 in steps of 0.1, and r puts each point on the unit
        // sphere.
        float z = 1.0f - 2.0f * ((float)k + 0.5f) / 20.0f, r = std::sqrt(1.0f - z * z);
        float phi = 2.399963f * (float)k;
        list.push_back({"C", {1.5f * r * std::cos(phi), 1.5f * r * std::sin(phi), 1.5f * z}});
    }
    auto atoms = atoms_at(list);
    int centre = 0;
    std::vector<int> bonds(atoms.size(), 0);
    for (const auto &p : found(atoms)) {
        bonds[(size_t)p.first]++;
        bonds[(size_t)p.second]++;
        // The centre is atom 0 and the lower index comes first in a pair, so each of its bonds has
        // first == 0.
        centre += p.first == 0;
    }
    EXPECT_EQ(centre, DISTANCE_BOND_MOST);
    for (int b : bonds)
        EXPECT_LE(b, DISTANCE_BOND_MOST);
}

TEST(DistanceBond, ThousandsOfAtomsAtOnePointMakeNoBonds) {
    std::vector<std::pair<const char *, std::array<float, 3>>> list(20000, {"C", {5, 5, 5}});
    EXPECT_TRUE(found(atoms_at(list)).empty());
}

TEST(DistanceBond, FarApartAndNegativeCoordinatesShareNoCellByMistake) {
    // Cells are hashed: far cells may share a bucket, which must not make them neighbours.
    std::vector<std::pair<const char *, std::array<float, 3>>> list;
    for (int i = 0; i < 2000; i++)
        list.push_back({"C", {(float)(i % 2 ? -1 : 1) * 7.0f * (float)i, 3.0f * (float)i, -50.0f}});
    // The y values differ by at least 3 between any two atoms, more than the C-C reach of 1.92.
    EXPECT_TRUE(found(atoms_at(list)).empty());
    // A straight chain at 1.5 Angstrom through the origin: each atom bonded to its neighbours.
    list.clear();
    for (int i = -50; i < 50; i++)
        list.push_back({"C", {1.5f * (float)i, 0, 0}});
    std::set<std::pair<int, int>> pairs = found(atoms_at(list));
    // Second neighbours are 3.0 apart and out of reach, so 100 atoms give 99 bonds.
    EXPECT_EQ(pairs.size(), 99u);
    for (int i = 0; i + 1 < 100; i++)
        EXPECT_EQ(pairs.count({i, i + 1}), 1u) << i;
}
