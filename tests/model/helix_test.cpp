#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input/parser.h"
#include "model/protein.h"
#include "support/test_support.h"

namespace {

// A chain of residues numbered first..last, each with N, CA and C; the N of residue n at
// (n * n, 0, 0) so that the knots lie on +x with uneven spacing, CA and C off that line.
Protein *straight_chain(const char *chain, int first, int last) {
    int residues = last - first + 1;
    Protein *p = protein_new(1, 3 * residues, 4, 0);
    for (int n = first; n <= last; n++) {
        float x = (float)(n * n);
        protein_add_atom(p, atom_new(chain, "N", n, "ALA", "N", x, 0, 0));
        protein_add_atom(p, atom_new(chain, "CA", n, "ALA", "C", x + 0.5f, 1.5f, -1));
        protein_add_atom(p, atom_new(chain, "C", n, "ALA", "C", x + 1, -2, 0.5f));
    }
    return p;
}

int marked_residues(const Protein *p, int on_helix) {
    int count = 0;
    const Seqres *s = p->seqres[0];
    for (int r = 0; r < s->num_residues; r++) {
        const Residue &res = s->residues[r];
        int marked = 0;
        for (int k = 0; k < res.atom_count; k++)
            marked += res.atoms[k]->on_helix == on_helix;
        EXPECT_TRUE(marked == 0 || marked == res.atom_count) << "residue " << r;
        count += marked == res.atom_count;
    }
    return count;
}

bool direction_is_zero(const Helix *h) {
    return h->direction[0] == 0.0f && h->direction[1] == 0.0f && h->direction[2] == 0.0f;
}

struct RangeCase {
    const char *what;
    const char *init_chain, *end_chain;
    int init, end;
    int nr_atoms; // Residues tied to the helix, all marked
    bool has_direction;
};

const RangeCase range_cases[] = {
    {"ten residues", "A", "A", 10, 19, 10, true},
    {"spans two chains", "A", "B", 10, 19, 0, false},
    {"chain without residues", "Z", "Z", 10, 19, 0, false},
    {"runs backwards", "A", "A", 15, 12, 0, false},
    {"empty range", "A", "A", 15, 14, 0, false},
    {"one residue", "A", "A", 12, 12, 1, false},
    {"two residues", "A", "A", 12, 13, 2, false},
    {"three residues, ends coincide", "A", "A", 12, 14, 3, false},
    {"four residues", "A", "A", 12, 15, 4, true},
    {"beyond the chain's end", "A", "A", 17, 40, 3, false},
};

} // namespace

TEST(Helix, RangeCasesMarkTheirResiduesAndSetTheDirection) {
    for (const RangeCase &c : range_cases) {
        SCOPED_TRACE(c.what);
        Protein *p = straight_chain("A", 10, 19);
        Helix *h = helix_new(c.init_chain, c.init, c.end_chain, c.end, 1);
        protein_add_helix(p, helix_new("A", 1, "A", 2, 1)); // Index 0, on no residue
        protein_add_helix(p, h);
        protein_finalize(p);
        EXPECT_EQ(h->index, 1);
        EXPECT_EQ(h->nr_atoms, c.nr_atoms);
        EXPECT_EQ(marked_residues(p, 2), c.nr_atoms);
        for (int i = 0; i < h->nr_atoms; i++) {
            EXPECT_EQ(h->residue_atoms[i]->resSeq, std::max(c.init, 10) + i);
            EXPECT_STREQ(h->residue_atoms[i]->name, "N");
        }
        EXPECT_EQ(!direction_is_zero(h), c.has_direction);
        EXPECT_FALSE(std::isnan(h->direction[0]));
    }
}

TEST(Helix, KnotsOnAStraightLineGiveOneFileUnitAlongIt) {
    Protein *p = straight_chain("A", 10, 19);
    Helix *h = helix_new("A", 10, "A", 19, 1);
    protein_add_helix(p, h);
    protein_finalize(p);
    // The knots are the N atoms, on +x; the CA and C atoms off the line play no part.
    EXPECT_FLOAT_EQ(h->direction[0], 1.0f / p->max_radius);
    EXPECT_FLOAT_EQ(h->direction[1], 0.0f);
    EXPECT_FLOAT_EQ(h->direction[2], 0.0f);
}

TEST(Helix, KnotOfAResidueIsItsFirstAtomInFileOrder) {
    Protein *p = protein_new(1, 30, 1, 0);
    // CA first in each residue: the knots are then the CA atoms, which lie along +y.
    for (int n = 1; n <= 8; n++) {
        protein_add_atom(p, atom_new("A", "CA", n, "GLY", "C", 0, 2.0f * n, 0));
        protein_add_atom(p, atom_new("A", "N", n, "GLY", "N", 3.0f * n, 0, 0));
    }
    Helix *h = helix_new("A", 1, "A", 8, 1);
    protein_add_helix(p, h);
    protein_finalize(p);
    EXPECT_STREQ(h->residue_atoms[0]->name, "CA");
    EXPECT_NEAR(h->direction[0], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(h->direction[1], 1.0f / p->max_radius);
}

// A helix over a selenomethionine that the file writes as HETATM, as real entries do: the
// reader skips the record, so residue 3 is missing from the chain.
TEST(Helix, ResiduesTheChainLacksAreLeftOutAndLoadingGoesOn) {
    std::string text = support_master_line(1, 0, 18, 1) + support_helix_line('A', 1, 'A', 6, 1);
    for (int n = 1; n <= 6; n++) {
        const char *res = n == 3 ? "MSE" : "LEU";
        int serial = 3 * n - 2;
        std::string lines =
            support_atom_line(serial, " N  ", res, 'A', n, 4.0f * n, 1, 0, "N") +
            support_atom_line(serial + 1, " CA ", res, 'A', n, 4.0f * n, 2, 0, "C") +
            support_atom_line(serial + 2, " C  ", res, 'A', n, 4.0f * n, 3, 0, "C");
        if (n == 3)
            for (size_t at = 0; (at = lines.find("ATOM  ", at)) != std::string::npos;)
                lines.replace(at, 6, "HETATM");
        text += lines;
    }
    std::string path = support_write_file("helix_mse.pdb", text + "END\n");
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB(path.c_str());
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(p->seqres[0]->num_residues, 5);
    Helix *h = p->helices[0];
    ASSERT_EQ(h->nr_atoms, 5);
    const int found[] = {1, 2, 4, 5, 6};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(h->residue_atoms[i]->resSeq, found[i]);
    EXPECT_EQ(marked_residues(p, 1), 5);
    // Knots 1, 2, 4 against 4, 5, 6, all on +x.
    EXPECT_GT(h->direction[0], 0.0f);
    EXPECT_FLOAT_EQ(h->direction[0], 1.0f / p->max_radius);
    EXPECT_NEAR(h->direction[1], 0.0f, 1e-7);
    // The samples carry the helix number of the residues around the gap.
    protein_sample_backbone(p);
    EXPECT_EQ(p->seqres[0]->on_helix[2 * 48], 1);
}

TEST(Helix, RealStructureTiesEveryHelixToItsResidues) {
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB("tests/data/1tii.pdb");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(p->helix_count, 22);
    int marked_atoms = 0, expected_atoms = 0;
    for (int i = 0; i < p->helix_count; i++) {
        const Helix *h = p->helices[i];
        EXPECT_EQ(h->index, i);
        EXPECT_EQ(h->nr_atoms, h->endSeqNum - h->initSeqNum + 1) << i;
        const Seqres *s = protein_seqres_by_chainID(p, h->initChainID);
        for (int n = h->initSeqNum; n <= h->endSeqNum; n++)
            expected_atoms += seqres_find_residue(s, n)->atom_count;
        // A helix of three residues has coinciding ends; longer ones have an axis of one
        // file unit.
        float length =
            std::sqrt(h->direction[0] * h->direction[0] + h->direction[1] * h->direction[1] +
                      h->direction[2] * h->direction[2]);
        EXPECT_NEAR(length * p->max_radius, h->nr_atoms > 3 ? 1.0f : 0.0f, 1e-5) << i;
    }
    for (int i = 0; i < p->atom_count; i++)
        marked_atoms += p->atoms[i]->on_helix != 0;
    EXPECT_EQ(marked_atoms, expected_atoms);
    // Helix 2 of the file covers D 57 to 74.
    const Seqres *d = protein_seqres_by_chainID(p, "D");
    EXPECT_EQ(seqres_find_residue(d, 56)->atoms[0]->on_helix, 0);
    EXPECT_EQ(seqres_find_residue(d, 57)->atoms[0]->on_helix, 2);
    EXPECT_EQ(seqres_find_residue(d, 74)->atoms[0]->on_helix, 2);
    EXPECT_EQ(seqres_find_residue(d, 75)->atoms[0]->on_helix, 0);
}
