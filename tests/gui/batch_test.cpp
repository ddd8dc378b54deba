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

// Passed to support_shape as the colour to count as background, so it has to match what the binary
// paints behind the molecule when no --background is given.
constexpr SupportRgb WHITE = {255, 255, 255};
constexpr unsigned BOUND_SECONDS = 600; // One load and one occlusion, on a slow machine too

// The binary run with no display to reach: neither DISPLAY nor an X authority.
SupportRun run_headless(const std::vector<std::string> &args) {
    // These calls change the environment of the test process itself, and nothing puts the
    // variables back. Once one test has run the binary this way, whatever follows in the same
    // process has no display either.
    unsetenv("DISPLAY");
    unsetenv("XAUTHORITY");
    return support_run_molvane(args, BOUND_SECONDS);
}

std::string out_path(const std::string &name) {
    return support_make_dir("batch") + "/" + name;
}

// The text in line is compared as a prefix after "molvane: ", so it may stop before a part that
// varies: "--abstraction: no chain 'Q' in " leaves out the structure's name, and "--size: '100' is
// not WxH" leaves out the range.
struct BadCase {
    std::vector<std::string> args; // Before the structure file
    const char *line;              // The one line on standard error
};

} // namespace

// Each case is a full run with a picture asked for, so a bad option has to stop the binary before
// it writes anything. The --color cases expect --colour in the message, as both spellings report
// under one name, and 'A=Chain' is refused because scheme names are matched with their case.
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
        {{"--dpi", "0"}, "--dpi: '0' is not a whole number from 1 to 100000"},
        {{"--dpi", "72.5"}, "--dpi: '72.5' is not a whole number from 1 to 100000"},
        {{"--colour", "rainbow"},
         "--colour: 'rainbow' is not SCHEME or CHAIN=SCHEME with SCHEME element, chain, "
         "chain-carbons, residue-type or bfactor"},
        {{"--color", "A=Chain"}, "--colour: 'A=Chain' is not SCHEME or CHAIN=SCHEME"},
        {{"--colour", "=chain"}, "--colour: '=chain' is not SCHEME or CHAIN=SCHEME"},
        {{"--color", "Q=bfactor"}, "--colour: no chain 'Q' in "},
        {{"--frobnicate"}, "--frobnicate"},
    };
    // One path serves every case, since no run here may create it. A picture left by one bad case
    // would fail the check of that case and of those after it.
    const std::string picture = out_path("bad.png");
    for (const BadCase &c : cases) {
        // The option under test goes behind --render so that it belongs to that picture, and the
        // structure file goes last.
        std::vector<std::string> args = {"--render", picture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("tests/data/1tii.pdb");
        SupportRun run = run_headless(args);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run.status, 2) << run.err;
        // One newline in the whole of standard error means that neither a second message nor a
        // usage text follows the first.
        EXPECT_EQ(support_count(run.err, "\n"), 1) << run.err;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test: the result is 0 on a match and npos otherwise.
        EXPECT_EQ(run.err.rfind(std::string("molvane: ") + c.line, 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(picture));
    }
    // No picture asked for, or no structure: the same kind of line.
    EXPECT_EQ(run_headless({"--render", picture}).err, "molvane: FILE: give the structure file to "
                                                       "render\n");
    // Two structure files are refused as well; here the status alone is compared, not the wording.
    EXPECT_EQ(run_headless({"--render", picture, "a.pdb", "b.pdb"}).status, 2);
    EXPECT_FALSE(fs::exists(picture));
}

TEST(Batch, HelpListsEveryOptionAndEndsWithZero) {
    SupportRun run = run_headless({"--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The scheme names stand beside the options because the help has to give the values of
    // --colour too. The search takes a match anywhere in the text, so the layout of the help can
    // change freely.
    for (const char *option :
         {"--render", "--size", "--abstraction", "--illustrativeness", "--depth-cueing",
          "--ambient-light", "--perspective", "--rotate", "--euler", "--zoom", "--background",
          "--dpi", "--view", "--colour", "--color", "chain-carbons", "residue-type", "bfactor"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    // And the viewer's inputs.
    for (const char *input :
         {"left drag", "Ctrl + left drag", "right or middle drag", "wheel", "reset the view",
          "save the view", "pointer over view", "double click", "Escape"})
        EXPECT_NE(run.out.find(input), std::string::npos) << input;
}

// With no --size the picture is four times the 580 x 600 start view: 4 * 580 = 2320 and 4 * 600 =
// 2400.
TEST(Batch, WithoutADisplayWritesTheStartViewAtTheScreenshotSize) {
    const std::string picture = out_path("start.png");
    SupportRun run = run_headless({"--render", picture, "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Screenshot saved as " + picture + "\n"), std::string::npos) << run.out;
    // Starts at a value that no PNG has, so a read that leaves it unset cannot pass for RGB.
    int colortype = -1;
    unsigned bitdepth = 0;
    SupportPicture png = support_read_png(picture, &colortype, &bitdepth);
    ASSERT_EQ(png.width, 2320);
    ASSERT_EQ(png.height, 2400);
    EXPECT_EQ(colortype, 2) << "RGB";
    EXPECT_EQ(bitdepth, 8u);
    SupportShape shape = support_shape(png, WHITE);
    EXPECT_GT(shape.coverage, 0.1) << "the molecule fills a good part of the start view";
    // The expected centre is the middle of the picture, 2320 / 2 and 2400 / 2. The wide tolerance
    // is there because a molecule's outline is not symmetric, so its centroid need not fall on the
    // middle.
    EXPECT_NEAR(shape.cx, 1160, 300);
    EXPECT_NEAR(shape.cy, 1200, 300);
}

TEST(Batch, SeveralPicturesInOneRunFollowTheirOwnOptions) {
    const std::string atoms = out_path("atoms.png"), ribbon = out_path("ribbon.png"),
                      clear = out_path("clear.png"), turned = out_path("turned.png"),
                      near = out_path("near.png");
    // Options before the first --render apply to all five pictures, here the size; those after a
    // --render apply to that picture alone. The first picture has none of its own and is what the
    // other four are compared with.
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
    // The shader message is counted to show that the five pictures share one start of the
    // renderer: five separate starts would print it five times.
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
    // Seen from behind, the molecule has the same outline mirrored, so its area stays the same but
    // for small differences, for which a tenth is allowed.
    EXPECT_NEAR(st.coverage, sa.coverage, 0.1 * sa.coverage);
    // Zoom 2 doubles width and height, so the area grows about fourfold. The limit is only 2.5
    // because whatever moves out of the frame no longer counts: a coverage of 0.15 could reach 0.6
    // and has to pass 0.375.
    EXPECT_GT(sn.coverage, 2.5 * sa.coverage)
        << "twice the magnification, about four times the area";
    int colortype = -1;
    SupportPicture c = support_read_png(clear, &colortype);
    EXPECT_EQ(colortype, 6) << "RGBA";
    EXPECT_LT(support_mean_difference(c, a), 1.0) << "the same colours, the alpha aside";
}

// --colour and its other spelling: by element is the default to the pixel; by chain, or one
// chain by B-factor, changes the colours and not the silhouette; the last one given counts.
TEST(Batch, ColourOptionRecoloursThePictureAndElementIsTheDefault) {
    const std::string plain = out_path("plain.png"), element = out_path("element.png"),
                      chain = out_path("chain.png"), one = out_path("one.png"),
                      back = out_path("back.png");
    // The last picture is given chain and then element. If the first one counted, it would look
    // like the chain picture and differ from the plain one.
    SupportRun run = run_headless({"--size",
                                   "300x300",
                                   "--render",
                                   plain,
                                   "--render",
                                   element,
                                   "--colour",
                                   "element",
                                   "--render",
                                   chain,
                                   "--color",
                                   "chain",
                                   "--render",
                                   one,
                                   "--colour",
                                   "D=bfactor",
                                   "--render",
                                   back,
                                   "--colour",
                                   "chain",
                                   "--colour",
                                   "element",
                                   "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    SupportPicture p = support_read_png(plain), e = support_read_png(element);
    SupportPicture c = support_read_png(chain), o = support_read_png(one);
    SupportPicture b = support_read_png(back);
    // Makes sure there are pixels to compare before a difference of zero is taken as a match.
    ASSERT_FALSE(p.empty());
    // Exactly zero, not merely small: naming the default scheme has to take the same path as
    // leaving it out, and two renderings of one scene have to agree to the last bit.
    EXPECT_EQ(support_mean_difference(p, e), 0.0);
    EXPECT_EQ(support_mean_difference(p, b), 0.0);
    EXPECT_GT(support_mean_difference(p, c), 5.0);
    // Recolouring chain D alone has to show, yet stay below the change that colouring by chain
    // makes over the whole molecule. This bounds it from both sides, so a CHAIN=SCHEME that did
    // nothing or coloured everything strongly would fail.
    double d_only = support_mean_difference(p, o);
    EXPECT_GT(d_only, 0.5);
    EXPECT_LT(d_only, support_mean_difference(p, c)) << "one chain of seven";
    // The count of molecule pixels may move by one percent at most, which shows that a scheme
    // changes colours and leaves the geometry alone.
    EXPECT_NEAR(support_shape(c, WHITE).count, support_shape(p, WHITE).count,
                0.01 * support_shape(p, WHITE).count);
}

TEST(Batch, TransparentBackgroundHasAlphaZeroAndTheMoleculeAlphaOne) {
    const std::string picture = out_path("alpha.png");
    SupportRun run = run_headless({"--render", picture, "--size", "200x200", "--background",
                                   "transparent", "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Decoded here with LodePNG directly because the test needs the alpha bytes. lodepng_decode32
    // gives four bytes per pixel, R, G, B, A, whatever the file's own colour type, and the buffer
    // is the caller's to free.
    std::string png = support_read_file(picture);
    unsigned char *rgba = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32(&rgba, &w, &h, (const unsigned char *)png.data(), png.size()), 0u);
    // Byte 3 is the alpha of the first pixel, the top left corner, which the molecule must not
    // reach in the start view.
    EXPECT_EQ(rgba[3], 0) << "corner";
    // The pixel at x = 100, y = 100. With w = 200 its index is 100 * 200 + 100 = 20100, so its
    // alpha is byte 4 * 20100 + 3 = 80403.
    EXPECT_EQ(rgba[4 * (100 * w + 100) + 3], 255) << "middle";
    free(rgba);
}

// The PNG's header as LodePNG reads it back: colour type, bit depth and the pHYs chunk.
struct PngHeader {
    // 99 is no PNG colour type, so when the file cannot be decoded the header keeps a value that
    // fails the comparison in the test. The order of the fields matters, as png_header fills them
    // by position.
    unsigned colortype = 99, bitdepth = 0, phys_defined = 0, phys_x = 0, phys_y = 0, phys_unit = 0;
};
// Uses the decoder's state, because the simpler decode calls return pixels without the file's
// header data. A file that cannot be decoded gives the default header, not an error.
PngHeader png_header(const std::string &path) {
    std::string png = support_read_file(path);
    unsigned char *pixels = nullptr;
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    PngHeader header;
    if (lodepng_decode(&pixels, &w, &h, &state, (const unsigned char *)png.data(), png.size()) ==
        0) {
        const LodePNGInfo &info = state.info_png;
        header = {info.color.colortype, info.color.bitdepth, info.phys_defined,
                  info.phys_x,          info.phys_y,         info.phys_unit};
    }
    // Outside the condition so that both outcomes pass through it: after a failure the pointer may
    // still be null, and freeing null does nothing.
    free(pixels);
    // Releases what the state owns. The header holds plain copies of the numbers, so it stays
    // valid after this.
    lodepng_state_cleanup(&state);
    return header;
}

TEST(Batch, PicturesCarryTheirResolutionTag300DpiByDefault) {
    const struct {
        std::vector<std::string> args;
        // An inch is 0.0254 m: 300 / 0.0254 = 11811.02 gives 11811, while 72 / 0.0254 = 2834.65
        // gives 2835 and so tells rounding from cutting off. For 1 dpi, 39.37 gives 39.
        unsigned per_metre; // dpi / 0.0254, rounded
        unsigned colortype;
    } cases[] = {
        {{}, 11811, LCT_RGB},
        {{"--dpi", "600"}, 23622, LCT_RGB},
        {{"--dpi", "72", "--background", "transparent"}, 2835, LCT_RGBA},
        {{"--dpi", "1"}, 39, LCT_RGB},
    };
    // Every case writes over the same file. The status is asserted before the file is read, so a
    // failed run ends the test and the picture of the case before is not taken for its result.
    const std::string picture = out_path("dpi.png");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.per_metre);
        std::vector<std::string> args = {"--render", picture, "--size", "64x48"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("tests/data/1tii.pdb");
        SupportRun run = run_headless(args);
        ASSERT_EQ(run.status, 0) << run.err;
        PngHeader header = png_header(picture);
        EXPECT_EQ(header.colortype, c.colortype);
        EXPECT_EQ(header.bitdepth, 8u);
        EXPECT_EQ(header.phys_defined, 1u) << "a pHYs chunk";
        // In a pHYs chunk unit 1 means pixels per metre; unit 0 would give the pixel's shape alone
        // and no resolution.
        EXPECT_EQ(header.phys_unit, 1u) << "in metres";
        EXPECT_EQ(header.phys_x, c.per_metre);
        EXPECT_EQ(header.phys_y, c.per_metre);
    }
}

// Against transparency the molecule's edge pixels carry no white: the frame does not blend
// them with the background, so every pixel is either background (alpha 0) or molecule
// (alpha 255), and the molecule's pixels beside the background are as dark as its inside.
TEST(Batch, TransparentEdgesHaveNoWhiteFringe) {
    const std::string picture = out_path("fringe.png");
    SupportRun run = run_headless({"--render", picture, "--size", "400x400", "--background",
                                   "transparent", "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string png = support_read_file(picture);
    unsigned char *rgba = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32(&rgba, &w, &h, (const unsigned char *)png.data(), png.size()), 0u);
    // Both helpers read the decoded buffer through a reference, so they must not be called once it
    // is freed.
    auto alpha = [&](unsigned x, unsigned y) { return rgba[4 * (y * w + x) + 3]; };
    auto grey = [&](unsigned x, unsigned y) {
        const unsigned char *p = rgba + 4 * (y * w + x);
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    int partial = 0, edges = 0, inside = 0;
    double edge_sum = 0, inside_sum = 0;
    // The outermost rows and columns are left out so that the four neighbours of a pixel lie
    // inside the picture. The bound is written y + 1 < h because h - 1 would wrap round to a huge
    // number if the unsigned h were 0.
    for (unsigned y = 1; y + 1 < h; y++)
        for (unsigned x = 1; x + 1 < w; x++) {
            // Counted before the background is skipped, since a half-transparent pixel is neither
            // background nor molecule and would otherwise go unnoticed.
            if (alpha(x, y) != 0 && alpha(x, y) != 255) partial++;
            if (alpha(x, y) != 255) continue;
            // A molecule pixel is an edge when at least one of its four direct neighbours is fully
            // transparent; diagonal neighbours do not count.
            bool edge =
                !alpha(x - 1, y) || !alpha(x + 1, y) || !alpha(x, y - 1) || !alpha(x, y + 1);
            (edge ? edge_sum : inside_sum) += grey(x, y);
            (edge ? edges : inside)++;
        }
    free(rgba);
    EXPECT_EQ(partial, 0);
    // Enough pixels of both kinds are needed for the means to say something, and these two checks
    // also keep the divisions below from dividing by zero.
    ASSERT_GT(edges, 100);
    ASSERT_GT(inside, 1000);
    // A blended rim would show here: if the inside has a mean grey of 100, an edge mixed half with
    // white is (100 + 255) / 2 = 177.5, far above the allowed 120.
    EXPECT_LT(edge_sum / edges, inside_sum / inside + 20) << "edges no paler than the inside";
    // The absolute limit catches what the relative one cannot, a picture that is pale all over.
    EXPECT_LT(edge_sum / edges, 200) << "no white rim";
}

// The HETATM groups keep their own levels whatever --abstraction says: waters hidden, a ligand
// drawn as ball-and-stick also at level 1, where no residue atom is left.
TEST(Batch, GroupsKeepTheirLevelsAtEveryAbstraction) {
    std::string waters, ligand;
    // The waters are 20 residues, numbered 100 to 119 and 3 apart, while the carbons share residue
    // 1 and so form one group. The carbons step by 1.5 along x and zigzag by 0.3 in y, about 1.53
    // from one to the next, near the length of a carbon-carbon bond.
    for (int i = 0; i < 20; i++) {
        // A PDB record's name fills the first six columns. Cutting six characters and putting the
        // six of HETATM in their place keeps the later columns where a reader expects them.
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
    // Level 0 is the one that draws atoms in full, so it is the level at which waters would show
    // if they followed --abstraction.
    ASSERT_EQ(run_headless({"--size", "200x150", "--render", w0, "--abstraction", "0", waters_file})
                  .status,
              0);
    SupportRun run =
        run_headless({"--size", "200x150", "--render", l1, "--abstraction", "1", ligand_file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Kept 1 ligand, 0 ion and 0 water groups\n"), std::string::npos);
    // Exactly zero: the file holds nothing but waters, so a single drawn pixel would mean that
    // they are not hidden.
    EXPECT_EQ(support_shape(support_read_png(w0), WHITE).coverage, 0.0) << "waters start hidden";
    // A thin chain of atoms covers little. On 200 x 150 = 30000 pixels the limit of 0.001 asks for
    // more than 30 of them.
    EXPECT_GT(support_shape(support_read_png(l1), WHITE).coverage, 0.001) << "the ligand shows";
}

namespace {

// A view file as the viewer writes it, for 1TII: half a turn about y, chain A a ribbon, a view
// area of 200 x 150.
const std::string VIEW_1TII = support_read_file("tests/data/1tii-view.json");

// The view with one piece of its text replaced.
std::string view_with(const std::string &part, const std::string &replacement) {
    // Works on a copy, so the text the other cases start from stays as it was read.
    std::string text = VIEW_1TII;
    EXPECT_FALSE(text.empty());
    size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    // Replaces the first match only. Without the check a missing piece would make replace throw;
    // this way the failed expectation above names the piece and the unchanged text is returned.
    if (at != std::string::npos) text.replace(at, part.size(), replacement);
    return text;
}

} // namespace

// Not JSON, wrong types, values out of range, a turn that is none, keys missing or unknown:
// one line naming the file and the problem, status 2, no picture, in the batch mode and in the
// viewer (which checks the file before it opens a window: here there is no display at all).
TEST(Batch, BadViewFilesEndWithOneLineNamingTheFileAndStatusTwo) {
    // The view's half turn about y is a matrix with rows (-1, 0, 0), (0, 1, 0), (0, 0, -1).
    // Turning the last row's -1 into 1 makes the determinant -1, a mirror image; turning the
    // middle row into (-1, 0, 0) repeats the first, so the rows are no longer perpendicular. The
    // unfinished text is 11 characters long, hence the parse error at column 12. Where a key is
    // taken out its comma goes too, so that the rest is still JSON.
    const struct {
        std::string text;
        const char *problem;
    } cases[] = {
        {"{\"camera\": ", "not JSON: parse error at line 1, column 12"},
        {"[1, 2]", "the file: is not an object"},
        {view_with("\"depth_cueing\": 0", "\"depth_cueing\": \"high\""),
         "depth_cueing: \"high\" is not a number"},
        {view_with("\"ambient_light\": 0.2", "\"ambient_light\": 2"),
         "ambient_light: 2 is not a number from 0 to 1"},
        {view_with("\"A\": 1", "\"A\": 1.5"),
         "abstraction.chains.A: 1.5 is not a number from 0 to 1"},
        {view_with("\"eye_distance\": 1", "\"eye_distance\": 5"),
         "camera.eye_distance: 5 is not a number from 0.25 to 3"},
        {view_with("[0, 0, -1]", "[0, 0, 1]"), "camera.rotation: is a mirror image"},
        {view_with("[0, 1, 0]", "[-1, 0, 0]"), "camera.rotation: is not a rotation"},
        {view_with("[0, 1, 0]", "[0, 1]"), "camera.rotation[1]: is not an array of 3 numbers"},
        {view_with("\"translation\": [0, 0]", "\"translation\": [0, null]"),
         "camera.translation[1]: null is not a number"},
        {view_with("\"view_size\": [200, 150]", "\"view_size\": [0, 150]"),
         "view_size[0]: 0 is not a number from 1 to 16384"},
        {view_with("\"perspective\": \"none\"", "\"perspective\": \"fisheye\""),
         "perspective: \"fisheye\" is not \"none\", \"dolly\" or \"attenuation\""},
        {view_with("\"waters\": false", "\"waters\": 0"), "ligands.waters: 0 is not true or false"},
        {view_with("\"depth_cueing\": 0,", ""), "no key 'depth_cueing'"},
        {view_with("\"depth_cueing\": 0,", "\"depth_cueing\": 0, \"colour\": 1,"),
         "the file: unknown key 'colour'"},
    };
    const std::string picture = out_path("bad_view.png");
    for (size_t k = 0; k < std::size(cases); k++) {
        SCOPED_TRACE(cases[k].problem);
        // Each case has a file of its own, because the message has to begin with that file's path.
        const std::string view =
            support_write_file("bad" + std::to_string(k) + ".json", cases[k].text);
        const std::string line = "molvane: " + view + ": " + cases[k].problem;
        // The same view goes through both modes: with --render as a batch run, and without it as
        // the viewer would start.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"--render", picture, "--view", view, "tests/data/1tii.pdb"},
              std::vector<std::string>{"--view", view, "tests/data/1tii.pdb"}}) {
            SupportRun run = run_headless(args);
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_EQ(support_count(run.err, "\n"), 1) << run.err;
            EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
            // The message about loading must be absent: a bad view is refused before the time for
            // reading the structure is spent.
            EXPECT_EQ(run.out.find("Loading protein"), std::string::npos) << "checked first";
            EXPECT_FALSE(fs::exists(picture));
        }
    }
    // The whole message is compared here, with the system's own text for a file that does not
    // exist.
    SupportRun missing = run_headless({"--view", "no/such.json", "tests/data/1tii.pdb"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "molvane: no/such.json: cannot be read (No such file or directory)\n");
}

// A view gives camera and levels; options given with it change it; its size's factor is the
// picture's size.
TEST(Batch, ViewSetsTheCameraAndLevelsAndOptionsWithItChangeThem) {
    const std::string view = "tests/data/1tii-view.json";
    const std::string from_view = out_path("from_view.png"), from_options = out_path("opts.png"),
                      changed = out_path("changed.png"), plain = out_path("plain.png");
    // Four pictures in two pairs: the view against the same settings spelled as options, and the
    // view with chain A set back to 0 against the half turn alone. The first takes its 400 x 300
    // from the factor, 2 * 200 by 2 * 150, so that the pairs can be compared pixel by pixel.
    SupportRun run = run_headless({"--render",
                                   from_view,
                                   "--view",
                                   view,
                                   "--size",
                                   "2x",
                                   "--render",
                                   from_options,
                                   "--size",
                                   "400x300",
                                   "--rotate",
                                   "180,0,1,0",
                                   "--abstraction",
                                   "A=1",
                                   "--render",
                                   changed,
                                   "--view",
                                   view,
                                   "--abstraction",
                                   "A=0",
                                   "--size",
                                   "400x300",
                                   "--render",
                                   plain,
                                   "--size",
                                   "400x300",
                                   "--rotate",
                                   "180,0,1,0",
                                   "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("View "), std::string::npos) << "every chain fits: no line";
    SupportPicture v = support_read_png(from_view), o = support_read_png(from_options);
    SupportPicture c = support_read_png(changed), p = support_read_png(plain);
    ASSERT_EQ(v.width, 400) << "2x the view's 200 x 150";
    ASSERT_EQ(v.height, 300);
    EXPECT_LT(support_mean_difference(v, o), 0.5) << "the view is its options";
    EXPECT_LT(support_mean_difference(c, p), 0.5) << "--abstraction after it changed it";
    // Keeps the two comparisons above from passing for nothing: if chain A's level had no visible
    // effect, all four pictures would look alike.
    EXPECT_GT(support_mean_difference(v, p), 2.0) << "chain A's ribbon shows";
}

// --size Nx: a factor of the start view (580 x 600) or of a view's size; 0x and 17x refused.
TEST(Batch, SizeAsAFactorOfTheView) {
    const std::string picture = out_path("factor.png");
    const std::string view = "tests/data/1tii-view.json";
    // With no --size the factor is 4, for the start view (4 * 580 by 4 * 600) as for a view file
    // (4 * 200 by 4 * 150). A given factor multiplies the view's own size, 3 * 200 by 3 * 150, and
    // a size written as WxH replaces it.
    const struct {
        std::vector<std::string> args;
        unsigned width, height;
    } cases[] = {{{"--size", "1x"}, 580, 600},
                 {{}, 2320, 2400},
                 {{"--view", view}, 800, 600},
                 {{"--view", view, "--size", "3x"}, 600, 450},
                 {{"--view", view, "--size", "64x32"}, 64, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<std::string> args = {"--render", picture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("tests/data/1tii.pdb");
        SupportRun run = run_headless(args);
        ASSERT_EQ(run.status, 0) << run.err;
        SupportPngInfo info = support_png_info(picture);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
    }
    // A factor below and one above the range, one that is not whole, and one with no number at
    // all. The picture is still there from the good cases, so its absence cannot be tested here.
    for (const char *bad : {"0x", "17x", "2.5x", "x"}) {
        SupportRun run = run_headless({"--render", picture, "--size", bad, "tests/data/1tii.pdb"});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.err.find("--size: '" + std::string(bad) + "' is not"), std::string::npos)
            << run.err;
    }
}

// A view of 1TII on 3AL1: chain A keeps its level, the chains 3AL1 lacks are dropped and its
// chain B takes the view's global level, which one line says.
TEST(Batch, ViewOfAnotherStructureKeepsItsChainsByNameAndSaysWhatItDropped) {
    const std::string view = "tests/data/1tii-view.json";
    const std::string with_view = out_path("3al1_view.png"), with_options = out_path("3al1.png");
    // The second picture sets only the turn and chain A. The two can agree only if chain B, which
    // the view does not name, gets from the view's global level the look it has by default.
    SupportRun run = run_headless({"--size", "300x300", "--render", with_view, "--view", view,
                                   "--render", with_options, "--rotate", "180,0,1,0",
                                   "--abstraction", "A=1", "tests/data/3al1.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = "View " + view +
                             " on tests/data/3al1.pdb: dropped the settings of chains 'D', 'E', "
                             "'F', 'G', 'H', 'C' (not in it); chains 'B' take the global levels\n";
    EXPECT_EQ(support_count(run.out, line), 1) << run.out;
    EXPECT_LT(support_mean_difference(support_read_png(with_view), support_read_png(with_options)),
              0.5);

    // A chain named only by the colour schemes is dropped as loudly as one of the levels.
    std::string text = support_read_file(view);
    // The new key goes right behind the opening brace, and its trailing comma parts it from the
    // key that was first. Chain Z is not in 1TII, and no level names it.
    text.insert(text.find('{') + 1,
                R"( "colour_scheme": {"global": "element", "chains": {"Z": "chain"}},)");
    const std::string edited = support_write_file("1tii-view-z.json", text);
    run = run_headless(
        {"--size", "100x100", "--render", with_view, "--view", edited, "tests/data/1tii.pdb"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The newline right after "(not in it)" is part of the match: the levels cover every chain of
    // 1TII, so the line must end there and not go on about chains that take the global levels.
    EXPECT_EQ(support_count(run.out, "View " + edited +
                                         " on tests/data/1tii.pdb: dropped the settings of "
                                         "chains 'Z' (not in it)\n"),
              1)
        << run.out;
}
