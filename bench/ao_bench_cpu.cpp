// ao_bench_cpu: the processor's occlusion generation alone, with the layout the viewer gives the
// molecule (the texture grown for large ones), no display or GL context needed. Per run: the
// job's set-up on the calling thread (ao_cpu_start with the workers held), the workers' time
// from their release to the last one's end, wall and processor time, the process's peak
// resident memory, and a checksum of the image so that two builds can be compared byte for
// byte. Usage: ao_bench_cpu file.pdb [workers (0: every allowed core)] [runs] [image.raw]; run in
// the repository root (the dictionary in data/).
#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_util.h"
#include "input/loader.h"
#include "render/ao.h"
#include "render/ao_cpu.h"

namespace {

constexpr int LARGEST_TEXTURE = 16384; // GL_MAX_TEXTURE_SIZE of llvmpipe here

double clock_seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// FNV-1a over the image's red and green bytes, whether it has four bytes a texel or two.
uint64_t checksum(const std::vector<unsigned char> &bytes, int size) {
    size_t texel = bytes.size() / (static_cast<size_t>(size) * size);
    uint64_t h = 1469598103934665603ull;
    for (size_t t = 0; t + 1 < bytes.size(); t += texel)
        h = ((h ^ bytes[t]) * 1099511628211ull ^ bytes[t + 1]) * 1099511628211ull;
    return h;
}

long peak_kib() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: ao_bench_cpu file.pdb [workers] [runs] [image.raw]\n");
        return 2;
    }
    int workers = argc > 2 ? atoi(argv[2]) : 0, runs = argc > 3 ? atoi(argv[3]) : 3;
    {
        BenchQuiet quiet;
        load_protein(argv[1]);
    }
    int size = ao_texture_size(prot->atom_count, prot->bond_count, LARGEST_TEXTURE);
    AoLayout atoms = ao_atom_layout_fitted(prot->atom_count, size);
    AoLayout bonds = ao_bond_layout_fitted(prot->bond_count, size);
    printf("%s: %d atoms, %d bonds, texture %d, blocks %d, strips %d, depth %d, %d workers\n",
           argv[1], prot->atom_count, prot->bond_count, size, atoms.side, bonds.side,
           ao_cpu_depth_size(prot), workers > 0 ? workers : ao_cpu_default_workers());
    std::vector<double> setups, walls, cpus;
    std::vector<unsigned char> image;
    for (int r = 0; r < runs; r++) {
        double w0 = clock_seconds(CLOCK_MONOTONIC), c0 = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
        AoCpuJob *job = ao_cpu_start(prot, atoms, bonds, workers, true);
        double w1 = clock_seconds(CLOCK_MONOTONIC);
        image = ao_cpu_finish(job);
        double w2 = clock_seconds(CLOCK_MONOTONIC), c2 = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
        setups.push_back(w1 - w0), walls.push_back(w2 - w1), cpus.push_back(c2 - c0);
        printf("run %d: set-up %.3f s, workers %.3f s, processor %.3f s\n", r, w1 - w0, w2 - w1,
               c2 - c0);
    }
    printf("median: set-up %.3f s, workers %.3f s, total %.3f s, processor %.3f s; peak %ld MiB; "
           "image %016llx\n",
           bench_median(setups), bench_median(walls), bench_median(setups) + bench_median(walls),
           bench_median(cpus), peak_kib() / 1024, (unsigned long long)checksum(image, size));
    if (argc > 4) {
        FILE *f = fopen(argv[4], "wb");
        if (!f || fwrite(image.data(), 1, image.size(), f) != image.size()) return 1;
        fclose(f);
    }
    return 0;
}
