/*
 * Builds molecules atom by atom in memory, without a parser, and checks the containers that hold
 * them and the step that finishes them. Adding an atom files it under its chain's sequence and
 * there under its residue number, and the tests push each list past its announced or starting
 * size. protein_finalize comes after the last atom or helix: it centres and scales the coordinates
 * and sets up the lookup table. Looking up a residue by number comes in two forms, one returning
 * null for a missing number and one ending the program.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/protein.h"

namespace {

// The element is always carbon, whatever the atom's name, so every atom here has the same radius,
// 1.548.
Atom *make_atom(const char *chain, int resSeq, const char *name = "CA", const char *resName = "ALA",
                float x = 0, float y = 0, float z = 0) {
    return atom_new(chain, name, resSeq, resName, "C", x, y, z);
}

} // namespace

TEST(Protein, ChainInterruptedByAnotherContinues) {
    Protein *p = protein_new(4, 10, 0, 0);
    protein_add_atom(p, make_atom("A", 1));
    protein_add_atom(p, make_atom("B", 1));
    protein_add_atom(p, make_atom("A", 2));
    // The second "A" atom goes back to sequence 0 instead of opening a third one.
    ASSERT_EQ(p->seqres_count, 2);
    EXPECT_STREQ(p->seqres[0]->chainID, "A");
    EXPECT_STREQ(p->seqres[1]->chainID, "B");
    EXPECT_EQ(p->seqres[0]->num_residues, 2);
    EXPECT_EQ(protein_seqres_by_chainID(p, "A"), p->seqres[0]);
    EXPECT_EQ(protein_seqres_by_chainID(p, "B"), p->seqres[1]);
    EXPECT_EQ(protein_seqres_by_chainID(p, "C"), nullptr);
}

TEST(Protein, MoreChainsThanAnnouncedGrowTheList) {
    // One chain is announced and 256 follow; the 300 atoms leave room for one in each.
    Protein *p = protein_new(1, 300, 0, 0);
    // Every chain byte of a fixed-column file, NUL (the empty name) included.
    for (int c = 0; c < 256; c++) protein_add_atom(p, make_atom(std::string(1, (char)c).c_str(), 1));
    ASSERT_EQ(p->seqres_count, 256);
    EXPECT_GE(p->seqres_max, 256);
    for (int c = 0; c < 256; c++) {
        ASSERT_EQ(p->seqres[c], protein_seqres_by_chainID(p, std::string(1, (char)c).c_str()));
        // The cast matters where char is signed: byte 200 would otherwise compare as -56.
        EXPECT_EQ((unsigned char)p->seqres[c]->chainID[0], c);
    }
}

TEST(Protein, MoreHelicesThanAnnouncedGrowTheList) {
    Protein *p = protein_new(0, 0, 2, 0);
    for (int i = 0; i < 9; i++) protein_add_helix(p, helix_new("A", i, "A", i + 5, 1));
    ASSERT_EQ(p->helix_count, 9);
    // Order must survive the growth, since a helix is addressed by its place in the list.
    for (int i = 0; i < 9; i++) EXPECT_EQ(p->helices[i]->initSeqNum, i);
}

TEST(Protein, ResiduesKeyedByNumberInOrderOfFirstAppearance) {
    Protein *p = protein_new(1, 20, 0, 0);
    // 12 twice (insertion codes are not read), then a lower number, then 12 again.
    protein_add_atom(p, make_atom("A", 12, "N", "SER"));
    protein_add_atom(p, make_atom("A", 12, "CA", "GLY"));
    protein_add_atom(p, make_atom("A", 5, "N", "LYS"));
    protein_add_atom(p, make_atom("A", 12, "C", "SER"));
    // The residues come in the order 12, 5, not sorted. A residue takes its name from its first
    // atom, SER, while the atoms filed under it keep their own, as the GLY of the CA shows.
    Seqres *s = p->seqres[0];
    ASSERT_EQ(s->num_residues, 2);
    EXPECT_STREQ(s->residues[0].name, "SER");
    EXPECT_EQ(s->residues[0].atom_count, 3);
    EXPECT_STREQ(s->residues[1].name, "LYS");
    EXPECT_EQ(seqres_residue_by_seqnum(s, 12), &s->residues[0]);
    EXPECT_EQ(seqres_residue_by_seqnum(s, 5), &s->residues[1]);
    EXPECT_STREQ(residue_find_atom(&s->residues[0], "CA")->resName, "GLY");
    // Atom names are compared with their letter case.
    EXPECT_EQ(residue_find_atom(&s->residues[0], "Ca"), nullptr);
}

TEST(Protein, NumberIndexGrowsToFitLargeNumbers) {
    Seqres *s = seqres_new2("A");
    EXPECT_EQ(s->by_resseq_size, 64);
    seqres_add_atom2(s, make_atom("A", 200));
    // 200 does not fit in twice the starting 64, so the index takes just the 201 entries it needs.
    // For 250, doubling 201 to 402 is enough.
    EXPECT_EQ(s->by_resseq_size, 201);
    seqres_add_atom2(s, make_atom("A", 250));
    EXPECT_EQ(s->by_resseq_size, 402);
    EXPECT_EQ(seqres_residue_by_seqnum(s, 200), &s->residues[0]);
    EXPECT_EQ(seqres_residue_by_seqnum(s, 250), &s->residues[1]);
}

TEST(Protein, NegativeNumbersAreFoundByTheSameNumber) {
    Seqres *s = seqres_new2("A");
    for (int n = -5; n <= 2; n++) seqres_add_atom2(s, make_atom("A", n));
    ASSERT_EQ(s->num_residues, 8);
    // The numbers were added upwards from -5, so number n is at place n + 5: -5 at 0 and 2 at 7.
    for (int n = -5; n <= 2; n++) EXPECT_EQ(seqres_find_residue(s, n), &s->residues[n + 5]) << n;
    // Missing numbers give null whether they are just below the lowest, far below it or far beyond
    // the index.
    EXPECT_EQ(seqres_find_residue(s, -6), nullptr);
    EXPECT_EQ(seqres_find_residue(s, -1000), nullptr);
    EXPECT_EQ(seqres_find_residue(s, 5000), nullptr);
}

TEST(Protein, ResidueArrayMoveKeepsTheIndexPointingIntoIt) {
    // Adding downwards makes place and number run in opposite directions: 149 is at place 0 and
    // -20 at place 169.
    Seqres *s = seqres_new2("A");
    // 150 residues force two moves of the array; every index entry must follow it.
    for (int n = 149; n >= -20; n--) seqres_add_atom2(s, make_atom("A", n));
    EXPECT_EQ(s->num_residues, 170);
    EXPECT_EQ(s->residue_capacity, 256);
    for (int n = -20; n < 150; n++) {
        Residue *r = seqres_find_residue(s, n);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r, &s->residues[149 - n]);
        // Reading through the residue also shows that its contents moved along with it.
        ASSERT_EQ(r->atoms[0]->resSeq, n);
    }
}

TEST(Protein, FiftyFirstAtomOfAResidueIsStoredButNotInTheResidue) {
    // Room for 60 atoms keeps the molecule's own limit out of play; only the residue's limit of 50
    // is reached.
    Protein *p = protein_new(1, 60, 0, 0);
    for (int i = 0; i < 51; i++) protein_add_atom(p, make_atom("A", 1, i == 50 ? "LAST" : "X"));
    EXPECT_EQ(p->atom_count, 51);
    EXPECT_EQ(p->seqres[0]->residues[0].atom_count, 50);
    EXPECT_EQ(residue_find_atom(&p->seqres[0]->residues[0], "LAST"), nullptr);
}

TEST(Protein, AtomsBeyondTheAnnouncedCountAreIgnored) {
    Protein *p = protein_new(1, 10, 0, 0);
    for (int i = 0; i < 12; i++) protein_add_atom(p, make_atom("A", i, "CA", "ALA", (float)i, 0, 0));
    EXPECT_EQ(p->atom_count, 10);
    protein_finalize(p);
    // Had the last two atoms counted, the mean would be 66 / 12 = 5.5.
    EXPECT_FLOAT_EQ(p->mean[0], 4.5f); // Mean of 0..9
    // An ignored atom creates no residue either; numbers 10 and 11 are absent.
    EXPECT_EQ(p->seqres[0]->num_residues, 10);
}

TEST(Protein, FinalizeCentresOnTheMeanAndScalesByTheRadiusAboutTheCentre) {
    Protein *p = protein_new(2, 4, 0, 0);
    protein_add_atom(p, make_atom("A", 1, "CA", "ALA", 10, 0, 0));
    protein_add_atom(p, make_atom("A", 2, "CA", "ALA", 12, 0, 0));
    protein_add_atom(p, make_atom("B", 1, "CA", "ALA", 10, 4, 0));
    protein_add_atom(p, make_atom("B", 2, "CA", "ALA", 12, 4, 4));
    protein_finalize(p);
    // The means are (10 + 12 + 10 + 12) / 4 = 11, (4 + 4) / 4 = 2 and 4 / 4 = 1.
    EXPECT_FLOAT_EQ(p->mean[0], 11.0f);
    EXPECT_FLOAT_EQ(p->mean[1], 2.0f);
    EXPECT_FLOAT_EQ(p->mean[2], 1.0f);
    // The farthest atom, (1, 2, 3) from the centre, and the largest atom radius (carbon).
    EXPECT_FLOAT_EQ(p->atoms[0]->radius, 1.548f);
    // About 3.742 + 1.548 = 5.290. The atom's radius is still in Angstrom after finalizing; only
    // the coordinates are divided by this value.
    EXPECT_FLOAT_EQ(p->max_radius, std::sqrt(14.0f) + 1.548f);
    Atom *last = p->atoms[3];
    EXPECT_FLOAT_EQ(last->x, 1.0f / p->max_radius);
    EXPECT_FLOAT_EQ(last->y, 2.0f / p->max_radius);
    EXPECT_FLOAT_EQ(last->z, 3.0f / p->max_radius);
    // One texel per sequence, each atom at the centre of its sequence's texel.
    EXPECT_FLOAT_EQ(p->atoms[0]->abstraction_lookup_pos, 0.25f);
    // With two sequences the centres are 0.5 / 2 = 0.25 and 1.5 / 2 = 0.75. Atom 2 is the first of
    // chain B.
    EXPECT_FLOAT_EQ(p->atoms[2]->abstraction_lookup_pos, 0.75f);
    EXPECT_FLOAT_EQ(p->seqres[1]->abstraction_lookup_pos, 0.75f);
    EXPECT_EQ(p->seqres_max, 2);
    ASSERT_EQ(p->chain_table_size, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(p->chain_abstraction[i], 0.0f);
        EXPECT_EQ(p->chain_illustrativeness[i], 0.0f);
    }
}

// The same molecule anywhere in the file's frame, near the origin or thousands of Angstrom out,
// gets the same radius and the same scaled coordinates.
TEST(Protein, ScaledMoleculeIsTheSameWhereverItSitsInTheFile) {
    const float offsets[] = {0.0f, 200.0f, -500.0f, 9000.0f};
    // Whole numbers are exact in a float even at 9012, where neighbouring floats are about 0.001
    // apart. Fractional coordinates could miss the tolerance of 1e-4 through rounding alone.
    const float at[4][3] = {{10, 0, 0}, {12, 0, 0}, {10, 4, 0}, {12, 4, 4}};
    Protein *first = nullptr;
    for (float offset : offsets) {
        SCOPED_TRACE(offset);
        Protein *p = protein_new(1, 4, 0, 0);
        for (int i = 0; i < 4; i++)
            protein_add_atom(p, make_atom("A", i + 1, "CA", "ALA", at[i][0] + offset,
                                          at[i][1] + offset, at[i][2] + offset));
        protein_finalize(p);
        // The molecule at offset 0 comes first and is the reference for the others.
        if (!first) first = p;
        EXPECT_NEAR(p->max_radius, first->max_radius, 1e-4f);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(p->atoms[i]->x, first->atoms[i]->x, 1e-4f) << i;
            EXPECT_NEAR(p->atoms[i]->y, first->atoms[i]->y, 1e-4f) << i;
            EXPECT_NEAR(p->atoms[i]->z, first->atoms[i]->z, 1e-4f) << i;
            const Atom *a = p->atoms[i];
            // The coordinates are already scaled but the radius is not, hence the division. The
            // farthest atom just touches the sphere, so the limit needs a little slack for
            // rounding.
            EXPECT_LE(std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z) + a->radius / p->max_radius,
                      1.0f + 1e-6f)
                << "inside the unit sphere";
        }
    }
}

TEST(Protein, FinalizeOfDegenerateMoleculesStaysFinite) {
    Protein *empty = protein_new(3, 0, 0, 0);
    protein_finalize(empty);
    EXPECT_EQ(empty->mean[0], 0.0f);
    // A radius of 1 instead of 0 keeps later divisions by it finite.
    EXPECT_EQ(empty->max_radius, 1.0f);
    // Finalizing cuts the announced three sequences to the number that exist, here none.
    EXPECT_EQ(empty->seqres_max, 0);

    // Both atoms take make_atom's default position, the origin, and so coincide with their own
    // centre.
    Protein *origin = protein_new(1, 2, 0, 0);
    protein_add_atom(origin, make_atom("A", 1));
    protein_add_atom(origin, make_atom("A", 2));
    protein_finalize(origin);
    // No distance from the centre: the atom's own radius is the molecule's.
    EXPECT_EQ(origin->max_radius, origin->atoms[0]->radius);
    EXPECT_EQ(origin->atoms[1]->x, 0.0f);
    EXPECT_FALSE(std::isnan(origin->atoms[1]->y));
}

TEST(Protein, LookupOfAMissingResidueNumberEndsWithStatusOne) {
    Seqres *s = seqres_new2("A");
    seqres_add_atom2(s, make_atom("A", 3));
    // EXPECT_EXIT runs the call in a child process, so its exit does not end the test program;
    // "^$" requires that nothing is written to standard error. Number 4 is inside the index of 64
    // entries but has no residue, while 64 is the first number past its end.
    EXPECT_EXIT(seqres_residue_by_seqnum(s, 4), testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(seqres_residue_by_seqnum(s, 64), testing::ExitedWithCode(1), "^$");
}

TEST(Protein, InspectReportsCountsResiduesHelicesAndCentre) {
    // The arguments announce sequences, atoms, helices and sheets. The report says "max 2"
    // sequences, not 5, because finalizing lowers that number, while the two announced helices
    // stay as the total beside the one added.
    Protein *p = protein_new(5, 3, 2, 7);
    protein_add_atom(p, make_atom("A", 1, "N", "MET", 1, 2, 3));
    protein_add_atom(p, make_atom("A", 2, "N", "LYS", 3, 2, 1));
    protein_add_atom(p, make_atom("B", 1, "N", "GLY", 2, 2, 2));
    Helix *h = helix_new("A", 1, "A", 2, 1);
    protein_add_helix(p, h);
    protein_finalize(p);
    testing::internal::CaptureStdout();
    protein_inspect(p);
    protein_summary(p);
    char head[64], helix_line[160];
    // The report prints the addresses of the molecule and the helix, which change from run to run,
    // so these two lines are made from the live pointers.
    snprintf(head, sizeof head, "Protein[%p]\n", (void *)p);
    snprintf(helix_line, sizeof helix_line,
             "Helix[%p] initChainID:A initSeqNum:1 endChainID:A endSeqNum:2 class:1\n", (void *)h);
    // Each mean is 6 / 3 = 2. The farthest atoms are (-1, 0, 1) and its mirror from the centre, so
    // the radius is 1.414 + 1.548 = 2.962. The helix's nr_atoms of 2 counts its residues, 1 and 2
    // of chain A.
    std::string want = std::string(head) +
                       "\tcurrently 2 of max 2 residue sequences:\n"
                       "..printing residue 0\n"
                       "....2\n"
                       "MET LYS \n"
                       "..printing residue 1\n"
                       "....1\n"
                       "GLY \n"
                       "\tcurrently 1 of total 2 helices\n" +
                       helix_line +
                       "\ttotal 7 sheets\n"
                       "\tcurrently 3 of total 3 atoms\n"
                       "\tFound 0 bonds\n"
                       "\tDetermined 0 primary bonds\n"
                       "\tDetermined 0 secondary bonds\n"
                       "Calculated variables:\n"
                       "      Mean X: 2.000\n"
                       "      Mean Y: 2.000\n"
                       "      Mean Z: 2.000\n"
                       "  Max Radius: 2.962\n"
                       "Helix summary: class=1 nr_atoms=2\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}
