// The committed run-time dictionary data/: it loads, its templates are consistent, its order
// gives bond distances from the backbone, and it covers the real structures of tests/data/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/parser.h"
#include "support/test_support.h"

namespace {

// The lambda runs on the first call only, and later calls return the same BondData. The tests that
// use it share that one object and must only read it. The reader's console line is captured and
// dropped, so no other stdout capture may be active on the first call: googletest allows one
// capturer at a time.
BondData *real_dictionary() {
    static BondData *b = [] {
        testing::internal::CaptureStdout();
        BondData *read = parse_parseConect("data");
        testing::internal::GetCapturedStdout();
        return read;
    }();
    return b;
}

// Every partner of every entry of a template, by atom name.
std::map<std::string, std::set<std::string>> template_graph(const ResConect *r) {
    // Bonds are recorded in the listed direction only, which lets EveryBondIsListedUnderBothAtoms
    // notice a missing reverse entry. An entry with no partners gets no key, because keys are made
    // inside the inner loop. Repeated partners merge in the set.
    std::map<std::string, std::set<std::string>> graph;
    for (int i = 0; i < r->count; i++)
        for (int k = 0; k < r->conects[i]->count; k++)
            graph[r->conects[i]->name].insert(r->conects[i]->partners[k]);
    return graph;
}

// The rank walk of bond completion on a residue holding every atom of the template.
std::map<std::string, int> walk_ranks(const ResConect *r) {
    // The value 1000 means not reached yet. Partners are entered as well as entry names, so the
    // references taken in the walk below find existing keys. A repeated emplace leaves the first
    // value alone.
    std::map<std::string, int> rank;
    for (int i = 0; i < r->count; i++) {
        rank.emplace(r->conects[i]->name, 1000);
        for (int k = 0; k < r->conects[i]->count; k++)
            rank.emplace(r->conects[i]->partners[k], 1000);
    }
    // The count check keeps a template without these atoms from gaining them as new keys.
    for (const char *backbone : {"N", "CA", "C"})
        if (rank.count(backbone)) rank[backbone] = 0;
    // This is one pass in template order, so the result depends on that order. A bond between
    // ranks 0 and 1000 sets the second to 1. If both ends are still 1000, neither exceeds the
    // minimum, both stay at 1000, and the bond is not tried again unless it is listed again.
    for (int i = 0; i < r->count; i++) {
        for (int k = 0; k < r->conects[i]->count; k++) {
            int &a = rank[r->conects[i]->name];
            int &b = rank[r->conects[i]->partners[k]];
            int m = std::min(a, b);
            if (a > m) a = m + 1;
            if (b > m) b = m + 1;
        }
    }
    return rank;
}

// Bond distances from N, CA and C by repeated relaxation over the template's bonds.
std::map<std::string, int> bond_distances(const ResConect *r) {
    // Only the keys of walk_ranks are used here, and the values are reset at once. Both functions
    // thus return the same set of atoms, and their maps can be compared whole.
    std::map<std::string, int> distance = walk_ranks(r);
    for (auto &entry : distance)
        entry.second = 1000;
    for (const char *backbone : {"N", "CA", "C"})
        if (distance.count(backbone)) distance[backbone] = 0;
    auto graph = template_graph(r);
    // Passes repeat until one changes nothing, and each bond is tried in both directions, so the
    // listing order has no influence, unlike in walk_ranks. Atoms with no path to the backbone
    // stay at 1000, since 1001 is not below 1000.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto &[atom, partners] : graph)
            for (const std::string &p : partners)
                for (auto [from, to] : {std::pair{atom, p}, std::pair{p, atom}})
                    if (distance[from] + 1 < distance[to]) {
                        distance[to] = distance[from] + 1;
                        changed = true;
                    }
    }
    return distance;
}

// Residue name -> atom names of the ATOM records of a structure file.
std::map<std::string, std::set<std::string>> atom_names(const std::string &path) {
    std::map<std::string, std::set<std::string>> names;
    std::istringstream in(support_read_file(path));
    char buffer[PARSER_LINE_BUFFER];
    for (std::string line; std::getline(in, line);) {
        // HETATM records are skipped here, so only residues written as ATOM have to be covered by
        // the templates.
        if (line.compare(0, 4, "ATOM") != 0) continue;
        // Padding keeps substr from throwing on a line that ends before the name or residue
        // columns.
        line.resize(80, ' ');
        std::string name = line.substr(12, 4), res = line.substr(17, 3);
        snprintf(buffer, sizeof buffer, "%s", name.c_str());
        // The stripped name is copied into a string before the buffer is reused for the residue
        // name.
        std::string atom = strip2(buffer);
        snprintf(buffer, sizeof buffer, "%s", res.c_str());
        names[strip2(buffer)].insert(atom);
    }
    return names;
}

// A file that cannot be opened gives an empty vector rather than an error, so LoadsEveryListedFile
// asserts that the config is not empty before using its first line.
std::vector<std::string> read_lines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// The dictionary is read afresh instead of through real_dictionary, because that helper discards
// the console text checked here.
TEST(Dictionary, LoadsEveryListedFile) {
    testing::internal::CaptureStdout();
    BondData *b = parse_parseConect("data");
    std::string console = testing::internal::GetCapturedStdout();
    std::vector<std::string> config = read_lines("data/config");
    ASSERT_FALSE(config.empty());
    int listed = std::atoi(config[0].c_str());
    // The first config line holds the count and each further line one file name, so 100 listed
    // files make 101 lines.
    EXPECT_EQ(listed, (int)config.size() - 1);
    EXPECT_GE(listed, 100);
    EXPECT_EQ(console, "Going to read " + std::to_string(listed) + " conect records\n");
    ASSERT_EQ(b->count, listed);
    for (int i = 0; i < b->count; i++)
        EXPECT_NE(b->residues[i], nullptr);
}

TEST(Dictionary, CoversTheComponentsOfTheBondTable) {
    BondData *b = real_dictionary();
    for (const char *name : {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
                             "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL",
                             "A",   "C",   "G",   "U",   "DA",  "DC",  "DG",  "DT",  "MSE", "SEP",
                             "TPO", "PTR", "ACE", "NH2", "HOH", "HEM", "NAG", "SO4", "ZN",  "MG"})
        EXPECT_NE(bond_data_find_res(b, name), nullptr) << name;
}

TEST(Dictionary, EveryTemplateNameIsUnique) {
    BondData *b = real_dictionary();
    std::set<std::string> seen;
    // Exactly four bytes are taken from the name, and c_str then cuts them at the first null. A
    // name that fills all four bytes needs no terminator, and a shorter one compares without its
    // padding.
    for (int i = 0; i < b->count; i++)
        EXPECT_TRUE(seen.insert(std::string(b->residues[i]->name, 4).c_str()).second)
            << b->residues[i]->name;
}

TEST(Dictionary, ResidueCountsMatchTheirConectRecords) {
    // The reader keeps its announced capacity unless more CONECT records follow.
    BondData *b = real_dictionary();
    for (int i = 0; i < b->count; i++)
        EXPECT_EQ(b->residues[i]->count, b->residues[i]->capacity) << b->residues[i]->name;
}

TEST(Dictionary, EveryBondIsListedUnderBothAtoms) {
    BondData *b = real_dictionary();
    for (int i = 0; i < b->count; i++) {
        auto graph = template_graph(b->residues[i]);
        for (const auto &[atom, partners] : graph)
            for (const std::string &p : partners) {
                ASSERT_FALSE(p.empty()) << b->residues[i]->name << " " << atom;
                // Testing count first keeps operator[] from adding the partner as a new atom while
                // the graph is being walked.
                EXPECT_TRUE(graph.count(p) && graph[p].count(atom))
                    << b->residues[i]->name << ": " << atom << " - " << p;
            }
    }
}

TEST(Dictionary, NoEntryHasMoreThanNinePartnersOrTextBeyondThem) {
    // Column 19 would turn a count of 10 or more into its last digit; text after the announced
    // partners would be a partner the reader never sees.
    std::vector<std::string> config = read_lines("data/config");
    for (size_t i = 1; i < config.size(); i++) {
        for (std::string line : read_lines("data/" + config[i])) {
            if (line.compare(0, 6, "CONECT") != 0) continue;
            ASSERT_GE(line.size(), 20u) << line;
            EXPECT_TRUE(line[18] == ' ' && line[19] >= '0' && line[19] <= '9') << line;
            // The partner names start at index 21 and take five characters each. A count of 3
            // gives 21 + 15 = 36, so a line of up to 36 characters passes and a longer one fails.
            // Shorter lines are accepted.
            size_t end = 21 + 5 * (size_t)(line[19] - '0');
            EXPECT_LE(line.size(), end) << "text after the partners: " << line;
        }
    }
}

TEST(Dictionary, AminoAcidTemplatesBeginWithTheBackbone) {
    BondData *b = real_dictionary();
    for (const char *name : {"ALA", "LYS", "PRO", "GLY", "MSE"}) {
        ResConect *r = bond_data_find_res(b, name);
        ASSERT_NE(r, nullptr) << name;
        // The first three entries are indexed directly below, so a shorter template must stop the
        // test here.
        ASSERT_GE(r->count, 3);
        EXPECT_STREQ(r->conects[0]->name, "N") << name;
        EXPECT_STREQ(r->conects[1]->name, "CA") << name;
        EXPECT_STREQ(r->conects[2]->name, "C") << name;
    }
}

TEST(Dictionary, RankWalkGivesBondDistancesFromTheBackbone) {
    BondData *b = real_dictionary();
    // Comparing whole maps exposes a template whose bonds come in a bad order. Were CG-CD listed
    // only before CB-CG, the single pass would leave CD at 1000 while the relaxation finds 3.
    for (int i = 0; i < b->count; i++)
        EXPECT_EQ(walk_ranks(b->residues[i]), bond_distances(b->residues[i]))
            << b->residues[i]->name;
    // The side chain counts up from CA at 0: CB 1, CG 2, CD 3, CE 4, NZ 5 and its hydrogens 6. A
    // name missing from the template would read as 0 and fail.
    std::map<std::string, int> lys = walk_ranks(bond_data_find_res(b, "LYS"));
    EXPECT_EQ(lys["O"], 1);
    EXPECT_EQ(lys["CB"], 1);
    EXPECT_EQ(lys["NZ"], 5);
    EXPECT_EQ(lys["HZ1"], 6);
    EXPECT_EQ(lys["1HZ"], 6);
    // The ring closes on N, so CD is one bond from the backbone and not three by way of CB and CG.
    std::map<std::string, int> pro = walk_ranks(bond_data_find_res(b, "PRO"));
    EXPECT_EQ(pro["CD"], 1);
    EXPECT_EQ(pro["CG"], 2);
}

TEST(Dictionary, EveryResidueAndAtomOfTheRealStructuresHasATemplate) {
    BondData *b = real_dictionary();
    for (const char *path : {"tests/data/1tii.pdb", "tests/data/3al1.pdb"}) {
        auto residues = atom_names(path);
        EXPECT_FALSE(residues.empty()) << path;
        for (const auto &[res, atoms] : residues) {
            ResConect *r = bond_data_find_res(b, res.c_str());
            ASSERT_NE(r, nullptr) << path << ": " << res;
            auto graph = template_graph(r);
            // An atom is a graph key only if its entry lists a partner, so this also demands at
            // least one bond for each atom.
            for (const std::string &atom : atoms)
                EXPECT_TRUE(graph.count(atom)) << path << ": " << res << " " << atom;
        }
    }
}

TEST(Dictionary, HydrogensOf3AL1AreNamedInTheTemplates) {
    // 3AL1 names its hydrogens the old way (1HB, 2HB, 1HD1); the templates list both namings.
    auto residues = atom_names("tests/data/3al1.pdb");
    // The names are held in sets, so this counts distinct names per residue, not hydrogen atoms.
    int hydrogens = 0;
    for (const auto &entry : residues)
        for (const std::string &atom : entry.second)
            if (atom.find('H') != std::string::npos) hydrogens++;
    EXPECT_GT(hydrogens, 20);
    auto lys = template_graph(bond_data_find_res(real_dictionary(), "LYS"));
    EXPECT_EQ(lys["NZ"], (std::set<std::string>{"CE", "HZ1", "HZ2", "HZ3", "1HZ", "2HZ", "3HZ"}));
}

// A template that is present but empty differs from an absent one, hence the null check before the
// count.
TEST(Dictionary, OneAtomComponentsHaveEmptyTemplates) {
    BondData *b = real_dictionary();
    for (const char *name : {"ZN", "MG", "NA", "CL"}) {
        ResConect *r = bond_data_find_res(b, name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->count, 0) << name;
    }
}

TEST(Dictionary, ToolRewritesTheCommittedFiles) {
    const std::string source = "/usr/share/pymol/data/chem_comp_bond-top100.cif";
    if (!std::ifstream(source) || std::system("python3 --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "pymol-data or python3 is not installed: the tool cannot be rerun";
    // The file is created only to obtain a path and then removed, so the tool can use that name
    // for its output directory.
    std::string out = support_write_file("dictionary-out", "");
    std::remove(out.c_str());
    std::string command = "python3 tools/make_dictionary.py " + source + " " + out + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> config = read_lines("data/config");
    // The list of files is compared first, then the full text of each listed file.
    EXPECT_EQ(read_lines(out + "/config"), config);
    for (size_t i = 1; i < config.size(); i++)
        EXPECT_EQ(support_read_file(out + "/" + config[i]), support_read_file("data/" + config[i]))
            << config[i];
}
