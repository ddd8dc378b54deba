// ao_cpu: the occlusion texture computed on worker threads, for drivers that rasterise on the
// processor. Per light direction it draws the depth views as the depth programs draw them
// (spheres and bond sticks at the two abstraction levels, the bond view's atoms displaced, the
// space-filling view without the buried bonds), then tests every texel's surface point of every
// atom block and bond strip against them as the accumulation programs do, counting two units of
// 255 per light that reaches it. It never calls GL: the caller uploads the image. Allocation
// happens on the calling thread before any worker starts; the workers only read and write what
// was made for them.
#pragma once

#include <vector>

#include "model/protein.h"
#include "render/ao.h"

constexpr int AO_CPU_DEPTH_SIZE = AO_TEXTURE_SIZE; // Side of a depth view, as the card's, texels
constexpr int AO_CPU_DEPTH_LEAST = 16;             // Coarsest depth view the work cap may choose
// Depth-view pixels one item may cost per view on average; beyond it (atoms piled on each
// other, a molecule squeezed into a point) the depth views get coarser, halving their side.
// Framed by its own radius, 1TII costs about 800 and 3AL1 about 4,300: the cap leaves a
// protein more compact than 1TII its full depth views.
constexpr double AO_CPU_PIXELS_PER_ITEM = 2048.0;
// Whatever its item count, a molecule may cost this many full depth maps per view (a small
// molecule's atoms are large in the light's box: 3AL1 costs about 5).
constexpr double AO_CPU_MAPS_ANY = 16.0;

// Bytes of a texel of the image the workers fill: red (atoms) and green (bonds), what the
// result texture keeps.
constexpr int AO_CPU_TEXEL_BYTES = 2;

// A stick at most this many depth-view pixels across is drawn over its pixels listed row by
// row, eight at a time, instead of each row's span in whole groups of eight.
constexpr int AO_CPU_LISTED_SIDE = 24;

// Bands of rows a worker draws and tests each view in, one after the other, so that its depth
// map holds one band's rows: half the memory (2 MiB a worker) for each band's visit of every
// item, which the items' pixels outweigh the less the smaller they are: nothing measurable at
// 1TII's size, 4% more of the workers' time at 44k atoms, 7% at 148k, 10% at 350k (1TII tiled
// 8, 27 and 64 times). So molecules of up to AO_CPU_BANDED_ITEMS atoms and bonds are banded.
constexpr int AO_CPU_BANDS = 2;
constexpr double AO_CPU_BANDED_ITEMS = 400000.0;

struct AoCpuJob; // One generation in flight

// Side of the depth views for this molecule: AO_CPU_DEPTH_SIZE unless the items' footprints
// there exceed AO_CPU_PIXELS_PER_ITEM on average and AO_CPU_MAPS_ANY maps, then halved until
// they fit.
int ao_cpu_depth_size(const Protein *protein);
// Pixels the depth views of all 260 views cost at depth side `size`, an upper bound.
double ao_cpu_depth_work(const Protein *protein, int size);
// Worker count for this machine: the cores this process may run on.
int ao_cpu_default_workers();
// Starts a generation of an image of layout size x size texels of two bytes (red atoms, green
// bonds) on `workers` threads (0: one per allowed core); a kind without room
// (side 0) is left at 0. Returns at once; everything the workers need is copied here. `held`:
// the workers wait for ao_cpu_release (or the finish) before they begin, so that they leave
// the cores to a frame drawn meanwhile. `bands`: rows bands of each view (0: as the molecule's
// size chooses); the image is the same for any.
AoCpuJob *ao_cpu_start(const Protein *protein, AoLayout atoms, AoLayout bonds, int workers,
                       bool held = false, int bands = 0);
void ao_cpu_release(AoCpuJob *job);    // Lets held workers begin; nothing when they have
bool ao_cpu_done(const AoCpuJob *job); // All workers have finished; no GL, any thread
// Waits for the workers (releasing them when held) and gives the image
// (AO_CPU_TEXEL_BYTES * size * size bytes) to the caller.
std::vector<unsigned char> ao_cpu_finish(AoCpuJob *job);
void ao_cpu_cancel(AoCpuJob *job); // Stops the workers at the next view and frees the job
// Depth view of light k (kind 0: the atom view, 1: the bond view) at side `size`, window depths
// row by row from the bottom, 1 where nothing was drawn: what the card's depth view holds.
// Sticks up to `listed_side` pixels across have their pixels listed over their rows and
// ray-cast eight at a time across them, the others row by row (the same depths either way).
std::vector<float> ao_cpu_depth_view(const Protein *protein, int light, int kind, int size,
                                     int listed_side = AO_CPU_LISTED_SIDE);
