/*
 * Checks how HETATM records become groups: how they are split, which kind each one is, at what
 * level it is drawn and what it leaves untouched in the rest of the molecule. The first tests call
 * the classifier and the level function directly. The others build or read PDB text, write it to a
 * file and load it through the real parser, so that grouping, centring, scaling and the lookup
 * table are checked together on the finished Protein.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input/parser.h"
#include "model/hetero.h"
#include "model/protein.h"
#include "support/test_support.h"

namespace {

// Standard output is captured while the parser runs and then dropped, which keeps its messages out
// of the test's own output.
Protein *parsed(const std::string &name, const std::string &text) {
    std::string path = support_write_file(name, text);
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB(path.c_str());
    testing::internal::GetCapturedStdout();
    return p;
}

std::string hetatm(const char *name, const char *resName, char chain, int resSeq, float x,
                   const char *element) {
    std::string line = support_atom_line(1, name, resName, chain, resSeq, x, 0, 0, element);
    // "ATOM  " and "HETATM" are both six characters, so the swap leaves every later column in
    // place. The atom name must come already padded to its columns, as in " CA ".
    return "HETATM" + line.substr(6);
}

// The lines of a text whose records do not begin with `record`.
std::string without(const std::string &text, const std::string &record) {
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a newline ends at the end of the text, which also ends the loop.
        size_t next = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, record.size(), record) != 0) kept += text.substr(at, next - at);
        at = next;
    }
    return kept;
}

} // namespace

// A water name decides first, whatever the atom count; any other group is an ion with one atom and
// a ligand with more. "HO" with one atom is an ion, so a water name must match in full.
TEST(Hetero, KindsFromTheComponentNameAndSize) {
    const struct {
        const char *name;
        int atoms, kind;
    } cases[] = {{"HOH", 1, HETERO_WATER}, {"HOH", 3, HETERO_WATER},   {"WAT", 3, HETERO_WATER},
                 {"DOD", 1, HETERO_WATER}, {"TIP3", 3, HETERO_WATER},  {"ZN", 1, HETERO_ION},
                 {"CL", 1, HETERO_ION},    {"HEM", 43, HETERO_LIGAND}, {"MSE", 8, HETERO_LIGAND},
                 {"HO", 1, HETERO_ION}};
    for (const auto &c : cases) {
        Atom *a = atom_new("A", "X", 1, c.name, "C", 0, 0, 0);
        Hetero *h = hetero_new(a, 0);
        // The count is set by hand because classification reads it from the group, and no further
        // atoms are added here.
        h->atom_count = c.atoms;
        EXPECT_EQ(hetero_classify(h), c.kind) << c.name << " " << c.atoms;
    }
}

// Hidden wins over everything. The ligands value moves only ligands, in proportion from
// space-filling at 0 to ball-and-stick at 1; 7 is held to 1, and NaN gives ball-and-stick as well.
// Shown ions and waters have one fixed level each.
TEST(Hetero, LevelsOfTheKindsForThePanelsChoices) {
    const struct {
        int kind;
        bool shown;
        float ligands, level;
    } cases[] = {{HETERO_LIGAND, true, 1.0f, HETERO_BALL_AND_STICK},
                 {HETERO_LIGAND, true, 0.0f, HETERO_SPACE_FILLING},
                 {HETERO_LIGAND, true, 0.5f, 0.5f * HETERO_BALL_AND_STICK},
                 {HETERO_LIGAND, true, 7.0f, HETERO_BALL_AND_STICK},
                 {HETERO_LIGAND, true, NAN, HETERO_BALL_AND_STICK},
                 {HETERO_LIGAND, false, 0.5f, HETERO_HIDDEN},
                 {HETERO_ION, true, 1.0f, HETERO_SPACE_FILLING},
                 {HETERO_ION, true, 0.0f, HETERO_SPACE_FILLING},
                 {HETERO_ION, false, 0.0f, HETERO_HIDDEN},
                 {HETERO_WATER, true, 0.0f, HETERO_BALL_AND_STICK},
                 {HETERO_WATER, false, 1.0f, HETERO_HIDDEN}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(hetero_level(c.kind, c.shown, c.ligands), c.level)
            << c.kind << " " << c.shown << " " << c.ligands;
}

TEST(Hetero, GroupsAreRunsOfOneResidueKeyAndStayOutOfTheSequences) {
    // A chain interrupted by a modified residue written as HETATM, an ion, two waters of one
    // number but different chains, and a ligand whose run another record breaks.
    std::string text =
        support_atom_line(1, " CA ", "ALA", 'A', 1, 0, 0, 0, "C") +
        hetatm(" CA ", "MSE", 'A', 2, 3.8f, "C") + hetatm(" SE ", "MSE", 'A', 2, 5.0f, "SE") +
        support_atom_line(4, " CA ", "ALA", 'A', 3, 7.6f, 0, 0, "C") +
        hetatm("ZN  ", "ZN", 'A', 10, 20, "ZN") + hetatm(" O  ", "HOH", 'A', 50, 30, "O") +
        hetatm(" O  ", "HOH", 'B', 50, 31, "O") + hetatm(" C1 ", "LIG", 'A', 60, 40, "C") +
        support_atom_line(9, " CA ", "ALA", 'A', 4, 11.4f, 0, 0, "C") +
        hetatm(" C2 ", "LIG", 'A', 60, 41.5f, "C");
    Protein *p = parsed("groups.pdb", text);
    ASSERT_EQ(p->seqres_count, 1);
    EXPECT_EQ(p->seqres[0]->num_residues, 3); // 1, 3, 4: not the MSE
    ASSERT_EQ(p->hetero_count, 6);
    // Positions count all atoms in file order, ATOM records included: 0 is the first ALA, 1 and 2
    // the MSE, 3 an ALA, 4 the zinc, 5 and 6 the waters, 7 the first half of LIG, 8 an ALA and 9
    // the second half.
    const int first[] = {1, 4, 5, 6, 7, 9}, count[] = {2, 1, 1, 1, 1, 1};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(p->heteros[i]->first_atom, first[i]) << i;
        EXPECT_EQ(p->heteros[i]->atom_count, count[i]) << i;
    }
    // The counts are of groups, not atoms: the one ligand is the MSE with its two atoms.
    EXPECT_EQ(p->hetero_kinds[HETERO_LIGAND], 1);
    EXPECT_EQ(p->hetero_kinds[HETERO_ION], 3); // The zinc, and each half of the broken ligand
    EXPECT_EQ(p->hetero_kinds[HETERO_WATER], 2);
    // One table entry per sequence, then ligands, ions and waters, at their texels' centres.
    ASSERT_EQ(p->chain_table_size, 1 + HETERO_TABLE_ENTRIES);
    // The hetero entries start right after the single sequence's entry 0, so ligands are 1, ions 2
    // and waters 3.
    EXPECT_EQ(p->hetero_table, 1);
    EXPECT_FLOAT_EQ(p->chain_abstraction[1], HETERO_BALL_AND_STICK);
    EXPECT_FLOAT_EQ(p->chain_abstraction[2], HETERO_SPACE_FILLING);
    EXPECT_FLOAT_EQ(p->chain_abstraction[3], HETERO_HIDDEN);
    // With four entries, the centre of texel k is (k + 0.5) / 4; the zinc, an ion, is in texel 2
    // and so at 2.5 / 4.
    EXPECT_FLOAT_EQ(p->atoms[0]->abstraction_lookup_pos, 0.5f / 4.0f);
    EXPECT_FLOAT_EQ(p->atoms[1]->abstraction_lookup_pos, 1.5f / 4.0f);
    EXPECT_FLOAT_EQ(p->atoms[4]->abstraction_lookup_pos, 2.5f / 4.0f);
    EXPECT_FLOAT_EQ(p->atoms[5]->abstraction_lookup_pos, 3.5f / 4.0f);
    EXPECT_EQ(p->atoms[5]->hetero, HETERO_WATER);
    // An ATOM record between the two halves of the ligand belongs to no group.
    EXPECT_EQ(p->atoms[8]->hetero, HETERO_NONE);
}

// The ATOM records of a structure with waters keep the positions, centre and scale that they
// have without the waters: the centre is the residues' alone, and 1TII's waters lie within the
// residues' distance from the file origin, which sets the scale.
TEST(Hetero, GroupsLeaveTheResiduesWhereTheyAreWithoutThem) {
    const std::string text = support_read_file("tests/data/1tii.pdb");
    Protein *with = parsed("with.pdb", text), *alone = parsed("alone.pdb", without(text, "HETATM"));
    ASSERT_EQ(alone->atom_count, 5469);
    // The difference, 215, is the number of HETATM atoms.
    ASSERT_EQ(with->atom_count, 5684);
    EXPECT_EQ(with->max_radius, alone->max_radius);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(with->mean[k], alone->mean[k]) << k;
    for (int i = 0; i < alone->atom_count; i++) {
        const Atom *a = with->atoms[i], *b = alone->atoms[i];
        // Exact equality is meant: the waters must not enter the arithmetic at all. Comparing by
        // the same index works because the ATOM records come first, which the check on hetero
        // confirms.
        ASSERT_TRUE(a->x == b->x && a->y == b->y && a->z == b->z && a->hetero == HETERO_NONE) << i;
    }
    // The samples are made from the finished coordinates, so both molecules are sampled before
    // their splines are compared, three floats to a sample.
    protein_sample_backbone(with);
    protein_sample_backbone(alone);
    for (int s = 0; s < alone->seqres_count; s++) {
        const Seqres *a = with->seqres[s], *b = alone->seqres[s];
        ASSERT_EQ(a->num_samples, b->num_samples);
        for (int k = 0; k < 3 * a->num_samples; k++)
            ASSERT_EQ(a->spline_vertex[k], b->spline_vertex[k]) << s << " " << k;
    }
    // Without groups there is no hetero part in the table, which -1 says, and only the seven
    // sequences have entries.
    EXPECT_EQ(alone->hetero_table, -1);
    EXPECT_EQ(alone->chain_table_size, 7);
}
