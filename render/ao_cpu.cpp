// ao_cpu: the occlusion generation on the processor's cores. Each worker claims one of the 260
// depth views (130 lights, an atom view and a bond view each) at a time, draws it into its own
// depth map, front to back and skipping what lies behind, and tests every item of the view's
// kind against it, stripe by stripe of the items, adding to the one result image (an item's
// texels are its own and a stripe is tested by one worker at a time, so no two workers write
// the same byte at once); no worker waits for another's view. Memory: one depth map with its
// tiles per worker and the result image; nothing is allocated per view.
// Worker threads call no GL and end nothing: a thread that cannot start leaves its share to the
// others, and with none at all the calling thread does the work itself.
#include "render/ao_cpu.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#include "model/bond.h"
#include "render/ao_lights.h"

namespace {

constexpr int AO_CPU_MOST_WORKERS = 64;
constexpr int AO_CPU_STRIPES_PER_WORKER = 8; // So that a worker rarely waits for a stripe
constexpr int AO_CPU_HIT = 2; // One light in 255ths: round(255 / 130), as RGBA8 stores it
constexpr float AO_CPU_PI = 3.14159265f; // As the bond accumulation program writes it
constexpr int AO_CPU_VIEWS = 2 * AO_LIGHT_COUNT;

// ---- The depth programs' shapes, in the same arithmetic ------------------------------------

// The constants and functions of the structural abstraction in glsl/id-*.vert.
constexpr float ABSTRACTION_BALLS = 0.125f, ABSTRACTION_LICORICE = 0.25f;
constexpr float ABSTRACTION_SIDE_CHAINS_GONE = 0.65f, ABSTRACTION_BACKBONE_FADES = 0.66f;
constexpr float ABSTRACTION_BACKBONE_GONE = 0.78f, ABSTRACTION_MOST_LEVELS = 12.0f;
constexpr float BALL_SCALE = 0.28f, THIN_STICK = 0.15f, STICK = 0.3f, JOINT = 1.03f;
constexpr float LONGEST_BOND = 2.0f;

float smooth(float e0, float e1, float x) {
    float t = std::min(std::max((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float mixf(float a, float b, float t) {
    return a + (b - a) * t;
}
float stick_radius(float s) {
    return mixf(THIN_STICK, STICK, smooth(ABSTRACTION_BALLS, ABSTRACTION_LICORICE, s));
}
float backbone_left(float s) {
    return 1.0f - smooth(ABSTRACTION_BACKBONE_FADES, ABSTRACTION_BACKBONE_GONE, s);
}
void withdrawal_window(float q, float m, float *first, float *width) {
    float levels = std::min(std::max(m, 1.0f), ABSTRACTION_MOST_LEVELS);
    *width = (ABSTRACTION_SIDE_CHAINS_GONE - ABSTRACTION_LICORICE) / levels;
    *first = ABSTRACTION_LICORICE + (levels - std::min(q, levels)) * *width;
}
float atom_radius(float vdw, float rank, float m, float s) {
    float ball = mixf(vdw, BALL_SCALE * vdw, smooth(0.0f, ABSTRACTION_BALLS, s));
    float r = mixf(ball, JOINT * STICK, smooth(ABSTRACTION_BALLS, ABSTRACTION_LICORICE, s));
    if (rank < 0.5f) return r * backbone_left(s);
    float first, width;
    withdrawal_window(rank, m, &first, &width);
    float gone = smooth(first, first + width, s);
    if (rank >= 1000.0f) return r * (1.0f - gone);
    return std::max(r - gone * LONGEST_BOND, 0.0f);
}
// Radius in Angstrom and share of the length left, of a bond between ranks lo <= hi.
void bond_shape(float lo, float hi, float m, float s, float *radius, float *shown) {
    float r = stick_radius(s);
    if (hi < 0.5f) {
        *radius = r * backbone_left(s), *shown = 1.0f;
        return;
    }
    float first, width;
    withdrawal_window(hi, m, &first, &width);
    if (hi - lo < 0.5f) {
        float from = std::max(first - 0.5f * width, ABSTRACTION_LICORICE);
        float gone = smooth(from, from + 0.5f * width, s);
        *radius = r * (1.0f - gone), *shown = 1.0f - gone;
        return;
    }
    *radius = r, *shown = 1.0f - smooth(first, first + width, s);
}

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(float k, V3 a) {
    return {k * a.x, k * a.y, k * a.z};
}
float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 normalized(V3 a) {
    return (1.0f / std::sqrt(dot(a, a))) * a;
}

// The octahedral map of glsl/ao-tex-generator.frag.
V3 octahedron_direction(float ex, float ey) {
    V3 n = {ex, ey, 1.0f - std::fabs(ex) - std::fabs(ey)};
    if (n.z < 0.0f) {
        float sx = n.x >= 0.0f ? 1.0f : -1.0f, sy = n.y >= 0.0f ? 1.0f : -1.0f;
        float nx = (1.0f - std::fabs(n.y)) * sx, ny = (1.0f - std::fabs(n.x)) * sy;
        n.x = nx, n.y = ny;
    }
    return normalized(n);
}

// Texel k of `count` across a block or strip, as the accumulation programs rescale it: the
// outermost centres at -1 and 1, a single texel at its centre.
float texel_coord(int k, int count) {
    if (count < 2) return 0.0f;
    float v = -1.0f + (k + 0.5f) * 2.0f / count;
    return v * count / (count - 1.0f);
}

// ---- Views ---------------------------------------------------------------------------------

// Light k's view as gluLookAt builds it: eye-space x = side . P + tx, y = up . P + ty, and the
// distance from the eye along the view, fwd . P + tz.
struct AoView {
    V3 side, up, fwd;
    float tx, ty, tz;
    int kind; // 0 the atom view (abstraction 0), 1 the bond view (abstraction 1/8, displaced)
};

AoView ao_view(int k, int kind) {
    V3 eye = {light_sources[k][0], light_sources[k][1], light_sources[k][2]};
    bool up_x = k == AO_LIGHT_UP_X_FIRST || k == AO_LIGHT_UP_X_FIRST + 1;
    V3 up = up_x ? V3{1, 0, 0} : V3{0, 1, 0};
    AoView v;
    v.fwd = normalized(-1.0f * eye);
    v.side = normalized(cross(v.fwd, up));
    v.up = cross(v.side, v.fwd);
    v.tx = -dot(v.side, eye), v.ty = -dot(v.up, eye), v.tz = -dot(v.fwd, eye);
    v.kind = kind;
    return v;
}

inline V3 ao_eye(const AoView &v, float x, float y, float z) {
    V3 p = {x, y, z};
    return {dot(v.side, p) + v.tx, dot(v.up, p) + v.ty, dot(v.fwd, p) + v.tz};
}

struct AoRectI {
    int x0, y0, x1, y1; // Half-open pixel range; empty when x0 >= x1
};

// The depth maps lie on the system's large pages where it grants them: a sphere's or a
// stick's rows are a page apart each in a map of 1024 floats a row, and with small pages the
// address translations of the rows drawn, not the depths, set the drawing's pace.
constexpr size_t AO_LARGE_PAGE = size_t(2) << 20;
struct AoMapsFree {
    void operator()(float *maps) const {
        ::operator delete[](maps, std::align_val_t(AO_LARGE_PAGE));
    }
};

// ---- The job --------------------------------------------------------------------------------

} // namespace

struct AoCpuJob {
    int size = 0, depth = 0; // Result and depth-view sides, texels
    AoLayout atoms{}, bonds{};
    float offset = 0.0f;      // Model units off the surface a point is tested at: 1.25 depth texels
    float bond_sample = 0.0f; // Radius of the bonds' sampled cylinder, model units
    int atom_count = 0, bond_count = 0;     // Drawn into the depth views
    int tested_atoms = 0, tested_bonds = 0; // With blocks or strips to test: all or none
    // Atoms: centre, sampled radius (van der Waals), radius in each view (model units; the
    // views' radii and the sticks below only until they are copied in cell order).
    std::vector<float> ax, ay, az, a_sample, a_view[2];
    // Bonds: first atom and vector to the second (sampling), the stick in each view: its start
    // (the lower-rank end), its vector, its radius and the share shown (0 when not drawn).
    std::vector<float> bs, bd, stick_start, stick_vec, stick_radius[2], stick_shown[2];
    std::vector<V3> atom_normals; // Block texel (i, j) at j * side + i
    // Per map: the block texels that face its view's light, their bytes from the block's first
    // and their normals in the view's eye space (all x, then y, then z).
    std::vector<float> view_normals;
    std::vector<int> facing, facing_count;
    std::vector<float> cosines, sines, along; // Strip columns and rows
    std::vector<AoView> views;
    // One depth map per worker, filled by its worker (first touched there, so that the pages
    // are made in parallel), and per map its tiles' nearest and farthest depths.
    // A worker draws each view band by band, AO_CPU_BANDS of them, into a map of one band's
    // rows: the maps are the generation's largest memory, one per worker.
    std::unique_ptr<float[], AoMapsFree> maps;
    int bands = 1, band_rows = 0;
    std::vector<int> band; // Per map: the band it holds now
    // Per map, a bit per item of the view's kind: its points may read a later band; and room
    // for one stripe's marked items.
    size_t later_words = 0;
    std::vector<uint64_t> later;
    int stripe_most = 0;
    std::vector<int> listed_items;
    std::vector<AoRectI> dirty; // Per map: what the last band drew, in its own rows, to clear
    int tiles = 0;              // Tiles per side of a map
    std::vector<float> tile_min, tile_max;
    std::vector<unsigned char> tile_stale; // Per tile: drawn into since its farthest depth was
    // The items sorted into a grid of cells over the molecule, drawn cell by cell from the
    // light's side so that the items behind the nearer ones are mostly skipped whole.
    int grid = 1;
    float grid_lo[3] = {0, 0, 0}, grid_step = 1.0f;
    // What the depth views draw, in cell order, so that a view reads it front to back in
    // memory too: the atoms with their radius in each kind of view, and per kind the sticks
    // that view draws (the space-filling view draws a few of the bonds) with their shape
    // there; each cell's first item in the lists.
    struct DrawnAtom {
        float x, y, z, radius[2];
    };
    struct DrawnStick {
        float start[3], vec[3], radius, shown;
    };
    std::vector<DrawnAtom> drawn_atoms;
    std::vector<DrawnStick> drawn_sticks[2];
    std::vector<int> cell_atom_first, cell_bond_first[2];
    std::vector<int> filled_cells[2]; // Per kind, the cells that hold items it draws
    // Per worker: the filled cells' distances, their buckets and the cells by distance.
    std::vector<float> cell_key;
    size_t cells_most = 0;
    std::vector<unsigned char> cell_bands; // Per worker, cell in the order: first | last << 4
    std::vector<int> cell_count, cell_order;
    // Per view kind and cell: how far its items drawn reach from the cell's centre, model
    // units (from the point that placed each in the cell, and that point from the centre); a
    // cell whose sphere lies behind the map is skipped whole. Per cell, not the molecule's
    // farthest: one long bond would keep every cell from being skipped.
    std::vector<float> cell_reach[2];
    float cell_corner = 0.0f;
    std::vector<unsigned char> image;
    int listed_side = AO_CPU_LISTED_SIDE; // Sticks up to this many pixels across are listed
    int workers = 1;
    std::atomic<int> next_view{0};
    // Each kind's items in stripes, one worker at a time in each; per worker, the stripes its
    // current view has tested.
    int stripes = 1;
    std::unique_ptr<std::mutex[]> stripe_locks; // Atom stripes, then bond stripes
    std::vector<unsigned char> stripe_done;
    std::mutex gate_mutex;
    std::condition_variable gate_cv;
    bool gate_open = false;
    std::atomic<bool> cancel{false};
    std::atomic<int> finished{0};
    int started = 0;
    std::vector<std::thread> threads;
};

namespace {

float *ao_band_buffer(const AoCpuJob *job, int slot) {
    return job->maps.get() + static_cast<size_t>(slot) * job->band_rows * job->depth;
}

// The rows of the band map `slot` holds, whole-map rows y0 to y1.
struct AoRows {
    int y0, y1;
};
AoRows ao_rows(const AoCpuJob *job, int slot) {
    int y0 = job->band[slot] * job->band_rows;
    return {y0, y0 + job->band_rows};
}

// Map `slot` addressed by whole-map rows, so that the drawing and the tests index it as the
// whole map; only its band's rows may be read or written through it.
float *ao_map(const AoCpuJob *job, int slot) {
    uintptr_t at = reinterpret_cast<uintptr_t>(ao_band_buffer(job, slot));
    at -= static_cast<uintptr_t>(ao_rows(job, slot).y0) * job->depth * sizeof(float);
    return reinterpret_cast<float *>(at);
}

inline AoRectI ao_within(AoRectI box, AoRows rows) {
    box.y0 = std::max(box.y0, rows.y0), box.y1 = std::min(box.y1, rows.y1);
    bool some = box.y0 < box.y1; // Branch-free, as ao_cover below
    return {some ? box.x0 : 0, some ? box.y0 : 0, some ? box.x1 : 0, some ? box.y1 : 0};
}

// Pixel range a disc of the eye-space plane covers, clamped to the map; empty for values that
// are not finite. Branch-free, so that the batches below find eight at a time on vector lanes.
inline AoRectI ao_cover(float x0, float x1, float y0, float y1, int size) {
    float half = 0.5f * size;
    float fx0 = (x0 + 1.0f) * half - 0.5f, fx1 = (x1 + 1.0f) * half + 0.5f;
    float fy0 = (y0 + 1.0f) * half - 0.5f, fy1 = (y1 + 1.0f) * half + 0.5f;
    // Outside the map (or not a number) the range is made empty before it is rounded.
    bool inside = (fx0 < size) & (fx1 > 0) & (fy0 < size) & (fy1 > 0);
    fx0 = inside ? fx0 : 0.0f, fx1 = inside ? fx1 : 0.0f;
    fy0 = inside ? fy0 : 0.0f, fy1 = inside ? fy1 : 0.0f;
    // Clamped first, then rounded down or up: the same as the other way round, and on values
    // that are not negative truncation rounds down.
    auto clamped = [size](float v) { return std::min(std::max(v, 0.0f), float(size)); };
    auto down = [&](float v) { return static_cast<int>(clamped(v)); };
    auto up = [&](float v) {
        float c = clamped(v);
        int i = static_cast<int>(c);
        return i + (c > static_cast<float>(i));
    };
    return {down(fx0), down(fy0), up(fx1), up(fy1)};
}

void ao_grow(AoRectI &r, const AoRectI &add) {
    if (add.x0 >= add.x1 || add.y0 >= add.y1) return;
    if (r.x0 >= r.x1) {
        r = add;
        return;
    }
    r.x0 = std::min(r.x0, add.x0), r.y0 = std::min(r.y0, add.y0);
    r.x1 = std::max(r.x1, add.x1), r.y1 = std::max(r.y1, add.y1);
}

// Window depth of a distance from the eye, as the light's projection and the depth range
// compute it: normalised device depth by the projection's scale and offset, then halved.
constexpr float AO_DEPTH_SCALE = float(2.0 / (AO_BOX_FAR - AO_BOX_NEAR));
constexpr float AO_DEPTH_OFFSET = float(-(AO_BOX_FAR + AO_BOX_NEAR) / (AO_BOX_FAR - AO_BOX_NEAR));
inline float ao_depth_of(float distance) {
    return 0.5f * (distance * AO_DEPTH_SCALE + AO_DEPTH_OFFSET) + 0.5f;
}
inline float ao_window_depth(float distance) {
    return std::min(std::max(ao_depth_of(distance), 0.0f), 1.0f);
}

constexpr int AO_TILE = 8; // Side of a depth map's tile, pixels
// Window depth an item's nearest point may fall short of its bound by rounding, and more.
constexpr float AO_DEPTH_SLACK = 1e-5f;

// A depth map's tiles, for skipping what lies behind: each tile's farthest depth, an upper
// bound while the tile is stale (drawn into since), exact once made again.
struct AoTiles {
    const float *map;
    int size, per_side;
    float *max;
    unsigned char *stale;
};

float ao_tile_farthest(const float *map, int size, int tx, int ty) {
    float far = 0.0f;
    for (int j = ty * AO_TILE; j < (ty + 1) * AO_TILE; j++) {
        const float *row = map + static_cast<size_t>(j) * size + tx * AO_TILE;
        for (int i = 0; i < AO_TILE; i++)
            far = row[i] > far ? row[i] : far;
    }
    return far;
}

// True when every pixel of `box` already lies at or in front of window depth `nearest`: then
// an item whose every pixel is at `nearest` or behind changes nothing there.
bool ao_tiles_hide(AoTiles *t, const AoRectI &box, float nearest) {
    if (!t || box.x0 >= box.x1 || box.y0 >= box.y1) return false;
    for (int ty = box.y0 / AO_TILE; ty <= (box.y1 - 1) / AO_TILE; ty++)
        for (int tx = box.x0 / AO_TILE; tx <= (box.x1 - 1) / AO_TILE; tx++) {
            size_t k = static_cast<size_t>(ty) * t->per_side + tx;
            if (t->max[k] <= nearest) continue;
            if (!t->stale[k]) return false;
            t->max[k] = ao_tile_farthest(t->map, t->size, tx, ty);
            t->stale[k] = 0;
            if (t->max[k] > nearest) return false;
        }
    return true;
}

void ao_tiles_touch(AoTiles *t, const AoRectI &box) {
    if (!t || box.x0 >= box.x1 || box.y0 >= box.y1) return;
    for (int ty = box.y0 / AO_TILE; ty <= (box.y1 - 1) / AO_TILE; ty++)
        std::fill(t->stale + static_cast<size_t>(ty) * t->per_side + box.x0 / AO_TILE,
                  t->stale + static_cast<size_t>(ty) * t->per_side + (box.x1 - 1) / AO_TILE + 1, 1);
}

// The loops over a row's pixels run on the widest vector lanes the processor has: one copy of
// each for AVX2 (8 lanes), one for any x86-64 (4), chosen when the program loads. The same
// operations in the same order, so the same depths either way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define AO_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define AO_ROW_LOOP
#endif

// Pixels of a row are drawn in aligned groups of AO_LANES, the lanes outside the span i0 to i1
// left as they are: a whole vector at a time, no remainder loop for the rows' few pixels.
constexpr int AO_LANES = 8;
static_assert(AO_CPU_DEPTH_LEAST % AO_LANES == 0, "a map's rows are whole groups");
inline int ao_group_start(int i0) {
    return i0 & ~(AO_LANES - 1);
}

// Whether any of the AO_LANES depths from `depths` on lies behind `nearest`: one comparison on
// vector lanes, then the lanes folded together.
typedef float AoLaneDepths __attribute__((vector_size(AO_LANES * sizeof(float))));
typedef int AoLaneMask __attribute__((vector_size(AO_LANES * sizeof(int))));
static_assert(AO_LANES == 8, "the folds below halve eight lanes");
inline __attribute__((always_inline)) bool ao_any_behind(const float *depths, float nearest) {
    AoLaneDepths d;
    std::memcpy(&d, depths, sizeof d);
    AoLaneMask m = d > nearest;
    m |= __builtin_shuffle(m, AoLaneMask{4, 5, 6, 7, 0, 1, 2, 3});
    m |= __builtin_shuffle(m, AoLaneMask{2, 3, 0, 1, 6, 7, 4, 5});
    m |= __builtin_shuffle(m, AoLaneMask{1, 0, 3, 2, 5, 4, 7, 6});
    return m[0] != 0;
}

// Behind every depth a map holds: a pixel's depth where an item does not reach it.
constexpr float AO_UNDRAWN = 2.0f;

// Pixels i0 to i1 of a sphere's row, `row` its squared half-width there, `back` the distance of
// its centre moved back, `nearest` the window depth of the row's nearest point: a group of
// pixels that all lie at it or in front is left without its square roots.
inline __attribute__((always_inline)) void
ao_sphere_group(float *line, int g, int i0, int i1, float step, float cx, float row, float back) {
    for (int l = 0; l < AO_LANES; l++) {
        int i = g + l;
        float dx = (i + 0.5f) * step - 1.0f - cx;
        float disc = row - dx * dx;
        float root = std::sqrt(disc > 0.0f ? disc : 0.0f);
        float d = ao_depth_of(back - root);
        d = d > 0.0f ? d : 0.0f;
        d = d < 1.0f ? d : 1.0f;
        float old = line[i];
        line[i] = (i >= i0) & (i < i1) & (disc >= 0.0f) & (d < old) ? d : old;
    }
}
inline __attribute__((always_inline)) void ao_sphere_row(float *line, int i0, int i1, float step,
                                                         float cx, float row, float back,
                                                         float nearest) {
    for (int g = ao_group_start(i0); g < i1; g += AO_LANES)
        if (ao_any_behind(line + g, nearest)) ao_sphere_group(line, g, i0, i1, step, cx, row, back);
}

// The rows of a sphere's square, in one call so that the rows cost no call each; each row's
// half-width, span and nearest depth found for AO_LANES rows at a time on vector lanes.
AO_ROW_LOOP void ao_sphere_rows(float *map, int size, AoRectI box, float cx, float cy, float r,
                                float back) {
    float step = 2.0f / size, rr = r * r, half = 0.5f * size;
    // A square at most AO_LANES pixels wide has each row in one group from its left edge (kept
    // inside the row), tested whole: no loop over groups, no test of what lies nearer.
    const bool narrow = box.x1 - box.x0 <= AO_LANES;
    const int g = std::min(box.x0, size - AO_LANES);
    for (int first = box.y0; first < box.y1; first += AO_LANES) {
        float rows[AO_LANES], nearests[AO_LANES];
        int starts[AO_LANES], ends[AO_LANES];
        for (int l = 0; l < AO_LANES; l++) {
            int j = first + l;
            float dy = (j + 0.5f) * step - 1.0f - cy;
            float row = rr - dy * dy;
            // The row's span with a pixel to spare; the disc test below decides, branch-free
            // so that the loop runs on vector lanes.
            float w = std::sqrt(row > 0.0f ? row : 0.0f);
            starts[l] = static_cast<int>((cx - w + 1.0f) * half - 1.5f);
            ends[l] = static_cast<int>((cx + w + 1.0f) * half + 1.5f);
            // No pixel of the row lies nearer than its middle: the depths, their rounding and
            // their clamping all keep the order of the square roots.
            float nearest = ao_depth_of(back - w);
            nearest = nearest > 0.0f ? nearest : 0.0f;
            nearests[l] = nearest < 1.0f ? nearest : 1.0f;
            rows[l] = row;
        }
        for (int l = 0; l < AO_LANES && first + l < box.y1; l++) {
            int i0 = std::max(box.x0, starts[l]), i1 = std::min(box.x1, ends[l]);
            float *line = map + static_cast<size_t>(first + l) * size;
            if (narrow) {
                ao_sphere_group(line, g, i0, rows[l] < 0.0f ? i0 : i1, step, cx, rows[l], back);
                continue;
            }
            if (rows[l] < 0.0f) continue;
            ao_sphere_row(line, i0, i1, step, cx, rows[l], back, nearests[l]);
        }
    }
}

// Whether a sphere is drawn at all (not beyond the far plane, say), its square within `rows`
// and the distance of its centre moved back; branch-free, as ao_cover.
inline bool ao_sphere_place(int size, AoRows rows, float cx, float cy, float cd, float r,
                            float displacement, AoRectI *box, float *back) {
    bool drawn = (r > 0.0f) & std::isfinite(cx + cy + cd + r) & !(cd - r >= float(AO_BOX_FAR));
    *box = ao_within(ao_cover(cx - r, cx + r, cy - r, cy + r, size), rows);
    *back = cd + displacement * r;
    return drawn;
}

// The sphere of glsl/id-sphere.*: every pixel centre inside its disc gets the depth of its
// front, moved back by `displacement` radii, where that is nearer than what lies there. With
// `tiles`, a sphere behind everything in its square is skipped and the tiles it drew marked.
AoRectI ao_draw_sphere(float *map, int size, AoRows rows, float cx, float cy, float cd, float r,
                       float displacement, AoTiles *tiles = nullptr) {
    AoRectI box;
    float back;
    if (!ao_sphere_place(size, rows, cx, cy, cd, r, displacement, &box, &back)) return {0, 0, 0, 0};
    if (box.x0 >= box.x1) return box;
    if (ao_tiles_hide(tiles, box, ao_depth_of(back - r) - AO_DEPTH_SLACK)) return {0, 0, 0, 0};
    ao_tiles_touch(tiles, box);
    ao_sphere_rows(map, size, box, cx, cy, r, back);
    return box;
}

// A stick's constants for ray-casting along +z from the plane at `front`: bond_hit's terms
// that do not change from pixel to pixel.
struct AoStickRays {
    V3 a, u, dp;
    float len, r, front, du, qa, mz;
};

// A short stick's pixels, listed span by span over its rows instead of each row padded to
// whole groups: a thin stick covers about two pixels of a row. Per pixel its place in the map
// and its column and eye-space y; the depths are found AO_LANES at a time across rows, then
// kept where nearer than the map's.
constexpr int AO_LISTED_MOST = 256;
struct AoListedPixels {
    int count = 0;
    int at[AO_LISTED_MOST], column[AO_LISTED_MOST];
    float y[AO_LISTED_MOST], depth[AO_LISTED_MOST];
};
// Sticks listed are at most AO_CPU_LISTED_SIDE pixels across. Their spans have a quarter of a
// pixel to spare at each end, not one or two: a stick that short lies within the map's reach
// of the origin, where its edges are placed within a thousandth of a pixel, so no pixel it
// reaches is left out.
constexpr float AO_LISTED_SPARE = 0.25f;
static_assert(AO_CPU_LISTED_SIDE + 2 * AO_LANES <= AO_LISTED_MOST, "a listed span fits the list");

// Narrows a row's span i0 to i1 to the pixels whose centres lie between eye-space x left and
// right, with AO_LISTED_SPARE.
inline void ao_listed_span(float left, float right, float half, int *i0, int *i1) {
    *i0 = std::max(*i0, static_cast<int>((left + 1.0f) * half + (0.5f - AO_LISTED_SPARE)));
    *i1 = std::min(*i1, static_cast<int>((right + 1.0f) * half + (0.5f + AO_LISTED_SPARE)));
}

// Room for `more` pixels: the listed pixels' depths found and kept first when the list is short
// of it, or always when `more` is AO_LISTED_MOST.
template <typename Depths>
inline __attribute__((always_inline)) void ao_listed_room(AoListedPixels &p, float *map, int more,
                                                          float step, const Depths &depths) {
    if (p.count + more <= AO_LISTED_MOST - AO_LANES) return;
    // The last group's unused lanes repeat the first pixel; their depths are not kept.
    for (int k = p.count; k % AO_LANES != 0; k++)
        p.column[k] = p.column[0], p.y[k] = p.y[0];
    for (int g = 0; g < p.count; g += AO_LANES)
        for (int l = 0; l < AO_LANES; l++)
            p.depth[g + l] = depths((p.column[g + l] + 0.5f) * step - 1.0f, p.y[g + l]);
    for (int k = 0; k < p.count; k++) {
        float old = map[p.at[k]], d = p.depth[k];
        map[p.at[k]] = d < old ? d : old;
    }
    p.count = 0;
}

// Pixels i0 to i1 of map row j, at eye-space height y, added to the list.
inline void ao_listed_add(AoListedPixels &p, int row_at, int i0, int i1, float y) {
    for (int i = i0; i < i1; i++, p.count++) {
        p.at[p.count] = row_at + i;
        p.column[p.count] = i;
        p.y[p.count] = y;
    }
}

// The terms of a stick's rays that every pixel reads, as plain values: copied into each
// loop, so that the compiler sees them unchanged by the stores to the map.
struct AoStickLanes {
    float ax, ay, ux, uy, uz, mz, len, dpx, dpy, dpz, qa, du, front, rr, h_flat;
    bool cap_faces;
};
AoStickLanes ao_stick_lanes(const AoStickRays &k) {
    AoStickLanes c;
    c.ax = k.a.x, c.ay = k.a.y, c.ux = k.u.x, c.uy = k.u.y, c.uz = k.u.z, c.mz = k.mz;
    c.len = k.len, c.dpx = k.dp.x, c.dpy = k.dp.y, c.dpz = k.dp.z, c.qa = k.qa, c.du = k.du;
    c.front = k.front, c.rr = k.r * k.r;
    c.h_flat = k.du > 0.0f ? -1.0f : k.len + 1.0f; // No tube: a cap or the end
    c.cap_faces = k.du > 0.0f;
    return c;
}

// Window depth of the front intersection of the ray along +z through eye-space x, y (`mx`, `my`
// from the stick's start a) with the bond of glsl/id-cylinder.frag: the tube of radius r along
// unit u from a, len long, flat at a and rounded at the other end; AO_UNDRAWN where it misses.
// Branch-free so that the loops run on vector lanes: the tube, the cap and the end computed for
// every pixel, then chosen. `tube`: the rays are not parallel to the axis, a constant where one
// stick's pixels are drawn, each lane's own where several sticks share the lanes.
template <typename Tube>
inline __attribute__((always_inline)) float ao_stick_depth(const AoStickLanes &c, float mx,
                                                           float my, Tube tube) {
    const float ux = c.ux, uy = c.uy, uz = c.uz, mz = c.mz, len = c.len, rr = c.rr;
    const float dpx = c.dpx, dpy = c.dpy, dpz = c.dpz, qa = c.qa, du = c.du;
    float mu = mx * ux + my * uy + mz * uz;
    float px = mx - mu * ux, py = my - mu * uy, pz = mz - mu * uz;
    float qb = dpx * px + dpy * py + dpz * pz;
    float qc = px * px + py * py + pz * pz - rr;
    float disc = qb * qb - qa * qc;
    float t_tube = (-qb - std::sqrt(disc > 0.0f ? disc : 0.0f)) / qa;
    float h = tube ? mu + t_tube * du : c.h_flat;
    bool reached = (tube & (disc >= 0.0f)) | (!tube & (qc <= 0.0f));
    bool on_tube = tube & (h >= 0.0f) & (h <= len);
    // The flat cap at the start, where the rays meet it (du > 0; the point is finite then).
    float t_cap = -mu / du;
    float cx = px + t_cap * dpx, cy = py + t_cap * dpy, cz = pz + t_cap * dpz;
    bool on_cap = c.cap_faces & (cx * cx + cy * cy + cz * cz <= rr);
    // The rounded end.
    float ox = mx - len * ux, oy = my - len * uy, oz = mz - len * uz;
    float end_disc = oz * oz - (ox * ox + oy * oy + oz * oz) + rr;
    float t_end = -oz - std::sqrt(end_disc > 0.0f ? end_disc : 0.0f);
    bool before = h < 0.0f, after = h >= 0.0f;
    bool hit = on_tube | (before & on_cap) | (after & (end_disc >= 0.0f));
    float t = before ? t_cap : t_end;
    t = on_tube ? t_tube : t;
    float d = ao_depth_of(c.front + t);
    d = d > 0.0f ? d : 0.0f;
    d = d < 1.0f ? d : 1.0f;
    return reached & hit ? d : AO_UNDRAWN;
}

// Pixels i0 to i1 of a stick's row at eye-space height y.
template <bool Tube>
inline __attribute__((always_inline)) void ao_stick_row(float *line, int i0, int i1, float y,
                                                        float step, const AoStickLanes &c) {
    const float my = y - c.ay;
    for (int g = ao_group_start(i0); g < i1; g += AO_LANES)
        for (int l = 0; l < AO_LANES; l++) {
            int i = g + l;
            float d = ao_stick_depth(c, ((i + 0.5f) * step - 1.0f) - c.ax, my,
                                     std::bool_constant<Tube>());
            float old = line[i];
            line[i] = (i >= i0) & (i < i1) & (d < old) ? d : old;
        }
}

// A stick row's span at eye-space height y: the axis points within r of the row (a range of its
// parameter, all of it for an axis along the rows, one whose `rise` is nearly 0), widened by r;
// false for a row the axis does not come within r of.
inline bool ao_stick_span(float y, V3 a, V3 end, float r, float rise, float *left, float *right) {
    const bool slanted = std::fabs(rise) > 1e-12f;
    const float divisor = slanted ? rise : 1.0f;
    float t0 = (y - r - a.y) / divisor, t1 = (y + r - a.y) / divisor;
    float lo = t1 < t0 ? t1 : t0, hi = t0 > t1 ? t0 : t1;
    lo = lo > 0.0f ? lo : 0.0f, hi = hi < 1.0f ? hi : 1.0f;
    lo = slanted ? lo : 0.0f, hi = slanted ? hi : 1.0f;
    float x0 = a.x + lo * (end.x - a.x), x1 = a.x + hi * (end.x - a.x);
    *left = (x0 < x1 ? x0 : x1) - r, *right = (x0 > x1 ? x0 : x1) + r;
    return !(lo > hi);
}

// The pixels of a row whose centres may lie within eye-space x left to right: the box's, with
// a pixel to spare.
inline void ao_stick_columns(const AoRectI &box, float left, float right, float half, int *i0,
                             int *i1) {
    *i0 = std::max(box.x0, static_cast<int>((left + 1.0f) * half - 1.5f));
    *i1 = std::min(box.x1, static_cast<int>((right + 1.0f) * half + 1.5f));
}

// The rows of a stick's rectangle, each over its span within r of the projected axis, in one
// call so that the rows cost no call each; a small stick's pixels listed (`listed`).
template <bool Tube>
inline __attribute__((always_inline)) void ao_stick_rows(float *map, int size, AoRectI box, V3 a,
                                                         V3 end, float r, float step,
                                                         const AoStickRays &rays, bool listed) {
    float half = 0.5f * size, rise = end.y - a.y;
    const AoStickLanes c = ao_stick_lanes(rays);
    AoListedPixels pixels;
    auto depths = [&c](float x, float y) {
        return ao_stick_depth(c, x - c.ax, y - c.ay, std::bool_constant<Tube>());
    };
    for (int first = box.y0; first < box.y1; first += AO_LANES) {
        // Eight rows' spans at a time on vector lanes, with a pixel to spare.
        float lefts[AO_LANES], rights[AO_LANES], ys[AO_LANES];
        bool crossed[AO_LANES];
        for (int l = 0; l < AO_LANES; l++) {
            ys[l] = (first + l + 0.5f) * step - 1.0f;
            crossed[l] = ao_stick_span(ys[l], a, end, r, rise, &lefts[l], &rights[l]);
        }
        for (int l = 0; l < AO_LANES && first + l < box.y1; l++) {
            if (!crossed[l]) continue;
            int j = first + l, i0, i1;
            ao_stick_columns(box, lefts[l], rights[l], half, &i0, &i1);
            if (listed) {
                ao_listed_span(lefts[l], rights[l], half, &i0, &i1);
                ao_listed_room(pixels, map, i1 - i0, step, depths);
                ao_listed_add(pixels, j * size, i0, i1, ys[l]);
            } else {
                ao_stick_row<Tube>(map + static_cast<size_t>(j) * size, i0, i1, ys[l], step, c);
            }
        }
    }
    ao_listed_room(pixels, map, AO_LISTED_MOST, step, depths);
}

AO_ROW_LOOP void ao_stick_rows_tube(float *map, int size, AoRectI box, V3 a, V3 end, float r,
                                    float step, const AoStickRays &rays, bool listed) {
    ao_stick_rows<true>(map, size, box, a, end, r, step, rays, listed);
}
AO_ROW_LOOP void ao_stick_rows_along(float *map, int size, AoRectI box, V3 a, V3 end, float r,
                                     float step, const AoStickRays &rays, bool listed) {
    ao_stick_rows<false>(map, size, box, a, end, r, step, rays, listed);
}

// Whether a stick is drawn at all (shown, not beyond the far plane), its far end, its rectangle
// within `rows`, its rays' terms and its size across in pixels; branch-free, as ao_cover.
inline bool ao_stick_place(int size, AoRows rows, V3 a, V3 bond, float shown, float r, V3 *end,
                           AoRectI *box, AoStickRays *rays, float *across) {
    bool drawn =
        (r > 0.0f) & (shown > 0.0f) & std::isfinite(a.x + a.y + a.z + bond.x + bond.y + bond.z + r);
    V3 e = a + shown * bond;
    drawn &= !(std::min(a.z, e.z) - r >= float(AO_BOX_FAR));
    *box = ao_within(ao_cover(std::min(a.x, e.x) - r, std::max(a.x, e.x) + r,
                              std::min(a.y, e.y) - r, std::max(a.y, e.y) + r, size),
                     rows);
    float full = std::sqrt(dot(bond, bond));
    drawn &= full > 0.0f;
    V3 u = (1.0f / full) * bond;
    // Eye space here has z as the distance from the eye; rays run along +z from the plane in
    // front of the bond where the card's quad lies, not from the eye: the difference of large
    // numbers would fray the thin sticks' edges.
    const V3 dir = {0, 0, 1};
    float front = std::min(a.z, e.z) - r;
    rays->a = a, rays->u = u, rays->len = shown * full, rays->r = r, rays->front = front;
    rays->du = dot(dir, u);
    rays->dp = dir - rays->du * u;
    rays->qa = dot(rays->dp, rays->dp);
    rays->mz = front - a.z;
    // The whole stick, not only what the map shows of it.
    *across = (std::max(std::fabs(e.x - a.x), std::fabs(e.y - a.y)) + 2.0f * r) * (0.5f * size);
    *end = e;
    return drawn;
}

// The bond of glsl/id-cylinder.*: ray-cast through every pixel centre of the rectangle around
// its two end spheres.
AoRectI ao_draw_stick(float *map, int size, AoRows rows, V3 a, V3 bond, float shown, float r,
                      int listed_side, AoTiles *tiles) {
    V3 end;
    AoRectI box;
    AoStickRays rays;
    float across, step = 2.0f / size;
    if (!ao_stick_place(size, rows, a, bond, shown, r, &end, &box, &rays, &across))
        return {0, 0, 0, 0};
    if (box.x0 >= box.x1) return box;
    if (ao_tiles_hide(tiles, box, ao_depth_of(rays.front) - AO_DEPTH_SLACK)) return {0, 0, 0, 0};
    ao_tiles_touch(tiles, box);
    bool listed = across <= listed_side;
    if (rays.qa > 1e-12f)
        ao_stick_rows_tube(map, size, box, a, end, r, step, rays, listed);
    else
        ao_stick_rows_along(map, size, box, a, end, r, step, rays, listed);
    return box;
}

// ---- The unordered view, AO_LANES items at a time ---------------------------------------------

// The view drawn without skipping keeps the nearest depth at each pixel whatever the order, so
// its items are placed AO_LANES at a time on vector lanes, one a lane, and its sticks listed at
// most listed_side pixels across wait in batches: their rows' spans found row after row across
// the lanes, their pixels listed together with their stick's lane, and their depths found
// AO_LANES pixels at a time, each pixel's stick's terms moved onto its lane. A large molecule's
// thin sticks then cost their two or three pixels, not a group of lanes and a round of branches
// each.
constexpr int AO_BATCH_MOST = 1024;
constexpr int AO_BATCH_ROOM = AO_CPU_LISTED_SIDE + 3 * AO_LANES; // Kept for a row's entries
constexpr int AO_STICK_TERMS =
    17; // AoStickLanes in its order, then whether the rays cross the axis
struct AoBatch {
    int count = 0;
    float terms[AO_STICK_TERMS][AO_LANES];
    int at[AO_BATCH_MOST], column[AO_BATCH_MOST], lane[AO_BATCH_MOST];
    float y[AO_BATCH_MOST]; // The row's eye-space height
};

// Pixels i0 to i1 of the row at `row_at` in the map, at eye-space height y, for the stick on
// `lane`, AO_LANES entries at a time: the last group's entries past i1 are overwritten by the
// next row's, or left unused.
inline __attribute__((always_inline)) void ao_batch_row(AoBatch *b, int lane, int row_at, int i0,
                                                        int i1, float y) {
    const AoLaneMask iota = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = i0; i < i1; i += AO_LANES) {
        AoLaneMask at = iota + (row_at + i), column = iota + i;
        AoLaneMask lanes = {lane, lane, lane, lane, lane, lane, lane, lane};
        AoLaneDepths ys = {y, y, y, y, y, y, y, y};
        std::memcpy(b->at + b->count, &at, sizeof at);
        std::memcpy(b->column + b->count, &column, sizeof column);
        std::memcpy(b->lane + b->count, &lanes, sizeof lanes);
        std::memcpy(b->y + b->count, &ys, sizeof ys);
        b->count += std::min(i1 - i, AO_LANES);
    }
}

// The listed pixels' depths, kept where nearer than the map's; the list emptied.
inline void ao_batch_draw(AoBatch *b, float *map, float step) {
    int n = b->count;
    if (n == 0) return;
    // The last group's unused lanes repeat the first pixel; their depths are not kept.
    for (int k = n; k % AO_LANES != 0; k++)
        b->column[k] = b->column[0], b->y[k] = b->y[0], b->lane[k] = b->lane[0];
    float depths[AO_BATCH_MOST];
    for (int g = 0; g < n; g += AO_LANES) {
        // Each lane's stick's terms moved onto it: one permutation of the lanes a term.
        AoLaneMask from;
        std::memcpy(&from, b->lane + g, sizeof from);
        float t[AO_STICK_TERMS][AO_LANES];
        for (int k = 0; k < AO_STICK_TERMS; k++) {
            AoLaneDepths v;
            std::memcpy(&v, b->terms[k], sizeof v);
            v = __builtin_shuffle(v, from);
            for (int l = 0; l < AO_LANES; l++)
                t[k][l] = v[l];
        }
        for (int l = 0; l < AO_LANES; l++) {
            AoStickLanes c;
            c.ax = t[0][l], c.ay = t[1][l], c.ux = t[2][l], c.uy = t[3][l], c.uz = t[4][l];
            c.mz = t[5][l], c.len = t[6][l], c.dpx = t[7][l], c.dpy = t[8][l], c.dpz = t[9][l];
            c.qa = t[10][l], c.du = t[11][l], c.front = t[12][l], c.rr = t[13][l];
            c.h_flat = t[14][l], c.cap_faces = t[15][l] != 0.0f;
            float x = (b->column[g + l] + 0.5f) * step - 1.0f;
            depths[g + l] = ao_stick_depth(c, x - c.ax, b->y[g + l] - c.ay, t[16][l] != 0.0f);
        }
    }
    for (int k = 0; k < n; k++) {
        float old = map[b->at[k]], d = depths[k];
        map[b->at[k]] = d < old ? d : old;
    }
    b->count = 0;
}

// A batch's items' places, a lane each: whether shown and small, the rectangle, and for the
// lanes' loops the rectangle's corners apart (one number a lane, so that they run on vector
// lanes).
struct AoBatchPlaces {
    int shown[AO_LANES], small[AO_LANES], x0[AO_LANES], y0[AO_LANES], x1[AO_LANES], y1[AO_LANES];
    int rows; // The tallest small rectangle's
    void set(int l, const AoRectI &box) {
        x0[l] = box.x0, y0[l] = box.y0, x1[l] = box.x1, y1[l] = box.y1;
    }
    AoRectI box(int l) const { return {x0[l], y0[l], x1[l], y1[l]}; }
};

// The tallest small rectangle, and the shown ones' union into `drawn`.
inline void ao_batch_places(AoBatchPlaces *p, AoRectI *drawn) {
    p->rows = 0;
    for (int l = 0; l < AO_LANES; l++) {
        int h = p->small[l] ? p->y1[l] - p->y0[l] : 0;
        p->rows = p->rows > h ? p->rows : h;
    }
    for (int l = 0; l < AO_LANES; l++)
        if (p->shown[l]) ao_grow(*drawn, p->box(l));
}

// Atoms first to last of the unordered view v at map `size`, placed AO_LANES at a time on vector
// lanes, then drawn as ao_draw_sphere draws them (listed, a ball's pixels would cost more than
// its rows do); their squares grow `drawn`.
AO_ROW_LOOP void ao_batch_spheres(const AoView &v, const AoCpuJob::DrawnAtom *atoms, int first,
                                  int last, float *map, int size, AoRows rows, float displacement,
                                  AoRectI *drawn) {
    for (int n = first; n < last; n += AO_LANES) {
        // The lanes past the last repeat it, and are not shown.
        float x[AO_LANES], y[AO_LANES], z[AO_LANES], r[AO_LANES];
        for (int l = 0; l < AO_LANES; l++) {
            const AoCpuJob::DrawnAtom &at = atoms[std::min(n + l, last - 1)];
            x[l] = at.x, y[l] = at.y, z[l] = at.z, r[l] = at.radius[v.kind];
        }
        float cx[AO_LANES], cy[AO_LANES], back[AO_LANES];
        AoBatchPlaces p;
        for (int l = 0; l < AO_LANES; l++) {
            V3 e = ao_eye(v, x[l], y[l], z[l]);
            cx[l] = e.x, cy[l] = e.y;
            AoRectI box;
            bool shown =
                ao_sphere_place(size, rows, e.x, e.y, e.z, r[l], displacement, &box, &back[l]);
            p.set(l, box);
            p.shown[l] = shown & (n + l < last);
            p.small[l] = 0;
        }
        ao_batch_places(&p, drawn);
        for (int l = 0; l < AO_LANES; l++)
            if (p.shown[l]) ao_sphere_rows(map, size, p.box(l), cx[l], cy[l], r[l], back[l]);
    }
}

// Bonds first to last of the unordered view v: the sticks listed at most `side` pixels across
// batched, the others drawn as ao_draw_stick draws them; their rectangles grow `drawn`.
AO_ROW_LOOP void ao_batch_sticks(AoBatch *b, const AoView &v, const AoCpuJob::DrawnStick *sticks,
                                 int first, int last, float *map, int size, AoRows rows, int side,
                                 int listed_side, AoRectI *drawn) {
    const float step = 2.0f / size, half = 0.5f * size;
    for (int n = first; n < last; n += AO_LANES) {
        // The lanes past the last repeat it, and are not shown.
        float q[8][AO_LANES];
        for (int l = 0; l < AO_LANES; l++) {
            const AoCpuJob::DrawnStick &st = sticks[std::min(n + l, last - 1)];
            for (int k = 0; k < 3; k++)
                q[k][l] = st.start[k], q[3 + k][l] = st.vec[k];
            q[6][l] = st.radius, q[7][l] = st.shown;
        }
        float ax[AO_LANES], ay[AO_LANES], ex[AO_LANES], ey[AO_LANES], across[AO_LANES];
        const float *r = q[6];
        AoBatchPlaces p;
        auto place = [&](int l, V3 *a, V3 *end, AoRectI *box, AoStickRays *rays) {
            *a = ao_eye(v, q[0][l], q[1][l], q[2][l]);
            const V3 d = {q[3][l], q[4][l], q[5][l]};
            V3 bond = {dot(v.side, d), dot(v.up, d), dot(v.fwd, d)};
            return ao_stick_place(size, rows, *a, bond, q[7][l], r[l], end, box, rays, &across[l]);
        };
        for (int l = 0; l < AO_LANES; l++) {
            V3 a, end;
            AoRectI box;
            AoStickRays rays;
            bool shown = place(l, &a, &end, &box, &rays);
            p.set(l, box);
            p.shown[l] = shown & (n + l < last);
            p.small[l] = p.shown[l] & (across[l] <= side);
            ax[l] = a.x, ay[l] = a.y, ex[l] = end.x, ey[l] = end.y;
            const AoStickLanes c = ao_stick_lanes(rays);
            b->terms[0][l] = c.ax, b->terms[1][l] = c.ay, b->terms[2][l] = c.ux;
            b->terms[3][l] = c.uy, b->terms[4][l] = c.uz, b->terms[5][l] = c.mz;
            b->terms[6][l] = c.len, b->terms[7][l] = c.dpx, b->terms[8][l] = c.dpy;
            b->terms[9][l] = c.dpz, b->terms[10][l] = c.qa, b->terms[11][l] = c.du;
            b->terms[12][l] = c.front, b->terms[13][l] = c.rr, b->terms[14][l] = c.h_flat;
            b->terms[15][l] = c.cap_faces ? 1.0f : 0.0f;
            b->terms[16][l] = rays.qa > 1e-12f ? 1.0f : 0.0f;
        }
        ao_batch_places(&p, drawn);
        for (int l = 0; l < AO_LANES; l++) {
            if (!p.shown[l] || p.small[l]) continue;
            // Placed again, one stick: the lanes keep only what the small ones need.
            V3 a, end;
            AoRectI box;
            AoStickRays rays;
            place(l, &a, &end, &box, &rays);
            bool listed = across[l] <= listed_side;
            if (rays.qa > 1e-12f)
                ao_stick_rows_tube(map, size, box, a, end, r[l], step, rays, listed);
            else
                ao_stick_rows_along(map, size, box, a, end, r[l], step, rays, listed);
        }
        // Row k of every small stick's rectangle at once, over its listed span.
        for (int k = 0; k < p.rows; k++) {
            float y[AO_LANES];
            int i0[AO_LANES], i1[AO_LANES];
            for (int l = 0; l < AO_LANES; l++) {
                int j = p.y0[l] + k;
                y[l] = (j + 0.5f) * step - 1.0f;
                float left, right;
                int crossed = ao_stick_span(y[l], {ax[l], ay[l], 0.0f}, {ex[l], ey[l], 0.0f}, r[l],
                                            ey[l] - ay[l], &left, &right);
                AoRectI box = {p.x0[l], p.y0[l], p.x1[l], p.y1[l]};
                ao_stick_columns(box, left, right, half, &i0[l], &i1[l]);
                ao_listed_span(left, right, half, &i0[l], &i1[l]);
                int kept = p.small[l] & (j < p.y1[l]) & crossed;
                i1[l] = kept ? i1[l] : i0[l];
            }
            for (int l = 0; l < AO_LANES; l++) {
                if (b->count > AO_BATCH_MOST - AO_BATCH_ROOM) ao_batch_draw(b, map, step);
                ao_batch_row(b, l, (p.y0[l] + k) * size, i0[l], i1[l], y[l]);
            }
        }
        ao_batch_draw(b, map, step);
    }
}

void ao_clear_map(float *map, int size, const AoRectI &r) {
    for (int j = r.y0; j < r.y1; j++)
        std::fill(map + static_cast<size_t>(j) * size + r.x0,
                  map + static_cast<size_t>(j) * size + r.x1, 1.0f);
}

// The nearest and farthest depth of one tile: a lane per column, so that the rows' minima and
// maxima run on vector lanes (the same values in any order), then across the lanes.
inline void ao_tile_range(const float *map, int size, int tx, int ty, float *near, float *far) {
    const float *row = map + static_cast<size_t>(ty) * AO_TILE * size + tx * AO_TILE;
    float lo[AO_TILE], hi[AO_TILE];
    for (int i = 0; i < AO_TILE; i++)
        lo[i] = hi[i] = row[i];
    for (int j = 1; j < AO_TILE; j++) {
        row += size;
        for (int i = 0; i < AO_TILE; i++) {
            lo[i] = row[i] < lo[i] ? row[i] : lo[i];
            hi[i] = row[i] > hi[i] ? row[i] : hi[i];
        }
    }
    float n = lo[0], f = hi[0];
    for (int i = 1; i < AO_TILE; i++) {
        n = lo[i] < n ? lo[i] : n;
        f = hi[i] > f ? hi[i] : f;
    }
    *near = n, *far = f;
}

// The nearest and farthest depth of every tile of map `slot`, once its view is drawn; tiles
// outside what the view drew hold 1 all over.
AO_ROW_LOOP void ao_tile_bounds(AoCpuJob *job, int slot) {
    const float *map = ao_map(job, slot);
    size_t count = static_cast<size_t>(job->tiles) * job->tiles;
    float *lo = job->tile_min.data() + slot * count, *hi = job->tile_max.data() + slot * count;
    std::fill(lo, lo + count, 1.0f);
    std::fill(hi, hi + count, 1.0f);
    AoRectI r = job->dirty[slot];
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    int y0 = ao_rows(job, slot).y0;
    r.y0 += y0, r.y1 += y0;
    int tx0 = r.x0 / AO_TILE, tx1 = (r.x1 - 1) / AO_TILE, ty0 = r.y0 / AO_TILE,
        ty1 = (r.y1 - 1) / AO_TILE;
    for (int ty = ty0; ty <= ty1; ty++)
        for (int tx = tx0; tx <= tx1; tx++) {
            size_t k = static_cast<size_t>(ty) * job->tiles + tx;
            ao_tile_range(map, job->depth, tx, ty, &lo[k], &hi[k]);
        }
}

// Cell c's sphere, `reach` around its centre, in view v: its square and the window depth of
// its nearest point; false when not finite (such a cell is drawn in every band).
bool ao_cell_square(const AoCpuJob *job, const AoView &v, int c, float reach, AoRectI *box,
                    float *nearest) {
    int cx = c % job->grid, cy = c / job->grid % job->grid, cz = c / job->grid / job->grid;
    V3 e = ao_eye(v, job->grid_lo[0] + (cx + 0.5f) * job->grid_step,
                  job->grid_lo[1] + (cy + 0.5f) * job->grid_step,
                  job->grid_lo[2] + (cz + 0.5f) * job->grid_step);
    if (!std::isfinite(e.x + e.y + e.z + reach)) return false;
    *box = ao_cover(e.x - reach, e.x + reach, e.y - reach, e.y + reach, job->depth);
    *nearest = ao_depth_of(e.z - reach) - AO_DEPTH_SLACK;
    return true;
}

// The block texels that face view v's light, for map `slot`'s tests: the same for every atom.
void ao_facing_texels(AoCpuJob *job, const AoView &v, int slot) {
    size_t normals = job->atom_normals.size();
    float *eye = job->view_normals.data() + 3 * slot * normals;
    int *at = job->facing.data() + slot * normals, count = 0, side = job->atoms.side;
    for (size_t t = 0; t < normals; t++) {
        V3 n = job->atom_normals[t];
        V3 e = {dot(v.side, n), dot(v.up, n), dot(v.fwd, n)};
        if (!(e.z < 0.0f)) continue;
        eye[count] = e.x, eye[normals + count] = e.y, eye[2 * normals + count] = e.z;
        at[count++] = static_cast<int>((t / side * job->size + t % side) * AO_CPU_TEXEL_BYTES);
    }
    job->facing_count[slot] = count;
}

// The cells that hold items, for map `slot`'s view v: from the light's side when `sorted`, else
// as they lie. The order changes only what is skipped, so the cells go into buckets by their
// distance, as many as there are cells, instead of being sorted exactly.
const int *ao_cell_order(AoCpuJob *job, const AoView &v, int slot, bool sorted) {
    const std::vector<int> &cells = job->filled_cells[v.kind];
    int filled = static_cast<int>(cells.size());
    if (!sorted || filled == 0) return cells.data();
    float *key = job->cell_key.data() + static_cast<size_t>(slot) * filled;
    int *order = job->cell_order.data() + static_cast<size_t>(slot) * filled;
    int *count = job->cell_count.data() + static_cast<size_t>(slot) * (filled + 1);
    float lo = INFINITY, hi = -INFINITY;
    for (int o = 0; o < filled; o++) {
        int c = cells[o];
        int cx = c % job->grid, cy = c / job->grid % job->grid, cz = c / job->grid / job->grid;
        V3 centre = {job->grid_lo[0] + (cx + 0.5f) * job->grid_step,
                     job->grid_lo[1] + (cy + 0.5f) * job->grid_step,
                     job->grid_lo[2] + (cz + 0.5f) * job->grid_step};
        key[o] = dot(v.fwd, centre);
        lo = std::min(lo, key[o]), hi = std::max(hi, key[o]);
    }
    float scale = hi > lo ? (filled - 1) / (hi - lo) : 0.0f;
    auto bucket = [&](float k) {
        float b = (k - lo) * scale; // Not a number goes first
        return b > 0.0f ? std::min(static_cast<int>(b), filled - 1) : 0;
    };
    std::fill_n(count, static_cast<size_t>(filled) + 1, 0);
    for (int o = 0; o < filled; o++)
        count[bucket(key[o]) + 1]++;
    for (int b = 0; b < filled; b++)
        count[b + 1] += count[b];
    for (int o = 0; o < filled; o++)
        order[count[bucket(key[o])]++] = cells[o];
    return order;
}

// What ao_cell_order last gave for map `slot` and a view of v's kind.
const int *ao_cell_order_again(const AoCpuJob *job, const AoView &v, int slot, bool sorted) {
    const std::vector<int> &cells = job->filled_cells[v.kind];
    if (!sorted || cells.empty()) return cells.data();
    return job->cell_order.data() + static_cast<size_t>(slot) * cells.size();
}

constexpr size_t AO_CELLS_AHEAD = 4;

// The bands a cell's square (`square`: it is finite) reaches, first | last << 4.
unsigned char ao_cell_bands(const AoCpuJob *job, bool square, const AoRectI &box) {
    int lo = 0, hi = job->bands - 1;
    if (square && box.x0 < box.x1)
        lo = box.y0 / job->band_rows, hi = (box.y1 - 1) / job->band_rows;
    else if (square)
        lo = job->bands, hi = 0; // Off the map: in no band
    return static_cast<unsigned char>(std::min(lo, 15) | std::min(hi, 15) << 4);
}
bool ao_in_bands(unsigned char bands, int band) {
    return band >= (bands & 15) && band <= bands >> 4;
}

// View v drawn without skipping into map `slot`, band `band` of it: the cells as they lie, a few
// at a time (about AO_BATCH_CELLS atoms), their atoms and then their bonds AO_LANES at a time.
// As in ao_draw_view, the first band finds each cell's bands and the later ones leave out the
// cells outside theirs.
constexpr int AO_BATCH_CELLS = 64;
void ao_draw_unordered(AoCpuJob *job, const AoView &v, int slot, int band, float displacement,
                       AoRectI *drawn) {
    const std::vector<int> &cells = job->filled_cells[v.kind];
    const int *atom_first = job->cell_atom_first.data();
    const int *bond_first = job->cell_bond_first[v.kind].data();
    unsigned char *cell_bands = job->cell_bands.data() + slot * job->cells_most;
    float *map = ao_map(job, slot);
    AoRows rows = ao_rows(job, slot);
    int side = std::min(job->listed_side, AO_CPU_LISTED_SIDE);
    AoBatch batch;
    // Cells first to last of the list.
    auto draw = [&](size_t first, size_t last) {
        if (first >= last) return;
        int c0 = cells[first], c1 = cells[last - 1] + 1;
        ao_batch_spheres(v, job->drawn_atoms.data(), atom_first[c0], atom_first[c1], map,
                         job->depth, rows, displacement, drawn);
        ao_batch_sticks(&batch, v, job->drawn_sticks[v.kind].data(), bond_first[c0], bond_first[c1],
                        map, job->depth, rows, side, job->listed_side, drawn);
    };
    size_t first = 0;
    for (size_t o = 0; o < cells.size(); o++) {
        int c = cells[o];
        if (job->bands > 1) {
            if (band == 0) {
                AoRectI box = {0, 0, 0, 0};
                float nearest;
                bool square = ao_cell_square(job, v, c, job->cell_reach[v.kind][c], &box, &nearest);
                cell_bands[o] = ao_cell_bands(job, square, box);
            }
            if (!ao_in_bands(cell_bands[o], band)) {
                draw(first, o);
                first = o + 1;
                continue;
            }
        }
        if (atom_first[c + 1] - atom_first[cells[first]] >= AO_BATCH_CELLS) {
            draw(first, o + 1);
            first = o + 1;
        }
    }
    draw(first, cells.size());
}

// Depth view g into map `slot`: the atoms and the bonds the view draws, cell by cell from the
// light's side, each cell's atoms before its bonds. Each pixel keeps the nearest depth drawn
// into it, so the order changes what is skipped, never the map.
void ao_draw_view(AoCpuJob *job, int g, int slot, int band) {
    const AoView &v = job->views[g];
    int size = job->depth;
    ao_clear_map(ao_band_buffer(job, slot), size, job->dirty[slot]);
    job->band[slot] = band;
    float *map = ao_map(job, slot);
    AoRows rows = ao_rows(job, slot);
    size_t count = static_cast<size_t>(job->tiles) * job->tiles;
    AoTiles tiles = {map, size, job->tiles, job->tile_max.data() + slot * count,
                     job->tile_stale.data() + slot * count};
    std::fill(tiles.max, tiles.max + count, 1.0f);
    std::fill(tiles.stale, tiles.stale + count, 0);
    // The ball-and-stick view hides next to nothing behind its thin sticks and small balls:
    // items are skipped, and so ordered, in the space-filling view only.
    AoTiles *skip = v.kind == 0 ? &tiles : nullptr;
    // The order is the view's, whichever band.
    const int *order = band == 0 ? ao_cell_order(job, v, slot, skip != nullptr)
                                 : ao_cell_order_again(job, v, slot, skip != nullptr);
    AoRectI drawn = {0, 0, 0, 0};
    int kind = v.kind;
    float displacement = v.kind == 1 ? 1.0f : 0.0f;
    const float *cell_reach = job->cell_reach[kind].data();
    const AoCpuJob::DrawnAtom *atoms = job->drawn_atoms.data();
    const AoCpuJob::DrawnStick *sticks = job->drawn_sticks[kind].data();
    const int *atom_first = job->cell_atom_first.data();
    const int *bond_first = job->cell_bond_first[kind].data();
    size_t cells = job->filled_cells[kind].size();
    unsigned char *cell_bands = job->cell_bands.data() + slot * job->cells_most;
    if (!skip) {
        ao_draw_unordered(job, v, slot, band, displacement, &drawn);
        cells = 0;
    }
    for (size_t o = 0; o < cells; o++) {
        // Cells in the light's order lie anywhere in memory: their ranges, and then their
        // items, are asked for a few cells ahead.
        if (o + 2 * AO_CELLS_AHEAD < cells) {
            __builtin_prefetch(atom_first + order[o + 2 * AO_CELLS_AHEAD]);
            __builtin_prefetch(bond_first + order[o + 2 * AO_CELLS_AHEAD]);
        }
        if (o + AO_CELLS_AHEAD < cells) {
            int ahead = order[o + AO_CELLS_AHEAD];
            __builtin_prefetch(atoms + atom_first[ahead]);
            __builtin_prefetch(sticks + bond_first[ahead]);
        }
        int c = order[o];
        // The first band finds each cell's bands; the later ones skip the cells outside theirs
        // at once.
        AoRectI box = {0, 0, 0, 0};
        float nearest = 0.0f;
        bool square =
            (band == 0 || skip) && ao_cell_square(job, v, c, cell_reach[c], &box, &nearest);
        if (band == 0) cell_bands[o] = ao_cell_bands(job, square, box);
        if (!ao_in_bands(cell_bands[o], band)) continue;
        if (skip && square && ao_tiles_hide(skip, ao_within(box, rows), nearest)) continue;
        for (int n = atom_first[c]; n < atom_first[c + 1]; n++) {
            const AoCpuJob::DrawnAtom &at = atoms[n];
            if (!(at.radius[kind] > 0.0f)) continue;
            V3 e = ao_eye(v, at.x, at.y, at.z);
            ao_grow(drawn, ao_draw_sphere(map, size, rows, e.x, e.y, e.z, at.radius[kind],
                                          displacement, skip));
        }
        for (int n = bond_first[c]; n < bond_first[c + 1]; n++) {
            const AoCpuJob::DrawnStick &st = sticks[n];
            const float *s = st.start, *d = st.vec;
            V3 a = ao_eye(v, s[0], s[1], s[2]);
            V3 bond = {dot(v.side, {d[0], d[1], d[2]}), dot(v.up, {d[0], d[1], d[2]}),
                       dot(v.fwd, {d[0], d[1], d[2]})};
            ao_grow(drawn, ao_draw_stick(map, size, rows, a, bond, st.shown, st.radius,
                                         job->listed_side, skip));
        }
    }
    if (drawn.x0 < drawn.x1) drawn.y0 -= rows.y0, drawn.y1 -= rows.y0;
    job->dirty[slot] = drawn;
    // Only the atoms' tests ask the tiles (see ao_test_bond).
    if (v.kind == 0) ao_tile_bounds(job, slot);
    if (band == 0) ao_facing_texels(job, v, slot);
}

// Points of an item's texels facing the light against map `slot`, at most AO_TEST_CHUNK: point
// k (eye space of the view: x, y and the distance) for the texel at byte at[k] of `texels`.
// Where the light reaches the point (off the map, or not behind the depth there; a point not a
// number is not reached), or everywhere with `all`, the texel gains a light. All are judged on
// vector lanes, branch-free so that the loads of the map overlap, before the bytes are written
// (each written, unchanged where not lit).
constexpr int AO_TEST_CHUNK = 256;
static_assert(AO_TEST_CHUNK >= AO_SIDE_MAX, "a strip's row fits into one call");
AO_ROW_LOOP void ao_test_points(unsigned char *texels, const int *at, const float *px,
                                const float *py, const float *pz, int count, const float *map,
                                int size, AoRows rows, bool all) {
    int lit[AO_TEST_CHUNK];
    for (int k = 0; k < count; k++) {
        float sx = 0.5f * px[k] + 0.5f, sy = 0.5f * py[k] + 0.5f;
        bool off = (sx < 0.0f) | (sx > 1.0f) | (sy < 0.0f) | (sy > 1.0f);
        bool number = (sx >= 0.0f) & (sy >= 0.0f);
        // The pixel read, clamped into the map for the points that are off it.
        float cx = sx > 0.0f ? sx : 0.0f, cy = sy > 0.0f ? sy : 0.0f;
        cx = cx < 1.0f ? cx : 1.0f, cy = cy < 1.0f ? cy : 1.0f;
        int ix = static_cast<int>(cx * size), iy = static_cast<int>(cy * size);
        ix = ix < size - 1 ? ix : size - 1, iy = iy < size - 1 ? iy : size - 1;
        // Each point is judged in the band of the row it reads, off the map or not: once.
        bool here = (iy >= rows.y0) & (iy < rows.y1);
        int read = iy < rows.y0 ? rows.y0 : (iy < rows.y1 ? iy : rows.y1 - 1);
        bool behind = !(ao_depth_of(pz[k]) <= map[read * size + ix]);
        lit[k] = here & (all | off | (number & !behind)) ? AO_CPU_HIT : 0;
    }
    for (int k = 0; k < count; k++) {
        int total = texels[at[k]] + lit[k];
        texels[at[k]] = static_cast<unsigned char>(total < 255 ? total : 255);
    }
}

// What map `slot`'s tiles tell of points within eye-space x0..x1, y0..y1 at window depths
// near..far: that none is reached (all behind the farthest depth there), that all are (all
// inside the map and in front of the nearest depth there), or nothing (each must be tested).
enum AoVerdict { AO_TEST_EACH, AO_NONE_REACHED, AO_ALL_REACHED };
AoVerdict ao_tiles_judge(const AoCpuJob *job, int slot, float x0, float x1, float y0, float y1,
                         float near, float far) {
    float sx0 = 0.5f * x0 + 0.5f, sx1 = 0.5f * x1 + 0.5f;
    float sy0 = 0.5f * y0 + 0.5f, sy1 = 0.5f * y1 + 0.5f;
    // Points off the map are reached; a pixel's margin covers the rounding of each point.
    if (!(sx0 >= 0.0f && sy0 >= 0.0f && sx1 < 1.0f && sy1 < 1.0f)) return AO_TEST_EACH;
    int size = job->depth;
    int px0 = std::max(static_cast<int>(sx0 * size) - 1, 0);
    int py0 = std::max(static_cast<int>(sy0 * size) - 1, 0);
    int px1 = std::min(static_cast<int>(sx1 * size) + 1, size - 1);
    int py1 = std::min(static_cast<int>(sy1 * size) + 1, size - 1);
    // Only the band's points are judged now; an item with none there has nothing to test.
    AoRows rows = ao_rows(job, slot);
    py0 = std::max(py0, rows.y0), py1 = std::min(py1, rows.y1 - 1);
    if (py0 > py1) return AO_NONE_REACHED;
    size_t count = static_cast<size_t>(job->tiles) * job->tiles;
    const float *lo = job->tile_min.data() + slot * count,
                *hi = job->tile_max.data() + slot * count;
    float nearest = 1.0f, farthest = 0.0f;
    for (int ty = py0 / AO_TILE; ty <= py1 / AO_TILE; ty++)
        for (int tx = px0 / AO_TILE; tx <= px1 / AO_TILE; tx++) {
            size_t k = static_cast<size_t>(ty) * job->tiles + tx;
            nearest = std::min(nearest, lo[k]), farthest = std::max(farthest, hi[k]);
        }
    if (near - AO_DEPTH_SLACK > farthest) return AO_NONE_REACHED;
    if (far + AO_DEPTH_SLACK <= nearest) return AO_ALL_REACHED;
    return AO_TEST_EACH;
}

// True when every point within `reach` of eye-space heights y0 to y1 lies on the map and reads
// a row outside map `slot`'s band: an item there has nothing to test in this band.
bool ao_outside_band(const AoCpuJob *job, int slot, float y0, float y1, float reach) {
    AoRows band = ao_rows(job, slot);
    float sy0 = 0.5f * (y0 - reach) + 0.5f, sy1 = 0.5f * (y1 + reach) + 0.5f;
    if (!(sy0 >= 0.0f && sy1 < 1.0f)) return false;
    return static_cast<int>(sy1 * job->depth) + 1 < band.y0 ||
           static_cast<int>(sy0 * job->depth) - 1 >= band.y1;
}

void ao_test_atom(AoCpuJob *job, int i, const AoView &v, int slot) {
    const float *map = ao_map(job, slot);
    int side = job->atoms.side, per_row = job->atoms.per_row;
    int x0 = (i % per_row) * side, y0 = (i / per_row) * side;
    V3 c = ao_eye(v, job->ax[i], job->ay[i], job->az[i]);
    float r = job->a_sample[i], reach = r + job->offset;
    // The facing texels' points lie within reach of the centre, no farther than it.
    AoVerdict verdict = ao_tiles_judge(job, slot, c.x - reach, c.x + reach, c.y - reach,
                                       c.y + reach, ao_depth_of(c.z - reach), ao_depth_of(c.z));
    if (verdict == AO_NONE_REACHED) return;
    size_t texels = job->atom_normals.size();
    const float *nx = job->view_normals.data() + 3 * slot * texels, *ny = nx + texels,
                *nz = ny + texels;
    const int *at = job->facing.data() + slot * texels;
    unsigned char *block =
        job->image.data() + (static_cast<size_t>(y0) * job->size + x0) * AO_CPU_TEXEL_BYTES;
    float px[AO_TEST_CHUNK], py[AO_TEST_CHUNK], pz[AO_TEST_CHUNK];
    for (int first = 0; first < job->facing_count[slot]; first += AO_TEST_CHUNK) {
        int count = std::min(AO_TEST_CHUNK, job->facing_count[slot] - first);
        for (int k = 0; k < count; k++) {
            px[k] = c.x + reach * nx[first + k], py[k] = c.y + reach * ny[first + k];
            pz[k] = c.z + reach * nz[first + k];
        }
        ao_test_points(block, at + first, px, py, pz, count, map, job->depth, ao_rows(job, slot),
                       verdict == AO_ALL_REACHED);
    }
}

// The bond frame of glsl/ao-texcyl-generator.frag, fixed in model space.
inline void ao_bond_frame(V3 axis, V3 *e1, V3 *e2) {
    V3 helper = std::fabs(axis.x) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
    *e1 = normalized(cross(axis, helper));
    *e2 = cross(axis, *e1);
}

// The frames of AO_LANES bonds at a time on vector lanes, so that their square roots and
// divisions overlap instead of each bond's test waiting on its own: of items ids[first + k], or
// first + k without `ids`, for k below count (at most AO_LANES).
struct AoBondFrames {
    V3 e1[AO_LANES], e2[AO_LANES];
};
AO_ROW_LOOP void ao_bond_frames(const AoCpuJob *job, const int *ids, int first, int count,
                                AoBondFrames *f) {
    // The lanes past the last repeat it.
    float d[3][AO_LANES];
    for (int k = 0; k < AO_LANES; k++) {
        int b = std::min(first + k, first + count - 1);
        b = ids ? ids[b] : b;
        for (int m = 0; m < 3; m++)
            d[m][k] = job->bd[3 * b + m];
    }
    float e[6][AO_LANES];
    for (int k = 0; k < AO_LANES; k++) {
        V3 e1, e2;
        ao_bond_frame(normalized({d[0][k], d[1][k], d[2][k]}), &e1, &e2);
        e[0][k] = e1.x, e[1][k] = e1.y, e[2][k] = e1.z, e[3][k] = e2.x, e[4][k] = e2.y;
        e[5][k] = e2.z;
    }
    for (int k = 0; k < AO_LANES; k++)
        f->e1[k] = {e[0][k], e[1][k], e[2][k]}, f->e2[k] = {e[3][k], e[4][k], e[5][k]};
}

// Bond b's strip against map `slot`, e1 and e2 its frame.
void ao_test_bond(AoCpuJob *job, int b, const AoView &v, int slot, V3 e1, V3 e2) {
    const float *map = ao_map(job, slot);
    int side = job->bonds.side, per_row = job->bonds.per_row;
    int x0 = (b % per_row) * side, y0 = (b / per_row) * 2 * side;
    V3 s = {job->bs[3 * b], job->bs[3 * b + 1], job->bs[3 * b + 2]};
    V3 d = {job->bd[3 * b], job->bd[3 * b + 1], job->bd[3 * b + 2]};
    if (!(dot(d, d) > 0.0f)) return; // No axis, no frame: the card's result is undefined too
    V3 c = ao_eye(v, s.x, s.y, s.z);
    V3 de = {dot(v.side, d), dot(v.up, d), dot(v.fwd, d)};
    if (ao_outside_band(job, slot, std::min(c.y, c.y + de.y), std::max(c.y, c.y + de.y),
                        job->bond_sample + job->offset))
        return;
    V3 e1e = {dot(v.side, e1), dot(v.up, e1), dot(v.fwd, e1)};
    V3 e2e = {dot(v.side, e2), dot(v.up, e2), dot(v.fwd, e2)};
    float reach = job->bond_sample + job->offset;
    // Each strip is tested texel by texel: the ball-and-stick view leaves the background
    // between its thin sticks in nearly every tile, and a bond's own stick lies in front of its
    // axis, so the tiles could tell neither that none of a strip is reached nor that all is
    // (1TII: not once in 724,100 strips and views).
    constexpr AoVerdict verdict = AO_TEST_EACH;
    // The columns facing the light and their points' offsets from the axis, the same in every
    // row of the strip.
    V3 offsets[AO_SIDE_MAX];
    int facing[AO_SIDE_MAX], count = 0;
    for (int k = 0; k < side && k < AO_SIDE_MAX; k++) {
        V3 n = job->cosines[k] * e1e + job->sines[k] * e2e; // Eye-space normal
        if (!(n.z < 0.0f)) continue;
        offsets[count] = reach * n;
        facing[count++] = k;
    }
    if (count == 0) return;
    // The strip's points, as many rows at a time as fit into one call.
    unsigned char *strip =
        job->image.data() + (static_cast<size_t>(y0) * job->size + x0) * AO_CPU_TEXEL_BYTES + 1;
    int pitch = AO_CPU_TEXEL_BYTES * job->size, rows = AO_TEST_CHUNK / count;
    float px[AO_TEST_CHUNK], py[AO_TEST_CHUNK], pz[AO_TEST_CHUNK];
    int at[AO_TEST_CHUNK];
    for (int first = 0; first < 2 * side; first += rows) {
        int n = 0;
        for (int j = first; j < std::min(first + rows, 2 * side); j++) {
            V3 axis_point = c + job->along[j] * de;
            for (int f = 0; f < count; f++, n++) {
                px[n] = axis_point.x + offsets[f].x, py[n] = axis_point.y + offsets[f].y;
                pz[n] = axis_point.z + offsets[f].z;
                at[n] = j * pitch + AO_CPU_TEXEL_BYTES * facing[f];
            }
        }
        ao_test_points(strip, at, px, py, pz, n, map, job->depth, ao_rows(job, slot),
                       verdict == AO_ALL_REACHED);
    }
}

// The texels' tests wait on the memory of the map and the image, not on their arithmetic: an
// item's rows of both are asked for a few items ahead, so that they arrive meanwhile.
constexpr int AO_PREFETCH_AHEAD = 3;
// The points of an item's texels lie within `reach` of `c`: the atom's centre, or the bond's
// middle with half its length more.
void ao_item_reach(const AoCpuJob *job, const AoView &v, int item, V3 *c, float *reach) {
    if (v.kind == 0) {
        *c = ao_eye(v, job->ax[item], job->ay[item], job->az[item]);
        *reach = job->a_sample[item] + job->offset;
    } else {
        const float *s = &job->bs[3 * item], *d = &job->bd[3 * item];
        *c = ao_eye(v, s[0] + 0.5f * d[0], s[1] + 0.5f * d[1], s[2] + 0.5f * d[2]);
        *reach = job->bond_sample + job->offset +
                 0.5f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
}

// Whether points within `reach` of eye-space height y may read rows of a band after map
// `slot`'s (points off the map read its edge rows; a pixel's margin covers the rounding).
bool ao_reaches_later(const AoCpuJob *job, int slot, float y, float reach) {
    AoRows band = ao_rows(job, slot);
    if (band.y1 >= job->depth) return false;
    float sy1 = 0.5f * (y + reach) + 0.5f;
    return !(sy1 < 1.0f) || static_cast<int>(sy1 * job->depth) + 1 >= band.y1;
}

void ao_prefetch_item(const AoCpuJob *job, const AoView &v, int slot, int item, V3 c, float reach) {
    bool atom = v.kind == 0;
    const AoLayout &layout = atom ? job->atoms : job->bonds;
    int rows = atom ? layout.side : 2 * layout.side;
    size_t pitch = AO_CPU_TEXEL_BYTES * static_cast<size_t>(job->size);
    const unsigned char *block =
        job->image.data() + (item / layout.per_row) * rows * pitch +
        AO_CPU_TEXEL_BYTES * static_cast<size_t>(item % layout.per_row) * layout.side;
    for (int j = 0; j < rows; j++) {
        __builtin_prefetch(block + j * pitch, 1);
        __builtin_prefetch(block + j * pitch + AO_CPU_TEXEL_BYTES * layout.side - 1, 1);
    }
    float sx0 = 0.5f * (c.x - reach) + 0.5f, sx1 = 0.5f * (c.x + reach) + 0.5f;
    float sy0 = 0.5f * (c.y - reach) + 0.5f, sy1 = 0.5f * (c.y + reach) + 0.5f;
    if (!(sx0 >= 0.0f && sy0 >= 0.0f && sx1 < 1.0f && sy1 < 1.0f)) return;
    int size = job->depth;
    const float *map = ao_map(job, slot);
    constexpr int LINE = 16; // Floats to a cache line
    int x0 = static_cast<int>(sx0 * size) & ~(LINE - 1), x1 = static_cast<int>(sx1 * size);
    AoRows band = ao_rows(job, slot);
    int y0 = std::max(static_cast<int>(sy0 * size), band.y0);
    int y1 = std::min(static_cast<int>(sy1 * size), band.y1 - 1);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x += LINE)
            __builtin_prefetch(map + static_cast<size_t>(y) * size + x);
}

// Items first to last of view g's kind against map `slot`.
// Items first to last of view g's kind against map `slot`. The first band tests them all and
// marks those whose points may read a later band's rows; a later band tests only the marked.
void ao_test_range(AoCpuJob *job, int g, int slot, int first, int last) {
    const AoView &v = job->views[g];
    bool marks = job->bands > 1;
    uint64_t *later = job->later.data() + static_cast<size_t>(slot) * job->later_words;
    auto mark = [&](int item, bool on) {
        uint64_t bit = uint64_t(1) << (item % 64);
        later[item / 64] = on ? later[item / 64] | bit : later[item / 64] & ~bit;
    };
    // Test of item ids[at] (or at) of `count`: the bonds' frames are found AO_LANES at a time, for
    // the items from the one tested on.
    AoBondFrames frames;
    int framed = -1;
    auto test_of = [&](const int *ids, int at, int count) {
        int item = ids ? ids[at] : at;
        if (v.kind == 0) {
            ao_test_atom(job, item, v, slot);
            return;
        }
        if (framed < 0 || at < framed || at >= framed + AO_LANES) {
            framed = at;
            ao_bond_frames(job, ids, at, std::min(AO_LANES, count - at), &frames);
        }
        ao_test_bond(job, item, v, slot, frames.e1[at - framed], frames.e2[at - framed]);
    };
    auto test = [&](int item) { test_of(nullptr, item, last); };
    V3 c;
    float reach;
    if (!marks) {
        for (int item = first; item < last; item++) {
            if (item + AO_PREFETCH_AHEAD < last) {
                ao_item_reach(job, v, item + AO_PREFETCH_AHEAD, &c, &reach);
                ao_prefetch_item(job, v, slot, item + AO_PREFETCH_AHEAD, c, reach);
            }
            test(item);
        }
        return;
    }
    if (job->band[slot] == 0) {
        // Whether each item has points in this band, found with its marks a few items ahead.
        constexpr int RING = 8;
        static_assert(AO_PREFETCH_AHEAD < RING, "the items ahead fit the ring");
        bool here[RING];
        auto look = [&](int item) {
            ao_item_reach(job, v, item, &c, &reach);
            mark(item, ao_reaches_later(job, slot, c.y, reach));
            here[item % RING] = !ao_outside_band(job, slot, c.y, c.y, reach);
        };
        for (int item = first; item < last && item < first + AO_PREFETCH_AHEAD; item++)
            look(item);
        for (int item = first; item < last; item++) {
            if (item + AO_PREFETCH_AHEAD < last) {
                look(item + AO_PREFETCH_AHEAD);
                if (here[(item + AO_PREFETCH_AHEAD) % RING])
                    ao_prefetch_item(job, v, slot, item + AO_PREFETCH_AHEAD, c, reach);
            }
            if (here[item % RING]) test(item);
        }
        return;
    }
    int *list = job->listed_items.data() + static_cast<size_t>(slot) * job->stripe_most, n = 0;
    for (int item = first; item < last; item++)
        if (later[item / 64] >> (item % 64) & 1) list[n++] = item;
    for (int k = 0; k < n; k++) {
        if (k + AO_PREFETCH_AHEAD < n) {
            int ahead = list[k + AO_PREFETCH_AHEAD];
            ao_item_reach(job, v, ahead, &c, &reach);
            ao_prefetch_item(job, v, slot, ahead, c, reach);
        }
        ao_item_reach(job, v, list[k], &c, &reach);
        mark(list[k], ao_reaches_later(job, slot, c.y, reach));
        test_of(list, k, n);
    }
}

// Every item of view g's kind against map `slot`, stripe by stripe: those no other worker holds
// first, starting at this worker's own, then waiting for the rest. Each texel belongs to one
// item, so a stripe's lock is all that keeps two views from adding to the same byte at once.
void ao_test_view(AoCpuJob *job, int g, int slot) {
    int kind = job->views[g].kind, items = kind == 0 ? job->tested_atoms : job->tested_bonds;
    int n = job->stripes;
    std::mutex *locks = job->stripe_locks.get() + kind * n;
    unsigned char *done = job->stripe_done.data() + static_cast<size_t>(slot) * n;
    std::fill(done, done + n, 0);
    int left = n, start = static_cast<int>(static_cast<long>(slot) * n / job->workers);
    auto test = [&](int s) {
        ao_test_range(job, g, slot, static_cast<int>(static_cast<long>(s) * items / n),
                      static_cast<int>(static_cast<long>(s + 1) * items / n));
        locks[s].unlock();
        done[s] = 1;
        left--;
    };
    while (left > 0) {
        int before = left, waiting = -1;
        for (int k = 0; k < n; k++) {
            int s = (start + k) % n;
            if (done[s]) continue;
            if (locks[s].try_lock())
                test(s);
            else if (waiting < 0)
                waiting = s;
        }
        if (left == before && waiting >= 0) {
            locks[waiting].lock();
            test(waiting);
        }
    }
}

// A worker: claims views until none is left (or the generation is cancelled), drawing each
// into its own map and testing every item of its kind against it.
void ao_work(AoCpuJob *job, int slot) {
    {
        std::unique_lock<std::mutex> lock(job->gate_mutex);
        job->gate_cv.wait(lock, [job] { return job->gate_open; });
    }
    int views = static_cast<int>(job->views.size());
    for (int g; !job->cancel.load() && (g = job->next_view.fetch_add(1)) < views;) {
        for (int band = 0; band < job->bands; band++) {
            ao_draw_view(job, g, slot, band);
            ao_test_view(job, g, slot);
        }
    }
    job->finished.fetch_add(1);
}

} // namespace

double ao_cpu_depth_work(const Protein *protein, int size) {
    // A view's footprint of an item is at most its bounding square in pixels, and the map.
    double map = double(size) * size, half = 0.5 * size, sum = 0.0;
    auto square = [&](double extent) {
        double side = extent * half + 2.0;
        return std::isfinite(side) ? std::min(map, side * side) : 0.0;
    };
    float scale = protein->max_radius;
    // Hidden groups are not drawn into the views.
    for (int i = 0; i < protein->atom_count; i++)
        if (protein_atom_shown(protein, protein->atoms[i]))
            sum += 2.0 * square(2.0 * protein->atoms[i]->radius / scale);
    for (int j = 0; j < protein->bond_count; j++) {
        const Atom *a = protein->bonds[j]->atom1, *b = protein->bonds[j]->atom2;
        if (!protein_atom_shown(protein, a) || !protein_atom_shown(protein, b)) continue;
        double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
        double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        sum += 2.0 * square(length + 2.0 * STICK / scale);
    }
    return sum * AO_LIGHT_COUNT;
}

int ao_cpu_depth_size(const Protein *protein) {
    double items = double(protein->atom_count) + protein->bond_count;
    double map = double(AO_CPU_DEPTH_SIZE) * AO_CPU_DEPTH_SIZE;
    double budget = AO_CPU_VIEWS * std::max(AO_CPU_PIXELS_PER_ITEM * items, AO_CPU_MAPS_ANY * map);
    int size = AO_CPU_DEPTH_SIZE;
    while (size > AO_CPU_DEPTH_LEAST && ao_cpu_depth_work(protein, size) > budget)
        size /= 2;
    return size;
}

int ao_cpu_default_workers() {
    cpu_set_t allowed;
    unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                         ? static_cast<unsigned>(CPU_COUNT(&allowed))
                         : std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return static_cast<int>(std::min<unsigned>(cores, AO_CPU_MOST_WORKERS));
}

namespace {

// Everything the workers read, copied from the molecule on this thread.
void ao_copy_atoms(AoCpuJob *job, const Protein *p) {
    int n = p->atom_count;
    job->ax.resize(n), job->ay.resize(n), job->az.resize(n), job->a_sample.resize(n);
    for (int level = 0; level < 2; level++)
        job->a_view[level].resize(n);
    float m = static_cast<float>(p->max_rank);
    for (int i = 0; i < n; i++) {
        const Atom *a = p->atoms[i];
        job->ax[i] = a->x, job->ay[i] = a->y, job->az[i] = a->z;
        job->a_sample[i] = a->radius / p->max_radius;
        // A hidden group (the waters at first) is not in the depth views: it darkens nothing.
        bool shown = protein_atom_shown(p, a);
        for (int level = 0; level < 2; level++)
            job->a_view[level][i] =
                shown ? atom_radius(a->radius, float(a->rank), m, abs_levels[level]) / p->max_radius
                      : 0.0f;
    }
}

void ao_copy_bonds(AoCpuJob *job, const Protein *p) {
    int n = p->bond_count;
    job->bs.resize(3 * n), job->bd.resize(3 * n), job->stick_start.resize(3 * n);
    job->stick_vec.resize(3 * n);
    for (int level = 0; level < 2; level++)
        job->stick_radius[level].assign(n, 0.0f), job->stick_shown[level].assign(n, 0.0f);
    std::vector<GLuint> shown;
    ao_space_filling_bonds(p, &shown);
    std::vector<char> filled(n, 0);
    for (GLuint j : shown)
        filled[j] = 1;
    float m = static_cast<float>(p->max_rank);
    for (int j = 0; j < n; j++) {
        const Atom *a = p->bonds[j]->atom1, *b = p->bonds[j]->atom2;
        const float d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
        bool flip = b->rank < a->rank;
        for (int k = 0; k < 3; k++) {
            job->bs[3 * j + k] = (&a->x)[k];
            job->bd[3 * j + k] = d[k];
            job->stick_start[3 * j + k] = flip ? (&b->x)[k] : (&a->x)[k];
            job->stick_vec[3 * j + k] = flip ? -d[k] : d[k];
        }
        float lo = float(std::min(a->rank, b->rank)), hi = float(std::max(a->rank, b->rank));
        if (!protein_atom_shown(p, a) || !protein_atom_shown(p, b)) continue; // As for atoms
        for (int level = 0; level < 2; level++) {
            // The space-filling view leaves out the bonds inside their atoms.
            if (abs_levels[level] == 0.0f && !filled[j]) continue;
            float r, left;
            bond_shape(lo, hi, m, abs_levels[level], &r, &left);
            job->stick_radius[level][j] = r / p->max_radius;
            job->stick_shown[level][j] = left;
        }
    }
}

void ao_make_tables(AoCpuJob *job) {
    int s = job->atoms.side;
    job->atom_normals.resize(static_cast<size_t>(s) * s);
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++)
            job->atom_normals[static_cast<size_t>(j) * s + i] =
                octahedron_direction(texel_coord(i, s), texel_coord(j, s));
    int w = job->bonds.side;
    job->cosines.resize(w), job->sines.resize(w), job->along.resize(2 * w);
    for (int i = 0; i < w; i++) {
        float angle = texel_coord(i, w) * AO_CPU_PI;
        job->cosines[i] = std::cos(angle), job->sines[i] = std::sin(angle);
    }
    for (int j = 0; j < 2 * w; j++)
        job->along[j] = 0.5f * texel_coord(j, 2 * w) + 0.5f;
}

// Cell of a point in the job's grid; a point not finite lands in the first.
int ao_cell_of(const AoCpuJob *job, float x, float y, float z) {
    int cell = 0;
    const float at[3] = {x, y, z};
    for (int k = 2; k >= 0; k--) {
        float f = (at[k] - job->grid_lo[k]) / job->grid_step;
        int q = f >= 0.0f ? static_cast<int>(std::min(f, float(job->grid - 1))) : 0;
        cell = cell * job->grid + q;
    }
    return cell;
}

// Items listed by cell, `first` holding each cell's start in `items`.
void ao_bucket(int cells, const std::vector<int> &cell_of, std::vector<int> *first,
               std::vector<int> *items) {
    first->assign(cells + 1, 0);
    for (int c : cell_of)
        (*first)[c + 1]++;
    for (int c = 0; c < cells; c++)
        (*first)[c + 1] += (*first)[c];
    items->resize(cell_of.size());
    std::vector<int> at(first->begin(), first->end() - 1);
    for (size_t i = 0; i < cell_of.size(); i++)
        (*items)[at[cell_of[i]]++] = static_cast<int>(i);
}

// The grid of cells over the atoms' box, about AO_CELL_ITEMS items to a cell; bonds by their
// middle.
constexpr double AO_CELL_ITEMS = 4.0;
constexpr int AO_GRID_MOST = 64;
void ao_make_grid(AoCpuJob *job) {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (int i = 0; i < job->atom_count; i++) {
        const float p[3] = {job->ax[i], job->ay[i], job->az[i]};
        if (!std::isfinite(p[0] + p[1] + p[2])) continue;
        for (int k = 0; k < 3; k++) {
            lo[k] = any ? std::min(lo[k], p[k]) : p[k];
            hi[k] = any ? std::max(hi[k], p[k]) : p[k];
        }
        any = true;
    }
    float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    double items = double(job->atom_count) + job->bond_count;
    job->grid = std::clamp(static_cast<int>(std::cbrt(items / AO_CELL_ITEMS)), 1, AO_GRID_MOST);
    if (!(extent > 0.0f) || !std::isfinite(extent)) job->grid = 1;
    job->grid_step = extent > 0.0f && std::isfinite(extent) ? extent / job->grid : 1.0f;
    std::copy(lo, lo + 3, job->grid_lo);
    int cells = job->grid * job->grid * job->grid;
    std::vector<int> cell_of(job->atom_count);
    for (int i = 0; i < job->atom_count; i++)
        cell_of[i] = ao_cell_of(job, job->ax[i], job->ay[i], job->az[i]);
    std::vector<int> in_cells;
    ao_bucket(cells, cell_of, &job->cell_atom_first, &in_cells);
    job->drawn_atoms.resize(in_cells.size());
    for (size_t n = 0; n < in_cells.size(); n++) {
        int i = in_cells[n];
        job->drawn_atoms[n] = {
            job->ax[i], job->ay[i], job->az[i], {job->a_view[0][i], job->a_view[1][i]}};
    }
    std::vector<int> bond_cell_of(job->bond_count), kept;
    for (int j = 0; j < job->bond_count; j++) {
        const float *s = &job->stick_start[3 * j], *d = &job->stick_vec[3 * j];
        bond_cell_of[j] =
            ao_cell_of(job, s[0] + 0.5f * d[0], s[1] + 0.5f * d[1], s[2] + 0.5f * d[2]);
    }
    const std::vector<int> &af = job->cell_atom_first;
    for (int kind = 0; kind < 2; kind++) {
        // Bonds a view does not draw (no radius there, or nothing shown) are left out of its
        // list; the order of the others is kept.
        cell_of.clear(), kept.clear();
        for (int j = 0; j < job->bond_count; j++)
            if (job->stick_radius[kind][j] > 0.0f && job->stick_shown[kind][j] > 0.0f)
                kept.push_back(j), cell_of.push_back(bond_cell_of[j]);
        ao_bucket(cells, cell_of, &job->cell_bond_first[kind], &in_cells);
        std::vector<AoCpuJob::DrawnStick> &sticks = job->drawn_sticks[kind];
        sticks.resize(in_cells.size());
        for (size_t n = 0; n < in_cells.size(); n++) {
            int j = kept[in_cells[n]];
            AoCpuJob::DrawnStick &st = sticks[n];
            std::copy(&job->stick_start[3 * j], &job->stick_start[3 * j] + 3, st.start);
            std::copy(&job->stick_vec[3 * j], &job->stick_vec[3 * j] + 3, st.vec);
            st.radius = job->stick_radius[kind][j], st.shown = job->stick_shown[kind][j];
        }
        const std::vector<int> &bf = job->cell_bond_first[kind];
        job->filled_cells[kind].clear();
        for (int c = 0; c < cells; c++)
            if (af[c] < af[c + 1] || bf[c] < bf[c + 1]) job->filled_cells[kind].push_back(c);
    }
    // A point may round out of its cell by a little: a hundredth of a cell to spare.
    job->cell_corner = 0.5f * std::sqrt(3.0f) * job->grid_step * 1.01f;
    if (!std::isfinite(extent)) job->cell_corner = INFINITY; // Cells that hold what they place
    for (int kind = 0; kind < 2; kind++) {
        const std::vector<int> &bf = job->cell_bond_first[kind];
        job->cell_reach[kind].assign(cells, 0.0f);
        for (int c : job->filled_cells[kind]) {
            float reach = 0.0f;
            for (int n = af[c]; n < af[c + 1]; n++) {
                float r = job->drawn_atoms[n].radius[kind];
                if (std::isfinite(r)) reach = std::max(reach, r);
            }
            for (int n = bf[c]; n < bf[c + 1]; n++) {
                const AoCpuJob::DrawnStick &st = job->drawn_sticks[kind][n];
                const float *d = st.vec;
                float half = 0.5f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (std::isfinite(half + st.radius)) reach = std::max(reach, half + st.radius);
            }
            job->cell_reach[kind][c] = job->cell_corner + reach * 1.01f;
        }
    }
    // The depth views read their cell-ordered copies from now on.
    for (int level = 0; level < 2; level++) {
        std::vector<float>().swap(job->a_view[level]);
        std::vector<float>().swap(job->stick_radius[level]);
        std::vector<float>().swap(job->stick_shown[level]);
    }
    std::vector<float>().swap(job->stick_start);
    std::vector<float>().swap(job->stick_vec);
}

void ao_make_stripes(AoCpuJob *job, int stripes) {
    job->stripes = stripes;
    int items = std::max(job->tested_atoms, job->tested_bonds);
    job->stripe_most = items / stripes + 1;
    job->later_words = static_cast<size_t>(items) / 64 + 1;
    job->stripe_locks.reset(new std::mutex[2 * stripes]);
    job->stripe_done.assign(static_cast<size_t>(job->workers) * stripes, 0);
}

// The maps and their tiles for `slots` workers. The maps' pages are left for the workers to
// touch first: every map starts dirty all over, so its first view clears it.
void ao_make_maps(AoCpuJob *job, int slots, int bands) {
    // Bands of whole tiles and whole groups of rows.
    job->bands = std::max(1, std::min(bands, job->depth / AO_TILE));
    while (job->depth % (job->bands * AO_TILE) != 0)
        job->bands--;
    job->band_rows = job->depth / job->bands;
    size_t pixels = static_cast<size_t>(job->band_rows) * job->depth;
    size_t bytes = slots * pixels * sizeof(float);
    job->maps.reset(static_cast<float *>(::operator new[](bytes, std::align_val_t(AO_LARGE_PAGE))));
    madvise(job->maps.get(), bytes, MADV_HUGEPAGE); // A hint: small pages do as well
    job->band.assign(slots, 0);
    if (job->bands > 1) {
        job->later.assign(slots * job->later_words, 0);
        job->listed_items.resize(static_cast<size_t>(slots) * job->stripe_most);
    }
    job->dirty.assign(slots, AoRectI{0, 0, job->depth, job->band_rows});
    job->tiles = job->depth / AO_TILE;
    size_t tiles = static_cast<size_t>(job->tiles) * job->tiles;
    job->tile_min.assign(slots * tiles, 1.0f);
    job->tile_max.assign(slots * tiles, 1.0f);
    job->tile_stale.assign(slots * tiles, 0);
    size_t filled = std::max(job->filled_cells[0].size(), job->filled_cells[1].size());
    job->cells_most = filled;
    job->cell_bands.resize(slots * filled);
    job->cell_key.resize(slots * filled);
    job->cell_order.resize(slots * filled);
    job->cell_count.resize(slots * (filled + 1));
}

} // namespace

void ao_cpu_release(AoCpuJob *job) {
    {
        std::lock_guard<std::mutex> lock(job->gate_mutex);
        if (job->gate_open) return;
        job->gate_open = true;
    }
    job->gate_cv.notify_all();
}

AoCpuJob *ao_cpu_start(const Protein *protein, AoLayout atoms, AoLayout bonds, int workers,
                       bool held, int bands) {
    AoCpuJob *job = new AoCpuJob;
    job->size = atoms.size;
    job->atoms = atoms, job->bonds = bonds;
    job->depth = ao_cpu_depth_size(protein);
    // The accumulation programs' offset: 1.25 texels of the depth map, the box 2 units wide.
    job->offset = 1.25f * 2.0f / job->depth;
    job->bond_sample = AO_BOND_SAMPLE_RADIUS / protein->max_radius;
    job->atom_count = protein->atom_count, job->bond_count = protein->bond_count;
    job->tested_atoms = atoms.side > 0 ? protein->atom_count : 0;
    job->tested_bonds = bonds.side > 0 ? protein->bond_count : 0;
    // The depth views draw every atom and bond, whichever kind has room to be tested.
    ao_copy_atoms(job, protein);
    ao_copy_bonds(job, protein);
    ao_make_tables(job);
    for (int k = 0; k < AO_LIGHT_COUNT; k++) {
        if (atoms.side > 0) job->views.push_back(ao_view(k, 0));
        if (bonds.side > 0) job->views.push_back(ao_view(k, 1));
    }
    job->image.assign(AO_CPU_TEXEL_BYTES * static_cast<size_t>(job->size) * job->size, 0);
    int nviews = static_cast<int>(job->views.size());
    if (workers < 1) workers = ao_cpu_default_workers();
    job->workers = std::max(1, std::min(workers, std::max(nviews, 1)));
    ao_make_stripes(job, job->workers * AO_CPU_STRIPES_PER_WORKER);
    ao_make_grid(job);
    bool small = double(protein->atom_count) + protein->bond_count <= AO_CPU_BANDED_ITEMS;
    ao_make_maps(job, job->workers, bands > 0 ? bands : small ? AO_CPU_BANDS : 1);
    job->view_normals.resize(3 * job->workers * job->atom_normals.size());
    job->facing.resize(job->workers * job->atom_normals.size());
    job->facing_count.resize(job->workers);
    job->threads.reserve(job->workers);
    for (int w = 0; w < job->workers; w++) {
        try {
            job->threads.emplace_back(ao_work, job, w);
        } catch (const std::system_error &) {
            break;
        }
    }
    job->started = static_cast<int>(job->threads.size());
    if (!held || job->started == 0) ao_cpu_release(job);
    if (job->started == 0) {
        job->started = 1;
        ao_work(job, 0); // No thread could start: this one does it all
    }
    return job;
}

bool ao_cpu_done(const AoCpuJob *job) {
    return job->finished.load() == job->started;
}

std::vector<unsigned char> ao_cpu_finish(AoCpuJob *job) {
    ao_cpu_release(job);
    for (std::thread &t : job->threads)
        t.join();
    std::vector<unsigned char> image = std::move(job->image);
    delete job;
    return image;
}

void ao_cpu_cancel(AoCpuJob *job) {
    job->cancel = true;
    ao_cpu_finish(job);
}

namespace {

// A job of one view on this thread: light k's view of one kind into the one map.
void ao_one_view_job(AoCpuJob *job, const Protein *protein, AoLayout atoms, AoLayout bonds,
                     int light, int kind, int size) {
    job->size = atoms.size, job->depth = size;
    job->atoms = atoms, job->bonds = bonds;
    job->offset = 1.25f * 2.0f / size;
    job->bond_sample = AO_BOND_SAMPLE_RADIUS / protein->max_radius;
    job->atom_count = protein->atom_count, job->bond_count = protein->bond_count;
    job->tested_atoms = kind == 0 && atoms.side > 0 ? protein->atom_count : 0;
    job->tested_bonds = kind == 1 && bonds.side > 0 ? protein->bond_count : 0;
    ao_copy_atoms(job, protein);
    ao_copy_bonds(job, protein);
    ao_make_tables(job);
    job->views.push_back(ao_view(light, kind));
    ao_make_grid(job);
    ao_make_maps(job, 1, 1);
    job->view_normals.resize(3 * job->atom_normals.size());
    job->facing.resize(job->atom_normals.size());
    job->facing_count.resize(1);
    job->workers = 1;
}

} // namespace

std::vector<float> ao_cpu_depth_view(const Protein *protein, int light, int kind, int size,
                                     int listed_side) {
    AoCpuJob job;
    ao_one_view_job(&job, protein, AoLayout{0, 0, size}, AoLayout{0, 0, size}, light, kind, size);
    job.listed_side = listed_side;
    ao_draw_view(&job, 0, 0, 0);
    return std::vector<float>(job.maps.get(), job.maps.get() + static_cast<size_t>(size) * size);
}
