// screenshot_bench: one 4x capture of an 800 x 600 view (3200 x 2400 pixels) in the viewer,
// started in this process on 1TII as the entry starts it, beside what the capture is made of:
// an ordinary frame, the save (read-back, flip, encoding, write), the encoding alone, and
// LodePNG's default encoding of the same picture for comparison.
// Needs an X display (make bench provides one); the captures go to a scratch directory.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <lodepng.h>

#include "bench/bench_util.h"
#include "gui/gui.h"
#include "oglf/oglf_trackball.h"
#include "render/renderer.h"
#include "render/screenshot.h"

constexpr int VIEW_W = 800, VIEW_H = 600;
constexpr int RUNS = 5;

// Runs freeglut's loop until done() holds; false when a generous bound passed first.
static bool bench_pump_until(const std::function<bool()> &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        glutMainLoopEvent();
        usleep(1000); // Between rounds of a loop that waits for the X server
    }
    return done();
}

// The viewer on this structure, its first frame drawn, the view area at VIEW_W x VIEW_H.
static bool bench_start_viewer(const char *structure) {
    static char arg0[] = "screenshot_bench";
    static char *argv[] = {arg0, const_cast<char *>(structure), nullptr};
    BenchQuiet quiet;
    int window = renderer_init(2, argv, 1);
    initGUI(window);
    glEnable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 0);
    glShadeModel(GL_SMOOTH);
    if (!bench_pump_until([] { return !firstrun && windowWidth > 0; })) return false;
    glutSetWindow(window);
    int panel = glutGet(GLUT_WINDOW_WIDTH) - windowWidth;
    glutReshapeWindow(VIEW_W + panel, VIEW_H);
    return bench_pump_until([] { return windowWidth == VIEW_W && windowHeight == VIEW_H; });
}

static double bench_ms(const std::function<void()> &work) {
    return 1000.0 * bench_median_seconds(RUNS, [&] {
               BenchQuiet quiet;
               work();
               glFinish();
           });
}

int main() {
    if (!bench_start_viewer("examples/1tii.pdb")) {
        fprintf(stderr, "screenshot_bench: the viewer did not start\n");
        return 1;
    }
    char pattern[] = "/tmp/molvane-shot-bench-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) return 1;
    glutSetWindow(window_id);

    double frame = bench_ms(renderer_display);
    double capture = bench_ms([] {
        take_screenshot = 1;
        renderer_display();
    });
    double save = bench_ms([] { screenshot_save(&screenshot); });
    size_t ours = 0, theirs = 0;
    double encode = bench_ms([&] {
        unsigned char *png = nullptr;
        screenshot_encode(&screenshot, &png, &ours);
        free(png);
    });
    double defaults = bench_ms([&] {
        unsigned char *png = nullptr;
        lodepng_encode24(&png, &theirs, screenshot.flipped, (unsigned)screenshot.width,
                         (unsigned)screenshot.height);
        free(png);
    });
    std::filesystem::remove_all(pattern);

    printf("1TII, view %d x %d, capture %d x %d; medians of %d runs\n", VIEW_W, VIEW_H,
           screenshot.width, screenshot.height, RUNS);
    printf("  frame at the view's size         %8.1f ms\n", frame);
    printf("  capture frame, all of it         %8.1f ms\n", capture);
    printf("    of which the save              %8.1f ms\n", save);
    printf("      of which the encoding        %8.1f ms  %8.0f KB\n", encode, ours / 1024.0);
    printf("    so drawing at the capture size %8.1f ms\n", capture - save);
    printf("    read-back, flip and write      %8.1f ms\n", save - encode);
    printf("  LodePNG's default encoding       %8.1f ms  %8.0f KB\n", defaults, theirs / 1024.0);
    return 0;
}
