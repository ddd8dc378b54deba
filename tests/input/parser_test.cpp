#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "input/parser.h"
#include "support/test_support.h"

namespace {

// Parses a fixture file, keeping the reader's console line out of the test output.
Protein *parse_text(const std::string &name, const std::string &content,
                    std::string *console = nullptr) {
    std::string path = support_write_file(name, content);
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB(path.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    if (console) *console = out;
    return p;
}

std::string atom(int resSeq, const char *name = " CA ", char chain = 'A', float x = 1, float y = 2,
                 float z = 3, const char *element = "C") {
    return support_atom_line(1, name, "ALA", chain, resSeq, x, y, z, element);
}

} // namespace

TEST(Parser, ReadsTheRealStructure1TII) {
    std::string console;
    Protein *p = parse_text("copy.pdb", support_read_file("tests/data/1tii.pdb"), &console);
    EXPECT_EQ(console, "Parsed 6124 lines \n");
    EXPECT_EQ(p, parser_prot);
    EXPECT_EQ(p->atom_total, 5684);
    // 5469 ATOM records in the sequences, and the 215 waters as groups of their own after them.
    EXPECT_EQ(p->atom_count, 5684);
    EXPECT_EQ(p->hetero_atom_count, 215);
    EXPECT_EQ(p->hetero_count, 215);
    EXPECT_EQ(p->hetero_kinds[HETERO_WATER], 215);
    int in_sequences = 0;
    for (int i = 0; i < p->seqres_count; i++)
        for (int r = 0; r < p->seqres[i]->num_residues; r++)
            in_sequences += p->seqres[i]->residues[r].atom_count;
    EXPECT_EQ(in_sequences, 5469);
    EXPECT_EQ(p->helix_total, 22);
    EXPECT_EQ(p->helix_count, 22);
    EXPECT_EQ(p->sheet_total, 41);
    ASSERT_EQ(p->seqres_count, 7);
    EXPECT_EQ(p->seqres_max, 7);
    EXPECT_EQ(std::string(p->seqres[0]->chainID) + p->seqres[1]->chainID + p->seqres[2]->chainID +
                  p->seqres[3]->chainID + p->seqres[4]->chainID + p->seqres[5]->chainID +
                  p->seqres[6]->chainID,
              "DEFGHAC");
    Atom *first = p->atoms[0];
    EXPECT_STREQ(first->name, "N");
    EXPECT_STREQ(first->resName, "GLY");
    EXPECT_STREQ(first->element, "N");
    EXPECT_STREQ(first->chainID, "D");
    EXPECT_EQ(first->resSeq, 1);
    // The file's first atom sits at (42.053, -9.336, 17.867) before centring and scaling.
    EXPECT_NEAR(first->x * p->max_radius + p->mean[0], 42.053f, 1e-3);
    EXPECT_NEAR(first->y * p->max_radius + p->mean[1], -9.336f, 1e-3);
    EXPECT_NEAR(first->z * p->max_radius + p->mean[2], 17.867f, 1e-3);
    Helix *h = p->helices[0];
    EXPECT_STREQ(h->initChainID, "D");
    EXPECT_EQ(h->initSeqNum, 4);
    EXPECT_STREQ(h->endChainID, "D");
    EXPECT_EQ(h->endSeqNum, 10);
    EXPECT_EQ(h->helixClass, 1);
    double far = 0;
    for (int i = 0; i < p->atom_count; i++) {
        Atom *a = p->atoms[i];
        far = std::fmax(far, std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z));
    }
    EXPECT_GT(far, 0.3);
    EXPECT_LT(far, 1.5);
}

TEST(Parser, ReadsTheRealStructure3AL1WithNumbersFrom101) {
    Protein *p = parse_text("3al1.pdb", support_read_file("tests/data/3al1.pdb"));
    // 577 ATOM records; the two ACE caps, MPD, two ETA and 21 waters are HETATM groups.
    EXPECT_EQ(p->atom_count - p->hetero_atom_count, 577);
    EXPECT_EQ(p->hetero_kinds[HETERO_LIGAND], 5);
    EXPECT_EQ(p->hetero_kinds[HETERO_WATER], 21);
    ASSERT_EQ(p->seqres_count, 2);
    Seqres *a = p->seqres[0], *b = p->seqres[1];
    EXPECT_STREQ(a->chainID, "A");
    EXPECT_STREQ(b->chainID, "B");
    EXPECT_GE(b->by_resseq_size, 213);
    EXPECT_EQ(a->residues[0].atoms[0]->resSeq, 101);
    EXPECT_EQ(seqres_residue_by_seqnum(b, 212), &b->residues[b->num_residues - 1]);
    EXPECT_STREQ(residue_find_atom(&a->residues[0], "CA")->element, "C");
    EXPECT_NE(residue_find_atom(&a->residues[1], "H"), nullptr); // The entry has hydrogens
}

TEST(Parser, CoordinateFieldsReadAsIntegerAndThousandths) {
    struct Case {
        const char *field;
        float want;
    } cases[] = {
        {"   0.250", 0.25f},    {"  -0.250", -0.25f},  {"  -0.500", -0.5f},
        {" -12.005", -12.005f}, {"  42.053", 42.053f}, {"-999.999", -999.999f},
        {"        ", 0.0f},     {"   1", 1.0f},        {"", 0.0f},
        {"  ab.cde", 0.0f},     {"  12.5  ", 12.005f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(parse_real(c.field), c.want) << c.field;
}

// Columns 61 to 66 of a line as strtod reads them, blanks around the number allowed; 0 for text
// that is no whole finite number. Doubles given, as strtod gives them before the cut to float.
TEST(Parser, BFactorColumnsReadAsTheirDecimalWhateverItsLayout) {
    struct Case {
        const char *columns;
        double want;
    } cases[] = {
        {" 20.00", 20.00},  {"-1.5  ", -1.5},   {"  7.  ", 7.0},      {"   .5 ", 0.5},
        {"+3.25 ", 3.25},   {" -0.00", -0.0},   {"123456", 123456.0}, {" 9.999", 9.999},
        {"0.0001", 0.0001}, {"99.991", 99.991}, {"  1e2 ", 100.0},    {"   nan", 0.0},
        {"  inf ", 0.0},    {" 1.2.3", 0.0},    {"  -   ", 0.0},      {"   .  ", 0.0},
        {"      ", 0.0},    {"\t 4.5 ", 4.5},   {" 4.5\t ", 0.0},     {"0x1A  ", 26.0},
    };
    std::string text;
    for (const Case &c : cases)
        text += atom(1).substr(0, 60) + c.columns + atom(1).substr(66);
    Protein *p = parse_text("bfactors.pdb", text);
    ASSERT_EQ(p->atom_count, (int)(sizeof cases / sizeof cases[0]));
    for (int i = 0; i < p->atom_count; i++) {
        SCOPED_TRACE(std::string("\"") + cases[i].columns + "\"");
        float want = (float)cases[i].want;
        EXPECT_EQ(p->atoms[i]->tempFactor, want);
        EXPECT_EQ(std::signbit(p->atoms[i]->tempFactor), std::signbit(want));
    }
}

// A line's coordinate columns read as parse_real reads their copy: a NUL byte ends the field,
// and columns past the line's end are blank.
TEST(Parser, CoordinateColumnsReadAsTheirFieldWithNulAndShortLines) {
    std::string line = atom(1, " CA ", 'A', 0, 0, 0);
    std::string nul = line.substr(0, 30) + std::string("  1\0.500", 8) + line.substr(38);
    std::string cut = line.substr(0, 30) + "  -2.250   3.1" + "\n";
    Protein *p = parse_text("coordinate_columns.pdb", nul + cut);
    ASSERT_EQ(p->atom_count, 2);
    // Centred on their mean and scaled: compare their difference and ratio instead.
    const Atom *a = p->atoms[0], *b = p->atoms[1];
    float r = p->max_radius;
    EXPECT_FLOAT_EQ((a->x - b->x) * r, 1.0f - -2.25f);
    EXPECT_FLOAT_EQ((b->y - a->y) * r, 3.001f); // "   3.1" and blanks: 3 and 1 thousandth
    EXPECT_EQ(a->z, b->z);                      // Both blank past the end or "   0.000"
}

TEST(Parser, TextAndIntegerFieldRules) {
    char a[] = "   CA  ";
    char b[] = "  N B C";
    char c[] = "";
    EXPECT_STREQ(strip(a), "CA  ");
    EXPECT_STREQ(strip2(b), "N");
    EXPECT_STREQ(strip2(c), "");
    EXPECT_EQ(parse_int("  -42x"), -42);
    EXPECT_EQ(parse_int(" +7"), 7);
    EXPECT_EQ(parse_int("    "), 0);
    EXPECT_EQ(parse_int("abc"), 0);
    EXPECT_GT(parse_int("99999999999999999999"), 0); // Saturates instead of overflowing
}

TEST(Parser, OnlyTheFirstModelIsRead) {
    std::string console;
    std::string text = support_master_line(0, 0, 10, 1) + "MODEL        1\n" + atom(1) + atom(2) +
                       "ENDMDL\n" + "MODEL        2\n" + atom(1) + atom(2) + atom(3) + "ENDMDL\n";
    Protein *p = parse_text("models.pdb", text, &console);
    EXPECT_EQ(console, "Parsed 5 lines \n");
    EXPECT_EQ(p->atom_count, 2);
}

// 1TII as an ensemble of models, each a copy with its coordinates moved a little (model k by
// k - 1 hundredths of an Angstrom along each axis), written with MODEL records and without
// ENDMDL lines, as several trajectory tools write them; the MASTER record is kept or left out.
struct Ensemble {
    std::string text;
    int lines_to_second_model; // Lines up to and including the second MODEL record
};

Ensemble ensemble_of_1tii(int models, bool with_master) {
    std::string header, coordinates, trailer;
    int header_lines = 0, coordinate_lines = 0;
    std::istringstream in(support_read_file("tests/data/1tii.pdb"));
    for (std::string line; std::getline(in, line);) {
        bool coordinate = line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0 ||
                          line.rfind("TER", 0) == 0 || line.rfind("ANISOU", 0) == 0;
        if (coordinate) {
            coordinates += line + "\n";
            coordinate_lines++;
        } else if (coordinates.empty()) {
            header += line + "\n";
            header_lines++;
        } else if (with_master || line.rfind("MASTER", 0) != 0) {
            trailer += line + "\n";
        }
    }
    Ensemble e;
    e.text = header;
    for (int k = 1; k <= models; k++) {
        char record[32];
        snprintf(record, sizeof record, "MODEL     %4d\n", k);
        e.text += record;
        std::istringstream model(coordinates);
        for (std::string line; std::getline(model, line);) {
            if (line.rfind("TER", 0) != 0 && line.size() >= 54) {
                char xyz[32];
                float shift = 0.01f * (float)(k - 1);
                snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", std::stof(line.substr(30, 8)) + shift,
                         std::stof(line.substr(38, 8)) + shift,
                         std::stof(line.substr(46, 8)) + shift);
                line.replace(30, 24, xyz);
            }
            e.text += line + "\n";
        }
    }
    e.text += trailer;
    e.lines_to_second_model = header_lines + 1 + coordinate_lines + 1;
    return e;
}

TEST(Parser, ASecondModelRecordEndsTheFirstModelWithoutENDMDL) {
    Protein *single = parse_text("1tii_single.pdb", support_read_file("tests/data/1tii.pdb"));
    const int atoms = single->atom_count;
    std::vector<float> first_model;
    for (int i = 0; i < atoms; i++) {
        const Atom *a = single->atoms[i];
        first_model.insert(first_model.end(), {a->x, a->y, a->z});
    }
    ASSERT_EQ(atoms, 5684); // 5469 ATOM records and 215 waters
    for (bool with_master : {true, false}) {
        SCOPED_TRACE(with_master ? "with MASTER" : "without MASTER");
        Ensemble e = ensemble_of_1tii(50, with_master);
        ASSERT_EQ(support_count(e.text, "\nMODEL "), 50);
        ASSERT_EQ(support_count(e.text, "ENDMDL"), 0);
        std::string console;
        Protein *p = parse_text("1tii_ensemble.pdb", e.text, &console);
        EXPECT_EQ(console, "Parsed " + std::to_string(e.lines_to_second_model) + " lines \n");
        ASSERT_EQ(p->atom_count, atoms) << "atoms of later models were read";
        EXPECT_EQ(p->seqres_count, 7);
        EXPECT_EQ(p->helix_count, 22);
        // The first model's own positions: none of a later one, centred and scaled the same.
        for (int i = 0; i < atoms; i++) {
            const Atom *a = p->atoms[i];
            ASSERT_FLOAT_EQ(a->x, first_model[3 * i]) << i;
            ASSERT_FLOAT_EQ(a->y, first_model[3 * i + 1]) << i;
            ASSERT_FLOAT_EQ(a->z, first_model[3 * i + 2]) << i;
        }
    }
}

TEST(Parser, CrLfLineOfEightyColumnsCountsAsTwoLines) {
    std::string line = atom(1);
    line.pop_back(); // 80 columns without the newline
    ASSERT_EQ(line.size(), 80u);
    std::string console;
    Protein *p = parse_text("crlf.pdb",
                            support_master_line(0, 0, 5, 1) + line + "\r\n" +
                                atom(2, " CA ", 'A', 1, 2, 3, "O").substr(0, 78) + "\r\n",
                            &console);
    EXPECT_EQ(console, "Parsed 4 lines \n");
    ASSERT_EQ(p->atom_count, 2);
    EXPECT_STREQ(p->atoms[0]->element, "C");
    EXPECT_STREQ(p->atoms[1]->element, "O");
}

TEST(Parser, LongLinesAreReadInPiecesOfEightyOneCharacters) {
    std::string remark = "REMARK " + std::string(200, 'x') + "\n"; // 208 bytes: 3 pieces
    std::string console;
    Protein *p =
        parse_text("long.pdb", support_master_line(0, 0, 5, 1) + remark + atom(1), &console);
    EXPECT_EQ(console, "Parsed 5 lines \n");
    EXPECT_EQ(p->atom_count, 1);
}

TEST(Parser, LastOfSeveralMasterRecordsSizesTheProtein) {
    std::string text = support_master_line(0, 0, 1, 1) + atom(1) + atom(2) + atom(3) +
                       support_master_line(4, 3, 2, 1);
    Protein *p = parse_text("masters.pdb", text);
    EXPECT_EQ(p->atom_total, 2);
    EXPECT_EQ(p->atom_count, 2);
    EXPECT_EQ(p->helix_total, 4);
    EXPECT_EQ(p->sheet_total, 3);
}

TEST(Parser, AtomsBeyondTheMasterCountAreDropped) {
    std::string text = support_master_line(0, 0, 10, 1);
    for (int i = 0; i < 12; i++)
        text += atom(i + 1, " CA ", 'A', (float)i, 0, 0);
    Protein *p = parse_text("beyond.pdb", text);
    EXPECT_EQ(p->atom_count, 10);
    EXPECT_FLOAT_EQ(p->mean[0], 4.5f);
}

TEST(Parser, FileWithoutMasterIsSizedByItsRecords) {
    std::string text =
        support_helix_line('A', 1, 'A', 2, 1) + support_helix_line('B', 1, 'B', 2, 5) + atom(1) +
        atom(2, " CA ", 'B') + atom(3, " CA ", 'C') + "TER\n" +
        "HETATM    1  O   HOH A 100       1.000   1.000   1.000  1.00 20.00           O\n";
    Protein *p = parse_text("nomaster.pdb", text);
    EXPECT_EQ(p->atom_total, 4); // The water's HETATM record counts too
    EXPECT_EQ(p->atom_count, 4);
    EXPECT_EQ(p->hetero_count, 1);
    EXPECT_EQ(p->helix_count, 2);
    EXPECT_EQ(p->helices[1]->helixClass, 5);
    EXPECT_EQ(p->seqres_count, 3);
}

TEST(Parser, SaturatedMasterCountIsReplacedByTheRecordCount) {
    std::string atoms;
    for (int i = 0; i < 20; i++)
        atoms += atom(i + 1);
    Protein *saturated = parse_text("sat.pdb", atoms + support_master_line(0, 0, 99999, 1));
    EXPECT_EQ(saturated->atom_total, 99999);
    EXPECT_EQ(saturated->atom_count, 20);
    // The generated large file of the benchmark checks the case with more than 99999 atoms; here
    // the rule itself: an unsaturated smaller count still drops the rest.
    Protein *smaller = parse_text("small.pdb", atoms + support_master_line(0, 0, 99998, 1));
    EXPECT_EQ(smaller->atom_count, 20);
}

TEST(Parser, ShortLinesBlankChainsAndHighBytesAreHarmless) {
    std::string text = support_master_line(0, 0, 10, 1);
    text += atom(1).substr(0, 60) + "\n";             // Ends before the element columns
    text += atom(2, " CA ", ' ');                     // Blank chain: a chain of its own
    text += atom(3, " CA ", '\xE9');                  // Byte above 127 in the chain column
    text += "ATOM\n";                                 // Truncated record
    text += std::string("\x01\xff\x00garbage\n", 11); // Binary noise
    std::string console;
    Protein *p = parse_text("odd.pdb", text, &console);
    EXPECT_EQ(p->atom_count, 4);
    EXPECT_STREQ(p->atoms[0]->element, "");
    EXPECT_STREQ(p->atoms[1]->chainID, " ");
    EXPECT_EQ(protein_seqres_by_chainID(p, "\xE9"), p->seqres[2]);
    EXPECT_NE(console.find("Unknown color for atom with element \n"), std::string::npos);
    for (int i = 0; i < p->atom_count; i++)
        EXPECT_FALSE(std::isnan(p->atoms[i]->x));
}

TEST(Parser, FileWithoutAtomsGivesAnEmptyFiniteMolecule) {
    std::string console;
    Protein *p = parse_text("empty.pdb", "", &console);
    EXPECT_EQ(console, "Parsed 0 lines \n");
    EXPECT_EQ(p->atom_count, 0);
    EXPECT_EQ(p->seqres_count, 0);
    EXPECT_EQ(p->mean[0], 0.0f);
    EXPECT_EQ(p->max_radius, 1.0f);
    Protein *het = parse_text(
        "het.pdb",
        support_master_line(0, 0, 1, 0) +
            "HETATM    1  O   HOH A 100       1.000   1.000   1.000  1.00 20.00           O\n");
    // A molecule of one water: kept, centred on itself, and in no sequence.
    EXPECT_EQ(het->atom_count, 1);
    EXPECT_EQ(het->seqres_count, 0);
    EXPECT_EQ(het->hetero_kinds[HETERO_WATER], 1);
    EXPECT_FLOAT_EQ(het->mean[1], 1.0f);
    EXPECT_EQ(het->atoms[0]->x, 0.0f);
}

TEST(Parser, UnopenablePathsEndWithStatusOne) {
    EXPECT_EXIT(
        {
            support_stdout_to_stderr();
            parser_parsePDB("/nonexistent/1abc.pdb");
        },
        testing::ExitedWithCode(1), "^Cannot open file /nonexistent/1abc.pdb\n$");
    EXPECT_EXIT(
        {
            support_stdout_to_stderr();
            parser_parsePDB("tests");
        },
        testing::ExitedWithCode(1), "^Cannot open file tests\n$");
}

// More lines than an int counts (2^31 + 10 empty lines, about 2 GiB on disk): the count is
// printed whole, and the atom after them is still read.
TEST(Parser, LineCountBeyondTwoToTheThirtyFirstIsPrintedWhole) {
    const long long lines = (1LL << 31) + 10;
    std::string path = support_temp_path("parser_test_many_lines.pdb");
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string block(1 << 20, '\n');
    long long written = 0;
    for (; written + (long long)block.size() <= lines; written += (long long)block.size())
        ASSERT_EQ(fwrite(block.data(), 1, block.size(), f), block.size());
    ASSERT_EQ(fwrite(block.data(), 1, (size_t)(lines - written), f), (size_t)(lines - written));
    const std::string last = atom(1);
    fputs(last.c_str(), f);
    ASSERT_EQ(fclose(f), 0);
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB(path.c_str());
    std::string console = testing::internal::GetCapturedStdout();
    std::remove(path.c_str());
    EXPECT_EQ(console, "Parsed " + std::to_string(lines + 1) + " lines \n");
    EXPECT_EQ(p->atom_count, 1);
}
