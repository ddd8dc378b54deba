// make_ao_lights: writes render/ao_lights.h, the 130 light directions of the occlusion pass.
// The directions are an even packing of the whole sphere, found from many starts: repulsion
// with a rising exponent and the centroid held at the origin, then a max-min refinement that
// pushes the closest pairs apart. The best start is finished symmetrically: loose points move
// onto a neighbour (every direction's nearest neighbour at the same angle), near-opposite
// pairs are pushed off opposition, the centroid goes back to the origin. A rotation keeps every
// direction off the x and y axes, except the two nearest the y axis, which become entries 10
// and 11 (the depth views with up = x). Deterministic whatever the number of threads; takes
// a minute or two. Run from the repository root: build/tools/make_ao_lights [output.h]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int COUNT = 130;
constexpr double LENGTH = 2.0; // Distance of every light from the origin, model units
constexpr int Y_UP_FIRST = 10; // Entries that the depth views look along with up = x
constexpr double PI = 3.14159265358979323846;
constexpr int STARTS = 48; // Random starts; the best packing is kept
constexpr double LEAST_OPPOSITION = 3.0 * 3.14159265358979323846 / 180; // From any opposite

using Vec = std::array<double, 3>;

double dot(const Vec &a, const Vec &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const Vec &a) {
    return std::sqrt(dot(a, a));
}
Vec unit(const Vec &a) {
    double n = norm(a);
    return {a[0] / n, a[1] / n, a[2] / n};
}
double angle(const Vec &a, const Vec &b) {
    return std::acos(std::clamp(dot(a, b), -1.0, 1.0));
}
double degrees(double radians) {
    return radians * 180.0 / PI;
}

void recentre(std::vector<Vec> &p) {
    Vec mean = {0, 0, 0};
    for (const Vec &v : p)
        for (int k = 0; k < 3; k++)
            mean[k] += v[k] / COUNT;
    for (Vec &v : p)
        v = unit({v[0] - mean[0], v[1] - mean[1], v[2] - mean[2]});
}

// Gradient steps on the Riesz energy sum 1 / d^s, projected back onto the sphere. A high s
// approaches the max-min problem.
void repel(std::vector<Vec> &p, double s, int steps, double step_radians) {
    for (int step = 0; step < steps; step++) {
        std::vector<Vec> force(COUNT, Vec{0, 0, 0});
        double largest = 0, closest = 2.0;
        for (int i = 0; i < COUNT; i++)
            for (int j = i + 1; j < COUNT; j++)
                closest = std::min(closest,
                                   norm({p[i][0] - p[j][0], p[i][1] - p[j][1], p[i][2] - p[j][2]}));
        for (int i = 0; i < COUNT; i++)
            for (int j = i + 1; j < COUNT; j++) {
                Vec d = {p[i][0] - p[j][0], p[i][1] - p[j][1], p[i][2] - p[j][2]};
                double r = norm(d);
                // Scaled by the closest pair's force, so that high exponents stay finite.
                double f = std::pow(closest / r, s + 2.0);
                for (int k = 0; k < 3; k++) {
                    force[i][k] += f * d[k];
                    force[j][k] -= f * d[k];
                }
            }
        for (const Vec &f : force)
            largest = std::max(largest, norm(f));
        double step_size = step_radians / largest;
        for (int i = 0; i < COUNT; i++) {
            double radial = dot(force[i], p[i]);
            Vec moved;
            for (int k = 0; k < 3; k++)
                moved[k] = p[i][k] + step_size * (force[i][k] - radial * p[i][k]);
            p[i] = unit(moved);
        }
        recentre(p);
    }
}

// Smallest angle from each direction to any other.
std::vector<double> nearest_angles(const std::vector<Vec> &p) {
    std::vector<double> nearest(COUNT, PI);
    for (int i = 0; i < COUNT; i++)
        for (int j = 0; j < COUNT; j++)
            if (i != j) nearest[i] = std::min(nearest[i], angle(p[i], p[j]));
    return nearest;
}

double smallest_angle(const std::vector<Vec> &p) {
    std::vector<double> nearest = nearest_angles(p);
    return *std::min_element(nearest.begin(), nearest.end());
}

// Pushes every pair closer than `target` (chord length) apart, half the shortfall each;
// returns the largest shortfall found.
double push_apart(std::vector<Vec> &p, double target) {
    double worst = 0;
    for (int i = 0; i < COUNT; i++)
        for (int j = i + 1; j < COUNT; j++) {
            Vec d = {p[i][0] - p[j][0], p[i][1] - p[j][1], p[i][2] - p[j][2]};
            double r = norm(d);
            if (r >= target) continue;
            worst = std::max(worst, target - r);
            double shift = 0.5 * (target - r) / r;
            Vec a, b;
            for (int k = 0; k < 3; k++) {
                a[k] = p[i][k] + shift * d[k];
                b[k] = p[j][k] - shift * d[k];
            }
            p[i] = unit(a);
            p[j] = unit(b);
        }
    return worst;
}

double smallest_chord(const std::vector<Vec> &p) {
    return 2.0 * std::sin(0.5 * smallest_angle(p));
}

// Pushes every direction that lies within LEAST_OPPOSITION of another's opposite away from it.
void push_off_opposition(std::vector<Vec> &p) {
    double target = 2.0 * std::sin(0.5 * LEAST_OPPOSITION);
    for (int i = 0; i < COUNT; i++)
        for (int j = i + 1; j < COUNT; j++) {
            Vec d = {p[i][0] + p[j][0], p[i][1] + p[j][1], p[i][2] + p[j][2]}; // p_i - (-p_j)
            double r = norm(d);
            if (r >= target) continue;
            double shift = 0.5 * (target - r) / std::max(r, 1e-12);
            Vec a, b;
            for (int k = 0; k < 3; k++) {
                a[k] = p[i][k] + shift * d[k];
                b[k] = p[j][k] + shift * d[k];
            }
            p[i] = unit(a);
            p[j] = unit(b);
        }
}

// Max-min refinement: raises the smallest chord step by step, each step accepted only when
// the pushes settle with the centroid back at the origin.
void refine(std::vector<Vec> &p) {
    double gain = 1e-3;
    while (gain > 1e-8) {
        std::vector<Vec> trial = p;
        double target = smallest_chord(p) * (1.0 + gain);
        bool settled = false;
        for (int sweep = 0; sweep < 2000 && !settled; sweep++) {
            recentre(trial);
            settled = push_apart(trial, target) < 1e-11;
        }
        recentre(trial);
        if (0)
            fprintf(stderr, "gain %g settled %d %.6f -> %.6f\n", gain, settled,
                    degrees(smallest_angle(p)), degrees(smallest_angle(trial)));
        if (settled && smallest_chord(trial) > smallest_chord(p))
            p = trial;
        else
            gain *= 0.5;
    }
}

// Moves direction i along the great circle towards direction j until their angle is `target`.
Vec towards(const Vec &from, const Vec &to, double target) {
    double a = angle(from, to);
    Vec side = unit({from[0] - std::cos(a) * to[0], from[1] - std::cos(a) * to[1],
                     from[2] - std::cos(a) * to[2]});
    Vec v;
    for (int k = 0; k < 3; k++)
        v[k] = std::cos(target) * to[k] + std::sin(target) * side[k];
    return v;
}

// A direction whose nearest neighbour lies farther than the smallest angle can move onto that
// neighbour without bringing any pair closer than the smallest angle.
void settle_loose_points(std::vector<Vec> &p) {
    double least = smallest_angle(p);
    for (int pass = 0; pass < 10; pass++) {
        std::vector<double> nearest = nearest_angles(p);
        for (int i = 0; i < COUNT; i++) {
            if (nearest[i] < least + 1e-9) continue;
            int j = -1;
            for (int k = 0; k < COUNT; k++)
                if (k != i && (j < 0 || angle(p[i], p[k]) < angle(p[i], p[j]))) j = k;
            Vec moved = towards(p[i], p[j], least);
            bool fits = true;
            for (int k = 0; k < COUNT; k++)
                if (k != i && k != j && angle(moved, p[k]) < least) fits = false;
            if (fits) p[i] = moved;
        }
    }
}

// Rotation about a random axis through the origin (Rodrigues).
std::vector<Vec> rotated(const std::vector<Vec> &p, const Vec &axis, double a) {
    std::vector<Vec> out;
    Vec k = unit(axis);
    for (const Vec &v : p) {
        double c = std::cos(a), s = std::sin(a), kv = dot(k, v);
        Vec cross = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                     k[0] * v[1] - k[1] * v[0]};
        Vec r;
        for (int i = 0; i < 3; i++)
            r[i] = v[i] * c + cross[i] * s + k[i] * kv * (1.0 - c);
        out.push_back(r);
    }
    return out;
}

double axis_angle(const Vec &v, int axis) { // Angle to the axis line, either direction
    return std::acos(std::min(1.0, std::fabs(v[axis])));
}

// The two directions nearest the y axis go to entries 10 and 11; the others keep their order.
std::vector<Vec> ordered(const std::vector<Vec> &p) {
    std::vector<int> by_y(COUNT);
    for (int i = 0; i < COUNT; i++)
        by_y[i] = i;
    std::sort(by_y.begin(), by_y.end(),
              [&](int a, int b) { return axis_angle(p[a], 1) < axis_angle(p[b], 1); });
    std::vector<Vec> rest;
    for (int i = 0; i < COUNT; i++)
        if (i != by_y[0] && i != by_y[1]) rest.push_back(p[i]);
    rest.insert(rest.begin() + Y_UP_FIRST, {p[by_y[0]], p[by_y[1]]});
    return rest;
}

// How far the ordered table stays from the axes its depth views must avoid: every direction
// from the x axis, every direction but entries 10 and 11 from the y axis.
double axis_clearance(const std::vector<Vec> &p) {
    double clearance = PI;
    for (int i = 0; i < COUNT; i++) {
        clearance = std::min(clearance, axis_angle(p[i], 0));
        if (i != Y_UP_FIRST && i != Y_UP_FIRST + 1)
            clearance = std::min(clearance, axis_angle(p[i], 1));
    }
    return clearance;
}

std::vector<Vec> best_rotation(const std::vector<Vec> &p) {
    std::mt19937 random(130);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> turn(0, 2 * PI);
    std::vector<Vec> best = ordered(p);
    for (int attempt = 0; attempt < 20000; attempt++) {
        std::vector<Vec> candidate =
            ordered(rotated(p, {gauss(random), gauss(random), gauss(random)}, turn(random)));
        if (axis_clearance(candidate) > axis_clearance(best)) best = candidate;
    }
    return best;
}

// Smallest angle between a direction and the opposite of another (0 for an opposite pair).
double least_opposition(const std::vector<Vec> &p) {
    double least = PI;
    for (int i = 0; i < COUNT; i++)
        for (int j = i + 1; j < COUNT; j++)
            least = std::min(least, PI - angle(p[i], p[j]));
    return least;
}

struct Stage {
    double s; // Exponent of the energy
    int steps;
    double step_radians; // Largest move per step
};
constexpr Stage SCHEDULE[] = {{1, 2000, 2e-3},    {4, 2000, 2e-3},   {16, 2000, 1e-3},
                              {64, 3000, 5e-4},   {256, 3000, 2e-4}, {1024, 10000, 5e-5},
                              {4096, 10000, 2e-5}};

// One start: random directions from this seed, relaxed through the schedule and refined.
std::vector<Vec> packing_from(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    std::vector<Vec> p(COUNT);
    for (Vec &v : p)
        v = unit({gauss(random), gauss(random), gauss(random)});
    recentre(p);
    for (const Stage &stage : SCHEDULE)
        repel(p, stage.s, stage.steps, stage.step_radians);
    refine(p);
    return p;
}

std::vector<Vec> best_packing() {
    std::vector<std::vector<Vec>> found(STARTS);
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            for (int seed = static_cast<int>(t); seed < STARTS; seed += static_cast<int>(threads))
                found[seed] = packing_from(static_cast<unsigned>(seed));
        });
    for (std::thread &t : pool)
        t.join();
    int best = 0;
    for (int seed = 1; seed < STARTS; seed++)
        if (smallest_angle(found[seed]) > smallest_angle(found[best])) best = seed;
    printf("Best of %d starts: seed %d, smallest angle %.4f degrees\n", STARTS, best,
           degrees(smallest_angle(found[best])));
    return found[best];
}

// The symmetric finish: every direction touching a neighbour at the smallest angle, no pair
// near opposite, the centroid at the origin, without letting any pair come closer than the
// smallest angle found; the centroid correction comes last.
void finish(std::vector<Vec> &p) {
    double least = 2.0 * std::sin(0.5 * smallest_angle(p));
    for (int round = 0; round < 20; round++) {
        settle_loose_points(p);
        for (int sweep = 0; sweep < 200; sweep++) {
            push_off_opposition(p);
            recentre(p);
            push_apart(p, least);
        }
    }
    for (int i = 0; i < 50; i++) // Each recentring leaves a far smaller centroid behind
        recentre(p);
}

} // namespace

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "render/ao_lights.h";
    std::vector<Vec> p = best_packing();
    finish(p);
    p = best_rotation(p);

    FILE *out = fopen(path, "w");
    if (!out) {
        fprintf(stderr, "make_ao_lights: cannot write %s\n", path);
        return 1;
    }
    std::vector<double> nearest = nearest_angles(p);
    auto [low, high] = std::minmax_element(nearest.begin(), nearest.end());
    Vec sum = {0, 0, 0};
    for (const Vec &v : p)
        for (int k = 0; k < 3; k++)
            sum[k] += LENGTH * v[k];
    fprintf(out,
            "// ao_lights: the light directions of the occlusion pass, written by "
            "tools/make_ao_lights.\n"
            "// %d directions at distance %.1f from the origin, an even packing of the sphere: "
            "nearest\n"
            "// neighbours %.3f to %.3f degrees apart, centroid at the origin, no opposite "
            "pair (closest\n"
            "// %.1f degrees), every entry %.1f degrees or more off the x axis and, but 10 "
            "and 11, the y axis.\n"
            "#pragma once\n\n"
            "constexpr int AO_LIGHT_COUNT = %d;\n\n"
            "// Eye of depth view k, model units.\n"
            "// clang-format off\n"
            "constexpr float light_sources[AO_LIGHT_COUNT][3] = {\n",
            COUNT, LENGTH, degrees(*low), degrees(*high), degrees(least_opposition(p)),
            degrees(axis_clearance(p)), COUNT);
    for (const Vec &v : p)
        fprintf(out, "    {%.6ff, %.6ff, %.6ff},\n", LENGTH * v[0], LENGTH * v[1], LENGTH * v[2]);
    fprintf(out, "};\n// clang-format on\n");
    fclose(out);
    printf("%d directions written to %s: nearest neighbours %.4f to %.4f degrees, sum (%.2g, "
           "%.2g, %.2g), closest to opposite %.2f degrees, axis clearance %.2f degrees\n",
           COUNT, path, degrees(*low), degrees(*high), sum[0], sum[1], sum[2],
           degrees(least_opposition(p)), degrees(axis_clearance(p)));
    return 0;
}
