// The real binary, run as a user runs it from the repository root: the loading sequence.
// The viewer then opens its window and runs until Escape, so it runs on a display of its own.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct LinePattern {
    const char *regex; // One whole line, without its newline
    int times;
};

// The first line that breaks the sequence of patterns, or "" when all lines match in order.
std::string first_mismatch(const std::string &text, const std::vector<LinePattern> &patterns) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    if (at != text.size()) return "unterminated last line: " + text.substr(at);
    size_t line = 0;
    for (const LinePattern &p : patterns) {
        std::regex re(p.regex);
        for (int k = 0; k < p.times; k++, line++) {
            if (line == lines.size()) return std::string("missing: ") + p.regex;
            if (!std::regex_match(lines[line], re))
                return "line " + std::to_string(line + 1) + ": " + lines[line];
        }
    }
    return line == lines.size() ? "" : "extra line: " + lines[line];
}

// What the viewer printed before it opened its window: the loading sequence and its report.
SupportRun load_output(const std::vector<std::string> &args) {
    SupportViewer viewer(args);
    EXPECT_TRUE(viewer.wait_for_output("Status: Using GLEW")) << viewer.out() << viewer.err();
    SupportRun run{viewer.status(), viewer.out(), viewer.err()};
    run.out = run.out.substr(0, run.out.find("Status: Using GLEW"));
    return run;
}

} // namespace

TEST(Molvane, NormalLoadPrintsItsStepsInOrderThenTheReport) {
    SupportRun run = load_output({"examples/1tii.pdb"});
    EXPECT_EQ(run.status, -1) << "still running: " << run.err;
    EXPECT_EQ(run.err, "");
    // Every step line, then the inspection report and one summary per helix, nothing else.
    std::vector<LinePattern> expected = {
        {"Loading protein 'examples/1tii\\.pdb'\\.\\.\\.Parsed 6124 lines ", 1},
        {"  \\[done\\]", 1},
        {"Loading conect information\\.\\.\\.Going to read [1-9][0-9]* conect records", 1},
        {"  \\[done\\]", 1},
        {"Calculating bonds\\.\\.\\.  \\[done\\]", 1},
        {"Kept 0 ligand, 0 ion and 215 water groups", 1},
        {"Protein\\[0x[0-9a-f]+\\]", 1},
        {"\tcurrently 7 of max 7 residue sequences:", 1},
        {"\tcurrently 22 of total 22 helices", 1},
        {"Helix\\[0x[0-9a-f]+\\] initChainID:. initSeqNum:[0-9]+ endChainID:. endSeqNum:[0-9]+ "
         "class:[15]",
         22},
        {"\ttotal 41 sheets", 1},
        {"\tcurrently 5684 of total 5684 atoms", 1},
        {"\tFound [1-9][0-9]* bonds", 1},
        {"\tDetermined [1-9][0-9]* primary bonds", 1},
        {"\tDetermined [1-9][0-9]* secondary bonds", 1},
        {"Calculated variables:", 1},
        {"      Mean [XYZ]: -?[0-9]+\\.[0-9]{3}", 3},
        {"  Max Radius: [0-9]+\\.[0-9]{3}", 1},
        {"Helix summary: class=[15] nr_atoms=[0-9]+", 22},
    };
    // Each of the seven residue sequences: its number, its residue count, its residue names.
    const LinePattern sequence[] = {
        {"\\.\\.printing residue [0-6]", 1}, {"\\.\\.\\.\\.[1-9][0-9]*", 1}, {"([A-Z]{3} )+", 1}};
    for (int i = 0; i < 7; i++)
        expected.insert(expected.begin() + 8 + 3 * i, sequence, sequence + 3);
    EXPECT_EQ(first_mismatch(run.out, expected), "");
    // Helix 1 of the file covers D 4 to 10 and helix 22 C 197 to 228.
    EXPECT_NE(run.out.find("Helix summary: class=1 nr_atoms=7\n"), std::string::npos);
    EXPECT_NE(run.out.find("Helix summary: class=1 nr_atoms=32\n"), std::string::npos);
}

TEST(Molvane, WithoutExactlyOneArgumentFallsBackToTheBuiltInMolecule) {
    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {"examples/1tii.pdb", "examples/1tii.pdb"}};
    for (const auto &args : argument_lists) {
        SupportRun run = load_output(args);
        SCOPED_TRACE(args.size());
        EXPECT_EQ(run.status, -1) << "still running";
        EXPECT_EQ(run.err, "Usage: ./molvane <ProteinFile.pdb>\nFalling back to mockup protein");
        EXPECT_EQ(support_count(run.out, "Loading"), 0);
        EXPECT_NE(run.out.find("\tcurrently 7 of total 7 atoms\n\tFound 6 bonds\n"
                               "\tDetermined 0 primary bonds\n\tDetermined 6 secondary bonds\n"),
                  std::string::npos);
        EXPECT_NE(run.out.find("  Max Radius: 10.000\n"), std::string::npos);
    }
}

TEST(Molvane, UnopenableFileEndsWithStatusOne) {
    SupportRun run = support_run_molvane({"no/such/file.pdb"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Loading protein 'no/such/file.pdb'...Cannot open file no/such/file.pdb\n");
}
