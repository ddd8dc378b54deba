// The screenshot target in the test window's GL context: its objects and storage per size,
// saving (read-back, flip, PNG, names, failures), and the renderer's two halves of a capture
// frame around a scene drawn with the viewer's camera. Every test works in a scratch directory.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glut.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <lodepng.h>

#include "oglf/gl_window.h"
#include "oglf/oglf_trackball.h"
#include "render/renderer.h"
#include "render/screenshot.h"
#include "support/support_picture.h"

namespace fs = std::filesystem;

namespace {

using Rgb = SupportRgb;

constexpr Rgb RED = {255, 0, 0}, BLUE = {0, 0, 255}, GREEN = {0, 255, 0};
constexpr int MARK = 4; // Side of the green square in the top left corner, pixels

// A PNG file with the colour type and bit depth its header declares.
struct Png {
    SupportPicture picture;
    int colortype = -1;
    unsigned bitdepth = 0;
    unsigned width = 0, height = 0;
    Rgb at(unsigned x, unsigned y) const { return picture.at((int)x, (int)y); }
};

Png read_png(const std::string &path) {
    Png png;
    png.picture = support_read_png(path, &png.colortype, &png.bitdepth);
    png.width = (unsigned)png.picture.width;
    png.height = (unsigned)png.picture.height;
    return png;
}

// Fills a rectangle of the bound framebuffer (GL coordinates, from the bottom) with a colour.
void fill_rect(int x, int y, int w, int h, Rgb c) {
    glScissor(x, y, w, h);
    glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The target as a test picture: top half red, bottom half blue, a green square at the top left.
void paint(const Screenshot &shot) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, shot.framebuffer);
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    int w = shot.width, h = shot.height;
    fill_rect(0, h / 2, w, h - h / 2, RED);
    fill_rect(0, 0, w, h / 2, BLUE);
    fill_rect(0, h - MARK, MARK, MARK, GREEN);
    glPopAttrib();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

void paint_flat(const Screenshot &shot, Rgb c) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, shot.framebuffer);
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    fill_rect(0, 0, shot.width, shot.height, c);
    glPopAttrib();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// What the test picture holds at (x, y) counted from the top.
Rgb painted(unsigned height, unsigned x, unsigned y) {
    if (x < MARK && y < MARK) return GREEN;
    return y < height - height / 2 ? RED : BLUE;
}

// A target made as start-up makes it.
Screenshot made(int width, int height) {
    Screenshot shot = {};
    screenshot_set_size(&shot, width, height);
    screenshot_setup(&shot, gl_window_start().window);
    return shot;
}

struct Saved {
    int result;
    std::string out, err;
};

Saved save(Screenshot *shot) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = screenshot_save(shot);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    return {result, out, testing::internal::GetCapturedStderr()};
}

// The path of a "Screenshot saved as <path>" line; "" when the text is not exactly that line.
std::string saved_path(const std::string &out) {
    std::smatch m;
    static const std::regex line("Screenshot saved as (screenshots/[0-9_.-]+\\.png)\n");
    return std::regex_match(out, m, line) ? m[1].str() : "";
}

std::string local_stamp() {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d_%H.%M.%S", &local);
    return stamp;
}

GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

GLint texture_level0(const Screenshot &shot, GLenum name) {
    GLint value = -1;
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, shot.texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    return value;
}

GLint renderbuffer(const Screenshot &shot, GLenum name) {
    GLint value = -1;
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, shot.renderbuffer);
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, name, &value);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    return value;
}

GLenum status_of(const Screenshot &shot) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, shot.framebuffer);
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return status;
}

// Every test runs in a fresh scratch directory without screenshots/.
class Screenshots : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::current_path();
        char pattern[] = "/tmp/molvane-shot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(root_);
        fs::remove_all(dir_);
    }
    fs::path root_, dir_;
};

} // namespace

TEST_F(Screenshots, SetupMakesACompleteTargetOfTheSizeWithZeroedBuffers) {
    Screenshot shot = made(1280, 720);
    EXPECT_NE(shot.framebuffer, 0u);
    EXPECT_NE(shot.renderbuffer, 0u);
    EXPECT_NE(shot.texture, 0u);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(status_of(shot), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
    EXPECT_EQ(texture_level0(shot, GL_TEXTURE_WIDTH), 1280);
    EXPECT_EQ(texture_level0(shot, GL_TEXTURE_HEIGHT), 720);
    EXPECT_EQ(texture_level0(shot, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    GLint wrap_s = 0, wrap_t = 0, mag = 0, min = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(wrap_s, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wrap_t, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(mag, GL_LINEAR);
    EXPECT_EQ(min, GL_LINEAR);
    EXPECT_EQ(renderbuffer(shot, GL_RENDERBUFFER_WIDTH_EXT), 1280);
    EXPECT_EQ(renderbuffer(shot, GL_RENDERBUFFER_HEIGHT_EXT), 720);
    EXPECT_GT(renderbuffer(shot, GL_RENDERBUFFER_DEPTH_SIZE_EXT), 0);
    ASSERT_NE(shot.pixels, nullptr);
    ASSERT_NE(shot.flipped, nullptr);
    const size_t bytes = 1280 * 720 * 3;
    EXPECT_EQ(std::count(shot.pixels, shot.pixels + bytes, 0), (long)bytes);
    EXPECT_EQ(std::count(shot.flipped, shot.flipped + bytes, 0), (long)bytes);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(ScreenshotsDeathTest, IncompleteFramebufferAtStartUpEndsWithStatus21) {
    // A target without pixels cannot be complete.
    auto start_up = [] {
        Screenshot shot = {};
        screenshot_set_size(&shot, 0, 0);
        screenshot_setup(&shot, gl_window_start().window);
    };
    EXPECT_EXIT(start_up(), testing::ExitedWithCode(21), "^Framebuffer status incomplete!\n$");
}

TEST_F(Screenshots, SaveWritesOne8BitRgbPngTopRowFirstAndLeavesGlStateAsItWas) {
    struct Size {
        int width, height;
    };
    // A width that is not a multiple of 4 as well: rows are read back tightly packed.
    for (Size size : {Size{64, 48}, Size{30, 21}, Size{1280, 720}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        fs::remove_all("screenshots");
        Screenshot shot = made(size.width, size.height);
        paint(shot);
        glActiveTexture(GL_TEXTURE2);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        std::string before = local_stamp();
        Saved saved = save(&shot);
        std::string after = local_stamp();
        EXPECT_EQ(saved.result, 1);
        EXPECT_EQ(saved.err, "");
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
        EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 8);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);

        // Named by the local time of the capture, in screenshots/, which it created.
        std::string path = saved_path(saved.out);
        ASSERT_NE(path, "") << saved.out;
        EXPECT_TRUE(path == "screenshots/" + before + ".png" ||
                    path == "screenshots/" + after + ".png")
            << path;
        ASSERT_EQ(std::distance(fs::directory_iterator("screenshots"), fs::directory_iterator()),
                  1);

        Png png = read_png(path);
        EXPECT_EQ(png.colortype, LCT_RGB);
        EXPECT_EQ(png.bitdepth, 8u);
        ASSERT_EQ(png.width, (unsigned)size.width);
        ASSERT_EQ(png.height, (unsigned)size.height);
        // Flat colours written with glClear: every pixel is exactly what was painted.
        int wrong = 0;
        for (unsigned y = 0; y < png.height; y++)
            for (unsigned x = 0; x < png.width; x++)
                wrong += !(png.at(x, y) == painted(png.height, x, y));
        EXPECT_EQ(wrong, 0) << "top left " << png.at(0, 0) << ", bottom left "
                            << png.at(0, png.height - 1);
    }
}

TEST_F(Screenshots, CapturesWithinOneSecondGetACounterAndNoneIsReplaced) {
    Screenshot shot = made(32, 16);
    std::vector<std::string> paths;
    std::map<std::string, int> per_stamp;
    bool shared_a_second = false;
    for (int k = 0; k < 20 && !shared_a_second; k++) {
        paint_flat(shot, {10 * k, 255 - 10 * k, 100});
        Saved saved = save(&shot);
        std::string path = saved_path(saved.out);
        ASSERT_NE(path, "") << saved.out << saved.err;
        // screenshots/<stamp>.png for the first of a second, then <stamp>_2.png, _3.png...
        std::smatch m;
        ASSERT_TRUE(
            std::regex_match(path, m, std::regex("screenshots/([0-9._-]{19})(_([0-9]+))?\\.png")));
        int n = ++per_stamp[m[1].str()];
        EXPECT_EQ(m[3].str(), n == 1 ? "" : std::to_string(n)) << path;
        shared_a_second = n > 1;
        paths.push_back(path);
    }
    ASSERT_TRUE(shared_a_second) << "no two captures within one second";
    for (size_t k = 0; k < paths.size(); k++) {
        Png png = read_png(paths[k]);
        ASSERT_EQ(png.width, 32u) << paths[k];
        EXPECT_EQ(png.at(5, 5), (Rgb{10 * (int)k, 255 - 10 * (int)k, 100})) << paths[k];
    }
}

TEST_F(Screenshots, FailedWritePrintsPathAndReasonOnStandardErrorAndNoSuccessLine) {
    struct Case {
        const char *what;
        void (*make)();
        const char *reason;
    };
    const Case cases[] = {
        {"screenshots is a file", [] { std::ofstream("screenshots") << "x"; }, "Not a directory"},
        {"screenshots is a dangling link",
         [] { fs::create_symlink("nowhere/at/all", "screenshots"); }, "No such file or directory"},
    };
    Screenshot shot = made(16, 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("screenshots");
        c.make();
        paint(shot);
        Saved saved = save(&shot);
        EXPECT_EQ(saved.result, 0);
        EXPECT_EQ(saved.out, "");
        EXPECT_TRUE(std::regex_match(
            saved.err, std::regex("Screenshot not saved as screenshots/[0-9._-]{19}\\.png: " +
                                  std::string(c.reason) + "\n")))
            << saved.err;
    }
}

TEST_F(Screenshots, StorageIsRemadeAfterASizeChangeAndReusedOtherwise) {
    Screenshot shot = made(64, 48);
    screenshot_update_when_tainted(&shot); // Start-up's size was set before the storage
    EXPECT_EQ(shot.tainted, 0);

    // Unchanged size: the same buffers, contents and all.
    shot.pixels[0] = 77;
    screenshot_update_when_tainted(&shot);
    EXPECT_EQ(shot.pixels[0], 77) << "the storage was remade";

    screenshot_set_size(&shot, 96, 80);
    EXPECT_EQ(shot.width, 96);
    EXPECT_EQ(shot.height, 80);
    EXPECT_EQ(shot.tainted, 1);
    EXPECT_EQ(texture_level0(shot, GL_TEXTURE_WIDTH), 64) << "no GL storage before the capture";
    screenshot_update_when_tainted(&shot);
    EXPECT_EQ(shot.tainted, 0);
    EXPECT_EQ(shot.pixels[0], 0) << "new, zero-filled storage";
    EXPECT_EQ(texture_level0(shot, GL_TEXTURE_WIDTH), 96);
    EXPECT_EQ(texture_level0(shot, GL_TEXTURE_HEIGHT), 80);
    EXPECT_EQ(renderbuffer(shot, GL_RENDERBUFFER_WIDTH_EXT), 96);
    EXPECT_EQ(renderbuffer(shot, GL_RENDERBUFFER_HEIGHT_EXT), 80);
    EXPECT_EQ(status_of(shot), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);

    paint(shot);
    std::string path = saved_path(save(&shot).out);
    Png png = read_png(path);
    EXPECT_EQ(png.width, 96u);
    EXPECT_EQ(png.height, 80u);
    EXPECT_EQ(png.at(0, 0), GREEN);
    EXPECT_EQ(png.at(50, 79), BLUE);
}

// ---- The renderer's capture frame around a scene seen through the viewer's camera

namespace {

constexpr int VIEW_W = 400, VIEW_H = 300; // The test's view area in the window
constexpr Rgb YELLOW = {255, 255, 0};

// A yellow square left of and above the centre on white, drawn like a frame: clear, the
// camera's view, then the geometry.
void draw_scene() {
    glUseProgram(0);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    oglf_trackball_updateView();
    glColor3f(1, 1, 0);
    glBegin(GL_QUADS);
    glVertex3f(-0.5f, 0.1f, 0);
    glVertex3f(-0.2f, 0.1f, 0);
    glVertex3f(-0.2f, 0.4f, 0);
    glVertex3f(-0.5f, 0.4f, 0);
    glEnd();
}

// Bounding box of the yellow pixels, top row 0, in pixels.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void add(int x, int y) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
};

Box window_box() {
    std::vector<unsigned char> rgb((size_t)VIEW_W * VIEW_H * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, VIEW_W, VIEW_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    Box box;
    for (int y = 0; y < VIEW_H; y++)
        for (int x = 0; x < VIEW_W; x++) {
            const unsigned char *p = &rgb[((size_t)y * VIEW_W + x) * 3];
            if (Rgb{p[0], p[1], p[2]} == YELLOW) box.add(x, VIEW_H - 1 - y);
        }
    return box;
}

Box png_box(const Png &png) {
    Box box;
    for (unsigned y = 0; y < png.height; y++)
        for (unsigned x = 0; x < png.width; x++)
            if (png.at(x, y) == YELLOW) box.add((int)x, (int)y);
    return box;
}

std::vector<double> projection() {
    std::vector<double> m(16);
    glGetDoublev(GL_PROJECTION_MATRIX, m.data());
    return m;
}

std::vector<GLint> viewport() {
    std::vector<GLint> v(4);
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// The renderer's record at the view's size times 4, made and sized as start-up and the first
// reshape make it, with the camera on the view area.
void renderer_target() {
    static bool made = false;
    if (!made) {
        screenshot_set_size(&screenshot, 1280, 720);
        screenshot_setup(&screenshot, gl_window_start().window);
        made = true;
    }
    oglf_trackball_reshape(VIEW_W, VIEW_H);
    renderer_set_screenshot_size(4 * VIEW_W, 4 * VIEW_H);
}

} // namespace

TEST_F(Screenshots, CaptureFrameDrawsTheViewAtTheCaptureSizeAndGivesTheWindowItsOwnBack) {
    renderer_target();
    draw_scene();
    const Box window = window_box();
    ASSERT_GT(window.right, window.left) << "the square is not in the window's view";
    const std::vector<double> window_projection = projection();
    const std::vector<GLint> window_viewport = viewport();

    take_screenshot = 1;
    setup_screenshot();
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), (GLint)screenshot.framebuffer);
    EXPECT_EQ(viewport(), (std::vector<GLint>{0, 0, 4 * VIEW_W, 4 * VIEW_H}));
    EXPECT_EQ(windowWidth, 4 * VIEW_W);
    EXPECT_EQ(windowHeight, 4 * VIEW_H);
    draw_scene();
    glutSwapBuffers();
    testing::internal::CaptureStdout();
    finalize_screenshot();
    std::string path = saved_path(testing::internal::GetCapturedStdout());

    EXPECT_EQ(take_screenshot, 0);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(viewport(), window_viewport);
    EXPECT_EQ(projection(), window_projection);
    EXPECT_EQ(windowWidth, VIEW_W);
    EXPECT_EQ(windowHeight, VIEW_H);

    // The capture is the view at four times its size, top row first.
    Png png = read_png(path);
    ASSERT_EQ(png.width, 4u * VIEW_W) << path;
    ASSERT_EQ(png.height, 4u * VIEW_H);
    Box capture = png_box(png);
    // Capture pixel c has its centre in view pixel (c - 1.5) / 4.
    auto in_view = [](int c) { return (c - 1.5) / 4.0; };
    EXPECT_NEAR(in_view(capture.left), window.left, 1.0);
    EXPECT_NEAR(in_view(capture.right), window.right, 1.0);
    EXPECT_NEAR(in_view(capture.top), window.top, 1.0);
    EXPECT_NEAR(in_view(capture.bottom), window.bottom, 1.0);

    // The next frame in the window is the one before.
    draw_scene();
    Box next = window_box();
    EXPECT_EQ(next.left, window.left);
    EXPECT_EQ(next.top, window.top);
    EXPECT_EQ(next.right, window.right);
    EXPECT_EQ(next.bottom, window.bottom);
}

TEST_F(Screenshots, SizeTheDriverCannotDrawIsRefusedWithOneLineAndTheFrameStaysInTheWindow) {
    renderer_target();
    const GLint most =
        std::min(integer(GL_MAX_TEXTURE_SIZE), integer(GL_MAX_RENDERBUFFER_SIZE_EXT));
    struct Case {
        int width, height;
        std::string line;
    };
    const Case cases[] = {
        {most + 4, 8,
         "Screenshot of " + std::to_string(most + 4) +
             " x 8 pixels refused: the driver allows at most [0-9]+ x [0-9]+\n"},
        {0, 1200, "Screenshot of 0 x 1200 pixels refused: the view is empty\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<GLint> window_viewport = viewport();
        const std::vector<double> window_projection = projection();
        renderer_set_screenshot_size(c.width, c.height);
        take_screenshot = 1;
        testing::internal::CaptureStderr();
        setup_screenshot();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::regex_match(err, std::regex(c.line))) << err;
        EXPECT_EQ(take_screenshot, 0);
        EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
        EXPECT_EQ(viewport(), window_viewport);
        EXPECT_EQ(projection(), window_projection);
        EXPECT_FALSE(fs::exists("screenshots"));
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Screenshots, CaptureFrameAsksForAnotherFrameForTheWindow) {
    // The capture frame swaps a back buffer it did not draw, so the window needs a frame of
    // its own after it.
    renderer_target();
    int frames = gl_window_frames_drawn_by([] {
        take_screenshot = 1;
        setup_screenshot();
        draw_scene();
        testing::internal::CaptureStdout();
        finalize_screenshot();
        testing::internal::GetCapturedStdout();
        gl_window_process();
    });
    EXPECT_EQ(frames, 1);
}
