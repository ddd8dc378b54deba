/*
 * Checks how parse_parseConect turns a directory of bond dictionary files into a BondData, by
 * writing small dictionaries to disk and looking at the templates, the console text or the exit
 * status that result. An index file named config announces a count and then names the dictionary
 * files, one per line. A test writes these with write_dictionary, then either loads them in this
 * process through read_dictionary or, where the reader is expected to exit, calls the parser
 * inside a death test. The parser keeps the template it is filling in the global res_conect_curr,
 * and several tests pin down when that pointer carries over from one file to the next and when it
 * is reset.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input/parser.h"
#include "support/test_support.h"

namespace {

// The name is relative to the dictionary directory and must match a line of the index for the
// reader to open it; the content is written byte for byte, since column positions and line endings
// are what the tests vary.
struct DictFile {
    std::string name, content;
};

// A fresh dictionary directory in the test program's temporary directory: the index file's
// exact text and the dictionary files. Returns the directory's path.
std::string write_dictionary(const std::string &dir, const std::string &config,
                             const std::vector<DictFile> &files = {}) {
    // Writing an empty file is the way to learn the full path inside the temporary directory. The
    // file must be unlinked before mkdir can take its name, and the directory must exist before
    // config and the dictionary files are written into it.
    std::string path = support_write_file(dir, "");
    unlink(path.c_str());
    mkdir(path.c_str(), 0755);
    support_write_file(dir + "/config", config);
    for (const DictFile &f : files)
        support_write_file(dir + "/" + f.name, f.content);
    return path;
}

// Reads a dictionary, keeping its console lines for the test.
BondData *read_dictionary(const std::string &dir, std::string *console = nullptr) {
    // Only for dictionaries the reader accepts: an exit inside the parser would end the whole test
    // program, which is why the failing cases run it under EXPECT_EXIT instead.
    testing::internal::CaptureStdout();
    BondData *b = parse_parseConect(dir.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    if (console) *console = out;
    return b;
}

// In a death test: what the reader prints on standard output reaches the pattern, while its
// standard error is dropped, so a message printed on the wrong stream fails the test.
void only_stdout_to_death_pattern() {
    // Flushed before the descriptors change, so text still buffered goes to its old destination
    // and cannot land in front of the message that the patterns anchor with ^.
    fflush(stdout);
    fflush(stderr);
    // A death test matches what the child writes to descriptor 2, so that target is saved first.
    // Once 2 points at /dev/null the saved copy is the only way to reach it, and it then becomes
    // standard output.
    int captured = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    dup2(captured, 1);
}

// The columns matter: in a CONECT line the atom name starts in column 13, the partner count stands
// in column 20 and partner fields start at 22, 27, 32 and so on, five apart. In the RESIDUE line
// the name starts in column 11 and the record count ends in column 21.
const char *const ALA_FILE = "RESIDUE   ALA       3\n"
                             "CONECT      N      1 CA\n"
                             "CONECT      CA     2 N    C\n"
                             "CONECT      C      1 CA\n";

// Copies the names into strings so that lists compare by text rather than by pointer; a blank
// partner field stays in the list as an empty string.
std::vector<std::string> partners(const Conect *c) {
    std::vector<std::string> names;
    for (int k = 0; k < c->count; k++)
        names.push_back(c->partners[k]);
    return names;
}

} // namespace

// The pattern covers the whole output, so it also shows that no "Going to read" line comes before
// the failure to open the index.
TEST(ConectReader, MissingIndexFileEndsWithStatus1) {
    EXPECT_EXIT(
        {
            only_stdout_to_death_pattern();
            parse_parseConect("/nonexistent-dictionary");
        },
        testing::ExitedWithCode(1), "^Cannot open config-file /nonexistent-dictionary/config\n$");
}

// ALA.conect exists, so the absent second name line is the one thing that can stop the reader.
TEST(ConectReader, FewerNameLinesThanAnnouncedEndWithStatus1) {
    std::string dir = write_dictionary("short", "2\nALA.conect\n", {{"ALA.conect", ALA_FILE}});
    EXPECT_EXIT(
        {
            only_stdout_to_death_pattern();
            parse_parseConect(dir.c_str());
        },
        testing::ExitedWithCode(1), "^Going to read 2 conect records\nExpected another line\n$");
}

TEST(ConectReader, MissingDictionaryFileEndsWithStatus1) {
    std::string dir =
        write_dictionary("missing", "2\nALA.conect\nGLY.conect\n", {{"ALA.conect", ALA_FILE}});
    EXPECT_EXIT(
        {
            only_stdout_to_death_pattern();
            parse_parseConect(dir.c_str());
        },
        testing::ExitedWithCode(1),
        "^Going to read 2 conect records\nCannot open conect-file " + dir + "/GLY.conect\n$");
}

// An empty line counts as a name of no characters, not as the end of the index: the path becomes
// the directory, a slash and nothing more, and the message differs from "Expected another line".
TEST(ConectReader, BlankNameLineNamesTheDirectoryAndEndsWithStatus1) {
    std::string dir = write_dictionary("blank", "1\n\n");
    EXPECT_EXIT(
        {
            only_stdout_to_death_pattern();
            parse_parseConect(dir.c_str());
        },
        testing::ExitedWithCode(1),
        "^Going to read 1 conect records\nCannot open conect-file " + dir + "/\n$");
}

TEST(ConectReader, ReadsTemplatesInIndexOrderAndPrintsTheCount) {
    std::string dir =
        write_dictionary("normal", "2\nALA.conect\nGLY.conect\nthis line is not read\n",
                         {{"ALA.conect", ALA_FILE},
                          {"GLY.conect", "REMARK    ignored\nRESIDUE   GLY       1\n"
                                         "CONECT      CA     2 N    C\nEND\n"}});
    std::string console;
    BondData *b = read_dictionary(dir, &console);
    EXPECT_EQ(console, "Going to read 2 conect records\n");
    ASSERT_EQ(b->count, 2);
    ResConect *ala = b->residues[0];
    EXPECT_STREQ(ala->name, "ALA");
    ASSERT_EQ(ala->count, 3);
    EXPECT_STREQ(ala->conects[0]->name, "N");
    EXPECT_EQ(partners(ala->conects[0]), std::vector<std::string>{"CA"});
    EXPECT_STREQ(ala->conects[1]->name, "CA");
    EXPECT_EQ(partners(ala->conects[1]), (std::vector<std::string>{"N", "C"}));
    EXPECT_STREQ(ala->conects[2]->name, "C");
    ResConect *gly = b->residues[1];
    EXPECT_STREQ(gly->name, "GLY");
    ASSERT_EQ(gly->count, 1);
    // The global still points at the template begun last, here the one from the second file.
    EXPECT_EQ(res_conect_curr, gly);
    EXPECT_EQ(bond_data_find_res(b, "ALA"), ala);
    EXPECT_EQ(bond_data_find_res(b, "GLY"), gly);
}

// The index names a file that exists, yet the count of 0 alone decides that it is not read.
TEST(ConectReader, FirstLineZeroGivesAnEmptyDictionary) {
    std::string dir = write_dictionary("zero", "0\nALA.conect\n", {{"ALA.conect", ALA_FILE}});
    std::string console;
    BondData *b = read_dictionary(dir, &console);
    EXPECT_EQ(console, "Going to read 0 conect records\n");
    EXPECT_EQ(b->count, 0);
    EXPECT_EQ(bond_data_find_res(b, "ALA"), nullptr);
}

// Cutting the last character without checking that it is a newline would look for "ALA.conec"
// here.
TEST(ConectReader, LastNameLineWithoutNewlineIsUsedWhole) {
    std::string dir = write_dictionary("no-newline", "1\nALA.conect", {{"ALA.conect", ALA_FILE}});
    BondData *b = read_dictionary(dir);
    ASSERT_EQ(b->count, 1);
    EXPECT_STREQ(b->residues[0]->name, "ALA");
}

// A carriage return left on the index line would become part of the file name, and one left on the
// CONECT line would turn the last partner into "C\r".
TEST(ConectReader, NameLinesEndingInCarriageReturnAndNewlineAreUsedWithoutBoth) {
    std::string dir = write_dictionary("crlf", "1\r\nALA.conect\r\n",
                                       {{"ALA.conect", "RESIDUE   ALA       1\r\n"
                                                       "CONECT      CA     2 N    C\r\n"}});
    BondData *b = read_dictionary(dir);
    ASSERT_EQ(b->count, 1);
    ASSERT_EQ(b->residues[0]->count, 1);
    EXPECT_EQ(partners(b->residues[0]->conects[0]), (std::vector<std::string>{"N", "C"}));
}

// Four partners stand in their columns but the count is 3, so HZ3 in column 37 is left out along
// with the text after it.
TEST(ConectReader, ReadsExactlyTheAnnouncedPartnerColumns) {
    std::string dir =
        write_dictionary("three", "1\nX.conect\n",
                         {{"X.conect", "RESIDUE   LYS       1\n"
                                       "CONECT      NZ     3 CE   HZ1  HZ2  HZ3  MORE TEXT\n"}});
    BondData *b = read_dictionary(dir);
    const Conect *nz = b->residues[0]->conects[0];
    EXPECT_STREQ(nz->name, "NZ");
    EXPECT_EQ(partners(nz), (std::vector<std::string>{"CE", "HZ1", "HZ2"}));
}

TEST(ConectReader, PartnerCountIsColumn20Only) {
    // "12" in columns 19-20 is read as 2; a blank or a letter in column 20 as 0 partners.
    std::string dir = write_dictionary("count", "1\nX.conect\n",
                                       {{"X.conect", "RESIDUE   XYZ       3\n"
                                                     "CONECT      C1    12 C2   C3   C4   C5\n"
                                                     "CONECT      C2     x C1\n"
                                                     "CONECT      C3       C1\n"}});
    BondData *b = read_dictionary(dir);
    ResConect *r = b->residues[0];
    ASSERT_EQ(r->count, 3);
    EXPECT_EQ(partners(r->conects[0]), (std::vector<std::string>{"C2", "C3"}));
    // Both records are still stored, just without partners, even though C1 stands in the first
    // partner field of each.
    EXPECT_EQ(r->conects[1]->count, 0);
    EXPECT_EQ(r->conects[2]->count, 0);
}

TEST(ConectReader, FieldsAreCutFromTheirColumnsAndTrimmed) {
    // Four-character names fill their fields; a partner field ends at its first blank; a short
    // line leaves the missing partner columns blank.
    std::string dir = write_dictionary("columns", "1\nX.conect\n",
                                       {{"X.conect", "RESIDUE   ABCD   9999\n"
                                                     "CONECT      HD11   3 1HD1 A B  C5'\n"
                                                     "CONECT      C5'    9 HD11\n"}});
    BondData *b = read_dictionary(dir);
    ResConect *r = b->residues[0];
    // Built with an explicit length because a four-character name fills the field; the comparison
    // does not rely on a terminator after the D.
    EXPECT_EQ(std::string(r->name, RES_CONECT_NAME_SIZE), "ABCD");
    EXPECT_EQ(bond_data_find_res(b, "ABCD"), r);
    // Capacity comes from the announced number, count from the records actually stored: 9999
    // against 2.
    EXPECT_EQ(r->capacity, 9999);
    ASSERT_EQ(r->count, 2);
    EXPECT_STREQ(r->conects[0]->name, "HD11");
    EXPECT_EQ(partners(r->conects[0]), (std::vector<std::string>{"1HD1", "A", "C5'"}));
    // The announced 9 is honoured although the line ends after HD11, giving one name and eight
    // empty ones.
    EXPECT_EQ(partners(r->conects[1]),
              (std::vector<std::string>{"HD11", "", "", "", "", "", "", "", ""}));
}

// Lookup goes by index order and stops at the first match; the second file's record is not merged
// into the first template.
TEST(ConectReader, TwoFilesForOneResidueNameKeepBothAndFindTheFirst) {
    std::string dir = write_dictionary("twice", "2\nfirst.conect\nsecond.conect\n",
                                       {{"first.conect", ALA_FILE},
                                        {"second.conect", "RESIDUE   ALA       1\n"
                                                          "CONECT      CB     1 CA\n"}});
    BondData *b = read_dictionary(dir);
    ASSERT_EQ(b->count, 2);
    EXPECT_EQ(bond_data_find_res(b, "ALA"), b->residues[0]);
    EXPECT_EQ(b->residues[0]->count, 3);
    EXPECT_EQ(b->residues[1]->count, 1);
}

TEST(ConectReader, ConectRecordsBeyondTheAnnouncedCountAreKept) {
    std::string dir = write_dictionary("beyond", "1\nX.conect\n",
                                       {{"X.conect", "RESIDUE   ALA       1\n"
                                                     "CONECT      N      1 CA\n"
                                                     "CONECT      CA     2 N    C\n"
                                                     "CONECT      C      1 CA\n"
                                                     "CONECT      O      1 C\n"}});
    BondData *b = read_dictionary(dir);
    ResConect *r = b->residues[0];
    ASSERT_EQ(r->count, 4);
    // The announced 1 is only a starting size, so the storage has to grow before the later records
    // are added.
    EXPECT_GE(r->capacity, 4);
    EXPECT_STREQ(r->conects[3]->name, "O");
}

// A file contributes one entry, the template current when the file ends. BBB replaces AAA before
// AAA is ever added, and B1 goes to BBB.
TEST(ConectReader, FileWithTwoResidueRecordsAddsTheSecond) {
    std::string dir = write_dictionary("two-residues", "1\nX.conect\n",
                                       {{"X.conect", "RESIDUE   AAA       1\n"
                                                     "CONECT      A1     0\n"
                                                     "RESIDUE   BBB       1\n"
                                                     "CONECT      B1     0\n"}});
    BondData *b = read_dictionary(dir);
    ASSERT_EQ(b->count, 1);
    EXPECT_STREQ(b->residues[0]->name, "BBB");
    ASSERT_EQ(b->residues[0]->count, 1);
    EXPECT_STREQ(b->residues[0]->conects[0]->name, "B1");
    EXPECT_EQ(bond_data_find_res(b, "AAA"), nullptr);
}

TEST(ConectReader, ConectRecordsBeforeAnyResidueAreSkippedWithOneWarning) {
    std::string dir = write_dictionary("early", "1\nX.conect\n",
                                       {{"X.conect", "CONECT      N      1 CA\n"
                                                     "CONECT      CA     1 N\n"
                                                     "RESIDUE   ALA       1\n"
                                                     "CONECT      C      1 CA\n"}});
    std::string console;
    BondData *b = read_dictionary(dir, &console);
    // Two records are skipped but the exact comparison allows one warning; the record after
    // RESIDUE is read as usual.
    EXPECT_EQ(console, "Going to read 1 conect records\n"
                       "Skipping CONECT records before any RESIDUE record in " +
                           dir + "/X.conect\n");
    ASSERT_EQ(b->count, 1);
    ASSERT_EQ(b->residues[0]->count, 1);
    EXPECT_STREQ(b->residues[0]->conects[0]->name, "C");
}

TEST(ConectReader, FileThatBeginsNoTemplateFirstAddsNothing) {
    std::string dir =
        write_dictionary("none-first", "2\nempty.conect\nALA.conect\n",
                         {{"empty.conect", "CONECT      N      1 CA\n"}, {"ALA.conect", ALA_FILE}});
    std::string console;
    BondData *b = read_dictionary(dir, &console);
    EXPECT_EQ(console, "Going to read 2 conect records\n"
                       "Skipping CONECT records before any RESIDUE record in " +
                           dir + "/empty.conect\nNo residue template in " + dir +
                           "/empty.conect, nothing added\n");
    // The announced 2 is not the final count: a file that adds nothing leaves no gap, so ALA takes
    // index 0.
    ASSERT_EQ(b->count, 1);
    EXPECT_STREQ(b->residues[0]->name, "ALA");
    EXPECT_EQ(bond_data_find_res(b, ""), nullptr);
}

TEST(ConectReader, FileWithoutResidueAfterATemplateAddsThatTemplateAgain) {
    // Its CONECT records go to the template begun last, as every CONECT record does.
    std::string dir =
        write_dictionary("again", "2\nALA.conect\nmore.conect\n",
                         {{"ALA.conect", ALA_FILE}, {"more.conect", "CONECT      O      1 C\n"}});
    std::string console;
    BondData *b = read_dictionary(dir, &console);
    EXPECT_EQ(console, "Going to read 2 conect records\n");
    ASSERT_EQ(b->count, 2);
    // Both entries are the same object, not copies, so the O record shows through either one, and
    // code that walks the list meets this template twice.
    EXPECT_EQ(b->residues[0], b->residues[1]);
    ASSERT_EQ(b->residues[0]->count, 4);
    EXPECT_STREQ(b->residues[0]->conects[3]->name, "O");
}

TEST(ConectReader, PathsLongerThanTheLineBufferAreBuiltWhole) {
    std::string dir = write_dictionary(std::string(90, 'd'), "1\n" + std::string(70, 'f') + "\n",
                                       {{std::string(70, 'f'), ALA_FILE}});
    // The 72 is the slash, the 70-character file name and the terminator, so the joined path is
    // sure not to fit in one line buffer.
    ASSERT_GT(dir.size() + 72, (size_t)PARSER_LINE_BUFFER);
    BondData *b = read_dictionary(dir);
    ASSERT_EQ(b->count, 1);
    EXPECT_STREQ(b->residues[0]->name, "ALA");
}

// The first read leaves ALA as the current template. If it survived into the second call, the
// empty file would add it again, as a file without RESIDUE does within one dictionary, and the
// count would be 1 instead of 0.
TEST(ConectReader, EachCallStartsWithoutATemplate) {
    std::string full = write_dictionary("full", "1\nALA.conect\n", {{"ALA.conect", ALA_FILE}});
    read_dictionary(full);
    std::string dir = write_dictionary("fresh", "1\nempty.conect\n", {{"empty.conect", ""}});
    std::string console;
    BondData *b = read_dictionary(dir, &console);
    EXPECT_EQ(b->count, 0);
    EXPECT_EQ(res_conect_curr, nullptr);
}
