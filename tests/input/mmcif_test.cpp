// mmcif and the loader's formats: real entries, 1TII in both formats, a tiled assembly of many
// chains, hand-made mmCIF for the rules the entries do not exercise, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "input/loader.h"
#include "input/parser.h"
#include "model/bond.h"
#include "support/test_support.h"
#include "tools/tile.h"

namespace {

// This directory is an absolute path, while the two 1TII paths below are relative, so the tests
// must run from the directory that holds tests/data.
const std::string MMCIF_DIR = "/work/shared/data/mmcif/";
const std::string TII_PDB = "tests/data/1tii.pdb";
const std::string TII_CIF_GZ = "tests/data/1tii.cif.gz";

// The loaded structure is not part of this: it stays in the global prot, which is read after the
// call.
struct Loaded {
    int status;          // FUZZ_COMPLETED, or the status of the fatal end
    std::string console; // Everything the load printed
};

// fuzz_guard turns a fatal end inside load_protein into a status, so bad input can be tested
// without ending the program. The capture is closed after the guard returns, so text printed
// before a fatal end is kept as well.
Loaded load(const std::string &path) {
    testing::internal::CaptureStdout();
    int status = fuzz_guard([&] { load_protein(path.c_str()); });
    return {status, testing::internal::GetCapturedStdout()};
}

// The console without addresses, from the line after "Parsed": what both formats must share.
std::string report_part(const std::string &console) {
    // The "Parsed" line itself is left out. If the console holds no such line, both searches give
    // npos, npos + 1 wraps to 0, and the whole console is compared.
    size_t parsed = console.find("Parsed ");
    std::string rest = console.substr(console.find('\n', parsed) + 1);
    // Heap addresses differ from one load to the next, so they are replaced by one word before two
    // reports are compared.
    return std::regex_replace(rest, std::regex("0x[0-9a-f]+"), "ADDR");
}

// A file that cannot be opened leaves g null and gives an empty output file. gzread returns 0 at
// the end and -1 on damage, and both stop the loop, so a damaged archive shows up as a text that
// is too short.
std::string gunzip_to(const std::string &gz, const std::string &name) {
    gzFile g = gzopen(gz.c_str(), "rb");
    std::string text;
    char block[1 << 16];
    for (int n; g && (n = gzread(g, block, sizeof block)) > 0;)
        text.append(block, (size_t)n);
    if (g) gzclose(g);
    return support_write_file(name, text);
}

// The first write of an empty file serves to get the path, and gzopen then overwrites that file.
// For an empty text gzclose still finishes the stream, which gives a valid gzip file of no bytes.
std::string gzip_to(const std::string &text, const std::string &name) {
    std::string path = support_write_file(name, "");
    gzFile g = gzopen(path.c_str(), "wb");
    gzwrite(g, text.data(), (unsigned)text.size());
    gzclose(g);
    return path;
}

// Each column name must bring its own newline, and the rows must follow the order of the columns.
// The block is named "test", which the messages expected for bad input repeat.
std::string atom_site(const std::string &columns, const std::string &rows) {
    return "data_test\nloop_\n" + columns + rows;
}

// The order here is the order in which glycine() prints its eleven values, so a column added or
// moved in one must be changed in the other.
const std::string FULL_COLUMNS = "_atom_site.group_PDB\n_atom_site.type_symbol\n"
                                 "_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
                                 "_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n"
                                 "_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n"
                                 "_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
                                 "_atom_site.pdbx_PDB_model_num\n";

// One glycine's backbone, chain and number and insertion code given, at x.
std::string glycine(const std::string &chain, int number, const std::string &icode, float x,
                    int model = 1, const std::string &group = "ATOM") {
    // Atom i stands at (x + 1.2i, 0.5i, 0), which puts neighbours 1.3 apart. With the next glycine
    // at x + 4, this one's C at (x + 2.4, 1.0) is about 1.9 from the next N, and the tests count a
    // peptide bond there.
    std::string rows;
    const char *names[] = {"N", "CA", "C", "O"};
    for (int i = 0; i < 4; i++) {
        char line[160];
        // The element is the first letter of the atom name, which holds for these four: CA gives
        // C. The values go out in the order of FULL_COLUMNS.
        snprintf(line, sizeof line, "%s %c %s GLY %s %d %s %.3f %.3f 0.000 %d\n", group.c_str(),
                 names[i][0], names[i], chain.c_str(), number, icode.c_str(), x + 1.2f * i,
                 0.5f * i, model);
        rows += line;
    }
    return rows;
}

} // namespace

TEST(Mmcif, OneTiiAsMmcifGivesThePdbReportAtomsAndBonds) {
    Loaded pdb = load(TII_PDB);
    ASSERT_EQ(pdb.status, FUZZ_COMPLETED) << pdb.console;
    // The later loads point prot at another structure, so this pointer is what keeps the first one
    // within reach. The comparison needs a load to leave the earlier Protein intact.
    Protein *from_pdb = prot;
    // The same entry is read twice, once as plain text and once through the loader's own
    // decompression.
    for (const std::string &path : {gunzip_to(TII_CIF_GZ, "1tii.cif"), TII_CIF_GZ}) {
        SCOPED_TRACE(path);
        Loaded cif = load(path);
        ASSERT_EQ(cif.status, FUZZ_COMPLETED) << cif.console;
        EXPECT_EQ(report_part(cif.console), report_part(pdb.console));
        // The counts must agree before the loop, because i indexes both atom arrays.
        ASSERT_EQ(prot->atom_count, from_pdb->atom_count);
        for (int i = 0; i < prot->atom_count; i++) {
            const Atom *a = prot->atoms[i], *b = from_pdb->atoms[i];
            // The waters' chain is a blank column in one file and '' in the other; a group's
            // chain only tells groups apart.
            ASSERT_TRUE(a->x == b->x && a->y == b->y && a->z == b->z && a->rank == b->rank &&
                        a->resSeq == b->resSeq && std::string(a->name) == b->name &&
                        (a->hetero != HETERO_NONE || std::string(a->chainID) == b->chainID) &&
                        a->hetero == b->hetero &&
                        a->abstraction_lookup_pos == b->abstraction_lookup_pos)
                << "atom " << i;
        }
        // The same bonds in the same order, by the indices of their atoms.
        auto index = [](const Protein *p, const Atom *a) {
            // Atoms of two loads have different addresses, so a bond is compared by its atoms'
            // positions in their own arrays. An atom that is not found gives atom_count.
            return std::find(p->atoms, p->atoms + p->atom_count, a) - p->atoms;
        };
        ASSERT_EQ(prot->bond_count, from_pdb->bond_count);
        // Every index is a linear search through the atoms, so bonds 0, 97, 194 and so on are
        // compared as a sample.
        for (int j = 0; j < prot->bond_count; j += 97) {
            EXPECT_EQ(index(prot, prot->bonds[j]->atom1),
                      index(from_pdb, from_pdb->bonds[j]->atom1));
            EXPECT_EQ(index(prot, prot->bonds[j]->atom2),
                      index(from_pdb, from_pdb->bonds[j]->atom2));
        }
    }
}

// The cases fill these fields by position, so reordering them silently changes what the numbers
// mean.
struct EntryCase {
    std::string path;
    int atoms, atom_total, sequences, helices, sheets, bonds;
    std::string chains; // The sequences' names, one character each
    int ligands, ions, waters;
};

// Antibodies number residues 52, 52A, 52B: in fixed columns the code stands in column 27. Both
// formats must make one residue of each, with the templates' bonds and the peptide bonds.
TEST(Mmcif, InsertionCodesMakeTheSameResiduesInBothFormats) {
    struct Glycine {
        int number;
        char code; // ' ' for none
        float x;
    };
    // Steps of 4 in x bring the C of one glycine close to the N of the next, which the three
    // peptide bonds counted below depend on.
    const Glycine glycines[] = {{52, ' ', 0}, {52, 'A', 4}, {52, 'B', 8}, {53, ' ', 12}};
    std::string pdb, cif;
    const char *names[] = {" N  ", " CA ", " C  ", " O  "}, *elements[] = {"N", "C", "C", "O"};
    int serial = 1;
    for (const Glycine &g : glycines) {
        for (int i = 0; i < 4; i++) {
            std::string line = support_atom_line(serial++, names[i], "GLY", 'A', g.number,
                                                 g.x + 1.2f * i, 0.5f * i, 0, elements[i]);
            // Index 26 counted from zero is column 27. Overwriting one character keeps the later
            // columns in place.
            line[26] = g.code;
            pdb += line;
        }
        // mmCIF writes a missing value as "?", where the fixed columns have a blank.
        cif += glycine("A", g.number, g.code == ' ' ? "?" : std::string(1, g.code), g.x);
    }
    for (const std::string &path : {support_write_file("codes.pdb", pdb),
                                    support_write_file("codes.cif", atom_site(FULL_COLUMNS, cif))}) {
        SCOPED_TRACE(path);
        Loaded l = load(path);
        ASSERT_EQ(l.status, FUZZ_COMPLETED) << l.console;
        const Seqres *s = prot->seqres[0];
        // Numbers alone would give two residues, 52 and 53; the codes must keep 52, 52A and 52B
        // apart.
        ASSERT_EQ(s->num_residues, 4);
        std::string codes;
        // This walks the residues that share number 52 in their chain order. A residue without a
        // code holds 0 and is written as '-', so the expected walk reads "-AB".
        for (const Residue *r = seqres_find_residue(s, 52); r; r = seqres_same_number_next(s, r))
            codes += r->iCode ? r->iCode : '-';
        EXPECT_EQ(codes, "-AB");
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(s->residues[i].atom_count, 4) << "residue " << i;
        EXPECT_EQ(prot->bond_count, 4 * 3 + 3); // Three in each glycine, three peptide bonds
    }
}

TEST(Mmcif, ArchiveEntriesLoadWithTheirCountsAlsoWhenMisnamed) {
    // The file is written empty first to learn its path, then again with the gzipped mmCIF as
    // content. Its name says .pdb, so it loads correctly only if the format is taken from the
    // content.
    std::string misnamed = support_write_file("1pfe_misnamed.pdb", "");
    std::string copy = support_read_file(MMCIF_DIR + "1pfe.cif.gz");
    support_write_file("1pfe_misnamed.pdb", copy);
    const EntryCase cases[] = {
        // ATOM rows in the sequences, HETATM rows as groups: 5I55's selenomethionine, MPD and
        // acetate; 1PFE's drug of ten components, a chloride and its waters.
        {MMCIF_DIR + "5i55.cif", 218, 218, 1, 1, 0, 198, "A", 3, 0, 12},
        {MMCIF_DIR + "1pfe.cif.gz", 342, 342, 2, 0, 0, 266, "AB", 10, 1, 80},
        {misnamed, 342, 342, 2, 0, 0, 266, "AB", 10, 1, 80},
    };
    for (const EntryCase &c : cases) {
        SCOPED_TRACE(c.path);
        Loaded l = load(c.path);
        ASSERT_EQ(l.status, FUZZ_COMPLETED) << l.console;
        EXPECT_EQ(prot->atom_count, c.atoms);
        EXPECT_EQ(prot->atom_total, c.atom_total);
        EXPECT_EQ(prot->seqres_count, c.sequences);
        EXPECT_EQ(prot->helix_count, c.helices);
        EXPECT_EQ(prot->sheet_total, c.sheets);
        EXPECT_EQ(prot->bond_count, c.bonds);
        // hetero_kinds holds the number of groups of each kind, not of atoms: the ten ligands of
        // 1PFE are ten components.
        EXPECT_EQ(prot->hetero_kinds[HETERO_LIGAND], c.ligands);
        EXPECT_EQ(prot->hetero_kinds[HETERO_ION], c.ions);
        EXPECT_EQ(prot->hetero_kinds[HETERO_WATER], c.waters);
        std::string chains;
        for (int i = 0; i < prot->seqres_count; i++)
            chains += prot->seqres[i]->chainID;
        EXPECT_EQ(chains, c.chains);
    }
}

TEST(Mmcif, TiledAssemblyOfManyLongChainNamesKeepsEveryChainApart) {
    std::string path = support_write_file("1tii_x27.cif", "");
    // Three copies along each axis make 27 of the structure: 27 x 5469 atoms = 147663, and 27 x 7
    // chains = 189.
    ASSERT_EQ(tile_mmcif(TII_PDB, 3, path), 147663);
    Loaded l = load(path);
    ASSERT_EQ(l.status, FUZZ_COMPLETED) << l.console.substr(0, 400);
    ASSERT_EQ(prot->atom_count, 147663);
    ASSERT_EQ(prot->seqres_count, 189);
    ASSERT_EQ(prot->chain_table_size, 189);
    EXPECT_EQ(prot->helix_count, 27 * 22);
    // Equal names collapse in the set, so a size of 189 at the end shows that no two chains share
    // one.
    std::set<std::string> names;
    for (int i = 0; i < prot->seqres_count; i++) {
        const Seqres *s = prot->seqres[i];
        names.insert(s->chainID);
        EXPECT_GE(strlen(s->chainID), 2u) << i;
        EXPECT_EQ(protein_seqres_by_chainID(prot, s->chainID), s);
        // The position is the centre of the chain's texel in a row of 189: 0.5 / 189 = 0.0026 for
        // the first and 188.5 / 189 = 0.9974 for the last.
        EXPECT_FLOAT_EQ(s->abstraction_lookup_pos, (i + 0.5f) / 189.0f);
    }
    EXPECT_EQ(names.size(), 189u);
    EXPECT_STREQ(prot->seqres[188]->chainID, "C27");
    // Every atom reads its own sequence's texel: one entry per chain, as a slider sets it.
    for (int i = 0; i < prot->atom_count; i += 101) {
        const Atom *a = prot->atoms[i];
        EXPECT_EQ(a->abstraction_lookup_pos,
                  protein_seqres_by_chainID(prot, a->chainID)->abstraction_lookup_pos);
    }
    // The helices were tied to the renamed chains' residues.
    for (int h = 0; h < prot->helix_count; h++)
        EXPECT_GT(prot->helices[h]->nr_atoms, 0) << h;
    // A failing ASSERT above returns from the test before this line and leaves the large file
    // behind.
    unlink(path.c_str());
}

// The rules that real entries rarely show: insertion codes, numbers beyond 9999 and far out,
// later models, HETATM rows, label columns where author columns are missing, entities instead
// of group_PDB, quotes.
struct RuleCase {
    const char *name;
    std::string text;
    // An ASSERT that fails in a check leaves that lambda alone, and the loop goes on to the next
    // rule.
    std::function<void(const Protein *)> check;
};

TEST(Mmcif, ReaderRulesTable) {
    // With no group_PDB, author or model columns here, the reader has to take chain and number
    // from the label columns and tell groups by other means.
    const std::string label_columns =
        "_atom_site.type_symbol\n_atom_site.label_atom_id\n"
        "_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
        "_atom_site.label_seq_id\n_atom_site.label_entity_id\n"
        "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
    const RuleCase cases[] = {
        {"insertion codes make residues of their own",
         atom_site(FULL_COLUMNS, glycine("A", 52, "?", 0) + glycine("A", 52, "A", 4) +
                                     glycine("A", 52, "B", 8) + glycine("A", 53, ".", 12)),
         [](const Protein *p) {
             const Seqres *s = p->seqres[0];
             // The rows write "no code" in both mmCIF ways, "?" for the first 52 and "." for 53.
             ASSERT_EQ(s->num_residues, 4);
             const Residue *r = seqres_find_residue(s, 52);
             std::string codes;
             for (; r; r = seqres_same_number_next(s, r))
                 codes += r->iCode ? r->iCode : '-';
             EXPECT_EQ(codes, "-AB");
             EXPECT_EQ(p->bond_count, 4 * 3 + 3); // Three in each glycine, three peptide bonds
         }},
        {"numbers beyond 9999 and far out",
         atom_site(FULL_COLUMNS, glycine("LONG", 12345, "?", 0) +
                                     glycine("LONG", 900000000, "?", 4) +
                                     glycine("LONG", -70000, "?", 8)),
         [](const Protein *p) {
             const Seqres *s = p->seqres[0];
             EXPECT_STREQ(s->chainID, "LONG");
             for (int n : {12345, 900000000, -70000})
                 EXPECT_NE(seqres_find_residue(s, n), nullptr) << n;
             // 1 << 17 is 131072, while the numbers run from -70000 to 900000000. An array with a
             // place for each number between them would need about 900 million entries.
             EXPECT_LE(s->by_resseq_size, 1 << 17) << "no dense index up to a far number";
         }},
        {"only the first model, HETATM rows as a group between residues of the chain",
         atom_site(FULL_COLUMNS, glycine("A", 1, "?", 0) + glycine("A", 1, "?", 0, 1, "HETATM") +
                                     glycine("A", 2, "?", 4) + glycine("A", 1, "?", 0, 2)),
         [](const Protein *p) {
             // Four rows of residue 1, four HETATM rows and four of residue 2 make 12; the second
             // model's four would make it 16.
             EXPECT_EQ(p->atom_count, 12);
             EXPECT_EQ(p->atom_total, 12); // Every row of the first model, as MASTER counts
             ASSERT_EQ(p->seqres[0]->num_residues, 2);
             EXPECT_EQ(p->seqres[0]->residues[0].atom_count, 4); // Not the HETATM copy
             ASSERT_EQ(p->hetero_count, 1);
             // Atoms keep the order of the rows: 0 to 3 are residue 1, 4 to 7 the HETATM group, 8
             // to 11 residue 2.
             EXPECT_EQ(p->heteros[0]->first_atom, 4);
             EXPECT_EQ(p->heteros[0]->atom_count, 4);
             EXPECT_EQ(p->heteros[0]->kind, HETERO_LIGAND);
             EXPECT_EQ(p->atoms[5]->rank, 0);
         }},
        {"label columns and entities",
         "data_e\nloop_\n_entity.id\n_entity.type\n1 polymer\n2 water\n"
         "loop_\n" +
             label_columns +
             "N N GLY B 1 1 0 0 0\nC CA GLY B 1 1 1.4 0 0\nO O HOH W . 2 5 5 5\n"
             "C \"C'\" GLY B 1 1 2 1 0\n",
         [](const Protein *p) {
             // The water entity's row is a group; the polymer's three rows the residue.
             ASSERT_EQ(p->atom_count, 4);
             // The third row is water because its entity 2 has that type in the _entity loop; it
             // keeps its place between the polymer's rows.
             EXPECT_EQ(p->atoms[2]->hetero, HETERO_WATER);
             // The double quotes are mmCIF's and are dropped, while the apostrophe belongs to the
             // name.
             EXPECT_STREQ(p->atoms[3]->name, "C'");
             EXPECT_STREQ(p->seqres[0]->chainID, "B");
             EXPECT_EQ(p->seqres[0]->residues[0].atom_count, 3);
         }},
        {"element symbols in either case, as the fixed-column format spells them",
         "data_e\nloop_\n" + label_columns + "Zn ZN ZN Z . 2 0 0 0\nZN ZN ZN Y . 2 9 9 9\n",
         [](const Protein *p) {
             ASSERT_EQ(p->atom_count, 2);
             EXPECT_STREQ(p->atoms[0]->element, "ZN");
             // The first row writes Zn and the second ZN, and both must end up with the same
             // radius.
             EXPECT_EQ(p->atoms[0]->radius, p->atoms[1]->radius);
         }},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l = load(support_write_file("rules.cif", c.text));
        // This ASSERT ends the whole test, since after a failed load prot would not hold this
        // case's structure for the check.
        ASSERT_EQ(l.status, FUZZ_COMPLETED) << l.console;
        c.check(prot);
    }
}

struct BadCase {
    const char *name;
    std::string path;
    int status;          // FUZZ_COMPLETED when what is sound loads
    std::string message; // A line the console holds
};

TEST(Mmcif, BadInputEndsWithOneLineNamingFileAndProblemOrLoadsWhatIsSound) {
    std::string gz = support_read_file(MMCIF_DIR + "1pfe.cif.gz");
    std::string truncated = support_write_file("truncated.cif.gz", gz.substr(0, gz.size() / 2));
    std::string big = support_write_file("big.cif", "data_big\nloop_\n_atom_site.Cartn_x\n");
    // truncate extends the file to 2L << 30 = 2147483648 bytes, twice the 1073741824 named in the
    // expected message. The shift needs a 64-bit long.
    ASSERT_EQ(truncate(big.c_str(), 2L << 30), 0); // Sparse: two gigabytes of nothing on disk
    // These are four rows, so the broken row appended to them is the row 5 of the expected
    // message.
    const std::string one = glycine("A", 1, "?", 0);
    // The missing-column file lacks Cartn_y as well as auth_seq_id, and the message names the
    // latter, so this case also fixes which absence is reported first.
    const BadCase cases[] = {
        {"truncated gzip", truncated, 1,
         "Cannot read " + truncated + ": compressed data is damaged or cut short"},
        {"no _atom_site", support_write_file("none.cif", "data_x\n_entry.id X\n"), 1,
         ": no _atom_site records\n"},
        {"missing column",
         support_write_file("no_y.cif", atom_site("_atom_site.Cartn_x\n_atom_site.Cartn_z\n"
                                                  "_atom_site.auth_asym_id\n",
                                                  "1 2 A\n")),
         1, ": _atom_site has no auth_seq_id column\n"},
        {"text in a coordinate",
         support_write_file("text.cif", atom_site(FULL_COLUMNS, one + "ATOM C CB GLY A 1 ? 1.0 "
                                                                      "abc 0 1\n")),
         1, ": _atom_site row 5: Cartn_y is 'abc', not a number\n"},
        {"syntax error",
         support_write_file("syntax.cif", "data_x\nloop_\n_atom_site.Cartn_x\n'open\n"), 1,
         "Cannot read mmCIF file "},
        {"two gigabytes", big, 1, "bytes, more than the 1073741824 this viewer reads as mmCIF\n"},
        {"duplicate blocks",
         support_write_file("twice.cif",
                            atom_site(FULL_COLUMNS, one) + atom_site(FULL_COLUMNS, one)),
         1, ": duplicate block name: test\n"},
        {"two blocks with atoms",
         support_write_file("two.cif", atom_site(FULL_COLUMNS, one) + "data_other\nloop_\n" +
                                           FULL_COLUMNS + one),
         FUZZ_COMPLETED, ": 2 data blocks with atoms, reading only the first (data_test)\n"},
        {"gzip of nothing", gzip_to("", "empty.pdb.gz"), FUZZ_COMPLETED, "Parsed 0 lines \n"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l = load(c.path);
        EXPECT_EQ(l.status, c.status) << l.console;
        EXPECT_NE(l.console.find(c.message), std::string::npos) << l.console;
        if (c.status != FUZZ_COMPLETED) {
            // One line after the loader's own, naming the file.
            EXPECT_EQ(support_count(l.console, "\n"), 1) << l.console;
            EXPECT_NE(l.console.find(c.path + ":"), std::string::npos) << l.console;
        }
    }
    // The loop uses EXPECT and no ASSERT, so the sparse file is removed even when a case fails.
    unlink(big.c_str());
}

TEST(Loader, FormatIsToldFromTheContent) {
    // Leading comments, blank lines and spaces are passed over and DATA_ counts in capitals, but
    // data_ later in a line does not. Whatever matches nothing is fixed-column, including empty
    // input and the first gzip byte without the second.
    const std::pair<std::string, LoaderFormat> cases[] = {
        {"\x1f\x8b\x08", LOADER_GZIP},
        {"data_1tii\n", LOADER_MMCIF},
        {"# comment\n\n  DATA_x\n", LOADER_MMCIF},
        {"loop_\n_atom_site.id\n", LOADER_MMCIF},
        {"_atom_site.id 1\n", LOADER_MMCIF},
        {"HEADER    data_ in a record\n", LOADER_FIXED_COLUMN},
        {"ATOM      1  N   GLY A   1\n", LOADER_FIXED_COLUMN},
        {"", LOADER_FIXED_COLUMN},
        {"\x1f", LOADER_FIXED_COLUMN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loader_detect_format(c.first.data(), c.first.size()), c.second) << c.first;
}

TEST(Loader, CompressedFixedColumnFileLoadsAsThePlainOne) {
    Loaded plain = load(TII_PDB);
    std::string text = support_read_file(TII_PDB);
    Loaded packed = load(gzip_to(text, "1tii.pdb.gz"));
    ASSERT_EQ(packed.status, FUZZ_COMPLETED);
    // Quoted text is masked along with the addresses, because the two loads are given different
    // paths. What is compared is the printed report, not the atoms themselves.
    EXPECT_EQ(std::regex_replace(packed.console, std::regex("0x[0-9a-f]+|'[^']*'"), "X"),
              std::regex_replace(plain.console, std::regex("0x[0-9a-f]+|'[^']*'"), "X"));
}
