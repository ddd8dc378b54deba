#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "input/loader.h"
#include "input/parser.h"
#include "model/bond.h"
#include "support/test_support.h"

namespace {

std::string report_of(const Protein *p) {
    testing::internal::CaptureStdout();
    protein_inspect(p);
    protein_summary(p);
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(Loader, FallbackMoleculeIsSevenCarbonsAndSixBondsWithItsReport) {
    testing::internal::CaptureStdout();
    mockup_protein();
    std::string console = testing::internal::GetCapturedStdout();
    char head[64];
    snprintf(head, sizeof head, "Protein[%p]\n", (void *)prot);
    EXPECT_EQ(console, std::string(head) + "\tcurrently 0 of max 0 residue sequences:\n"
                                           "\tcurrently 0 of total 0 helices\n"
                                           "\ttotal 0 sheets\n"
                                           "\tcurrently 7 of total 7 atoms\n"
                                           "\tFound 6 bonds\n"
                                           "\tDetermined 0 primary bonds\n"
                                           "\tDetermined 6 secondary bonds\n"
                                           "Calculated variables:\n"
                                           "      Mean X: 0.000\n"
                                           "      Mean Y: 0.000\n"
                                           "      Mean Z: 0.000\n"
                                           "  Max Radius: 10.000\n");
    EXPECT_EQ(mol_abstraction_max, 100.0f);
    const float positions[7][3] = {{0, 0, 0},  {1, 0, 0}, {0, 1, 0}, {-1, 0, 0},
                                   {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 7; i++) {
        const Atom *a = prot->atoms[i];
        EXPECT_EQ(a->x, positions[i][0]);
        EXPECT_EQ(a->y, positions[i][1]);
        EXPECT_EQ(a->z, positions[i][2]);
        EXPECT_EQ(a->rank, 0);
        EXPECT_STREQ(a->chainID, "A");
        EXPECT_STREQ(a->name, "bla");
        EXPECT_STREQ(a->resName, "foo");
        EXPECT_EQ(a->resSeq, 1);
        EXPECT_FLOAT_EQ(a->color[0], 128 / 255.0f);
        EXPECT_FLOAT_EQ(a->element_coord, 15 / 108.0f);
    }
    for (int k = 0; k < 6; k++) {
        const Bond *b = prot->bonds[k];
        EXPECT_EQ(prot->secondary_bonds[k], b);
        // Equal ranks: the second atom given comes first.
        EXPECT_EQ(b->atom1, prot->atoms[k + 1]);
        EXPECT_EQ(b->atom2, prot->atoms[0]);
    }
    EXPECT_EQ(prot->primary_bonds, nullptr);
    EXPECT_EQ(prot->seqres_max, 0);
    EXPECT_EQ(prot->chain_table_size, 0);
    EXPECT_EQ(prot->max_rank, 0);
}

TEST(Loader, LoadPrintsItsStepsThenTheReportOfTheMolecule) {
    testing::internal::CaptureStdout();
    load_protein("tests/data/1tii.pdb");
    std::string console = testing::internal::GetCapturedStdout();
    ASSERT_NE(prot, nullptr);
    EXPECT_EQ(prot, parser_prot);
    ASSERT_NE(bdb, nullptr);
    char dictionary[64];
    snprintf(dictionary, sizeof dictionary, "Going to read %i conect records\n", bdb->count);
    EXPECT_EQ(console, "Loading protein 'tests/data/1tii.pdb'...Parsed 6124 lines \n  [done]\n"
                       "Loading conect information..." +
                           std::string(dictionary) +
                           "  [done]\n"
                           "Calculating bonds...  [done]\n" +
                           report_of(prot));
    EXPECT_GT(prot->bond_count, prot->atom_count);
    EXPECT_EQ(mol_abstraction_max, (float)prot->max_rank);
}

TEST(Loader, AbstractionLevelsAreTheLargestRankOfTheMoleculeWithHydrogens) {
    testing::internal::CaptureStdout();
    load_protein("tests/data/3al1.pdb");
    testing::internal::GetCapturedStdout();
    int largest = 0;
    for (int i = 0; i < prot->bond_count; i++) {
        largest = std::max(largest, prot->bonds[i]->atom1->rank);
        largest = std::max(largest, prot->bonds[i]->atom2->rank);
    }
    EXPECT_EQ(prot->max_rank, largest);
    EXPECT_EQ(mol_abstraction_max, (float)largest);
}

TEST(Loader, UnopenableStructureEndsAfterTheLoadingLineWithStatusOne) {
    EXPECT_EXIT(
        {
            support_stdout_to_stderr();
            load_protein("no/such/file.pdb");
        },
        testing::ExitedWithCode(1),
        "^Loading protein 'no/such/file.pdb'\\.\\.\\.Cannot open file no/such/file.pdb\n$");
}
