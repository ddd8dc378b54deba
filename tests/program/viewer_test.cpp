// The real viewer on a display of its own, driven as a user drives it: start-up lines, keys
// sent with xdotool, the window as the X server shows it, and how it ends.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/support_picture.h"
#include "support/test_support.h"

namespace {

constexpr const char *FRAME_LINE = "============= "; // Static uniforms: start-up, then each build

// Lines of text, each without its newline; an unterminated rest is left out.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

// The lines from the first one that starts with first, as many as patterns, matched in order;
// "" when they all match.
std::string mismatch_from(const std::string &text, const std::string &first,
                          const std::vector<std::string> &patterns) {
    std::vector<std::string> lines = lines_of(text);
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind(first, 0) != 0)
        at++;
    for (size_t k = 0; k < patterns.size(); k++, at++) {
        if (at == lines.size()) return "missing: " + patterns[k];
        if (!std::regex_match(lines[at], std::regex(patterns[k])))
            return "expected " + patterns[k] + ", got: " + lines[at];
    }
    return "";
}

// A viewer that has drawn its first frame: the frame sets the static uniforms once more.
struct RunningViewer {
    SupportViewer viewer;
    std::string window;
    explicit RunningViewer(const std::vector<std::string> &args) : viewer(args) {
        EXPECT_TRUE(viewer.display().ok()) << "no private X server";
        EXPECT_TRUE(viewer.wait_for_output(FRAME_LINE, 2)) << viewer.out() << viewer.err();
        window = viewer.window();
        EXPECT_FALSE(window.empty()) << "no window titled Tessaline";
        // Without a window manager the window starts a border's width off the screen.
        viewer.display().xdotool({"windowmove", window, "10", "10"});
    }
    // A real key press on the view: the pointer over it, so that the key goes there.
    void key(const std::string &name) {
        int status = -1;
        viewer.display().xdotool({"mousemove", "--window", window, "100", "100", "key", name},
                                 &status);
        EXPECT_EQ(status, 0) << "xdotool key " << name;
    }
};

// The window's picture as the X server holds it, children (the panel) included; empty while
// the window is still being resized or mapped.
using Capture = SupportPicture;
Capture capture(const SupportViewer &viewer, const std::string &window) {
    return support_capture_window(viewer.display().name(), window);
}

bool same_picture(const Capture &a, const Capture &b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return false;
    for (size_t i = 0; i < a.pixels.size(); i++)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g ||
            a.pixels[i].b != b.pixels[i].b)
            return false;
    return true;
}

bool is_white(SupportRgb p) {
    return p.r == 255 && p.g == 255 && p.b == 255;
}

// The panel's left edge: its window's padding makes the first column, from the left, that is
// one colour from top to bottom and not the view's white. Columns of the view are white where
// they are one colour, and the molecule breaks up the others.
int panel_left_edge(const Capture &c) {
    for (int x = 0; x < c.width; x++) {
        SupportRgb top = c.at(x, 0);
        bool uniform = true;
        for (int y = 1; y < c.height && uniform; y++) {
            SupportRgb p = c.at(x, y);
            uniform = p.r == top.r && p.g == top.g && p.b == top.b;
        }
        if (uniform && !is_white(top)) return x;
    }
    return c.width;
}

} // namespace

TEST(Viewer, StartUpBuildsTheProgramsThenReportsWindowAndSequences) {
    struct Case {
        std::vector<std::string> args;
        const char *sequences;
    };
    const Case cases[] = {{{"tests/data/1tii.pdb"}, "7"}, {{}, "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sequences);
        RunningViewer run(c.args);
        std::vector<std::string> expected = {
            "Status: Using GLEW .*",
            "Compiling sphere shader",
            "link_status: 1",
            "Compiling secondary-bonds shader",
            "link_status: 1",
            "Compiling ribbon shader",
            "link_status: 1",
            "link_status: 1",
            "link_status: 1",
            "link_status: 1",
            "============= 0\\.000000",
            "\\[GUI\\] Window ID: [1-9][0-9]*",
            std::string("\\[GUI\\] Prot->numSeq: ") + c.sequences,
            // The first frame sets the static uniforms again.
            "============= [0-9]+\\.[0-9]{6}",
        };
        EXPECT_EQ(mismatch_from(run.viewer.out(), "Status: Using GLEW", expected), "")
            << run.viewer.out();
        EXPECT_EQ(run.viewer.status(), -1) << "still running";
    }
}

TEST(Viewer, KeyIPrintsTheInspectionAgain) {
    RunningViewer run({"tests/data/1tii.pdb"});
    const std::string report = "\tcurrently 7 of max 7 residue sequences:\n";
    ASSERT_EQ(support_count(run.viewer.out(), report), 1);
    run.key("i");
    EXPECT_TRUE(run.viewer.wait_for_output(report, 2)) << run.viewer.out();
    EXPECT_TRUE(run.viewer.wait_for_output("Key press: [i,105]\n"));
}

TEST(Viewer, KeyOBuildsTheMoleculeAgainOnTheNextFrame) {
    RunningViewer run({"tests/data/1tii.pdb"});
    ASSERT_EQ(support_count(run.viewer.out(), FRAME_LINE), 2);
    run.key("o"); // Built flag 1 -> 0: the next frame builds
    EXPECT_TRUE(run.viewer.wait_for_output(FRAME_LINE, 3)) << run.viewer.out();
    run.key("o"); // 1 -> 0 again: one more build
    EXPECT_TRUE(run.viewer.wait_for_output(FRAME_LINE, 4)) << run.viewer.out();
}

TEST(Viewer, EscapeEndsWithStatusZero) {
    RunningViewer run({});
    run.key("Escape");
    ASSERT_TRUE(run.viewer.wait_for_exit());
    EXPECT_EQ(run.viewer.status(), 0);
    EXPECT_NE(run.viewer.out().find("Exiting...\n"), std::string::npos);
}

TEST(Viewer, PanelIsDockedOnTheRightBesideAWhiteViewAlsoAfterAResize) {
    RunningViewer run({"tests/data/1tii.pdb"});
    struct Size {
        int width, height;
    };
    int panel_width = 0;
    for (Size size : {Size{800, 600}, Size{1000, 700}}) {
        SCOPED_TRACE(size.width);
        int status = -1;
        run.viewer.display().xdotool(
            {"windowsize", run.window, std::to_string(size.width), std::to_string(size.height)},
            &status);
        ASSERT_EQ(status, 0);
        // The view's corners, left of the panel.
        auto corners_white = [&](const Capture &c, int edge) {
            for (int y : {0, size.height - 1})
                for (int x : {0, edge - 1})
                    if (!is_white(c.at(x, y))) return false;
            return true;
        };
        // Wait for the picture to settle: the panel along the right edge of the new size and
        // the view drawn (a loaded machine may show the panel before the view's first frame),
        // in two captures alike (one taken while the window moves shows it shifted).
        Capture c, previous;
        int edge = 0;
        for (int tries = 0; tries < 600; tries++) {
            previous = std::move(c);
            c = capture(run.viewer, run.window);
            if (c.width == size.width && c.height == size.height) {
                edge = panel_left_edge(c);
                if (edge > size.width / 2 && edge < size.width &&
                    (panel_width == 0 || size.width - edge == panel_width) &&
                    corners_white(c, edge) && same_picture(c, previous))
                    break;
            }
            poll(nullptr, 0, 100); // Between captures of a picture that is still being drawn
        }
        ASSERT_EQ(c.width, size.width);
        ASSERT_EQ(c.height, size.height);
        if (panel_width == 0) panel_width = size.width - edge;
        EXPECT_EQ(size.width - edge, panel_width) << "the panel keeps its width";
        EXPECT_GE(panel_width, 150) << "panel as wide as its controls";
        EXPECT_LE(panel_width, 400);
        EXPECT_TRUE(corners_white(c, edge)) << "the view's white background at its corners";
    }
}

TEST(Viewer, MissingColourMapEndsStartUpWithStatusOne) {
    // A working directory with the shader files and the dictionary, but no colors/.
    std::string dir = support_make_dir("nocolors");
    char root[4096];
    ASSERT_NE(getcwd(root, sizeof root), nullptr);
    for (const char *name : {"glsl", "data"})
        ASSERT_EQ(symlink((std::string(root) + "/" + name).c_str(), (dir + "/" + name).c_str()), 0);
    if (access(MOLVANE_INSTALLED_DATA "/colors/colormap.png", F_OK) == 0)
        GTEST_SKIP() << "an installed molvane in " MOLVANE_INSTALLED_DATA " holds the colour map";
    unsetenv("MOLVANE_DATA");
    // A copy of the binary with no run-time data beside it: the colour map is missing from every
    // place, which the line after the message names.
    const std::string binary = support_lone_molvane();
    SupportViewer viewer({}, dir, binary);
    ASSERT_TRUE(viewer.wait_for_exit());
    EXPECT_EQ(viewer.status(), 1);
    char real_dir[4096], real_bin[4096];
    ASSERT_NE(realpath(dir.c_str(), real_dir), nullptr);
    ASSERT_NE(realpath(binary.c_str(), real_bin), nullptr);
    const std::string bin = std::string(real_bin).substr(0, strlen(real_bin) - strlen("/molvane"));
    const std::string tail = "============= 0.000000\nError reading in png image: 48\n"
                             "Looked for colors/colormap.png in: " +
                             std::string(real_dir) + ", " + bin + ", " +
                             bin.substr(0, bin.rfind('/')) +
                             ", " MOLVANE_INSTALLED_DATA ", MOLVANE_DATA (not set)\n";
    ASSERT_GE(viewer.out().size(), tail.size());
    EXPECT_EQ(viewer.out().substr(viewer.out().size() - tail.size()), tail) << viewer.out();
}
