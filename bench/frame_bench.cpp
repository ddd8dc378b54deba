// frame_bench: the viewer's frame while the view turns, at the stages of the structural
// abstraction (0, 1/8, 1/2 and 1: the atoms, ball and stick, the backbone, the ribbon), beside
// the time of the first frame (which builds the buffers) and of one slider change (which
// rebuilds only the abstraction texture). The viewer is started in a child process per
// structure as the entry starts it, its view area at 512 x 512; a frame is the real frame with
// its buffer swap, finished with glFinish, so frame after frame this is the time from one swap
// to the next, the interval the frame-rate line counts. Without arguments it runs 1TII and 1TII
// tiled 27 times and prints lines to read; with `--results [--suffix S] label=path ...` it
// prints result lines for bench_table ("label<TAB>molvane<TAB>frame_s0<S>_ms<TAB>value");
// `--colour SCHEME` draws every frame in that colour scheme (element by default).
// Needs an X display (make bench provides one).
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "gui/gui.h"
#include "model/colour_scheme.h"
#include "oglf/oglf_trackball.h"
#include "oglf/vtrackball.h"
#include "render/renderer.h"
#include "tools/tile.h"

constexpr int VIEW_W = 512, VIEW_H = 512;
constexpr int FRAMES = 120;               // Per level at the most, a third of a turn...
constexpr int FRAMES_AT_LEAST = 15;       // ...and at the least...
constexpr double SECONDS_PER_LEVEL = 20;  // ...stopping once this much time has passed
constexpr double DEGREES_PER_FRAME = 1.0; // About the vertical axis

struct FrameLevel {
    float level;
    const char *name; // In the result's figure name
};
constexpr FrameLevel LEVELS[] = {{0.0f, "s0"}, {0.125f, "s1_8"}, {0.5f, "s1_2"}, {1.0f, "s1"}};

static bool frame_results = false;        // Result lines rather than lines to read
static const char *frame_suffix = "";     // After the level in the figure names
static int frame_colour = COLOUR_ELEMENT; // The "Global" colour scheme of every frame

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
    double spent = 0;
    for (int k = 0; k < FRAMES && (k < FRAMES_AT_LEAST || spent < SECONDS_PER_LEVEL); k++) {
        frame_turn_to(*angle += DEGREES_PER_FRAME);
        times.push_back(bench_seconds([] {
            glutSetWindow(window_id);
            renderer_display();
            glFinish();
        }));
        spent += times.back();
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
    // Frames are timed with the occlusion in, not beside the workers that make it.
    glutSetWindow(window_id);
    renderer_wait_occlusion();
    Protein *p = renderer_get_protein();
    colour_scheme_choice[GUI_SLIDER_GLOBAL] = frame_colour;
    colour_change(GUI_SLIDER_GLOBAL);
    FILE *text = frame_results ? stderr : stdout;
    fprintf(text, "%s: %d atoms, %d bonds, %d sequences; first frame %.3f s\n", label,
            p->atom_count, p->bond_count, p->seqres_max, frame_first_seconds);
    double angle = 0;
    for (const FrameLevel &level : LEVELS) {
        struct_abs[GUI_SLIDER_GLOBAL] = level.level;
        double slider = bench_seconds([] {
            struct_abs_change(GUI_SLIDER_GLOBAL);
            glFinish();
        });
        double frame = frame_turning(&angle);
        fprintf(text, "  s = %5.3f  %7.2f frames/s  (%8.1f ms a frame; slider change %.3f ms)\n",
                level.level, 1 / frame, 1000 * frame, 1000 * slider);
        if (frame_results)
            printf("%s\tmolvane\tframe_%s%s_ms\t%.3f\n", label, level.name, frame_suffix,
                   1000 * frame);
        fflush(stdout);
    }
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

int main(int argc, char **argv) {
    if (argc > 1) {
        if (strcmp(argv[1], "--results") != 0) {
            fprintf(stderr, "Usage: frame_bench [--results [--suffix S] [--colour SCHEME] "
                            "label=path ...]\n");
            return 2;
        }
        frame_results = true;
        int i = 2;
        if (i + 1 < argc && strcmp(argv[i], "--suffix") == 0) {
            frame_suffix = argv[i + 1];
            i += 2;
        }
        if (i + 1 < argc && strcmp(argv[i], "--colour") == 0) {
            frame_colour = colour_scheme_from_name(argv[i + 1]);
            if (frame_colour < 0) return 2;
            i += 2;
        }
        int failed = 0;
        for (; i < argc; i++) {
            std::string labelled = argv[i];
            size_t eq = labelled.find('=');
            if (eq == std::string::npos) return 2;
            failed |= frame_bench_child(labelled.substr(0, eq).c_str(), labelled.substr(eq + 1));
        }
        return failed;
    }
    const std::string real = "examples/1tii.pdb";
    const std::string tiled = std::string(MOLVANE_BINARY_DIR) + "/bench/1tii_x27.pdb";
    if (tile_pdb(real, 3, tiled) < 0) {
        fprintf(stderr, "frame_bench: cannot write %s\n", tiled.c_str());
        return 1;
    }
    printf("Frames of the viewer while the view turns %.0f degree a frame, view %d x %d, medians "
           "of %d to %d frames per level\n",
           DEGREES_PER_FRAME, VIEW_W, VIEW_H, FRAMES_AT_LEAST, FRAMES);
    int failed = frame_bench_child("1TII", real);
    failed |= frame_bench_child("1TII tiled x27", tiled);
    return failed;
}
