// Bad input: each case either ends the program with its status and message or loads a sound
// molecule, and none ends by a signal or runs past a time bound. Refused inputs run through the
// real binary; accepted ones load in this process through load_protein with the fatal hook
// installed, since the binary opens the viewer's window for them. Broken run-time files (colour
// map, shaders) and molecules with no atoms run through the viewer on a private display.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "input/loader.h"
#include "model/bond.h"
#include "support/support_picture.h"
#include "support/test_support.h"
#include "tools/tile.h"

namespace {

// Seconds, generous enough for a sanitizer build on one slow core.
constexpr unsigned BAD_INPUT_TIME_BOUND = 120;
constexpr const char *BAD_DIR = "tests/data/bad/";
constexpr const char *DICTIONARY_DIR = "tests/data/bad/dictionary/";

std::string absolute(const std::string &path) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// Runs the rest of a scope in another directory, whose data/ is then the dictionary read.
class InDirectory {
  public:
    explicit InDirectory(const std::string &dir) : back_(absolute(".")) {
        EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
    }
    ~InDirectory() { EXPECT_EQ(chdir(back_.c_str()), 0); }

  private:
    std::string back_;
};

// Every test here ends by SIGALRM if it outlives the bound, which fails it.
class BadInput : public testing::Test {
  protected:
    void SetUp() override { alarm(BAD_INPUT_TIME_BOUND); }
    void TearDown() override { alarm(0); }
};

// Lines as the reader counts them: pieces of at most 81 characters up to each newline.
int pieces_of(const std::string &text) {
    int pieces = 0;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        pieces += (int)((end - at + 80) / 81);
        at = end;
    }
    return pieces;
}

std::string atom_line(int serial, const char *name, const char *res, char chain, int seq, float x,
                      const char *element = "C") {
    return support_atom_line(serial, name, res, chain, seq, x, 0.5f * (float)(serial % 7),
                             0.25f * (float)(serial % 5), element);
}

// An ALA residue of the five heavy atoms the test dictionaries know.
std::string ala(int *serial, char chain, int seq) {
    std::string text;
    for (const char *name : {" N  ", " CA ", " C  ", " O  ", " CB "}) {
        text += atom_line(*serial, name, "ALA", chain, seq, 1.5f * (float)*serial, "C");
        ++*serial;
    }
    return text;
}

// More atoms than MASTER announces, more chains and helices than announced, more residues
// than a chain starts with room for, and residue numbers beyond the first index.
std::string beyond_every_capacity() {
    std::string text = support_helix_line('A', 10, 'A', 20, 1) +
                       support_helix_line('B', 200, 'B', 203, 1) +
                       support_helix_line('C', 1, 'C', 5, 1) + support_master_line(1, 0, 380, 1);
    int serial = 1;
    for (int seq = 1; seq <= 70; seq++)
        text += ala(&serial, 'A', seq);
    for (int seq = 200; seq < 206; seq++)
        text += ala(&serial, 'B', seq);
    text += ala(&serial, 'C', 1); // Beyond the 380 announced atoms: dropped
    return text;
}

std::string residue_of_sixty_atoms() {
    std::string text = support_master_line(0, 0, 60, 1);
    int serial = 1;
    text += ala(&serial, 'A', 1);
    char name[16];
    for (int k = 1; serial <= 60; k++) {
        snprintf(name, sizeof name, " X%-2d", k);
        text += atom_line(serial++, name, "ALA", 'A', 1, 0.1f * (float)k);
    }
    return text;
}

// A HETATM record in the columns of support_atom_line; serials wrap, as they do not matter.
std::string hetatm_line(int serial, const char *name, const char *resName, char chain, int resSeq,
                        float x, float y, float z, const char *element) {
    return "HETATM" +
           support_atom_line(serial % 100000, name, resName, chain, resSeq, x, y, z, element)
               .substr(6);
}

// One ligand of 100 x 100 carbons on a square lattice at 1.5 Angstrom: four bonds each inside.
std::string ligand_of_ten_thousand_atoms() {
    std::string text;
    for (int i = 0; i < 10000; i++)
        text += hetatm_line(i + 1, " C  ", "LIG", 'A', 1, 1.5f * (float)(i % 100),
                            1.5f * (float)(i / 100), 0, "C");
    return text;
}

// Zinc ions, each a group of its own: numbers repeat in the other chain.
std::string ten_thousand_ions() {
    std::string text;
    for (int i = 0; i < 10000; i++)
        text += hetatm_line(i + 1, "ZN  ", " ZN", i < 5000 ? 'A' : 'B', i % 5000,
                            3.0f * (float)(i % 25), 3.0f * (float)(i / 25 % 20),
                            3.0f * (float)(i / 500), "ZN");
    return text;
}

// 333,334 waters with their hydrogens on a lattice of 3.1 Angstrom: 1,000,002 atoms.
std::string water_box_of_a_million_atoms() {
    std::string text;
    text.reserve(82u * 1000002u);
    for (int w = 0, serial = 1; w < 333334; w++) {
        float x = 3.1f * (float)(w % 70), y = 3.1f * (float)(w / 70 % 70),
              z = 3.1f * (float)(w / 4900);
        char chain = (char)('A' + w / 10000 % 26);
        text += hetatm_line(serial++, " O  ", "HOH", chain, w % 10000, x, y, z, "O");
        text += hetatm_line(serial++, " H1 ", "HOH", chain, w % 10000, x + 0.96f, y, z, "H");
        text +=
            hetatm_line(serial++, " H2 ", "HOH", chain, w % 10000, x - 0.24f, y + 0.93f, z, "H");
    }
    return text;
}

// A ligand's atoms all at one point.
std::string hetatm_atoms_at_one_point() {
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += hetatm_line(i + 1, " C  ", "LIG", 'A', 1, 5, 5, 5, "C");
    return text;
}

// A selenomethionine written as HETATM between two alanines of chain A.
std::string hetatm_between_atoms_of_a_chain() {
    int serial = 1;
    std::string text = ala(&serial, 'A', 1);
    const struct {
        const char *name, *element;
        float x, y, z;
    } mse[] = {{" N  ", "N", 3.333f, 3.447f, 27.186f},  {" CA ", "C", 3.736f, 4.598f, 26.363f},
               {" C  ", "C", 2.932f, 4.565f, 25.111f},  {" O  ", "O", 2.725f, 3.521f, 24.522f},
               {" CB ", "C", 5.149f, 4.493f, 25.867f},  {" CG ", "C", 6.020f, 5.566f, 26.424f},
               {"SE  ", "SE", 7.850f, 5.064f, 25.868f}, {" CE ", "C", 8.081f, 3.884f, 27.398f}};
    for (const auto &a : mse)
        text += hetatm_line(serial++, a.name, "MSE", 'A', 2, a.x, a.y, a.z, a.element);
    return text + ala(&serial, 'A', 3);
}

std::string random_bytes() {
    std::mt19937 random(10);
    std::string text(4096, '\0');
    for (char &c : text)
        c = (char)(random() & 0xff);
    return text;
}

// A working directory for the viewer with the repository's run-time data, in which one file can
// be broken: glsl/ and colors/ hold a link per file, data/ is a link, screenshots/ is empty.
std::string run_time_dir(const std::string &name) {
    namespace fs = std::filesystem;
    const fs::path root = fs::current_path();
    const fs::path dir = support_make_dir(name);
    fs::create_directory_symlink(root / "data", dir / "data");
    for (const char *sub : {"glsl", "colors"}) {
        fs::create_directory(dir / sub);
        for (const fs::directory_entry &file : fs::directory_iterator(root / sub))
            fs::create_symlink(file.path(), dir / sub / file.path().filename());
    }
    fs::create_directory(dir / "screenshots");
    return dir.string();
}

// Replaces the link to a run-time file by a file of this content, or by nothing.
void break_file(const std::string &dir, const std::string &file,
                const std::optional<std::string> &content) {
    const std::string path = dir + "/" + file;
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
    if (content) std::ofstream(path, std::ios::binary) << *content;
}

struct Refusal {
    const char *name;
    std::string path; // Given to the program
    std::string dir;  // Where it runs: its data/ is the dictionary
    int status;
    std::string output_end; // Standard output ends with this
};

struct Acceptance {
    const char *name;
    std::string path; // A fixture of tests/data/bad/, or a file written for the case
    std::string dir;  // Where it loads: its data/ is the dictionary
    int lines;        // "Parsed %i lines"
    int atoms, sequences, bonds;
    std::string message;                        // A line the load prints, or ""
    std::function<void(const Protein *)> check; // More of the expected molecule, or empty
};

Acceptance from_file(const char *name, int lines, int atoms, int sequences, int bonds) {
    return {name, std::string(BAD_DIR) + name + ".pdb", ".", lines, atoms, sequences, bonds, "",
            {}};
}

Acceptance generated(const char *name, const std::string &text, int atoms, int sequences,
                     int bonds) {
    return {name,  support_write_file(std::string(name) + ".pdb", text),
            ".",   pieces_of(text),
            atoms, sequences,
            bonds, "",
            {}};
}

Acceptance dictionary_case(const char *name, int bonds, std::string message) {
    return {name,
            absolute(std::string(BAD_DIR) + "dipeptide.pdb"),
            std::string(DICTIONARY_DIR) + name,
            11,
            9,
            1,
            bonds,
            std::move(message),
            {}};
}

const Residue *residue_of(const Protein *p, char chain, int seq) {
    const char name[] = {chain, '\0'}; // A fixed-column chain byte as its name
    const Seqres *s = protein_seqres_by_chainID(p, name);
    return s ? seqres_find_residue(s, seq) : nullptr;
}

std::vector<Acceptance> acceptances() {
    std::vector<Acceptance> cases = {
        generated("empty", "", 0, 0, 0),
        generated("random_bytes", random_bytes(), 0, 0, 0),
        generated("one_long_line", "REMARK" + std::string(99994, 'x') + "\n", 0, 0, 0),
        // Every record is 80 columns: with CR LF the newline is a line of its own; with CR
        // alone each 81-character piece is exactly one record.
        from_file("crlf", 21, 9, 1, 8),
        from_file("cr_only", 11, 9, 1, 8),
        // Shorter records with CR alone: the whole file is one line read in pieces, and only
        // the first piece begins a record.
        from_file("cr_only_short", 10, 0, 0, 0),
        from_file("master_zero", 11, 0, 0, 0),
        from_file("master_beyond", 11, 9, 1, 8),
        // Text in the count columns reads as its leading digits: "  9x9" announces 9 atoms.
        from_file("master_text", 11, 9, 1, 8),
        generated("beyond_every_capacity", beyond_every_capacity(), 380, 2, 378),
        generated("residue_of_sixty_atoms", residue_of_sixty_atoms(), 60, 1, 4),
        from_file("residue_numbers", 16, 14, 1, 13),
        from_file("chain_bytes", 14, 12, 3, 9),
        // Its HETATM residue 5 is a group of five atoms and four template bonds.
        from_file("helices", 62, 56, 2, 53),
        // A water and a selenomethionine, both groups: MSE's template joins N-CA, CA-C, C-O
        // and CA-CB.
        from_file("hetatm_only", 8, 6, 0, 4),
        // A residue type the dictionary lacks: bonded by distance, and it still has its
        // backbone samples.
        generated("ligand_of_ten_thousand_atoms", ligand_of_ten_thousand_atoms(), 10000, 0,
                  2 * 100 * 99),
        generated("ten_thousand_ions", ten_thousand_ions(), 10000, 0, 0),
        generated("water_box_of_a_million_atoms", water_box_of_a_million_atoms(), 1000002, 0,
                  666668),
        generated("hetatm_atoms_at_one_point", hetatm_atoms_at_one_point(), 5000, 0, 0),
        // Two alanines of four template bonds and their peptide bond across the gap; the
        // selenomethionine's seven template bonds (no OXT) in its own group.
        generated("hetatm_between_atoms_of_a_chain", hetatm_between_atoms_of_a_chain(), 18, 1,
                  4 + 4 + 1 + 7),
        {"no_template",
         std::string(BAD_DIR) + "no_template.pdb",
         ".",
         11,
         9,
         1,
         8,
         "Calculating bonds...No template for XYZ: bonds from distances\n  [done]\n",
         {}},
        // Read as its first word, "A A" would pass for the adenine template "A": it keeps its
        // blank and has no template.
        {"inner_blank",
         support_write_file("inner_blank.pdb", atom_line(1, " P  ", "A A", 'A', 1, 0.0f, "P") +
                                                   atom_line(2, " OP1", "A A", 'A', 1, 1.4f, "O")),
         ".",
         2,
         2,
         1,
         1,
         "Calculating bonds...No template for A A: bonds from distances\n  [done]\n",
         {}},
        dictionary_case("conect_before_residue", 8,
                        "Skipping CONECT records before any RESIDUE record in data/ALA.conect\n"),
        dictionary_case("extra_conect", 8, ""),
        dictionary_case("partner_count_text", 7, ""),
    };
    for (Acceptance &c : cases) {
        const std::string name = c.name;
        if (name == "master_beyond") {
            c.check = [](const Protein *p) {
                EXPECT_EQ(p->atom_total, 99998);
                EXPECT_EQ(p->helix_total, 99998);
                EXPECT_EQ(p->sheet_total, 99998);
            };
        } else if (name == "beyond_every_capacity") {
            c.check = [](const Protein *p) {
                EXPECT_EQ(p->seqres[0]->num_residues, 70);
                EXPECT_EQ(p->seqres[1]->num_residues, 6);
                ASSERT_EQ(p->helix_count, 3);
                EXPECT_EQ(p->helices[0]->nr_atoms, 11);
                EXPECT_EQ(p->helices[1]->nr_atoms, 4);
                EXPECT_EQ(p->helices[2]->nr_atoms, 0); // Chain C was never stored
                EXPECT_EQ(residue_of(p, 'B', 205)->atom_count, 5);
            };
        } else if (name == "residue_of_sixty_atoms") {
            c.check = [](const Protein *p) {
                // The 51st atom and those after it are stored, but name lookups miss them.
                const Residue *r = &p->seqres[0]->residues[0];
                EXPECT_EQ(r->atom_count, 50);
                EXPECT_NE(residue_find_atom(r, "X45"), nullptr);
                EXPECT_EQ(residue_find_atom(r, "X46"), nullptr);
                EXPECT_STREQ(p->atoms[50]->name, "X46");
            };
        } else if (name == "residue_numbers") {
            c.check = [](const Protein *p) {
                for (int seq : {-999, 0, 9999})
                    EXPECT_NE(residue_of(p, 'A', seq), nullptr) << seq;
                EXPECT_EQ(p->seqres[0]->num_samples, 96);
            };
        } else if (name == "chain_bytes") {
            c.check = [](const Protein *p) {
                const char chains[] = {'\0', ' ', '\xff'};
                for (int i = 0; i < 3; i++) {
                    EXPECT_EQ(p->seqres[i]->chainID[0], chains[i]) << i;
                    const Residue *r = residue_of(p, chains[i], 1);
                    ASSERT_NE(r, nullptr) << i;
                    EXPECT_NE(residue_find_atom(r, "CA"), nullptr) << i;
                    // The centre of the sequence's own texel, one texel per sequence.
                    EXPECT_FLOAT_EQ(r->atoms[0]->abstraction_lookup_pos, (i + 0.5f) / 3.0f);
                }
            };
        } else if (name == "helices") {
            c.check = [](const Protein *p) {
                // End before start, across chains, on a chain the file lacks, and across a
                // residue that only HETATM records hold.
                const int expected[] = {0, 0, 0, 4};
                ASSERT_EQ(p->helix_count, 4);
                for (int i = 0; i < 4; i++)
                    EXPECT_EQ(p->helices[i]->nr_atoms, expected[i]) << i;
                EXPECT_EQ(residue_of(p, 'A', 5), nullptr);
                for (int seq : {3, 4, 6, 7})
                    EXPECT_EQ(residue_of(p, 'A', seq)->atoms[0]->on_helix, 4) << seq;
            };
        } else if (name == "ten_thousand_ions") {
            c.check = [](const Protein *p) { EXPECT_EQ(p->hetero_kinds[HETERO_ION], 10000); };
        } else if (name == "water_box_of_a_million_atoms") {
            c.check = [](const Protein *p) { EXPECT_EQ(p->hetero_kinds[HETERO_WATER], 333334); };
        } else if (name == "hetatm_between_atoms_of_a_chain") {
            c.check = [](const Protein *p) {
                EXPECT_EQ(p->seqres[0]->num_residues, 2);
                EXPECT_EQ(p->seqres[0]->num_samples, SEQRES_SAMPLES_PER_RESIDUE);
                ASSERT_EQ(p->hetero_count, 1);
                EXPECT_EQ(p->heteros[0]->first_atom, 5);
                EXPECT_EQ(p->hetero_kinds[HETERO_LIGAND], 1);
            };
        } else if (name == "no_template") {
            c.check = [](const Protein *p) {
                const Residue *xyz = residue_of(p, 'A', 2);
                for (const char *name : {"N", "CA", "C"})
                    EXPECT_EQ(residue_find_atom(xyz, name)->rank, 0) << name;
                EXPECT_EQ(residue_find_atom(xyz, "O")->rank, 1);
                EXPECT_EQ(p->seqres[0]->num_samples, SEQRES_SAMPLES_PER_RESIDUE);
            };
        } else if (name == "hetatm_only") {
            c.check = [](const Protein *p) {
                ASSERT_EQ(p->hetero_count, 2);
                EXPECT_EQ(p->heteros[0]->kind, HETERO_WATER);
                EXPECT_EQ(p->heteros[1]->kind, HETERO_LIGAND);
                EXPECT_EQ(p->chain_table_size, HETERO_TABLE_ENTRIES);
            };
        } else if (name == "partner_count_text") {
            c.check = [](const Protein *p) { EXPECT_EQ(p->atoms[4]->rank, 1000); };
        }
    }
    return cases;
}

} // namespace

TEST_F(BadInput, RefusedInputsEndTheProgramWithTheirStatusAndMessage) {
    std::string fifo = support_write_file("named_pipe.pdb", "");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dipeptide = absolute(std::string(BAD_DIR) + "dipeptide.pdb");
    const std::vector<Refusal> refusals = {
        {"missing_dictionary_file", dipeptide, std::string(DICTIONARY_DIR) + "missing_file", 1,
         "Loading conect information...Going to read 2 conect records\n"
         "Cannot open conect-file data/GLY.conect\n"},
        {"missing_dictionary_line", dipeptide, std::string(DICTIONARY_DIR) + "missing_line", 1,
         "Loading conect information...Going to read 3 conect records\n"
         "Expected another line\n"},
        {"directory", "tests/data/bad", ".", 1,
         "Loading protein 'tests/data/bad'...Cannot open file tests/data/bad\n"},
        // Neither can be read twice, and the reader makes two passes; /dev/zero never ends.
        {"named_pipe", fifo, ".", 1, "...Cannot open file " + fifo + "\n"},
        {"device", "/dev/zero", ".", 1,
         "Loading protein '/dev/zero'...Cannot open file /dev/zero\n"},
    };
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.name);
        InDirectory in(c.dir);
        SupportRun run = support_run_molvane({c.path}, BAD_INPUT_TIME_BOUND);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, "");
        ASSERT_GE(run.out.size(), c.output_end.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - c.output_end.size()), c.output_end);
    }
}

TEST_F(BadInput, AcceptedInputsLoadASoundMoleculeWithTheirCounts) {
    for (const Acceptance &c : acceptances()) {
        SCOPED_TRACE(c.name);
        InDirectory in(c.dir);
        testing::internal::CaptureStdout();
        // Then the backbone samples, as the ribbons' build makes them.
        int status = fuzz_guard([&] {
            load_protein(c.path.c_str());
            protein_sample_backbone(prot);
        });
        std::string console = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, FUZZ_COMPLETED) << console;
        EXPECT_NE(console.find("Parsed " + std::to_string(c.lines) + " lines \n"),
                  std::string::npos)
            << console.substr(0, 300);
        if (!c.message.empty()) {
            EXPECT_NE(console.find(c.message), std::string::npos) << console;
        }
        // One line says so exactly when the file yields no atom.
        EXPECT_EQ(support_count(console, "No atoms read from " + c.path), c.atoms == 0 ? 1 : 0)
            << console.substr(0, 300);
        EXPECT_EQ(fuzz_check_protein(prot), "");
        EXPECT_EQ(prot->atom_count, c.atoms);
        EXPECT_EQ(prot->seqres_count, c.sequences);
        EXPECT_EQ(prot->bond_count, c.bonds);
        EXPECT_EQ(mol_abstraction_max, (float)prot->max_rank);
        if (c.check) c.check(prot);
    }
}

TEST_F(BadInput, BrokenRunTimeDataEndsStartUpWithItsStatusAndMessage) {
    const std::string colormap = support_read_file("colors/colormap.png");
    const std::string sphere_fragment = support_read_file("glsl/fragment-sphere.glsl");
    const std::string compile_failed = "Compiling shader failed\n";
    struct Broken {
        const char *name;
        const char *file;
        std::optional<std::string> content; // No content: the file is missing
        std::string out_end, err_begin;
    };
    const Broken cases[] = {
        {"colormap_text", "colors/colormap.png", std::string(64, 'x'),
         "============= 0.000000\nError reading in png image: 28\n", ""},
        {"colormap_truncated", "colors/colormap.png", colormap.substr(0, 100),
         "============= 0.000000\nError reading in png image: 30\n", ""},
        {"shader_syntax_error", "glsl/fragment-sphere.glsl", sphere_fragment + "\nvoid broken( {\n",
         "Compiling sphere shader\n", compile_failed},
        {"shader_empty", "glsl/vertex-ribbon.glsl", "", "Compiling ribbon shader\n",
         compile_failed},
        {"shader_missing", "glsl/geometry-cylinder.glsl", std::nullopt, "link_status: 1\n",
         "Cannot open shader file glsl/geometry-cylinder.glsl\n"},
        {"occlusion_shader_missing", "glsl/id-cylinder.frag", std::nullopt, "link_status: 1\n",
         "Cannot open shader file glsl/id-cylinder.frag\n"},
    };
    unsetenv("MOLVANE_DATA");
    for (const Broken &c : cases)
        if (!c.content &&
            std::filesystem::exists(std::string(MOLVANE_INSTALLED_DATA) + "/" + c.file))
            GTEST_SKIP() << "an installed molvane in " << MOLVANE_INSTALLED_DATA << " holds "
                         << c.file << ", so it is missing from no place";
    const std::string viewer_binary = support_lone_molvane();
    // As the viewer names them: with links resolved.
    const std::filesystem::path bin = std::filesystem::canonical(viewer_binary).parent_path();
    const std::string temp = bin.parent_path().string();
    for (const Broken &c : cases) {
        SCOPED_TRACE(c.name);
        alarm(BAD_INPUT_TIME_BOUND); // Each start-up its own bound
        const std::string dir = run_time_dir(c.name);
        break_file(dir, c.file, c.content);
        SupportViewer viewer({absolute("tests/data/1tii.pdb")}, dir, viewer_binary);
        ASSERT_TRUE(viewer.display().ok()) << "no private X server";
        ASSERT_TRUE(viewer.wait_for_exit(BAD_INPUT_TIME_BOUND)) << viewer.out();
        EXPECT_EQ(viewer.status(), 1) << viewer.err();
        const std::string &out = viewer.out(), &err = viewer.err();
        ASSERT_GE(out.size(), c.out_end.size()) << out;
        EXPECT_EQ(out.substr(out.size() - c.out_end.size()), c.out_end) << out;
        EXPECT_EQ(err.substr(0, c.err_begin.size()), c.err_begin) << err;
        if (c.err_begin == compile_failed) {
            // The driver's log follows, then a newline.
            EXPECT_NE(err.find("error"), std::string::npos) << err;
            EXPECT_EQ(err.back(), '\n');
        } else if (!c.content) {
            // The places looked in, in their order, follow the message.
            EXPECT_EQ(err, c.err_begin + "Looked for " + c.file +
                               " in: " + std::filesystem::canonical(dir).string() + ", " +
                               bin.string() + ", " + temp + ", " + MOLVANE_INSTALLED_DATA +
                               ", MOLVANE_DATA (not set)\n");
        } else {
            EXPECT_EQ(err, c.err_begin);
        }
    }
}

TEST_F(BadInput, EmptyMoleculeShowsAWhiteViewAndEscapeEndsWithStatusZero) {
    // Compressed under a plain name, as a download may leave it, and without coordinates; and
    // waters alone, which are kept but hidden at the start.
    const std::string remarks =
        support_write_file("remarks_only.pdb", "REMARK   1 NO COORDINATES HERE\nEND\n");
    const std::string gzipped = support_write_file("gzipped_remarks_only.pdb", "");
    ASSERT_EQ(std::system(("gzip -c " + remarks + " > " + gzipped).c_str()), 0);
    const std::string waters = support_write_file(
        "waters_only.pdb",
        "HETATM    1  O   HOH A 100       1.000   1.000   1.000  1.00 20.00           O  \n"
        "HETATM    2  O   HOH A 101       4.000   1.000   1.000  1.00 20.00           O  \n");
    const std::string files[] = {support_write_file("empty_molecule.pdb", ""), gzipped, waters};
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        alarm(BAD_INPUT_TIME_BOUND);
        SupportViewer viewer({file});
        ASSERT_TRUE(viewer.display().ok()) << "no private X server";
        // Start-up sets the static uniforms, and the first frame sets them again.
        ASSERT_TRUE(viewer.wait_for_output("============= ", 2, BAD_INPUT_TIME_BOUND))
            << viewer.out() << viewer.err();
        EXPECT_NE(viewer.out().find("[GUI] Prot->numSeq: 0\n"), std::string::npos);
        EXPECT_EQ(support_count(viewer.out(), "\nNo atoms read from " + file),
                  file == waters ? 0 : 1)
            << viewer.out();
        if (file == gzipped) {
            EXPECT_NE(viewer.out().find(file + ": it looks like gzip-compressed data\n"),
                      std::string::npos);
        }
        if (file == waters) {
            EXPECT_NE(viewer.out().find("Kept 0 ligand, 0 ion and 2 water groups\n"),
                      std::string::npos);
        }
        const std::string window = viewer.window();
        ASSERT_FALSE(window.empty()) << "no window titled Tessaline";
        viewer.display().xdotool({"windowmove", window, "10", "10"});
        // The view fills the window's left half, the panel is docked on the right: wait for
        // the moved window to show it white from edge to edge.
        SupportPicture picture;
        long drawn = -1;
        for (int tries = 0; tries < 600 && drawn != 0; tries++) {
            viewer.read_available();
            picture = support_capture_window(viewer.display().name(), window);
            if (!picture.empty())
                drawn =
                    support_shape(support_crop(picture, 0, 0, picture.width / 2, picture.height),
                                  {255, 255, 255}, 0)
                        .count;
            if (drawn != 0) poll(nullptr, 0, 100); // Between captures of a changing picture
        }
        ASSERT_FALSE(picture.empty()) << "window never viewable";
        EXPECT_EQ(drawn, 0) << "pixels of the view that are not white";
        int status = -1;
        viewer.display().xdotool({"mousemove", "--window", window, "100", "100", "key", "Escape"},
                                 &status);
        EXPECT_EQ(status, 0) << "xdotool key Escape";
        ASSERT_TRUE(viewer.wait_for_exit(BAD_INPUT_TIME_BOUND));
        EXPECT_EQ(viewer.status(), 0) << viewer.err();
        EXPECT_NE(viewer.out().find("Exiting...\n"), std::string::npos) << viewer.out();
    }
}

// Geometry that piles the occlusion's work up (all atoms at one point, one atom 10^5 Angstrom
// away, a molecule a thousand times denser): the viewer shows the molecule and gets its
// occlusion, in work bounded by the file's size (the depth views coarsen); the time bound
// guards a hang.
TEST_F(BadInput, CraftedGeometryGetsItsOcclusionWithinTheBound) {
    for (const std::string &file : support_crafted_geometries()) {
        SCOPED_TRACE(file);
        alarm(BAD_INPUT_TIME_BOUND);
        SupportViewer viewer({file});
        ASSERT_TRUE(viewer.display().ok()) << "no private X server";
        // Start-up sets the static uniforms, and the frame that takes the occlusion in again.
        ASSERT_TRUE(viewer.wait_for_output("============= ", 2, BAD_INPUT_TIME_BOUND))
            << viewer.out() << viewer.err();
        EXPECT_EQ(viewer.out().find("Ambient occlusion"), std::string::npos) << viewer.out();
        EXPECT_EQ(viewer.status(), -1) << "still running";
    }
}

// A molecule too large for the address space it may use: 1TII tiled 125 times (683,625
// atoms) under limits from below its reading to below its first frame. Wherever memory runs
// out (the reader, the backbone curves, the room the GL driver needs, the vertex buffers), the
// viewer ends with status 101 and one line that names what it could not allocate; never by a
// signal. A limit the viewer fits in on this machine lets it draw its first frame.
TEST_F(BadInput, OutOfMemoryEndsWithOneLineAndStatus101UnderEveryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no limit fits it";
#endif
    // A first frame of this size takes minutes on two slow cores.
    constexpr unsigned OUT_OF_MEMORY_TIME_BOUND = 600;
    alarm(6 * OUT_OF_MEMORY_TIME_BOUND);
    const std::string tiled = support_temp_path("bad_input_1tii_x125.pdb");
    ASSERT_EQ(tile_pdb("tests/data/1tii.pdb", 5, tiled), 125L * 5469);
    const std::regex line("Out of memory: [^\n(]+( \\([1-9][0-9]* bytes\\))?\n");
    int ended = 0;
    for (size_t mib : {300, 600, 1000, 2000, 3000, 3500}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        SupportViewer viewer({tiled}, "", "", mib << 20);
        ASSERT_TRUE(viewer.display().ok());
        // Either end comes: the process, or its first frame (the static uniforms once more).
        viewer.wait_for_output("============= ", 2, OUT_OF_MEMORY_TIME_BOUND);
        if (viewer.status() == -1) {
            EXPECT_EQ(support_count(viewer.out(), "============= "), 2) << viewer.err();
            continue;
        }
        ended++;
        EXPECT_EQ(viewer.status(), 101) << viewer.err();
        EXPECT_TRUE(std::regex_match(viewer.err(), line)) << viewer.err();
    }
    EXPECT_GE(ended, 3) << "reading alone needs more than 1000 MiB";
    std::remove(tiled.c_str());
}
