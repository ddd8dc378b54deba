// viewer_window: one viewer per test program, started by a global test environment in a scratch
// working directory. Every test process of CTest runs one test, so each starts from a fresh
// viewer; run by hand, the tests of a program share it and restore what they change.
#include <gtest/gtest.h>

#include "render/viewer_window.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <imgui.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#include "gui/gui.h"
#include "render/ao.h"
#include "render/renderer.h"
#include "support/test_support.h"

namespace {

ViewerWindow viewer;
std::unique_ptr<SupportDisplay> server;

class ViewerEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        server = std::make_unique<SupportDisplay>();
        ASSERT_TRUE(server->ok()) << "no private X server";
        setenv("DISPLAY", server->name().c_str(), 1);
        // A working directory of the program's own that shows the repository's run-time data
        // and test structures, so that screenshots land there and not in the repository.
        char root[4096];
        ASSERT_NE(getcwd(root, sizeof root), nullptr);
        std::string dir = support_make_dir("viewer");
        for (const char *name : {"glsl", "data", "colors", "tests", "examples"})
            symlink((std::string(root) + "/" + name).c_str(), (dir + "/" + name).c_str());
        ASSERT_EQ(chdir(dir.c_str()), 0);

        static char arg0[] = "viewer_window";
        static std::string structure = viewer_window_structure;
        char *argv[] = {arg0, structure.data(), nullptr};
        int argc = structure.empty() ? 1 : 2;
        testing::internal::CaptureStdout();
        viewer.window = renderer_init(argc, argv, 1);
        viewer.startup = testing::internal::GetCapturedStdout();
        viewer.screenshot_width = renderer_screenshot_width;
        viewer.screenshot_height = renderer_screenshot_height;
        // What the entry does next.
        initGUI(viewer.window);
        glEnable(GL_DEPTH_TEST);
        glClearColor(1, 1, 1, 0);
        glShadeModel(GL_SMOOTH);

        viewer.display = viewer_x_current_display();
        viewer.main_x = viewer_x_current_drawable();
        glutSetWindow(gui_panel_window->get_glut_window_id());
        viewer.panel_x = viewer_x_current_drawable();
        glutSetWindow(viewer.window);
        viewer.main_id = std::to_string(viewer.main_x);
        // Shown, reshaped, the first frame drawn, its occlusion taken in and the panel drawn
        // once.
        ASSERT_TRUE(viewer_pump_until([] {
            return !firstrun && tw > 0 && ImGui::GetFrameCount() > 1 && !ao_generation_pending();
        })) << "the viewer never showed";
        // Without a window manager the window starts a border's width off the screen.
        viewer_xdotool({"windowmove", viewer.main_id, "0", "0"});
        // No frame-rate report resets the frame count from now on.
        timebase = INT_MAX / 2;
        frame = 0;
    }
};

testing::Environment *const environment = testing::AddGlobalTestEnvironment(new ViewerEnvironment);

using Clock = std::chrono::steady_clock;

} // namespace

const ViewerWindow &viewer_window() {
    return viewer;
}

bool viewer_pump_until(const std::function<bool()> &done, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < deadline) {
        glutMainLoopEvent();
        viewer_x_sync(viewer.display);
        if (!done()) viewer_x_wait(viewer.display, 10);
    }
    // GL queries of the tests go to the view's context, whichever window freeglut served last.
    glutSetWindow(viewer.window);
    return done();
}

bool viewer_pump_panel_frame() {
    int frame_count = ImGui::GetFrameCount();
    return viewer_pump_until([frame_count] { return ImGui::GetFrameCount() > frame_count; });
}

bool viewer_redraw_panel() {
    glutPostWindowRedisplay(gui_panel_window->get_glut_window_id());
    return viewer_pump_panel_frame();
}

long viewer_frames() {
    return frames_drawn; // Not `frame`, which starts again at each frame-rate line
}

bool viewer_pump_main_frame() {
    long frames = viewer_frames();
    return viewer_pump_until([frames] { return viewer_frames() > frames; });
}

void viewer_xdotool(const std::vector<std::string> &args) {
    int status = -1;
    server->xdotool(args, &status);
    ASSERT_EQ(status, 0) << "xdotool " << args[0];
}

void viewer_move_in_panel(int x, int y) {
    int sx = 0, sy = 0;
    viewer_x_to_root(viewer.display, viewer.panel_x, x, y, &sx, &sy);
    viewer_xdotool({"mousemove", std::to_string(sx), std::to_string(sy)});
    ASSERT_TRUE(viewer_pump_until([x, y] {
        ImVec2 p = ImGui::GetIO().MousePos;
        return p.x == (float)x && p.y == (float)y;
    })) << "the panel never saw the pointer at "
        << x << "," << y;
}

void viewer_drag_in_panel(int x0, int x1, int y) {
    viewer_move_in_panel(x0, y);
    viewer_xdotool({"mousedown", "1"});
    ASSERT_TRUE(viewer_pump_panel_frame());
    if (x1 != x0) {
        // The move's own redisplay may be drawn while the move is awaited.
        int frame_count = ImGui::GetFrameCount();
        viewer_move_in_panel(x1, y);
        ASSERT_TRUE(
            viewer_pump_until([frame_count] { return ImGui::GetFrameCount() > frame_count; }));
    }
    viewer_xdotool({"mouseup", "1"});
    ASSERT_TRUE(viewer_pump_panel_frame());
}

bool viewer_resize(int width, int height) {
    viewer_xdotool({"windowsize", viewer.main_id, std::to_string(width), std::to_string(height)});
    return viewer_pump_until([width, height] {
        ViewerXGeometry panel = viewer_x_geometry(viewer.display, viewer.panel_x);
        return tw > 0 && tw + panel.width == width && th == height && panel.x == tw &&
               panel.height == height && ImGui::GetIO().DisplaySize.y == (float)height;
    });
}
