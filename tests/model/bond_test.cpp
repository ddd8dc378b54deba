/*
 * Tests bonds first on a few handmade atoms, then on whole structures. The small cases give atoms
 * chosen ranks and check which atom comes first, how ranks change, and that a pair is stored once.
 * The large ones parse a file, run protein_add_bonds with the dictionary, and compare the bonds
 * with a set worked out here from the templates and residues. A rank counts the bonds between an
 * atom and the backbone, whose atoms have 0; an atom starts at 1000, meaning not reached yet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "input/parser.h"
#include "model/bond.h"
#include "model/protein.h"
#include "support/test_support.h"

namespace {

// The atoms all sit at the origin, so a test built on them depends on ranks and pointers, not on
// distances.
Atom *ranked(int rank, const char *name = "CA") {
    Atom *a = atom_new("A", name, 1, "ALA", "C", 0, 0, 0);
    a->rank = rank;
    return a;
}

struct RankCase {
    int a, b;             // Ranks before the bond
    int a_after, b_after; // Ranks after it
    bool a_first;         // atom1 is a
};

// Unequal ranks leave the higher one at the lower plus one: 2 and 5 become 2 and 3, 7 and 3 become
// 4 and 3, and 4 and 5 already fit. Equal ranks stay as they are, so two atoms at 1000 remain
// unreached, and the second atom then comes first.
const RankCase rank_cases[] = {
    {0, 1000, 0, 1, true}, {1000, 0, 1, 0, false}, {1000, 1000, 1000, 1000, false},
    {2, 5, 2, 3, true},    {7, 3, 4, 3, false},    {0, 0, 0, 0, false},
    {4, 5, 4, 5, true},
};

} // namespace

TEST(Bond, NewPutsTheLowerRankFirstAndTheSecondAtomOnATie) {
    Atom *a = ranked(0), *b = ranked(1000);
    EXPECT_EQ(bond_new(a, b)->atom1, a);
    EXPECT_EQ(bond_new(b, a)->atom1, a);
    Atom *c = ranked(3), *d = ranked(3);
    Bond *tie = bond_new(c, d);
    EXPECT_EQ(tie->atom1, d);
    EXPECT_EQ(tie->atom2, c);
    EXPECT_EQ(tie->ao_tex_pos[0], 0.0f);
}

TEST(Bond, CompareIsZeroForTheSameAtomsInEitherOrder) {
    Atom *a = ranked(0), *b = ranked(0), *c = ranked(0);
    Bond *ab = bond_new(a, b);
    EXPECT_EQ(bond_compare(ab, bond_new(a, b)), 0);
    EXPECT_EQ(bond_compare(ab, bond_new(b, a)), 0);
    // One shared atom is not enough, whether it is the first or the second; any other pair gives
    // 1.
    EXPECT_EQ(bond_compare(ab, bond_new(a, c)), 1);
    EXPECT_EQ(bond_compare(ab, bond_new(c, b)), 1);
}

// The lowest byte goes to red. For 257 the sum is 0x800101, giving bytes 1, 1, 128 and 0. For
// 8388607 it is 0xFFFFFF, which fills three bytes, and one more carries into the fourth.
TEST(Bond, IdentityColourIsTheIdPlusTwoToTheTwentyThirdByteByByte) {
    struct {
        int id;
        float rgba[4];
    } cases[] = {
        {0, {0, 0, 128 / 255.0f, 0}},     {257, {1 / 255.0f, 1 / 255.0f, 128 / 255.0f, 0}},
        {65536, {0, 0, 129 / 255.0f, 0}}, {8388607, {1, 1, 1, 0}},
        {8388608, {0, 0, 0, 1 / 255.0f}},
    };
    // One bond serves every case, so each call must overwrite all four components left by the
    // previous one.
    Bond *bond = bond_new(ranked(0), ranked(0));
    for (const auto &c : cases) {
        bond_set_id_color(bond, c.id);
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(bond->id_color[k], c.rgba[k]) << c.id;
    }
}

TEST(Bond, AddingABondMovesTheFartherAtomToOneMoreThanTheNearer) {
    for (const RankCase &c : rank_cases) {
        // A new protein per case, so that the bond under test is bonds[0] and no earlier pair
        // counts as a duplicate.
        Protein *p = protein_new(0, 0, 0, 0);
        Atom *a = ranked(c.a), *b = ranked(c.b);
        protein_add_bond(p, a, b);
        SCOPED_TRACE(std::to_string(c.a) + " with " + std::to_string(c.b));
        EXPECT_EQ(a->rank, c.a_after);
        EXPECT_EQ(b->rank, c.b_after);
        ASSERT_EQ(p->bond_count, 1);
        EXPECT_EQ(p->bonds[0]->atom1, c.a_first ? a : b);
    }
}

TEST(Bond, DuplicateIsDroppedAfterItsRankUpdate) {
    Protein *p = protein_new(0, 0, 0, 0);
    Atom *n = ranked(0, "N"), *cd = ranked(1000, "CD"), *cg = ranked(1000, "CG");
    protein_add_bond(p, cg, cd); // Both unreached: no rank yet
    protein_add_bond(p, n, cd);  // CD 1
    // The rank update has to come before the duplicate check. If the repeated pair were dropped
    // first, CG would stay at 1000 although CD is now one bond from the backbone.
    protein_add_bond(p, cd, cg); // Same pair as the first bond, met again: CG 2, no new bond
    protein_add_bond(p, cd, n);
    EXPECT_EQ(cd->rank, 1);
    EXPECT_EQ(cg->rank, 2);
    ASSERT_EQ(p->bond_count, 2);
    EXPECT_EQ(p->bonds[0]->atom1, cd); // Made while both were 1000: the second atom first
    EXPECT_EQ(p->bonds[1]->atom1, n);
}

// Every pair of twelve atoms, each offered in both directions, twice: with eleven partners an
// atom has more than it keeps beside itself, so pairs of well-bonded atoms are found elsewhere.
TEST(Bond, EveryPairIsBondedOnceHoweverManyPartnersItsAtomsHave) {
    Protein *p = protein_new(0, 0, 0, 0);
    constexpr int count = 12;
    Atom *atoms[count];
    for (Atom *&a : atoms)
        a = ranked(0);
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < count; i++)
            for (int j = 0; j < count; j++)
                if (i != j) protein_add_bond(p, atoms[i], atoms[j]);
    // Two rounds of 12 * 11 = 132 offers must leave 66 bonds.
    ASSERT_EQ(p->bond_count, count * (count - 1) / 2);
    std::set<std::pair<const Atom *, const Atom *>> pairs;
    for (int k = 0; k < p->bond_count; k++) {
        const Bond *b = p->bonds[k];
        // Ordering the two pointers makes a pair and its reverse the same entry, so insert reports
        // false if a pair was stored twice.
        EXPECT_TRUE(pairs.insert(std::minmax<const Atom *>(b->atom1, b->atom2)).second) << k;
    }
    EXPECT_EQ(p->bonds[0]->atom1, atoms[1]); // Equal ranks: the second atom first
    EXPECT_EQ(p->bonds[0]->atom2, atoms[0]);
}

TEST(Bond, ListGrowsByDoublingAndKeepsItsOrder) {
    Protein *p = protein_new(0, 0, 0, 0);
    EXPECT_EQ(p->bond_capacity, 128);
    Atom *centre = ranked(0);
    Atom *others[300];
    for (Atom *&a : others) {
        a = ranked(1000);
        protein_add_bond(p, centre, a);
        // The same pair in reverse is a duplicate, so 300 bonds result and not 600. The capacity
        // goes from 128 to 256 to 512.
        protein_add_bond(p, a, centre);
    }
    ASSERT_EQ(p->bond_count, 300);
    EXPECT_EQ(p->bond_capacity, 512);
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(p->bonds[i]->atom1, centre);
        EXPECT_EQ(p->bonds[i]->atom2, others[i]);
        EXPECT_EQ(others[i]->rank, 1);
    }
}

namespace {

// Reads the dictionary once, on first use, and shares it between tests. The reading prints, so it
// is captured here. Google Test allows one stdout capture at a time, so the first call must not
// happen inside another capture.
BondData *real_dictionary() {
    static BondData *dictionary = [] {
        testing::internal::CaptureStdout();
        BondData *b = parse_parseConect("data");
        testing::internal::GetCapturedStdout();
        return b;
    }();
    return dictionary;
}

// The parser's capture is closed before real_dictionary is called, because that may open its own.
Protein *bonded(const char *path) {
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB(path);
    testing::internal::GetCapturedStdout();
    protein_add_bonds(p, real_dictionary());
    return p;
}

using AtomPair = std::pair<const Atom *, const Atom *>;

// Puts the lower address first, so that a bond compares equal whichever of its atoms is atom1.
AtomPair pair_of(const Atom *a, const Atom *b) {
    return a < b ? AtomPair{a, b} : AtomPair{b, a};
}

std::set<AtomPair> pairs_of(Bond *const *bonds, int count) {
    std::set<AtomPair> pairs;
    for (int i = 0; i < count; i++)
        pairs.insert(pair_of(bonds[i]->atom1, bonds[i]->atom2));
    return pairs;
}

// Visits every residue with the one stored before it in its sequence (or nullptr).
template <typename F> void each_residue(const Protein *p, F visit) {
    // The first residue of each sequence gets nullptr, so no peptide bond is expected between two
    // chains.
    for (int s = 0; s < p->seqres_count; s++)
        for (int r = 0; r < p->seqres[s]->num_residues; r++)
            visit(&p->seqres[s]->residues[r], r > 0 ? &p->seqres[s]->residues[r - 1] : nullptr);
}

} // namespace

TEST(Bond, RealStructureHasEveryTemplatePairPresentOnceAndThePeptideBonds) {
    Protein *p = bonded("tests/data/1tii.pdb");
    std::set<AtomPair> expected;
    int peptide = 0;
    each_residue(p, [&](const Residue *r, const Residue *before) {
        const ResConect *t = bond_data_find_res(real_dictionary(), r->name);
        ASSERT_NE(t, nullptr) << r->name;
        for (int e = 0; e < t->count; e++) {
            const Atom *a = residue_find_atom(r, t->conects[e]->name);
            // Template atoms that the residue lacks are skipped on either side. A pair listed
            // under both of its atoms still enters the set once.
            for (int k = 0; a && k < t->conects[e]->count; k++) {
                const Atom *b = residue_find_atom(r, t->conects[e]->partners[k]);
                if (b) expected.insert(pair_of(a, b));
            }
        }
        const Atom *n = residue_find_atom(r, "N");
        const Atom *c = before ? residue_find_atom(before, "C") : nullptr;
        if (n && c) {
            expected.insert(pair_of(n, c));
            peptide++;
        }
    });
    // Every residue of 1TII has its N and C: one peptide bond per residue after a chain's first.
    int residues = 0;
    each_residue(p, [&](const Residue *, const Residue *) { residues++; });
    EXPECT_EQ(peptide, residues - p->seqres_count);
    // The set of actual pairs would hide a bond stored twice, so the count is compared as well.
    ASSERT_EQ(p->bond_count, (int)expected.size());
    EXPECT_EQ(pairs_of(p->bonds, p->bond_count), expected);
}

TEST(Bond, PrimaryBondsAreExactlyTheBackboneAndThePeptideBonds) {
    Protein *p = bonded("tests/data/1tii.pdb");
    std::set<AtomPair> backbone;
    // The expected primary bonds are N-CA, CA-C and the C-N link to the residue before. C-O is not
    // among them, since O has rank 1.
    each_residue(p, [&](const Residue *r, const Residue *before) {
        const Atom *n = residue_find_atom(r, "N"), *ca = residue_find_atom(r, "CA");
        const Atom *c = residue_find_atom(r, "C");
        const Atom *c_before = before ? residue_find_atom(before, "C") : nullptr;
        if (n && ca) backbone.insert(pair_of(n, ca));
        if (ca && c) backbone.insert(pair_of(ca, c));
        if (n && c_before) backbone.insert(pair_of(n, c_before));
    });
    EXPECT_EQ(pairs_of(p->primary_bonds, p->primary_count), backbone);
    EXPECT_EQ(p->primary_count + p->secondary_count, p->bond_count);
    // Each bond goes to one list by its ranks, and both lists keep the order of the bond list.
    int primary = 0, secondary = 0;
    for (int i = 0; i < p->bond_count; i++) {
        const Bond *b = p->bonds[i];
        // Each index advances only when its list supplies the next bond, so this checks both the
        // split and the order in one pass.
        if (b->atom1->rank == 0 && b->atom2->rank == 0)
            ASSERT_EQ(p->primary_bonds[primary++], b) << i;
        else
            ASSERT_EQ(p->secondary_bonds[secondary++], b) << i;
    }
    EXPECT_EQ(primary, p->primary_count);
    EXPECT_EQ(secondary, p->secondary_count);
}

TEST(Bond, RanksAreBondDistancesFromTheBackboneOnTheRealStructure) {
    Protein *p = bonded("tests/data/1tii.pdb");
    // Ranks follow the side chain. In LYS, CB, CG, CD, CE and NZ count 1 to 5. In ARG, NH1 comes
    // after CB, CG, CD, NE and CZ, which makes 6. The ring of PRO joins CD to N, so CD has 1 and
    // not 3.
    struct {
        const char *residue; // nullptr: every residue
        const char *atom;
        int rank;
        int seen;
    } cases[] = {{nullptr, "N", 0, 0}, {nullptr, "CA", 0, 0}, {nullptr, "C", 0, 0},
                 {nullptr, "O", 1, 0}, {nullptr, "CB", 1, 0}, {"LYS", "NZ", 5, 0},
                 {"PRO", "CD", 1, 0},  {"PRO", "CG", 2, 0},   {"ARG", "NH1", 6, 0}};
    each_residue(p, [&](const Residue *r, const Residue *) {
        for (auto &c : cases) {
            if (c.residue && strcmp(c.residue, r->name) != 0) continue;
            const Atom *a = residue_find_atom(r, c.atom);
            if (!a) continue;
            EXPECT_EQ(a->rank, c.rank) << r->name << " " << a->resSeq << " " << c.atom;
            // Counts the matches, so that a case whose atom never turns up fails below instead of
            // passing unchecked.
            c.seen++;
        }
    });
    for (const auto &c : cases)
        EXPECT_GT(c.seen, 0) << c.atom;
    int largest = 0;
    // Atoms still at 1000 were reached by no bond and must not count towards max_rank.
    for (int i = 0; i < p->atom_count; i++)
        if (p->atoms[i]->rank < 1000) largest = std::max(largest, p->atoms[i]->rank);
    EXPECT_EQ(p->max_rank, largest);
}

TEST(Bond, HydrogensRankOneMoreThanTheirHeavyAtom) {
    Protein *p = bonded("tests/data/3al1.pdb");
    int hydrogens = 0, first_of_their_name = 0;
    for (int i = 0; i < p->bond_count; i++) {
        const Atom *a = p->bonds[i]->atom1, *b = p->bonds[i]->atom2;
        bool ha = strcmp(a->element, "H") == 0, hb = strcmp(b->element, "H") == 0;
        // Keeps only bonds between a hydrogen and a heavy atom.
        if (ha == hb) continue;
        const Atom *h = ha ? a : b, *heavy = ha ? b : a;
        if (h->hetero != HETERO_NONE) continue; // A HETATM group ranks 0 throughout
        EXPECT_EQ(h->rank, heavy->rank + 1) << h->name << " " << h->resSeq;
        hydrogens++;
    }
    // Every hydrogen that residue lookups see (the first of its name in its residue) is bonded.
    each_residue(p, [&](const Residue *r, const Residue *) {
        for (int k = 0; k < r->atom_count; k++) {
            const Atom *a = r->atoms[k];
            // residue_find_atom returns the first atom of a name, so a later one with the same
            // name, such as an alternate position, is passed over.
            if (strcmp(a->element, "H") != 0 || residue_find_atom(r, a->name) != a) continue;
            EXPECT_LT(a->rank, 1000) << a->name << " " << a->resSeq;
            first_of_their_name++;
        }
    });
    // Equal counts tie the two walks together: one bond to a heavy atom for each hydrogen that
    // lookups can find.
    EXPECT_EQ(hydrogens, first_of_their_name);
    EXPECT_GT(hydrogens, 200);
}

// Three bonds inside each residue and 16399 peptide bonds make 65599, just enough for a bond
// number 65536, whose identity colour needs the third byte.
TEST(Bond, BondsCountedPastTwoToTheSixteenthGetTheirIdentityColours) {
    // A glycine chain of 16400 residues: N-CA, CA-C, C-O and the peptide bond for each.
    const int residues = 16400;
    Protein *p = protein_new(1, 4 * residues, 0, 0);
    const char *names[] = {"N", "CA", "C", "O"}, *elements[] = {"N", "C", "C", "O"};
    // The atoms lie on a plain grid. C at (n, 2) and the next N at (n + 1, 0) are about 2.24
    // apart, yet the count below includes their peptide bond.
    for (int n = 1; n <= residues; n++)
        for (int k = 0; k < 4; k++)
            protein_add_atom(p,
                             atom_new("A", names[k], n, "GLY", elements[k], (float)n, (float)k, 0));
    protein_add_bonds(p, real_dictionary());
    ASSERT_EQ(p->bond_count, 4 * residues - 1);
    const struct {
        int id;
        float rgba[4];
    } cases[] = {{0, {0, 0, 128 / 255.0f, 0}},
                 {257, {1 / 255.0f, 1 / 255.0f, 128 / 255.0f, 0}},
                 {65536, {0, 0, 129 / 255.0f, 0}}};
    for (const auto &c : cases)
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(p->bonds[c.id]->id_color[k], c.rgba[k]) << c.id;
    // O is the only atom off the backbone, one bond away. The primary bonds are two per residue
    // plus the peptide bonds, 32800 + 16399 = 49199.
    EXPECT_EQ(p->max_rank, 1);
    EXPECT_EQ(p->primary_count, 3 * residues - 1);
}

TEST(Bond, ResidueTypeWithoutTemplateIsBondedByDistanceWithOneLinePerName) {
    // Modified lysines written as ATOM, as some entries do, twice; the dictionary has no MLY.
    std::string text = support_master_line(0, 0, 9, 1);
    const char *names[] = {" N  ", " CA ", " C  "};
    // Along x, residue r has N at 3.8r, CA at 3.8r + 1.45 and C at 3.8r + 2.9, which leaves 0.9
    // between a C and the next N.
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            text += support_atom_line(3 * r + k + 1, names[k], r == 0 ? "GLY" : "MLY", 'A', r + 1,
                                      3.8f * (float)r + 1.45f * (float)k, 0, 0, "C");
    std::string path = support_write_file("modified.pdb", text);
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB(path.c_str());
    testing::internal::GetCapturedStdout();
    BondData *dictionary = real_dictionary(); // Read outside the capture below
    testing::internal::CaptureStdout();
    protein_add_bonds(p, dictionary);
    // Two residues are named MLY, but the line appears once.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No template for MLY: bonds from distances\n");
    // N-CA and CA-C in each residue (N-C at 2.9 Angstrom is too far), two peptide bonds.
    EXPECT_EQ(p->bond_count, 3 * 2 + 2);
    // With only N, CA and C present, every atom belongs to the backbone, including those bonded by
    // distance.
    for (int i = 0; i < p->atom_count; i++)
        EXPECT_EQ(p->atoms[i]->rank, 0) << i;
}

// 1TII's text with the residue name of every ATOM record given by rename (three columns).
std::string renamed_1tii(const std::function<std::string(const std::string &)> &rename) {
    std::string text = support_read_file("tests/data/1tii.pdb"), renamed;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The newline stays with its line, and a last line without one is taken to the end of the
        // text.
        std::string line = text.substr(at, end == std::string::npos ? end : end + 1 - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // Columns are fixed in this format, so the new name must be exactly three characters or
        // the fields after it would shift. HETATM records do not start with ATOM and keep their
        // names.
        if (line.compare(0, 4, "ATOM") == 0) line.replace(17, 3, rename(line.substr(17, 3)));
        renamed += line;
    }
    return renamed;
}

// The protein of a text, bonded, and what bonding printed.
Protein *bonded_text(const std::string &text, std::string *console) {
    std::string path = support_write_file("renamed.pdb", text);
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB(path.c_str());
    testing::internal::GetCapturedStdout();
    BondData *dictionary = real_dictionary(); // Read outside the capture below
    testing::internal::CaptureStdout();
    protein_add_bonds(p, dictionary);
    *console = testing::internal::GetCapturedStdout();
    return p;
}

// The bonds as pairs of atom indices, so that two loads of one file compare.
std::set<std::pair<int, int>> indexed_bonds(const Protein *q) {
    // Atom pointers differ between two loads, but a position in the atom list does not. The
    // smaller index goes first, so the order within a bond plays no part.
    std::set<std::pair<int, int>> pairs;
    std::unordered_map<const Atom *, int> index;
    for (int i = 0; i < q->atom_count; i++)
        index[q->atoms[i]] = i;
    for (int i = 0; i < q->bond_count; i++) {
        int a = index[q->bonds[i]->atom1], b = index[q->bonds[i]->atom2];
        pairs.insert({std::min(a, b), std::max(a, b)});
    }
    return pairs;
}

// Walks both atom lists by p's count, so q must have at least as many atoms.
int differing_ranks(const Protein *p, const Protein *q) {
    int differing = 0;
    for (int i = 0; i < p->atom_count; i++)
        differing += p->atoms[i]->rank != q->atoms[i]->rank;
    return differing;
}

// Every residue type of 1TII renamed to names without a template: the distance rule gives the
// templates' bonds, pair for pair, and the same ranks.
TEST(Bond, DistanceRuleGivesTheTemplateBondsAndRanksOfTheRealStructure) {
    Protein *templated = bonded("tests/data/1tii.pdb");
    std::set<std::string> names;
    std::string console;
    Protein *p = bonded_text(renamed_1tii([&](const std::string &name) {
                                 // Runs once per ATOM line while the text is being rewritten, so
                                 // names is complete before the loop below reads it. LYS and CYS
                                 // both become QYS, which the set holds once.
                                 names.insert("Q" + name.substr(1)); // ALA -> QLA: no template
                                 return "Q" + name.substr(1);
                             }),
                             &console);
    for (const std::string &name : names)
        EXPECT_EQ(support_count(console, "No template for " + name + ": bonds from distances\n"), 1)
            << name;
    // Stops the test on a mismatch, because the comparisons below pair atoms by position.
    ASSERT_EQ(p->atom_count, templated->atom_count);
    EXPECT_EQ(indexed_bonds(p), indexed_bonds(templated));
    EXPECT_EQ(differing_ranks(p, templated), 0);
    EXPECT_EQ(p->max_rank, templated->max_rank);
}

// The names simulation packages write for protonation states take the standard template.
TEST(Bond, SimulationPackageResidueNamesTakeTheStandardTemplates) {
    Protein *templated = bonded("tests/data/1tii.pdb");
    const std::pair<const char *, const char *> aliases[] = {
        {"HIS", "HIE"}, {"HIS", "HID"}, {"HIS", "HIP"}, {"CYS", "CYX"},
        {"ASP", "ASH"}, {"GLU", "GLH"}, {"LYS", "LYN"}};
    // One residue name is replaced per round and the others stay as they are, so a failure points
    // to a single alias.
    for (const auto &alias : aliases) {
        SCOPED_TRACE(alias.second);
        std::string console;
        Protein *p = bonded_text(renamed_1tii([&](const std::string &name) {
                                     return name == alias.first ? alias.second : name;
                                 }),
                                 &console);
        // An empty console means no residue fell back to distances. The bonds alone would not show
        // this, since the distance rule can give the same ones.
        EXPECT_EQ(console, "");
        EXPECT_EQ(indexed_bonds(p), indexed_bonds(templated));
        EXPECT_EQ(differing_ranks(p, templated), 0);
    }
}
