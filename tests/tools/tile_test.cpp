// The tiling tool: every copy of a tiled entry bonds like the entry itself, at the sizes the
// benchmark uses and beyond the 62 chain identifiers, and residue numbers keep to four columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "input/loader.h"
#include "model/protein.h"
#include "support/test_support.h"
#include "tools/tile.h"

namespace {

struct Counts {
    int atoms, bonds, residues, helices, chains;
};

Counts load_counts(const std::string &path) {
    testing::internal::CaptureStdout();
    load_protein(path.c_str());
    testing::internal::GetCapturedStdout();
    int residues = 0;
    for (int i = 0; i < prot->seqres_count; i++)
        residues += prot->seqres[i]->num_residues;
    // Residue atoms only: the tiling copies ATOM records, not the entry's waters.
    return {prot->atom_count - prot->hetero_atom_count, prot->bond_count, residues,
            prot->helix_count, prot->seqres_count};
}

// Residue-number fields of ATOM records that are not four columns with a blank or digits
// before column 27 and a blank insertion code.
int wide_numbers(const std::string &path) {
    std::ifstream in(path);
    int wide = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ATOM", 0) == 0 && (line.size() < 27 || line[26] != ' ')) wide++;
    return wide;
}

} // namespace

// 1TII has 7 chains: x8 (2 per axis) names each chain copy on its own; x27, x64 and x125 reuse
// the 62 identifiers, and each reused one joins its chains with one peptide bond more.
TEST(Tile, EveryCopyBondsLikeTheOriginal) {
    const Counts one = load_counts("tests/data/1tii.pdb");
    ASSERT_EQ(one.atoms, 5469);
    ASSERT_EQ(one.chains, 7);
    for (int per_axis : {2, 3, 4, 5}) {
        SCOPED_TRACE(per_axis);
        std::string path = support_temp_path("tile_test_x" + std::to_string(per_axis) + ".pdb");
        int copies = per_axis * per_axis * per_axis;
        ASSERT_EQ(tile_pdb("tests/data/1tii.pdb", per_axis, path), (long)copies * one.atoms);
        EXPECT_EQ(wide_numbers(path), 0);
        const Counts tiled = load_counts(path);
        int chain_copies = copies * one.chains;
        int joins = chain_copies > 62 ? chain_copies - 62 : 0;
        EXPECT_EQ(tiled.atoms, copies * one.atoms);
        EXPECT_EQ(tiled.residues, copies * one.residues);
        EXPECT_EQ(tiled.helices, copies * one.helices);
        EXPECT_EQ(tiled.chains, chain_copies < 62 ? chain_copies : 62);
        EXPECT_EQ(tiled.bonds, copies * one.bonds + joins);
        std::remove(path.c_str());
    }
}

TEST(Tile, CopiesBeyondFourColumnsOfResidueNumbersAreRefused) {
    std::string path = support_temp_path("tile_test_x12.pdb");
    EXPECT_EQ(tile_pdb("tests/data/1tii.pdb", 12, path), -2);
}
