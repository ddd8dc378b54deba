// The real binary, run as a user runs it from the repository root.
#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(Molvane, ReportsTheBundledStructure) {
    SupportRun run = support_run_molvane({"examples/1tii.pdb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Parsed 6124 lines \n", 0), 0u);
    EXPECT_NE(run.out.find("\tcurrently 7 of max 7 residue sequences:\n"), std::string::npos);
    EXPECT_NE(run.out.find("\tcurrently 5469 of total 5684 atoms\n"), std::string::npos);
    EXPECT_NE(run.out.find("\tcurrently 22 of total 22 helices\n"), std::string::npos);
}

TEST(Molvane, UnopenableFileEndsWithStatusOne) {
    SupportRun run = support_run_molvane({"no/such/file.pdb"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Cannot open file no/such/file.pdb\n"), std::string::npos);
}
