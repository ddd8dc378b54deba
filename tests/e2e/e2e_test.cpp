// The real viewer used as a person uses it: started once per group of checks, on an X server
// of its own and in a scratch working directory, driven with real pointer and key input sent
// by xdotool, and judged by what a user gets: console lines, the exit status, the screenshot
// files and what the window shows. Pictures are compared by measures with tolerances.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/support_picture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *BUILD_LINE = "============= "; // Static uniforms: start-up, then each build
constexpr SupportRgb WHITE = {255, 255, 255};        // The view's background
constexpr int WAIT_SECONDS = 180;                    // Bound of every wait, for slow machines
constexpr double SAME = 1.0;      // Mean channel difference below which two frames are one
constexpr double CHANGED = 2.0;   // Mean channel difference above which the picture has changed
constexpr int CAPTURE_FACTOR = 4; // Screenshot size over view size

// Camera constants the expectations are computed from: the field of view at start (base plus
// the dolly zoom's offset for setting 0) and the eye's distance from the origin.
constexpr double START_FOVY = 24.7 + 7.8;
constexpr double EYE_DISTANCE = 2.8;
constexpr double PI = 3.14159265358979323846;

// A scratch working directory with the viewer's run-time data and no screenshots/.
std::string scratch_workdir(const std::string &name) {
    std::string dir = support_make_dir(name);
    for (const char *data : {"glsl", "data", "colors"})
        fs::create_symlink(fs::current_path() / data, fs::path(dir) / data);
    return dir;
}

std::string structure(const char *name) {
    return (fs::current_path() / "tests/data" / name).string();
}

// One running viewer and what a user can do with it.
class Viewer {
  public:
    Viewer(const std::string &name, const std::vector<std::string> &args)
        : dir_(scratch_workdir(name)), run_(args, dir_) {}

    // Waits for the first frame, places the window on the screen (there is no window manager to
    // do it) and waits until its picture is still; false when any of it fails.
    bool start() {
        if (!run_.display().ok() || !run_.wait_for_output(BUILD_LINE, 2, WAIT_SECONDS))
            return false;
        window_ = run_.window();
        if (window_.empty() || !xdotool({"windowmove", window_, "10", "10"})) return false;
        // Until the first frame is swapped the window may show something else (black), as still
        // as the loaded machine keeps the viewer busy: the frame has the white background.
        return !settled_view([](const SupportPicture &p) {
                    return p.at(0, 0) == WHITE && p.at(p.width - 1, p.height - 1) == WHITE;
                }).empty();
    }

    const std::string &dir() const { return dir_; }
    const std::string &window() const { return window_; }
    SupportViewer &run() { return run_; }
    const std::string &out() const { return run_.out(); }

    bool xdotool(const std::vector<std::string> &args) {
        int status = -1;
        run_.display().xdotool(args, &status);
        return status == 0;
    }

    // A key pressed with the pointer over the view, where the keyboard's events go.
    bool key(const std::string &name) {
        return xdotool({"mousemove", "--window", window_, "100", "100", "key", name});
    }

    // A drag in the view from (x0, y0) to (x1, y1) with this X button (1 left, 2 middle, 3
    // right), with a modifier key held ("ctrl", "shift") or none ("").
    bool drag(int x0, int y0, int x1, int y1, const std::string &modifier = "",
              const std::string &button = "1") {
        std::vector<std::string> args;
        if (!modifier.empty()) args = {"keydown", modifier};
        for (const std::string &a :
             {std::string("mousemove"), std::string("--window"), window_, std::to_string(x0),
              std::to_string(y0), std::string("mousedown"), button, std::string("mousemove"),
              std::string("--window"), window_, std::to_string(x1), std::to_string(y1),
              std::string("mouseup"), button})
            args.push_back(a);
        if (!modifier.empty()) {
            args.push_back("keyup");
            args.push_back(modifier);
        }
        return xdotool(args);
    }

    // Wheel notches over the view: X button 4 turns it up, 5 down.
    bool wheel(int notches, const std::string &button) {
        std::vector<std::string> args = {"mousemove", "--window", window_, "100", "100"};
        for (int k = 0; k < notches; k++)
            args.insert(args.end(), {"click", button});
        return xdotool(args);
    }

    // A click at a point of the panel, in the panel's own coordinates.
    bool click_in_panel(int x, int y) {
        SupportGeometry panel = this->panel();
        return xdotool({"mousemove", "--window", window_, std::to_string(panel.x + x),
                        std::to_string(panel.y + y), "click", "1"});
    }

    // A left-button drag in the panel along a row, each step shown by the panel before the
    // next (hovered, pressed, moved): ImGui acts on an event in the frame after it.
    bool drag_in_panel(int x0, int x1, int y) {
        SupportGeometry panel = this->panel();
        auto at = [&](int x) {
            return std::vector<std::string>{"mousemove", "--window", window_,
                                            std::to_string(panel.x + x),
                                            std::to_string(panel.y + y)};
        };
        SupportPicture shown = panel_picture();
        for (const std::vector<std::string> &step :
             {at(x0), std::vector<std::string>{"mousedown", "1"}, at(x1)}) {
            if (!xdotool(step)) return false;
            shown = panel_changed_from(shown);
            if (shown.empty()) return false;
        }
        return xdotool({"mouseup", "1"});
    }

    void resize(int width, int height) {
        EXPECT_TRUE(
            xdotool({"windowsize", window_, std::to_string(width), std::to_string(height)}));
    }

    // The panel window docked on the right; its left edge is the view's width.
    SupportGeometry panel() const {
        std::vector<SupportGeometry> children =
            support_window_children(run_.display().name(), window_);
        return children.empty() ? SupportGeometry{0, 0, 0, 0} : children.back();
    }

    // The window as shown, or empty.
    SupportPicture window_picture() {
        run_.read_available();
        return support_capture_window(run_.display().name(), window_);
    }
    // The view left of the panel, or empty.
    SupportPicture view() {
        SupportPicture w = window_picture();
        SupportGeometry p = panel();
        if (w.empty() || p.width == 0 || p.x <= 0 || p.height != w.height) return {};
        return support_crop(w, 0, 0, p.x, w.height);
    }
    SupportPicture panel_picture() {
        SupportPicture w = window_picture();
        SupportGeometry p = panel();
        if (w.empty() || p.width == 0) return {};
        return support_crop(w, p.x, p.y, p.width, p.height);
    }

    // The view once it is still and done() holds: two captures in a row that are the same.
    // Empty when the bound passes first.
    SupportPicture settled_view(const std::function<bool(const SupportPicture &)> &done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
        SupportPicture last;
        while (std::chrono::steady_clock::now() < deadline) {
            SupportPicture now = view();
            if (!now.empty() && !last.empty() && support_mean_difference(now, last) == 0 &&
                done(now))
                return now;
            last = now;
            poll(nullptr, 0, 50); // Between captures of a window that may still be drawing
        }
        return {};
    }
    // The view once it has changed from this picture and is still again.
    SupportPicture view_changed_from(const SupportPicture &before) {
        return settled_view([&](const SupportPicture &now) {
            return support_mean_difference(now, before) > CHANGED;
        });
    }

    // The panel once it differs from this picture; empty when the bound passes first.
    SupportPicture panel_changed_from(const SupportPicture &before) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
        while (std::chrono::steady_clock::now() < deadline) {
            SupportPicture now = panel_picture();
            if (!now.empty() && support_mean_difference(now, before) > 0) return now;
            poll(nullptr, 0, 50); // Between captures of a panel that has not drawn yet
        }
        return {};
    }

    // The path of the n-th "Screenshot saved as" line, once it is there; "" otherwise.
    std::string saved_screenshot(int n) {
        if (!run_.wait_for_output("Screenshot saved as ", n, WAIT_SECONDS)) return "";
        std::regex line("Screenshot saved as (screenshots/[0-9._-]+\\.png)\n");
        auto it = std::sregex_iterator(out().begin(), out().end(), line);
        for (int k = 1; k < n && it != std::sregex_iterator(); k++)
            ++it;
        return it == std::sregex_iterator() ? "" : (*it)[1].str();
    }

    // Escape, then the end of the process.
    void quit() {
        EXPECT_TRUE(key("Escape"));
        ASSERT_TRUE(run_.wait_for_exit(WAIT_SECONDS));
        EXPECT_EQ(run_.status(), 0);
        const std::string last = "Exiting...\n";
        EXPECT_GE(out().size(), last.size());
        EXPECT_EQ(out().substr(out().size() - std::min(out().size(), last.size())), last);
    }

  private:
    std::string dir_;
    SupportViewer run_;
    std::string window_;
};

int screenshot_files(const Viewer &v) {
    fs::path dir = fs::path(v.dir()) / "screenshots";
    if (!fs::is_directory(dir)) return 0;
    return (int)std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

// A capture of the view against the window's picture of it taken just before: the PNG scaled
// down to the view's size shows the same molecule in the same place, top row first.
void expect_capture_of(const Viewer &v, const std::string &path, const SupportPicture &view) {
    SCOPED_TRACE(path);
    int colortype = -1;
    unsigned bitdepth = 0;
    SupportPicture png =
        support_read_png((fs::path(v.dir()) / path).string(), &colortype, &bitdepth);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(colortype, 2) << "RGB";
    EXPECT_EQ(bitdepth, 8u);
    ASSERT_EQ(png.width, CAPTURE_FACTOR * view.width);
    ASSERT_EQ(png.height, CAPTURE_FACTOR * view.height);
    SupportPicture small = support_scale_down(png, CAPTURE_FACTOR);
    SupportShape a = support_shape(view, WHITE), b = support_shape(small, WHITE);
    ASSERT_GT(a.coverage, 0.02) << "the view shows a molecule";
    EXPECT_NEAR(b.coverage / a.coverage, 1.0, 0.1);
    EXPECT_NEAR(b.cx, a.cx, 2.0);
    EXPECT_NEAR(b.cy, a.cy, 2.0);
    // Edges are finer in the capture, the rest agrees; upside down it would not.
    double difference = support_mean_difference(small, view);
    EXPECT_LT(difference, 8.0);
    EXPECT_LT(2 * difference, support_mean_difference(support_flip_rows(small), view));
}

// Where the view's pixels that are not background end left and right, and its centre.
struct Extent {
    int left, right;
    double centre() const { return (left + right) / 2.0; }
    int span() const { return right - left; }
};
Extent extent(const SupportPicture &view) {
    SupportShape s = support_shape(view, WHITE);
    return {s.left, s.right};
}

// Pixels per unit of the eye's space at the origin's depth, for a view of this height.
double pixels_per_unit(int view_height, double fovy_degrees) {
    return view_height / 2.0 / (EYE_DISTANCE * std::tan(fovy_degrees / 2 * PI / 180));
}

// Where a button of this colour is: the rows that hold a long run of it (a radio button's
// ring of the same colour holds only short ones), and the run's columns.
struct Button {
    int left = -1, right = -1, top = -1, bottom = -1;
    bool found() const { return top >= 0; }
};
// Buttons side by side: the first from the left of from_x, its run alone in each row.
Button find_button(const SupportPicture &p, SupportRgb colour, int min_run, int from_x = 0) {
    Button button;
    for (int y = 0; y < p.height; y++) {
        int run = 0;
        for (int x = from_x; x < p.width; x++) {
            const SupportRgb &c = p.at(x, y);
            bool match = std::abs(c.r - colour.r) <= 8 && std::abs(c.g - colour.g) <= 8 &&
                         std::abs(c.b - colour.b) <= 8;
            run = match ? run + 1 : 0;
            if (run < min_run) continue;
            if (!button.found()) button = {x - run + 1, x, y, y};
            if (x - run + 1 != button.left) continue; // A button further right
            button.right = std::max(button.right, x);
            button.bottom = y;
        }
    }
    return button;
}

} // namespace

TEST(EndToEnd, FallbackMoleculeZoomsTranslatesAndRotatesWithTheMouseAndEscapeEndsIt) {
    Viewer v("fallback", {});
    ASSERT_TRUE(v.start()) << v.out() << v.run().err();
    EXPECT_NE(v.out().find("[GUI] Prot->numSeq: 0\n"), std::string::npos);
    EXPECT_EQ(v.run().err().rfind("Usage: ./molvane <ProteinFile.pdb>\n", 0), 0u);

    // Seven atoms, one at the centre and six on the axes at distance 1: the side atoms reach a
    // little out of the unit sphere that the start view frames, so it fills the view's width
    // but for a few pixels.
    SupportPicture first = v.settled_view([](const SupportPicture &) { return true; });
    ASSERT_FALSE(first.empty());
    const int w = first.width, h = first.height;
    EXPECT_NE(first.at(w / 2, h / 2), WHITE) << "an atom at the centre";
    SupportShape start = support_shape(first, WHITE);
    EXPECT_LT(start.left, w / 20);
    EXPECT_GT(start.right, w - 1 - w / 20);

    // Ctrl-drag 100 pixels down: 30 degrees more field of view, and the whole molecule shows,
    // centred. The atoms at x = -1 and +1 lie at the origin's depth and end it left and right.
    ASSERT_TRUE(v.drag(w / 2, h / 2 - 50, w / 2, h / 2 + 50, "ctrl"));
    ASSERT_TRUE(v.run().wait_for_output("We just zoomed by 30.000000\n", 1, WAIT_SECONDS));
    SupportPicture wide = v.view_changed_from(first);
    ASSERT_FALSE(wide.empty()) << "the picture did not change";
    Extent e1 = extent(wide);
    EXPECT_LT(support_shape(wide, WHITE).coverage, start.coverage) << "smaller";
    EXPECT_GT(e1.left, 0);
    EXPECT_LT(e1.right, w - 1);
    EXPECT_NEAR(e1.centre(), (w - 1) / 2.0, 1.5) << "centred";

    // Ctrl-drag 20 pixels up: 6 degrees less. A change of the field of view scales the whole
    // picture about its centre by the ratio of the tangents.
    ASSERT_TRUE(v.drag(w / 2, h / 2, w / 2, h / 2 - 20, "ctrl"));
    ASSERT_TRUE(v.run().wait_for_output("We just zoomed by -6.000000\n", 1, WAIT_SECONDS));
    SupportPicture narrower = v.view_changed_from(wide);
    ASSERT_FALSE(narrower.empty()) << "the picture did not change";
    Extent e2 = extent(narrower);
    const double fovy = START_FOVY + 30 - 6;
    const double scale = std::tan((START_FOVY + 30) / 2 * PI / 180) / std::tan(fovy / 2 * PI / 180);
    EXPECT_NEAR(e2.span(), e1.span() * scale, 3.0);
    EXPECT_NEAR(e2.centre(), (w - 1) / 2.0, 1.5);

    // Shift-drag a quarter of the view's width to the right: a quarter of a unit, which at the
    // origin's depth is a known number of pixels. The side atoms' outlines, seen from a little
    // further aside, move a pixel more than their centres.
    const int dx = w / 4;
    ASSERT_TRUE(v.drag(w / 4, h / 2, w / 4 + dx, h / 2, "shift"));
    ASSERT_TRUE(v.run().wait_for_output("We just translated\n", 1, WAIT_SECONDS));
    SupportPicture moved = v.view_changed_from(narrower);
    ASSERT_FALSE(moved.empty()) << "the picture did not change";
    Extent e3 = extent(moved);
    const double shift = (double)dx / w * pixels_per_unit(h, fovy);
    EXPECT_NEAR(e3.centre() - e2.centre(), shift, 3.0);
    EXPECT_NEAR(e3.span(), e2.span(), 2.0);

    // A plain drag turns the molecule about its own centre, which stays where it was.
    ASSERT_TRUE(v.drag(w / 2, h / 2, w / 2 + w / 8, h / 2 + h / 10));
    ASSERT_TRUE(v.run().wait_for_output("Stopping rotation\n", 1, WAIT_SECONDS));
    SupportPicture turned = v.view_changed_from(moved);
    ASSERT_FALSE(turned.empty()) << "the picture did not change";
    const int centre_x = (int)std::lround(e3.centre());
    EXPECT_NE(turned.at(centre_x, h / 2), WHITE) << "the centre atom is where it was";
    SupportShape after = support_shape(turned, WHITE);
    EXPECT_NEAR((after.left + after.right) / 2.0, e3.centre(), 0.1 * e3.span());
    EXPECT_NEAR((after.top + after.bottom) / 2.0, (h - 1) / 2.0, 0.1 * e3.span());

    v.quit();
}

TEST(EndToEnd, WheelZoomsRightDragTranslatesAndResetKeyBringsBackTheStartView) {
    Viewer v("wheel", {});
    ASSERT_TRUE(v.start()) << v.out() << v.run().err();
    SupportPicture first = v.settled_view([](const SupportPicture &) { return true; });
    ASSERT_FALSE(first.empty());
    const int w = first.width, h = first.height;
    Extent e0 = extent(first);

    // Three notches down: the eye goes back to 2.8 / 0.9^3; the side atoms, at the origin's
    // depth, come closer to the centre by that ratio.
    ASSERT_TRUE(v.wheel(3, "5"));
    ASSERT_TRUE(v.run().wait_for_output("Eye distance: ", 3, WAIT_SECONDS));
    EXPECT_NE(v.out().find("Eye distance: 3.840878\n"), std::string::npos) << v.out();
    // The notches may be drawn one frame each, and a slow frame (a sanitizer build) can leave
    // an earlier notch's picture still for a while: wait for the last one's size.
    const double far_span = e0.span() * 0.729;
    SupportPicture far = v.settled_view([&](const SupportPicture &now) {
        return support_mean_difference(now, first) > CHANGED &&
               std::fabs(extent(now).span() - far_span) <= 0.02 * e0.span();
    });
    if (far.empty()) far = v.view_changed_from(first); // For the checks below to say how far
    ASSERT_FALSE(far.empty()) << "the picture did not change";
    Extent e1 = extent(far);
    EXPECT_LT(e1.span(), e0.span()) << "smaller";
    EXPECT_NEAR(e1.span(), e0.span() * 0.729, 0.02 * e0.span());
    EXPECT_NEAR(e1.centre(), (w - 1) / 2.0, 1.5) << "about the centre";

    // One notch up: larger by 1 / 0.9.
    ASSERT_TRUE(v.wheel(1, "4"));
    ASSERT_TRUE(v.run().wait_for_output("Eye distance: 3.456790\n", 1, WAIT_SECONDS));
    SupportPicture nearer = v.view_changed_from(far);
    ASSERT_FALSE(nearer.empty()) << "the picture did not change";
    Extent e2 = extent(nearer);
    EXPECT_NEAR(e2.span(), e1.span() / 0.9, 0.02 * e0.span());

    // A right drag an eighth of the view's width: as far as a Shift-drag moves it, an eighth
    // of a unit at the origin's depth, seen from the wheel's distance.
    const int dx = w / 8;
    ASSERT_TRUE(v.drag(w / 4, h / 2, w / 4 + dx, h / 2, "", "3"));
    ASSERT_TRUE(v.run().wait_for_output("We just translated\n", 1, WAIT_SECONDS));
    SupportPicture moved = v.view_changed_from(nearer);
    ASSERT_FALSE(moved.empty()) << "the picture did not change";
    Extent e3 = extent(moved);
    const double shift = (double)dx / w * pixels_per_unit(h, START_FOVY) * EYE_DISTANCE / 3.456790;
    EXPECT_NEAR(e3.centre() - e2.centre(), shift, 3.0);
    EXPECT_NEAR(e3.span(), e2.span(), 2.0);

    // A turn too, then `r`: the start picture again.
    ASSERT_TRUE(v.drag(w / 2, h / 2, w / 2 + w / 8, h / 2 + h / 10));
    ASSERT_TRUE(v.run().wait_for_output("Stopping rotation\n", 1, WAIT_SECONDS));
    SupportPicture turned = v.view_changed_from(moved);
    ASSERT_FALSE(turned.empty());
    ASSERT_TRUE(v.key("r"));
    ASSERT_TRUE(v.run().wait_for_output("View reset\n", 1, WAIT_SECONDS));
    SupportPicture back = v.settled_view(
        [&](const SupportPicture &now) { return support_mean_difference(now, first) < SAME; });
    EXPECT_FALSE(back.empty()) << "the start picture did not come back";
    v.quit();
}

TEST(EndToEnd, BatchPictureIsTheScreenshotAtTheSameSizeAndSettings) {
    Viewer v("batch_same", {structure("1tii.pdb")});
    ASSERT_TRUE(v.start()) << v.out() << v.run().err();
    ASSERT_TRUE(v.key("p"));
    std::string shot = v.saved_screenshot(1);
    ASSERT_NE(shot, "") << v.out() << v.run().err();
    SupportPicture window = support_read_png((fs::path(v.dir()) / shot).string());
    ASSERT_FALSE(window.empty());

    // The same start view from the command line, with no display to reach.
    const std::string batch = (fs::path(v.dir()) / "batch.png").string();
    const std::string size = std::to_string(window.width) + "x" + std::to_string(window.height);
    unsetenv("DISPLAY");
    SupportRun run =
        support_run_molvane({"--render", batch, "--size", size, structure("1tii.pdb")}, 600);
    ASSERT_EQ(run.status, 0) << run.err;
    SupportPicture picture = support_read_png(batch);
    ASSERT_EQ(picture.width, window.width);
    ASSERT_EQ(picture.height, window.height);
    EXPECT_LT(support_mean_difference(picture, window), 0.5);
    long differing = 0;
    for (size_t i = 0; i < picture.pixels.size(); i++) {
        const SupportRgb &a = picture.pixels[i], &b = window.pixels[i];
        differing += std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8;
    }
    EXPECT_LT(differing, (long)picture.pixels.size() / 1000) << "pixels that differ visibly";
    v.quit();
}

TEST(EndToEnd, ScreenshotsAreTheViewAtFourTimesItsSizeFromTheKeyAndTheButton) {
    Viewer v("screenshots", {structure("1tii.pdb")});
    ASSERT_TRUE(v.start()) << v.out() << v.run().err();

    // The window was reshaped when it was first shown: four times the view area, not 1280 x 720.
    SupportPicture before = v.settled_view([](const SupportPicture &) { return true; });
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(v.key("p"));
    std::string first = v.saved_screenshot(1);
    ASSERT_NE(first, "") << v.out() << v.run().err();
    EXPECT_EQ(screenshot_files(v), 1);
    expect_capture_of(v, first, before);
    // The capture leaves the window's viewport and projection as they were.
    SupportPicture after = v.settled_view([](const SupportPicture &) { return true; });
    EXPECT_LT(support_mean_difference(after, before), SAME);

    // The same size again; a second within one second gets a counter and keeps the first.
    ASSERT_TRUE(v.key("p"));
    std::string second = v.saved_screenshot(2);
    ASSERT_NE(second, "");
    EXPECT_NE(second, first);
    EXPECT_EQ(screenshot_files(v), 2);
    expect_capture_of(v, second, before);

    // A resize to a known view area: captures of four times it. The window is tall enough for
    // the whole panel, so that the button shows.
    const int panel = v.panel().width;
    ASSERT_GT(panel, 0);
    v.resize(800 + panel, 1000);
    SupportPicture resized = v.settled_view([](const SupportPicture &p) {
        // Every corner is background once the new size has been drawn.
        return p.width == 800 && p.height == 1000 && p.at(0, 0) == WHITE && p.at(799, 0) == WHITE &&
               p.at(0, 999) == WHITE && p.at(799, 999) == WHITE;
    });
    ASSERT_FALSE(resized.empty()) << "the view did not become 800 x 1000";
    ASSERT_TRUE(v.key("p"));
    std::string third = v.saved_screenshot(3);
    ASSERT_NE(third, "");
    expect_capture_of(v, third, resized);

    // The button does what the key does. ImGui's light style draws it in its own blue.
    SupportPicture panel_now = v.panel_picture();
    Button button = find_button(panel_now, {170, 204, 244}, 40);
    ASSERT_TRUE(button.found()) << "no \"Take screenshot\" button in the panel";
    ASSERT_TRUE(
        v.click_in_panel((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    std::string fourth = v.saved_screenshot(4);
    ASSERT_NE(fourth, "") << v.out() << v.run().err();
    EXPECT_EQ(screenshot_files(v), 4);
    expect_capture_of(v, fourth, resized);

    // A view too wide for the driver's largest capture: refused, and nothing written. The
    // panel has docked at the new right edge once the view has its new size.
    v.resize(4400, 600);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (v.panel().x != 4400 - panel && std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 50); // Until the X server shows the panel moved
    ASSERT_EQ(v.panel().x, 4400 - panel);
    ASSERT_TRUE(v.key("p"));
    const std::string refused = "Screenshot of " + std::to_string(CAPTURE_FACTOR * (4400 - panel)) +
                                " x 2400 pixels refused: the driver allows at most ";
    EXPECT_TRUE(v.run().wait_for_error(refused, 1, WAIT_SECONDS)) << v.run().err();
    EXPECT_TRUE(
        std::regex_search(v.run().err(), std::regex("(^|\n)" + refused + "[0-9]+ x [0-9]+\n")))
        << v.run().err();
    EXPECT_EQ(screenshot_files(v), 4);
    EXPECT_EQ(support_count(v.out(), "Screenshot saved as "), 4);

    v.quit();
}

TEST(EndToEnd, KeysAndTheGlobalSliderChangeWhatTheyShouldAndNoMore) {
    Viewer v("keys", {structure("1tii.pdb")});
    ASSERT_TRUE(v.start()) << v.out() << v.run().err();
    SupportPicture first = v.settled_view([](const SupportPicture &) { return true; });
    ASSERT_FALSE(first.empty());

    // i prints the inspection once more.
    const std::string report = "\tcurrently 7 of max 7 residue sequences:\n";
    ASSERT_EQ(support_count(v.out(), report), 1);
    ASSERT_TRUE(v.key("i"));
    EXPECT_TRUE(v.run().wait_for_output(report, 2, WAIT_SECONDS));

    // o builds the molecule's GPU objects again; the frame after it is the first frame.
    ASSERT_TRUE(v.key("o"));
    ASSERT_TRUE(v.run().wait_for_output(BUILD_LINE, 3, WAIT_SECONDS)) << v.out();
    // The frame after the line shows what the first frame showed; until it is swapped the
    // window may hold what the occlusion passes left, for as long as a loaded machine takes:
    // wait for that picture, not for any still one.
    SupportPicture rebuilt = v.settled_view(
        [&first](const SupportPicture &p) { return support_mean_difference(p, first) < SAME; });
    EXPECT_FALSE(rebuilt.empty()) << "the rebuilt view never showed the first frame's picture";

    // The "Global" structural abstraction slider, the first slider of the panel: its frame is
    // the first long white run from the top.
    SupportPicture panel = v.panel_picture();
    ASSERT_FALSE(panel.empty());
    int row = -1, left = -1, right = -1;
    for (int y = 0; y < panel.height && row < 0; y++) {
        int run = 0;
        for (int x = 0; x < panel.width; x++) {
            run = panel.at(x, y) == WHITE ? run + 1 : 0;
            if (run >= panel.width / 2) {
                row = y + 3; // Inside the frame, below its top edge
                right = x;
                left = x - run + 1;
            }
        }
    }
    ASSERT_GE(row, 0) << "no slider in the panel";
    while (right + 1 < panel.width && panel.at(right + 1, row) == WHITE)
        right++;
    // Dragged from its start to three quarters of its length.
    ASSERT_TRUE(v.drag_in_panel(left + 3, left + 3 * (right - left) / 4, row));
    SupportPicture abstracted = v.view_changed_from(first);
    ASSERT_FALSE(abstracted.empty()) << "the slider did not change the picture";
    v.run().read_available();
    EXPECT_EQ(support_count(v.out(), BUILD_LINE), 3) << "no buffer is rebuilt";

    v.quit();
}

// Impatient presses: several at once are each served (o rebuilds at least once more, never
// cancelled by the next press; p writes one file per press); p in a window too low for GLUT to
// draw is refused at once; the window destroyed by another client ends the viewer with 0.
TEST(EndToEnd, EveryPressCountsAndADestroyedWindowEndsTheViewer) {
    Viewer v("presses", {structure("1tii.pdb")});
    ASSERT_TRUE(v.start()) << v.out() << v.run().err();
    ASSERT_EQ(support_count(v.out(), BUILD_LINE), 2);
    ASSERT_TRUE(v.xdotool({"mousemove", "--window", v.window(), "100", "100", "key", "o", "o"}));
    EXPECT_TRUE(v.run().wait_for_output(BUILD_LINE, 3, WAIT_SECONDS)) << v.out();

    ASSERT_TRUE(
        v.xdotool({"mousemove", "--window", v.window(), "100", "100", "key", "p", "p", "p"}));
    EXPECT_NE(v.saved_screenshot(3), "") << v.out() << v.run().err();
    EXPECT_EQ(screenshot_files(v), 3);

    // One pixel high and off the top of the screen, as a window without a window manager
    // starts: GLUT draws no frame in a window it cannot show. The server tells GLUT so
    // before it sends the key, which comes later from the same client.
    v.resize(800, 1);
    ASSERT_TRUE(
        v.xdotool({"windowmove", v.window(), "10", "-20", "windowfocus", v.window(), "key", "p"}));
    EXPECT_TRUE(v.run().wait_for_error("pixels refused: the view is empty\n", 1, WAIT_SECONDS))
        << v.run().err();
    EXPECT_EQ(screenshot_files(v), 3);

    ASSERT_TRUE(v.xdotool({"windowclose", v.window()}));
    ASSERT_TRUE(v.run().wait_for_exit(WAIT_SECONDS));
    EXPECT_EQ(v.run().status(), 0);
    const std::string last = "Exiting...\n";
    ASSERT_GE(v.out().size(), last.size());
    EXPECT_EQ(v.out().substr(v.out().size() - last.size()), last);
}

// A structure file named like a windowing option is still the structure file, after "--" or
// with a path before its name: the toolkit never sees it.
TEST(EndToEnd, FileNamedLikeAToolkitOptionOpens) {
    const std::vector<std::string> cases[] = {{"--", "-display"}, {"./-display"}};
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args.back());
        std::string dir = scratch_workdir("option_named" + std::to_string(args.size()));
        fs::copy_file(structure("1tii.pdb"), fs::path(dir) / "-display");
        SupportViewer run(args, dir);
        EXPECT_TRUE(run.wait_for_output(BUILD_LINE, 2, WAIT_SECONDS)) << run.out() << run.err();
        EXPECT_NE(run.out().find("Loading protein '" + args.back() + "'"), std::string::npos);
        EXPECT_NE(run.out().find("[GUI] Prot->numSeq: 7\n"), std::string::npos) << run.out();
        EXPECT_EQ(run.status(), -1) << "still running";
    }
}

namespace {

// The path of the n-th "View saved as" line, once it is there; "" otherwise.
std::string saved_view(Viewer &v, int n) {
    if (!v.run().wait_for_output("View saved as ", n, WAIT_SECONDS)) return "";
    std::regex line("View saved as (views/1tii-[0-9._-]+\\.json)\n");
    auto it = std::sregex_iterator(v.out().begin(), v.out().end(), line);
    for (int k = 1; k < n && it != std::sregex_iterator(); k++)
        ++it;
    return it == std::sregex_iterator() ? "" : (*it)[1].str();
}

// Two pictures of one size that differ in no more than a thousandth of their pixels.
void expect_same_picture(const std::string &a_path, const std::string &b_path) {
    SupportPicture a = support_read_png(a_path), b = support_read_png(b_path);
    ASSERT_FALSE(a.empty()) << a_path;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_LT(support_mean_difference(a, b), 0.5);
    long differing = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) {
        const SupportRgb &p = a.pixels[i], &q = b.pixels[i];
        differing += std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8;
    }
    EXPECT_LT(differing, (long)a.pixels.size() / 1000) << "pixels that differ visibly";
}

} // namespace

// The export options on the viewer's command line (a factor of the view, a transparent
// background, a resolution tag), and a view turned, zoomed and moved with the mouse, saved with
// v and with the button: the batch mode draws the window's screenshot from the saved view.
TEST(EndToEnd, ViewSavedInTheWindowGivesTheScreenshotThroughTheBatchMode) {
    Viewer v("saved_view", {"--size", "2x", "--background", "transparent", "--dpi", "150",
                            structure("1tii.pdb")});
    ASSERT_TRUE(v.start()) << v.out() << v.run().err();
    SupportPicture start = v.settled_view([](const SupportPicture &) { return true; });
    ASSERT_TRUE(v.drag(200, 200, 260, 240));
    ASSERT_TRUE(v.wheel(2, "4"));
    ASSERT_TRUE(v.drag(200, 200, 230, 220, "", "3"));
    ASSERT_TRUE(v.run().wait_for_output("We just translated", 1, WAIT_SECONDS));
    SupportPicture moved = v.view_changed_from(start);
    ASSERT_FALSE(moved.empty());
    ASSERT_TRUE(v.key("v"));
    const std::string view = saved_view(v, 1);
    ASSERT_NE(view, "") << v.out() << v.run().err();
    ASSERT_TRUE(v.key("p"));
    const std::string shot = v.saved_screenshot(1);
    ASSERT_NE(shot, "") << v.out() << v.run().err();

    // The capture: twice the view, RGBA, tagged 150 dpi, edges without a white fringe.
    const std::string shot_path = (fs::path(v.dir()) / shot).string();
    SupportPngInfo info = support_png_info(shot_path);
    ASSERT_TRUE(info.read);
    EXPECT_EQ(info.width, 2u * moved.width);
    EXPECT_EQ(info.height, 2u * moved.height);
    EXPECT_EQ(info.colortype, 6u) << "RGBA";
    EXPECT_EQ(info.bitdepth, 8u);
    EXPECT_EQ(info.phys_defined, 1u);
    EXPECT_EQ(info.phys_unit, 1u) << "per metre";
    EXPECT_EQ(info.phys_x, 5906u) << "150 dpi";
    EXPECT_EQ(info.phys_y, 5906u);
    EXPECT_EQ(info.partial, 0) << "alpha is 0 or 255";
    ASSERT_GT(info.edges, 100);
    EXPECT_LT(info.edge_grey, info.inside_grey + 20) << "edges no paler than the inside";
    EXPECT_LT(info.edge_grey, 200) << "no white rim";

    // The panel's "Save view" button, right of "Take screenshot", writes another file.
    SupportPicture panel = v.panel_picture();
    Button take = find_button(panel, {170, 204, 244}, 40);
    ASSERT_TRUE(take.found());
    Button save = find_button(panel, {170, 204, 244}, 40, take.right + 2);
    ASSERT_TRUE(save.found()) << "no \"Save view\" button beside \"Take screenshot\"";
    EXPECT_EQ(save.top, take.top);
    ASSERT_TRUE(v.click_in_panel((save.left + save.right) / 2, (save.top + save.bottom) / 2));
    const std::string again = saved_view(v, 2);
    ASSERT_NE(again, "") << v.out();
    EXPECT_NE(again, view);
    EXPECT_EQ(support_read_file((fs::path(v.dir()) / again).string()),
              support_read_file((fs::path(v.dir()) / view).string()))
        << "the same view";

    // The batch mode from the saved file: its view size times 2 is the capture's size.
    const std::string batch = (fs::path(v.dir()) / "batch.png").string();
    unsetenv("DISPLAY");
    SupportRun run = support_run_molvane(
        {"--render", batch, "--view", (fs::path(v.dir()) / view).string(), "--size", "2x",
         "--background", "transparent", "--dpi", "150", structure("1tii.pdb")},
        600);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("View "), std::string::npos) << "nothing dropped";
    SupportPngInfo batch_info = support_png_info(batch);
    EXPECT_EQ(batch_info.colortype, 6u);
    EXPECT_EQ(batch_info.phys_x, 5906u);
    expect_same_picture(batch, shot_path);
    v.quit();
}

// A view of 1TII opened on 3AL1 in the viewer, with a fixed screenshot size: the line on what
// was dropped, and the window's capture is the batch picture of the same view.
TEST(EndToEnd, ViewOfAnotherStructureOpensWithWhatFitsAndAFixedScreenshotSize) {
    const std::string view = (fs::current_path() / "tests/data/1tii-view.json").string();
    Viewer v("view_other", {"--view", view, "--size", "300x200", structure("3al1.pdb")});
    ASSERT_TRUE(v.start()) << v.out() << v.run().err();
    EXPECT_NE(v.out().find("View " + view +
                           " on 3al1.pdb: dropped the settings of chains 'D', 'E', 'F', 'G', "
                           "'H', 'C' (not in it); chains 'B' take the global levels\n"),
              std::string::npos)
        << v.out();
    ASSERT_TRUE(v.key("p"));
    const std::string shot = v.saved_screenshot(1);
    ASSERT_NE(shot, "") << v.out() << v.run().err();
    const std::string shot_path = (fs::path(v.dir()) / shot).string();
    SupportPngInfo info = support_png_info(shot_path);
    EXPECT_EQ(info.width, 300u);
    EXPECT_EQ(info.height, 200u);
    EXPECT_EQ(info.colortype, 2u) << "RGB, the default background";
    EXPECT_EQ(info.phys_x, 11811u) << "300 dpi, the default";

    const std::string batch = (fs::path(v.dir()) / "batch.png").string();
    unsetenv("DISPLAY");
    SupportRun run = support_run_molvane(
        {"--render", batch, "--view", view, "--size", "300x200", structure("3al1.pdb")}, 600);
    ASSERT_EQ(run.status, 0) << run.err;
    expect_same_picture(batch, shot_path);
    v.quit();
}
