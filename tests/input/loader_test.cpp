/*
 * Loads molecules through mockup_protein and load_protein, then compares the printed text and the
 * resulting model with what is expected. The checks read the globals prot, bdb and
 * mol_abstraction_max after a load, so they describe the latest load and must come before the next
 * one. Stdout is captured around each load, and a capture has to end before another starts. The
 * load that ends the program runs in a child process, where its output goes to stderr for
 * matching.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/loader.h"
#include "input/parser.h"
#include "model/bond.h"
#include "support/test_support.h"

namespace {

// Prints the report again for a loaded molecule, so a test can expect it without spelling out
// addresses and counts. Call it only after the load's own capture has ended, because googletest
// refuses a second capturer.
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
    // The address differs from run to run, so the heading is built from prot once the molecule
    // exists.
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
    // The fallback has a limit of 100 although its max_rank is 0, whereas a loaded file takes the
    // limit from max_rank.
    EXPECT_EQ(mol_abstraction_max, 100.0f);
    // One atom sits at the origin and six lie one unit along each half axis, so the coordinates
    // cancel and the means are zero. The row order is the atom order, which the bond check below
    // relies on.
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
        // With no primary bonds, all six bonds are secondary. Both arrays therefore hold the same
        // pointers at the same indices, not copies.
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
    // The count comes from the loaded dictionary, so adding components does not break the expected
    // text.
    snprintf(dictionary, sizeof dictionary, "Going to read %i conect records\n", bdb->count);
    EXPECT_EQ(console, "Loading protein 'tests/data/1tii.pdb'...Parsed 6124 lines \n  [done]\n"
                       "Loading conect information..." +
                           std::string(dictionary) +
                           "  [done]\n"
                           "Calculating bonds...  [done]\n"
                           "Kept 0 ligand, 0 ion and 215 water groups\n" +
                           report_of(prot));
    // Every residue atom has a bond or more; the 215 waters are lone oxygens.
    EXPECT_GT(prot->bond_count, prot->atom_count - prot->hetero_atom_count);
    EXPECT_EQ(mol_abstraction_max, (float)prot->max_rank);
}

TEST(Loader, AFileWithoutAtomsGetsOneLineNamingItAndWhatItLooksLike) {
    // Compressed files are read uncompressed: one that holds no coordinate record still gets the
    // line. (HETATM records are atoms too: their groups are kept.)
    const std::string remarks =
        support_write_file("remarks_only.pdb", "REMARK   1 NO COORDINATES HERE\nEND\n");
    // The empty file only supplies a path, and the shell redirection below overwrites it with the
    // compressed text.
    std::string gzipped = support_write_file("remarks_only.pdb.gz", "");
    ASSERT_EQ(std::system(("gzip -c " + remarks + " > " + gzipped).c_str()), 0);
    std::string noise;
    // The noise is the same on each run, starting with bytes 13 and 252. Since 7919 is odd, 256
    // consecutive steps hit each byte value once, so the 512 bytes hold every value twice, nulls
    // included.
    for (int i = 0; i < 512; i++)
        noise += (char)((i * 7919 + 13) % 256);
    struct Case {
        std::string path, line;
    };
    // Each line is the ending expected after the path. The plain remarks file has an empty one
    // because its message stops at the name, while the same text compressed is reported as gzip
    // data.
    const Case cases[] = {
        {gzipped, ": it looks like gzip-compressed data"},
        {support_write_file("no_rows.cif", "data_W\nloop_\n_atom_site.group_PDB\n"
                                           "_atom_site.type_symbol\n_atom_site.label_atom_id\n"
                                           "_atom_site.label_comp_id\n_atom_site.auth_asym_id\n"
                                           "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n"
                                           "_atom_site.Cartn_y\n_atom_site.Cartn_z\n"),
         ": it looks like mmCIF text"},
        {support_write_file("noise.pdb", noise), ": it is not text"},
        {support_write_file("nothing.pdb", ""), ": it is empty"},
        {remarks, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        load_protein(c.path.c_str());
        std::string console = testing::internal::GetCapturedStdout();
        // A file without atoms is not fatal: the load goes on to the dictionary and leaves an
        // empty molecule in prot.
        EXPECT_EQ(prot->atom_count, 0);
        // Right after the loading step, before the dictionary is read.
        std::string expected =
            "  [done]\nNo atoms read from " + c.path + c.line + "\nLoading conect information...";
        EXPECT_NE(console.find(expected), std::string::npos) << console.substr(0, 300);
        EXPECT_EQ(support_count(console, "No atoms read"), 1);
    }
    testing::internal::CaptureStdout();
    // This is the counterpart: six HETATM records are enough to count as atoms, so the message
    // must not appear.
    load_protein("tests/data/bad/hetatm_only.pdb");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(prot->atom_count, 6);
    EXPECT_EQ(support_count(console, "No atoms read"), 0);
}

TEST(Loader, AbstractionLevelsAreTheLargestRankOfTheMoleculeWithHydrogens) {
    testing::internal::CaptureStdout();
    load_protein("tests/data/3al1.pdb");
    testing::internal::GetCapturedStdout();
    // The largest rank is worked out again from both ends of each bond, independently of the
    // stored max_rank.
    int largest = 0;
    for (int i = 0; i < prot->bond_count; i++) {
        largest = std::max(largest, prot->bonds[i]->atom1->rank);
        largest = std::max(largest, prot->bonds[i]->atom2->rank);
    }
    EXPECT_EQ(prot->max_rank, largest);
    EXPECT_EQ(mol_abstraction_max, (float)largest);
}

TEST(Loader, UnopenableStructureEndsAfterTheLoadingLineWithStatusOne) {
    // The statement runs in a child process, and the pattern is matched against stderr alone, so
    // stdout is redirected there first. The anchors at both ends make sure that nothing is printed
    // before the loading line or after the error.
    EXPECT_EXIT(
        {
            support_stdout_to_stderr();
            load_protein("no/such/file.pdb");
        },
        testing::ExitedWithCode(1),
        "^Loading protein 'no/such/file.pdb'\\.\\.\\.Cannot open file no/such/file.pdb\n$");
}
