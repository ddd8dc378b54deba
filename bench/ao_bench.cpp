// ao_bench: the occlusion generation for 1TII and tiled 1TII (8 and 27 copies): the first
// frame of the viewer (buffers and one draw, the occlusion computed meanwhile on the
// processor's route), the frame that has the occlusion, later frames, the processor's
// generation alone on every allowed core, on 2 and on 1 worker, the card's generation and where
// its time goes: the 260 depth views, the 260 accumulation passes (each finished on its own, so
// their sum exceeds the generation, where the renderer overlaps them) and the read-back with
// merge and upload. One child process per structure starts the renderer as the
// entry does, its view at 800 x 600; every figure is wall time after glFinish, the generation's
// also processor time (the driver's own thread, and all threads). Needs an X display (make
// bench gives one). Usage: ao_bench [inputs], the first 1 to 3 of the structures.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "input/loader.h"
#include "model/bond.h"
#include "oglf/oglf_trackball.h"
#include "render/ao.h"
#include "render/ao_cpu.h"
#include "render/renderer.h"
#include "tools/tile.h"

namespace {

constexpr int VIEW_W = 800, VIEW_H = 600;
constexpr int LATER_FRAMES = 5;

double finished_seconds(const std::function<void()> &work) {
    glFinish();
    return bench_seconds([&] {
        work();
        glFinish();
    });
}

double cpu_seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// The generation, finished, as wall time and processor time: of the calling thread (the
// driver's geometry, set-up and binning run there) and of the whole process (the renderer's
// fragment threads besides).
struct Generation {
    double wall, main_cpu, all_cpu;
};
Generation generation_seconds() {
    glFinish();
    double thread = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    double process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    double wall = finished_seconds([] { create_ao_textures(prot, window_id); });
    return {wall, cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread,
            cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process};
}

// The processor's generation on `workers` threads, finished: wall and processor time.
Generation processor_seconds(int workers) {
    double thread = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    double process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    AoLayout atoms = ao_atom_layout(prot->atom_count), bonds = ao_bond_layout(prot->bond_count);
    double wall = bench_seconds([&] { ao_cpu_finish(ao_cpu_start(prot, atoms, bonds, workers)); });
    return {wall, cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread,
            cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process};
}

// From the first frame to the frame that takes the occlusion in.
double occlusion_seconds() {
    return finished_seconds([] {
        renderer_display();
        while (ao_generation_pending()) {
            while (!ao_generation_ready())
                std::this_thread::yield();
            renderer_display();
        }
    });
}

// The generation's two kinds of pass, each finished before the clock moves on, so that the
// renderer's threads cannot overlap one with the next: the depth views and the accumulation.
void phase_seconds(Protein *p, double *depth, double *accumulation) {
    AoLayout atoms = ao_atom_layout(p->atom_count), bonds = ao_bond_layout(p->bond_count);
    int atoms_last = 0, bonds_last = 0;
    *depth = *accumulation = 0;
    for (int k = 0; k < AO_LIGHT_COUNT; k++)
        for (int level = 0; level < 2; level++) {
            *depth += finished_seconds([&] {
                setup_render_depth_buffer(light_sources[k], k);
                render_depth_buffer(p, level, static_cast<float>(level));
                set_camera_matrix();
                glPopAttrib();
            });
            *accumulation += finished_seconds([&] {
                if (level == 0) {
                    atoms_last = ao_accumulate_atoms(p, atoms, atoms_last);
                } else {
                    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
                    bonds_last = ao_accumulate_bonds(p, bonds, bonds_last);
                }
            });
        }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// The read-back of both totals, the merge and the upload, as the generation ends.
double read_back_seconds() {
    std::vector<unsigned char> a(4u * AO_TEXTURE_SIZE * AO_TEXTURE_SIZE), b(a.size()),
        merged(a.size());
    return finished_seconds([&] {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, buff_tex[0]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        glBindTexture(GL_TEXTURE_2D, buff_tex[2]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, b.data());
        for (size_t t = 0; t < a.size(); t += 4) {
            merged[t] = a[t];
            merged[t + 1] = b[t];
            merged[t + 2] = 0;
            merged[t + 3] = 255;
        }
        glBindTexture(GL_TEXTURE_2D, ao_tex[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, AO_TEXTURE_SIZE, AO_TEXTURE_SIZE, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, merged.data());
    });
}

void bench_structure(const char *label, const std::string &path) {
    static char arg0[] = "ao_bench";
    std::string file = path;
    char *argv[] = {arg0, file.data(), nullptr};
    Generation generation = {}, all = {}, two = {}, one = {};
    double first = 0, complete = 0, depth = 0, accumulation = 0, read_back = 0;
    const char *route = "";
    std::vector<double> later;
    {
        BenchQuiet quiet;
        renderer_init(2, argv, 1);
        glEnable(GL_DEPTH_TEST);
        glClearColor(1, 1, 1, 0);
        oglf_trackball_init();
        oglf_trackball_reshape(VIEW_W, VIEW_H);
        route = ao_route == AO_ROUTE_CPU ? "processor" : "card";
        first = finished_seconds(renderer_display);
        complete = first;
        if (ao_generation_pending()) {
            complete += occlusion_seconds();
        }
        for (int i = 0; i < LATER_FRAMES; i++)
            later.push_back(finished_seconds(renderer_display));
        all = processor_seconds(0);
        two = processor_seconds(2);
        one = processor_seconds(1);
        ao_route = AO_ROUTE_GPU;
        generation = generation_seconds();
        phase_seconds(prot, &depth, &accumulation);
        read_back = read_back_seconds();
    }
    std::sort(later.begin(), later.end());
    printf("%-15s %7d atoms %7d bonds  first frame %7.2f s  occlusion in %7.2f s (%s's route)  "
           "later frames %6.3f s (median of %d)\n",
           label, prot->atom_count, prot->bond_count, first, complete, route,
           later[later.size() / 2], LATER_FRAMES);
    printf("%-15s processor's generation %6.2f s on %d workers (%6.2f s of processor time), "
           "%6.2f s on 2 (%6.2f s), %6.2f s on 1\n",
           "", all.wall, ao_cpu_default_workers(), all.all_cpu, two.wall, two.all_cpu, one.wall);
    printf("%-15s card's generation %7.2f s (processor: %6.2f s on the calling thread, %6.2f s in "
           "all); "
           "each pass finished alone: depth views %7.2f s, accumulation %7.2f s, read-back, "
           "merge and upload %5.2f s\n",
           "", generation.wall, generation.main_cpu, generation.all_cpu, depth, accumulation,
           read_back);
    printf("%-15s per light %6.1f ms, per atom and bond and light %6.2f us\n", "",
           1000 * generation.wall / AO_LIGHT_COUNT,
           1e6 * generation.wall / AO_LIGHT_COUNT / (prot->atom_count + prot->bond_count));
    fflush(stdout);
}

// Each structure in a child of its own, since the viewer's start-up runs once per process.
void in_child(const std::function<void()> &work) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char **argv) {
    int inputs = argc > 1 ? std::clamp(atoi(argv[1]), 1, 3) : 3;
    const std::string real = "tests/data/1tii.pdb";
    const std::string dir = std::string(MOLVANE_BINARY_DIR) + "/bench/";
    const std::string x8 = dir + "1tii_x8.pdb", x27 = dir + "1tii_x27.pdb";
    if (tile_pdb(real, 2, x8) < 0 || tile_pdb(real, 3, x27) < 0) {
        fprintf(stderr, "ao_bench: cannot write the tiled structures in %s\n", dir.c_str());
        return 1;
    }
    printf("Occlusion generation (130 lights x 4 passes), wall time:\n");
    in_child([&] { bench_structure("1TII", real); });
    if (inputs > 1) in_child([&] { bench_structure("1TII tiled x8", x8); });
    if (inputs > 2) in_child([&] { bench_structure("1TII tiled x27", x27); });
    return 0;
}
