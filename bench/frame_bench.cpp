// frame_bench: frames per second of the viewer while the view turns, at the stages of the
// structural abstraction, for 1TII and tiled 1TII, beside the time of the first frame (which
// builds the buffers) and of one slider change (which rebuilds only the abstraction texture).
// The viewer is started in a child process per structure as the entry starts it, its view area
// at 800 x 600; each frame is the real frame with its buffer swap, finished with glFinish.
// Needs an X display (make bench provides one).
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "gui/gui.h"
#include "oglf/oglf_trackball.h"
#include "oglf/vtrackball.h"
#include "render/renderer.h"
#include "tools/tile.h"

constexpr int VIEW_W = 800, VIEW_H = 600;
constexpr int FRAMES = 120;               // Per level, a third of a turn
constexpr double DEGREES_PER_FRAME = 1.0; // About the vertical axis
constexpr float LEVELS[] = {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f};

// Runs freeglut's loop until done() holds; false when a generous bound passed first.
static bool frame_pump_until(const std::function<bool()> &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        glutMainLoopEvent();
        usleep(1000); // Between rounds of a loop that waits for the X server
    }
    return done();
}

static double frame_first_seconds = -1; // Of the first frame, which runs the build step

// The display callback: the viewer's, the first call timed.
static void frame_display() {
    if (frame_first_seconds >= 0) {
        renderer_display();
        return;
    }
    frame_first_seconds = bench_seconds([] {
        renderer_display();
        glFinish();
    });
}

// The viewer on this structure with its view area at VIEW_W x VIEW_H, its first frame drawn.
static bool frame_start_viewer(const char *structure) {
    static char arg0[] = "frame_bench";
    static char *argv[] = {arg0, const_cast<char *>(structure), nullptr};
    BenchQuiet quiet;
    int window = renderer_init(2, argv, 1);
    initGUI(window);
    glutSetWindow(window);
    glutDisplayFunc(frame_display);
    glEnable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 0);
    glShadeModel(GL_SMOOTH);
    if (!frame_pump_until([] { return frame_first_seconds >= 0 && windowWidth > 0; })) return false;
    glutSetWindow(window);
    int panel = glutGet(GLUT_WINDOW_WIDTH) - windowWidth;
    glutReshapeWindow(VIEW_W + panel, VIEW_H);
    return frame_pump_until([] { return windowWidth == VIEW_W && windowHeight == VIEW_H; });
}

// The accumulated rotation of the trackball: a turn of `degrees` about the vertical axis.
static void frame_turn_to(double degrees) {
    double a = degrees * M_PI / 180;
    float c = (float)std::cos(a), s = (float)std::sin(a);
    const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; k++)
        vtrackball->rotation[k] = m[k];
}

// Median seconds of one frame while the view turns.
static double frame_turning(double *angle) {
    std::vector<double> times;
    BenchQuiet quiet; // The frame-rate lines
    for (int k = 0; k < FRAMES; k++) {
        frame_turn_to(*angle += DEGREES_PER_FRAME);
        times.push_back(bench_seconds([] {
            glutSetWindow(window_id);
            renderer_display();
            glFinish();
        }));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One structure in this process: its sizes, first frame, slider change and frame rates.
static int frame_bench_structure(const char *label, const std::string &path) {
    if (!frame_start_viewer(path.c_str())) {
        fprintf(stderr, "frame_bench: the viewer did not start on %s\n", path.c_str());
        return 1;
    }
    Protein *p = renderer_get_protein();
    printf("%s: %d atoms, %d bonds, %d sequences; first frame %.3f s\n", label, p->atom_count,
           p->bond_count, p->seqres_max, frame_first_seconds);
    double angle = 0;
    for (float level : LEVELS) {
        struct_abs[GUI_SLIDER_GLOBAL] = level;
        double slider = bench_seconds([] {
            struct_abs_change(GUI_SLIDER_GLOBAL);
            glFinish();
        });
        double frame = frame_turning(&angle);
        printf("  s = %5.3f  %7.2f frames/s  (%8.1f ms a frame; slider change %.3f ms)\n", level,
               1 / frame, 1000 * frame, 1000 * slider);
    }
    fflush(stdout);
    return 0;
}

// Runs one structure in a child process: each needs its own window and molecule.
static int frame_bench_child(const char *label, const std::string &path) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) _exit(frame_bench_structure(label, path));
    int status = 1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main() {
    const std::string real = "examples/1tii.pdb";
    const std::string tiled = std::string(MOLVANE_BINARY_DIR) + "/bench/1tii_x27.pdb";
    if (tile_pdb(real, 3, tiled) < 0) {
        fprintf(stderr, "frame_bench: cannot write %s\n", tiled.c_str());
        return 1;
    }
    printf("Frames of the viewer while the view turns %.0f degree a frame, view %d x %d, medians "
           "of %d frames per level\n",
           DEGREES_PER_FRAME, VIEW_W, VIEW_H, FRAMES);
    int failed = frame_bench_child("1TII", real);
    failed |= frame_bench_child("1TII tiled x27", tiled);
    return failed;
}
