// The batch mode as a user runs it: the real binary with DISPLAY unset (no X server at all),
// its pictures read back with LodePNG, its messages and statuses for bad options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <lodepng.h>

#include "support/support_picture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr SupportRgb WHITE = {255, 255, 255};
constexpr unsigned BOUND_SECONDS = 600; // One load and one occlusion, on a slow machine too

// The binary run with no display to reach: neither DISPLAY nor an X authority.
SupportRun run_headless(const std::vector<std::string> &args) {
    unsetenv("DISPLAY");
    unsetenv("XAUTHORITY");
    return support_run_molvane(args, BOUND_SECONDS);
}

std::string out_path(const std::string &name) {
    return support_make_dir("batch") + "/" + name;
}

struct BadCase {
    std::vector<std::string> args; // Before the structure file
    const char *line;              // The one line on standard error
};

} // namespace

TEST(Batch, BadOptionsEndWithOneLineNamingTheOptionAndItsRangeAndStatusTwo) {
    const BadCase cases[] = {
        {{"--abstraction", "1.5"}, "--abstraction: '1.5' is not V or CHAIN=V with V from 0 to 1"},
        {{"--abstraction", "=0.5"}, "--abstraction: '=0.5' names no chain"},
        {{"--illustrativeness", "A=-1"},
         "--illustrativeness: 'A=-1' is not V or CHAIN=V with V from 0 to 1"},
        {{"--abstraction", "Q=1"}, "--abstraction: no chain 'Q' in "},
        {{"--depth-cueing", "x"}, "--depth-cueing: 'x' is not a number from 0 to 1"},
        {{"--ambient-light", "2"}, "--ambient-light: '2' is not a number from 0 to 1"},
        {{"--size", "20000x10"}, "--size: '20000x10' is not WxH with each side from 1 to 16384"},
        {{"--size", "100"}, "--size: '100' is not WxH"},
        {{"--perspective", "fisheye"},
         "--perspective: 'fisheye' is not none, dolly or attenuation"},
        {{"--rotate", "90,0,0"}, "--rotate: '90,0,0' is not ANGLE,X,Y,Z"},
        {{"--rotate", "90,0,0,0"}, "--rotate: the axis 90,0,0,0 has no direction"},
        {{"--euler", "1,2"}, "--euler: '1,2' is not X,Y,Z"},
        {{"--rotate", "9,1,0,0", "--euler", "1,2,3"}, "--rotate and --euler: give one of them"},
        {{"--zoom", "0"}, "--zoom: '0' is not a number from 0.1 to 10"},
        {{"--background", "black"}, "--background: 'black' is not white or transparent"},
        {{"--frobnicate"}, "--frobnicate"},
    };
    const std::string picture = out_path("bad.png");
    for (const BadCase &c : cases) {
        std::vector<std::string> args = {"--render", picture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("tests/data/1tii.pdb");
        SupportRun run = run_headless(args);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(support_count(run.err, "\n"), 1) << run.err;
        EXPECT_EQ(run.err.rfind(std::string("molvane: ") + c.line, 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(picture));
    }
    // No picture asked for, or no structure: the same kind of line.
    EXPECT_EQ(run_headless({"--render", picture}).err, "molvane: FILE: give the structure file to "
                                                       "render\n");
    EXPECT_EQ(run_headless({"--render", picture, "a.pdb", "b.pdb"}).status, 2);
    EXPECT_FALSE(fs::exists(picture));
}

TEST(Batch, HelpListsEveryOptionAndEndsWithZero) {
    SupportRun run = run_headless({"--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char *option :
         {"--render", "--size", "--abstraction", "--illustrativeness", "--depth-cueing",
          "--ambient-light", "--perspective", "--rotate", "--euler", "--zoom", "--background"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    // And the viewer's inputs.
    for (const char *input : {"left drag", "Ctrl + left drag", "right or middle drag", "wheel",
                              "reset the view", "Escape"})
        EXPECT_NE(run.out.find(input), std::string::npos) << input;
}

TEST(Batch, WithoutADisplayWritesTheStartViewAtTheScreenshotSize) {
    const std::string picture = out_path("start.png");
    SupportRun run = run_headless({"--render", picture, "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Screenshot saved as " + picture + "\n"), std::string::npos) << run.out;
    int colortype = -1;
    unsigned bitdepth = 0;
    SupportPicture png = support_read_png(picture, &colortype, &bitdepth);
    ASSERT_EQ(png.width, 2320);
    ASSERT_EQ(png.height, 2400);
    EXPECT_EQ(colortype, 2) << "RGB";
    EXPECT_EQ(bitdepth, 8u);
    SupportShape shape = support_shape(png, WHITE);
    EXPECT_GT(shape.coverage, 0.1) << "the molecule fills a good part of the start view";
    EXPECT_NEAR(shape.cx, 1160, 300);
    EXPECT_NEAR(shape.cy, 1200, 300);
}

TEST(Batch, SeveralPicturesInOneRunFollowTheirOwnOptions) {
    const std::string atoms = out_path("atoms.png"), ribbon = out_path("ribbon.png"),
                      clear = out_path("clear.png"), turned = out_path("turned.png"),
                      near = out_path("near.png");
    SupportRun run = run_headless({"--size",
                                   "400x300",
                                   "--render",
                                   atoms,
                                   "--render",
                                   ribbon,
                                   "--abstraction",
                                   "1",
                                   "--render",
                                   clear,
                                   "--background",
                                   "transparent",
                                   "--render",
                                   turned,
                                   "--rotate",
                                   "180,0,1,0",
                                   "--render",
                                   near,
                                   "--zoom",
                                   "2",
                                   "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(support_count(run.out, "Compiling sphere shader"), 1) << "one start-up";
    EXPECT_EQ(support_count(run.out, "Screenshot saved as "), 5);
    SupportPicture a = support_read_png(atoms), r = support_read_png(ribbon);
    SupportPicture t = support_read_png(turned), n = support_read_png(near);
    ASSERT_EQ(a.width, 400);
    ASSERT_EQ(a.height, 300);
    SupportShape sa = support_shape(a, WHITE), sr = support_shape(r, WHITE);
    SupportShape st = support_shape(t, WHITE), sn = support_shape(n, WHITE);
    EXPECT_LT(sr.coverage, 0.7 * sa.coverage) << "the backbone ribbon covers less than the atoms";
    // Half a turn about y mirrors the silhouette left to right about the middle.
    EXPECT_NEAR(st.cx, 400 - sa.cx, 15);
    EXPECT_NEAR(st.coverage, sa.coverage, 0.1 * sa.coverage);
    EXPECT_GT(sn.coverage, 2.5 * sa.coverage)
        << "twice the magnification, about four times the area";
    int colortype = -1;
    SupportPicture c = support_read_png(clear, &colortype);
    EXPECT_EQ(colortype, 6) << "RGBA";
    EXPECT_LT(support_mean_difference(c, a), 1.0) << "the same colours, the alpha aside";
}

TEST(Batch, TransparentBackgroundHasAlphaZeroAndTheMoleculeAlphaOne) {
    const std::string picture = out_path("alpha.png");
    SupportRun run = run_headless({"--render", picture, "--size", "200x200", "--background",
                                   "transparent", "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string png = support_read_file(picture);
    unsigned char *rgba = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32(&rgba, &w, &h, (const unsigned char *)png.data(), png.size()), 0u);
    EXPECT_EQ(rgba[3], 0) << "corner";
    EXPECT_EQ(rgba[4 * (100 * w + 100) + 3], 255) << "middle";
    free(rgba);
}

// The HETATM groups keep their own levels whatever --abstraction says: waters hidden, a ligand
// drawn as ball-and-stick also at level 1, where no residue atom is left.
TEST(Batch, GroupsKeepTheirLevelsAtEveryAbstraction) {
    std::string waters, ligand;
    for (int i = 0; i < 20; i++) {
        waters += "HETATM" +
                  support_atom_line(i + 1, " O  ", "HOH", 'A', 100 + i, 3.0f * (float)i, 0, 0, "O")
                      .substr(6);
        ligand += "HETATM" + support_atom_line(i + 1, " C  ", "LIG", 'A', 1, 1.5f * (float)i,
                                               0.3f * (float)(i % 2), 0, "C")
                                 .substr(6);
    }
    const std::string waters_file = support_write_file("waters.pdb", waters);
    const std::string ligand_file = support_write_file("ligand.pdb", ligand);
    const std::string w0 = out_path("waters0.png"), l1 = out_path("ligand1.png");
    ASSERT_EQ(run_headless({"--size", "200x150", "--render", w0, "--abstraction", "0", waters_file})
                  .status,
              0);
    SupportRun run =
        run_headless({"--size", "200x150", "--render", l1, "--abstraction", "1", ligand_file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Kept 1 ligand, 0 ion and 0 water groups\n"), std::string::npos);
    EXPECT_EQ(support_shape(support_read_png(w0), WHITE).coverage, 0.0) << "waters start hidden";
    EXPECT_GT(support_shape(support_read_png(l1), WHITE).coverage, 0.001) << "the ligand shows";
}
