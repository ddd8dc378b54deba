// sphere_cull: hidden atoms left out of a frame, decided from the camera on the processor.
#include "render/sphere_cull.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "render/ao_cpu.h"
#include "render/vbo_layout.h"

namespace {

// The illustration's outline pushes an atom's depth back by at most this (OUTLINE_GAP of
// fragment-sphere.glsl), Angstrom.
constexpr float CULL_OUTLINE_GAP = 5.0f;
constexpr float CULL_DISC_MARGIN = 0.5f;  // Pixels off a hiding disc's edge
constexpr float CULL_BOX_MARGIN = 1.0f;   // Pixels around a sprite's box
constexpr float CULL_DEPTH_SPARE = 1e-3f; // Of the molecule's radius: depths this close never hide
constexpr size_t CULL_KEEP_PIXELS = 1024 * 1024; // A larger view's map is freed after its frame
// Views of more pixels draw every atom: their map (4 bytes a pixel) would outweigh the saving
// at a screenshot's size.
constexpr size_t CULL_MOST_PIXELS = 2048 * 2048;
constexpr int CULL_MOST_THREADS = 8; // The drawing thread among them; not measured beyond 8

// One atom as the view sees it: eye-space centre and radius.
struct CullSphere {
    float x, y, z, r;
};

struct CullCamera {
    const float *m, *p;
    bool perspective;
    float near_distance, far_distance;
    float scale_x, scale_y; // Pixels per NDC unit; pixels count from the viewport's corner
    int width, height;
};

// Where an eye-space point lies in the viewport, pixels.
void cull_window(const CullCamera &c, const CullSphere &s, float *wx, float *wy) {
    const float *p = c.p;
    float cx = p[0] * s.x + p[4] * s.y + p[8] * s.z + p[12];
    float cy = p[1] * s.x + p[5] * s.y + p[9] * s.z + p[13];
    float cw = p[3] * s.x + p[7] * s.y + p[11] * s.z + p[15];
    *wx = (cx / cw + 1.0f) * c.scale_x;
    *wy = (cy / cw + 1.0f) * c.scale_y;
}

// The sprite's box in window pixels, as the sprite program bounds the sphere's outline; false
// where that program drops the point.
bool cull_box(const CullCamera &c, const CullSphere &s, float lo[2], float hi[2]) {
    const float *p = c.p;
    float ndc_lo[2], ndc_hi[2];
    if (c.perspective) {
        float w = -s.z, den = w * w - s.r * s.r;
        if (!(s.z + s.r < 0.0f) || den <= 0.0f) return false;
        float sx = std::sqrt(s.x * s.x + den), sy = std::sqrt(s.y * s.y + den);
        ndc_lo[0] = (s.x * w - s.r * sx) * p[0] / den - p[8];
        ndc_hi[0] = (s.x * w + s.r * sx) * p[0] / den - p[8];
        ndc_lo[1] = (s.y * w - s.r * sy) * p[5] / den - p[9];
        ndc_hi[1] = (s.y * w + s.r * sy) * p[5] / den - p[9];
    } else {
        ndc_lo[0] = (s.x - s.r) * p[0] + p[12];
        ndc_hi[0] = (s.x + s.r) * p[0] + p[12];
        ndc_lo[1] = (s.y - s.r) * p[5] + p[13];
        ndc_hi[1] = (s.y + s.r) * p[5] + p[13];
    }
    for (int k = 0; k < 2; k++) {
        float scale = k == 0 ? c.scale_x : c.scale_y;
        float a = (ndc_lo[k] + 1.0f) * scale, b = (ndc_hi[k] + 1.0f) * scale;
        lo[k] = std::min(a, b) - CULL_BOX_MARGIN;
        hi[k] = std::max(a, b) + CULL_BOX_MARGIN;
    }
    return std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(hi[0]) &&
           std::isfinite(hi[1]);
}

// Pixels of column or row index range [first, last] whose centres lie in [lo, hi].
bool cull_span(float lo, float hi, int size, int *first, int *last) {
    float a = std::ceil(lo - 0.5f), b = std::floor(hi - 0.5f);
    if (!(a <= b)) return false;
    *first = a < 0.0f ? 0 : a >= float(size) ? size : int(a);
    *last = b < 0.0f ? -1 : b >= float(size) ? size - 1 : int(b);
    return *first <= *last;
}

// The atoms in model space with their chain's texel, made again when the buffers are: read
// every frame, twice, where the atoms' own records are scattered over six times the bytes.
struct CullAtom {
    float x, y, z, r;
    int texel;
};
struct CullModel {
    const Protein *protein = nullptr;
    unsigned long builds = 0;
    int table = 0; // chain_table_size, which the texels are of
    std::vector<CullAtom> atoms;
};
CullModel cull_model;

const std::vector<CullAtom> &cull_atoms(const Protein *p) {
    CullModel &c = cull_model;
    if (c.protein == p && c.builds == vbo_builds && c.table == p->chain_table_size &&
        c.atoms.size() == size_t(p->atom_count))
        return c.atoms;
    c.protein = p;
    c.builds = vbo_builds;
    c.table = p->chain_table_size;
    c.atoms.resize(size_t(p->atom_count));
    int n = std::max(p->chain_table_size, 1);
    for (size_t i = 0; i < c.atoms.size(); i++) {
        const Atom *a = p->atoms[i];
        int texel = std::clamp(int(a->abstraction_lookup_pos * float(n)), 0, n - 1);
        c.atoms[i] = {a->x, a->y, a->z, a->radius, texel};
    }
    return c.atoms;
}

// A few threads that split each frame's passes with the drawing thread, started at the first
// frame that culls. They never call GL; what they write was sized on the drawing thread.
class CullPool {
  public:
    // Runs f(part) for part 0 .. parts() - 1, part 0 on this thread, and returns when all ran.
    void run(const std::function<void(int)> &f) {
        start();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &f;
            pending_ = int(threads_.size());
            round_++;
        }
        wake_.notify_all();
        f(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        task_ = nullptr;
    }
    int parts() {
        start();
        return int(threads_.size()) + 1;
    }

  private:
    void start() {
        if (started_) return;
        started_ = true;
        int want = std::min(ao_cpu_default_workers(), CULL_MOST_THREADS) - 1;
        for (int k = 0; k < want; k++) {
            try {
                threads_.emplace_back([this, k] { work(k + 1); });
            } catch (const std::system_error &) {
                break;
            }
        }
        for (std::thread &t : threads_)
            t.detach(); // They wait for work until the process ends
    }
    void work(int part) {
        unsigned long seen = 0;
        for (;;) {
            const std::function<void(int)> *f;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this, seen] { return round_ != seen; });
                seen = round_;
                f = task_;
            }
            (*f)(part);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
    bool started_ = false;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)> *task_ = nullptr;
    int pending_ = 0;
    unsigned long round_ = 0;
};
CullPool *cull_pool = new CullPool; // Never destroyed: its threads outlive the loop

// Depths in the map are distances beyond the near plane, positive, so that their bits order as
// the floats do and an atomic minimum is a compare-and-swap of integers.
uint32_t cull_bits(float d) {
    uint32_t u;
    memcpy(&u, &d, sizeof u);
    return u;
}

void cull_lower(uint32_t *at, uint32_t value) {
    uint32_t old = __atomic_load_n(at, __ATOMIC_RELAXED);
    while (value < old && !__atomic_compare_exchange_n(at, &old, value, true, __ATOMIC_RELAXED,
                                                       __ATOMIC_RELAXED)) {
    }
}

std::vector<uint32_t> cull_map;
std::vector<std::vector<GLuint>> cull_parts;

// The atoms of the ranges from ordinal `from` to `to` (counted over all ranges), in order.
template <typename F>
void cull_each(const GLint *first, const GLsizei *count, size_t ranges, size_t from, size_t to,
               F f) {
    size_t at = 0;
    for (size_t k = 0; k < ranges && at < to; k++) {
        size_t n = size_t(count[k]);
        size_t lo = std::max(from, at), hi = std::min(to, at + n);
        for (size_t o = lo; o < hi; o++)
            f(GLuint(size_t(first[k]) + (o - at)));
        at += n;
    }
}

int cull_enabled = -1; // -1: from MOLVANE_CULL at the next look

} // namespace

bool sphere_cull_enabled() {
    if (cull_enabled < 0) {
        const char *v = getenv("MOLVANE_CULL");
        cull_enabled = v && strcmp(v, "0") == 0 ? 0 : 1;
    }
    return cull_enabled == 1;
}

void sphere_cull_set_enabled(int enabled) {
    cull_enabled = enabled;
}

bool sphere_cull(const Protein *protein, const SphereCullView &view, const GLint *first,
                 const GLsizei *count, size_t ranges, std::vector<GLuint> *shown) {
    const float *p = view.projection;
    bool perspective = p[11] != 0.0f;
    if (view.attenuate || !(view.protein_radius > 0.0f) || view.viewport[2] <= 0 ||
        view.viewport[3] <= 0 ||
        size_t(view.viewport[2]) * size_t(view.viewport[3]) > CULL_MOST_PIXELS)
        return false;
    // Only the views that the camera and the screenshot make: a frustum or a box along -z.
    if (perspective ? (p[11] != -1.0f || p[15] != 0.0f) : (p[10] >= 0.0f || p[15] != 1.0f))
        return false;
    CullCamera c;
    c.m = view.modelview;
    c.p = p;
    c.perspective = perspective;
    c.near_distance = perspective ? p[14] / (p[10] - 1.0f) : (p[14] + 1.0f) / p[10];
    c.far_distance = perspective ? p[14] / (p[10] + 1.0f) : (p[14] - 1.0f) / p[10];
    c.width = view.viewport[2];
    c.height = view.viewport[3];
    c.scale_x = 0.5f * float(c.width);
    c.scale_y = 0.5f * float(c.height);
    const float *m = view.modelview;
    float model_to_eye = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    float radius_scale = model_to_eye / view.protein_radius;
    float gap = CULL_OUTLINE_GAP * radius_scale, spare = CULL_DEPTH_SPARE * model_to_eye;
    // Pixels per eye unit of a disc at depth distance 1 (perspective) or anywhere (orthographic).
    float disc_scale = std::min(std::fabs(p[0]) * c.scale_x, std::fabs(p[5]) * c.scale_y);

    const std::vector<CullAtom> &atoms = cull_atoms(protein);
    int chains = std::max(protein->chain_table_size, 1);
    std::vector<unsigned char> level0(size_t(chains), 0), outlined(size_t(chains), 0);
    for (int k = 0; k < protein->chain_table_size; k++) {
        level0[size_t(k)] = protein->chain_abstraction && protein->chain_abstraction[k] == 0.0f;
        outlined[size_t(k)] =
            protein->chain_illustrativeness && protein->chain_illustrativeness[k] != 0.0f;
    }
    if (protein->chain_table_size <= 0) level0[0] = 1; // Every atom at level 0, as drawn
    if (std::find(level0.begin(), level0.end(), 1) == level0.end()) return false;
    size_t total = 0;
    for (size_t k = 0; k < ranges; k++) {
        if (first[k] < 0 || count[k] < 0 || size_t(first[k]) + size_t(count[k]) > atoms.size())
            return false; // Not this molecule's atoms
        total += size_t(count[k]);
    }
    size_t pixels = size_t(c.width) * size_t(c.height);
    cull_map.resize(pixels);
    uint32_t *map = cull_map.data();
    int parts = cull_pool->parts();
    cull_parts.resize(size_t(parts));
    for (int k = 0; k < parts; k++)
        cull_parts[size_t(k)].resize(total / size_t(parts) + 1);
    std::vector<size_t> kept(size_t(parts), 0);
    const uint32_t empty = cull_bits(std::numeric_limits<float>::infinity());
    float near_distance = c.near_distance;
    auto eye = [&](const CullAtom &a) {
        CullSphere s;
        s.x = m[0] * a.x + m[4] * a.y + m[8] * a.z + m[12];
        s.y = m[1] * a.x + m[5] * a.y + m[9] * a.z + m[13];
        s.z = m[2] * a.x + m[6] * a.y + m[10] * a.z + m[14];
        s.r = a.r * radius_scale;
        return s;
    };
    // The hiding discs: nearest far bound of what covers each pixel.
    auto fill = [&](int part) {
        size_t from = total * size_t(part) / size_t(parts),
               to = total * size_t(part + 1) / size_t(parts);
        cull_each(first, count, ranges, from, to, [&](GLuint i) {
            const CullAtom &a = atoms[i];
            if (!level0[size_t(a.texel)]) return;
            CullSphere s = eye(a);
            float w = -s.z;
            if (!(w - s.r > near_distance) || !(w < c.far_distance)) return;
            float rho = s.r * disc_scale / (perspective ? w : 1.0f) - CULL_DISC_MARGIN;
            if (!(rho > 0.0f)) return;
            float cx, cy;
            cull_window(c, s, &cx, &cy);
            int y0, y1;
            if (!cull_span(cy - rho, cy + rho, c.height, &y0, &y1)) return;
            uint32_t far = cull_bits(w + (outlined[size_t(a.texel)] ? gap : 0.0f) - near_distance);
            for (int y = y0; y <= y1; y++) {
                float dy = float(y) + 0.5f - cy, half = rho * rho - dy * dy;
                if (!(half > 0.0f)) continue;
                half = std::sqrt(half);
                int x0, x1;
                if (!cull_span(cx - half, cx + half, c.width, &x0, &x1)) continue;
                uint32_t *row = map + size_t(y) * size_t(c.width);
                for (int x = x0; x <= x1; x++)
                    cull_lower(row + x, far);
            }
        });
    };
    auto test = [&](int part) {
        size_t from = total * size_t(part) / size_t(parts),
               to = total * size_t(part + 1) / size_t(parts);
        GLuint *out = cull_parts[size_t(part)].data();
        size_t n = 0;
        cull_each(first, count, ranges, from, to, [&](GLuint i) {
            const CullAtom &a = atoms[i];
            bool hidden = false;
            if (level0[size_t(a.texel)]) {
                CullSphere s = eye(a);
                float lo[2], hi[2], front = -s.z - s.r - spare - near_distance;
                int x0, x1, y0, y1;
                if (front > 0.0f && cull_box(c, s, lo, hi) &&
                    cull_span(lo[0], hi[0], c.width, &x0, &x1) &&
                    cull_span(lo[1], hi[1], c.height, &y0, &y1)) {
                    uint32_t bound = cull_bits(front);
                    hidden = true;
                    for (int y = y0; y <= y1 && hidden; y++) {
                        const uint32_t *row = map + size_t(y) * size_t(c.width);
                        for (int x = x0; x <= x1; x++)
                            if (!(row[x] < bound)) {
                                hidden = false;
                                break;
                            }
                    }
                }
            }
            if (!hidden) out[n++] = i;
        });
        kept[size_t(part)] = n;
    };
    cull_pool->run([&](int part) {
        size_t lo = pixels * size_t(part) / size_t(parts),
               hi = pixels * size_t(part + 1) / size_t(parts);
        std::fill(map + lo, map + hi, empty);
    });
    cull_pool->run(fill);
    cull_pool->run(test);
    size_t shown_count = 0;
    for (size_t n : kept)
        shown_count += n;
    shown->resize(shown_count);
    size_t at = 0;
    for (int k = 0; k < parts; k++) {
        std::copy_n(cull_parts[size_t(k)].data(), kept[size_t(k)], shown->data() + at);
        at += kept[size_t(k)];
    }
    if (pixels > CULL_KEEP_PIXELS) std::vector<uint32_t>().swap(cull_map);
    return true;
}
