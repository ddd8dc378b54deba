/*
 * Checks the sampled backbone curves of each Seqres against values worked out independently: from
 * the atoms themselves, from GSL and from a closed formula. A residue gives three knots (N, CA, C)
 * at whole-number parameters and each knot interval gives 16 samples, so sample j sits at
 * parameter j / 16 in interval j / 16. Proteins are either read by load_quietly or built with
 * add_residue and passed to finalize_and_sample; finalising has to come first, because it sets the
 * counts that sampling fills. The later tests take byte copies of the arrays and compare them
 * across thread counts, after a release, and after a delayed sampling.
 */
#include <gtest/gtest.h>

#include <gsl/gsl_spline.h>

#include <cmath>
#include <string>
#include <vector>

#include "input/parser.h"
#include "model/protein.h"
#include "support/test_support.h"
#include "tools/tile.h"

namespace {

// Read, with its backbone samples made as the ribbons' build makes them.
Protein *load_quietly(const char *path) {
    // Whatever the parser prints is captured and dropped, which keeps it out of the test report.
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB(path);
    testing::internal::GetCapturedStdout();
    protein_sample_backbone(p);
    return p;
}

// Finalised and sampled, as the viewer has the molecule when it builds the ribbons.
void finalize_and_sample(Protein *p) {
    protein_finalize(p);
    protein_sample_backbone(p);
}

// Knot k belongs to residue k / 3, and k % 3 picks the atom: knot 7 is the CA of residue 2. A
// residue without that atom answers with its first atom, so it must hold at least one, and k must
// stay below 3 * num_residues.
const Atom *knot_atom(const Seqres *s, int k) {
    static const char *const names[] = {"N", "CA", "C"};
    const Residue *r = &s->residues[k / 3];
    const Atom *a = residue_find_atom(r, names[k % 3]);
    return a ? a : r->atoms[0];
}

// Adds one residue of atoms with these names, in this order, along a line at height y.
void add_residue(Protein *p, int n, const char *const *names, int count, float y) {
    // Atoms lie one unit apart in x: residue 1 puts its three at 3, 4 and 5, so full backbones
    // continue one another without a gap. The fifth argument follows the position and not the
    // name, so a leading "CB" also gets "N".
    for (int i = 0; i < count; i++)
        protein_add_atom(p,
                         atom_new("A", names[i], n, "GLY", i == 0 ? "N" : "C", 3.0f * n + i, y, 0));
}

// In knot order, so that atoms[0] of a residue built from it is its N, which the tests below rely
// on.
const char *const backbone[] = {"N", "CA", "C"};

} // namespace

TEST(Seqres, RealChainsGetFortyEightSamplesPerResidueAfterTheFirst) {
    Protein *p = load_quietly("tests/data/1tii.pdb");
    int on_helix_samples = 0;
    for (int i = 0; i < p->seqres_count; i++) {
        const Seqres *s = p->seqres[i];
        // Three knot intervals of 16 samples lead from one N to the next. The curve stops at the
        // last residue's N, whose CA and C add no samples: 12 residues give 48 * 11 = 528.
        ASSERT_EQ(s->num_samples, 48 * (s->num_residues - 1));
        for (int j = 0; j < s->num_samples; j++) {
            // The stripe restarts at each knot and climbs by sixteenths, so sample 37 has 5 / 16 =
            // 0.3125.
            ASSERT_FLOAT_EQ(s->stripe_coord[j], (j % 16) / 16.0f) << j;
            // A sample takes the flag of the residue it starts from: sample 47 still belongs to
            // residue 0, sample 48 to residue 1.
            ASSERT_EQ(s->on_helix[j], s->residues[j / 48].atoms[0]->on_helix) << j;
            on_helix_samples += s->on_helix[j] != 0;
        }
    }
    // Without this, a chain with no helix flags at all would pass the comparison above with zeros
    // on both sides.
    EXPECT_GT(on_helix_samples, 48 * 100);
}

TEST(Seqres, AtIntegerParametersTheSamplesMeetTheKnots) {
    Protein *p = load_quietly("tests/data/1tii.pdb");
    for (int i = 0; i < p->seqres_count; i++) {
        const Seqres *s = p->seqres[i];
        // Steps of 16 visit only the samples that fall on a knot, where no blending is involved
        // and the atom's own values must come back.
        for (int j = 0; j < s->num_samples; j += 16) {
            const Atom *a = knot_atom(s, j / 16);
            const float pos[3] = {a->x, a->y, a->z};
            for (int c = 0; c < 3; c++) {
                ASSERT_NEAR(s->linear_vertex[3 * j + c], pos[c], 1e-6) << j;
                ASSERT_FLOAT_EQ(s->color[3 * j + c], a->color[c]) << j;
                ASSERT_FLOAT_EQ(s->pastel_light[3 * j + c], a->pastel_light[c]) << j;
                ASSERT_FLOAT_EQ(s->pastel_dark[3 * j + c], a->pastel_dark[c]) << j;
                // The smooth curve passes through the N knots only.
                if ((j / 16) % 3 == 0) {
                    ASSERT_NEAR(s->spline_vertex[3 * j + c], pos[c], 1e-6);
                }
            }
            ASSERT_EQ(s->stripe_coord[j], 0.0f);
        }
    }
}

TEST(Seqres, LinearSamplesRunStraightBetweenKnots) {
    Protein *p = load_quietly("tests/data/1tii.pdb");
    const Seqres *s = p->seqres[0];
    for (int j = 0; j < s->num_samples; j++) {
        // The upper knot stays in range: the last sample, 48 * (n - 1) - 1, has the last residue's
        // N, knot 3 * (n - 1), as its upper end.
        const Atom *a = knot_atom(s, j / 16), *b = knot_atom(s, j / 16 + 1);
        const float from[3] = {a->x, a->y, a->z}, to[3] = {b->x, b->y, b->z};
        float f = (j % 16) / 16.0f;
        for (int c = 0; c < 3; c++) {
            ASSERT_NEAR(s->linear_vertex[3 * j + c], from[c] + f * (to[c] - from[c]), 1e-6) << j;
            // Neighbouring knots are one parameter unit apart, so the slope is the plain
            // difference of their positions, with nothing to divide by.
            ASSERT_NEAR(s->linear_derivative[3 * j + c], to[c] - from[c], 1e-5) << j;
            ASSERT_NEAR(s->color[3 * j + c], a->color[c] + f * (b->color[c] - a->color[c]), 1e-6);
        }
    }
}

// Every sample against GSL's own piecewise-linear interpolation and natural cubic spline,
// evaluated at each sample's parameter: the stored floats are exactly those values.
TEST(Seqres, SamplesAreTheInterpolationsEvaluatedAtEverySample) {
    Protein *p = load_quietly("tests/data/3al1.pdb");
    const Seqres *s = p->seqres[0];
    // The linear tables take in the last residue's CA and C too, although the samples end before
    // them.
    int knots = 3 * s->num_residues;
    std::vector<double> t(knots), x(knots), red(knots), nt, nx;
    for (int k = 0; k < knots; k++) {
        t[k] = k;
        x[k] = knot_atom(s, k)->x;
        red[k] = knot_atom(s, k)->color[0];
        // The N knots keep their parameters 0, 3, 6 and so on instead of being renumbered, so that
        // both curves can be evaluated at the same value.
        if (k % 3 == 0) {
            nt.push_back(k);
            nx.push_back(x[k]);
        }
    }
    // The accelerator only remembers the last interval found. It speeds up the lookup without
    // changing the result, and GSL accepts null in its place.
    gsl_interp_accel *acc = gsl_interp_accel_alloc();
    gsl_spline *linear_x = gsl_spline_alloc(gsl_interp_linear, knots);
    gsl_spline *linear_red = gsl_spline_alloc(gsl_interp_linear, knots);
    gsl_spline *cubic_x = gsl_spline_alloc(gsl_interp_cspline, nt.size());
    gsl_spline_init(linear_x, t.data(), x.data(), knots);
    gsl_spline_init(linear_red, t.data(), red.data(), knots);
    gsl_spline_init(cubic_x, nt.data(), nx.data(), nt.size());
    ASSERT_EQ(s->num_samples, 48 * 11);
    for (int j = 0; j < s->num_samples; j++) {
        double at = j / 16.0;
        // Exact equality holds only if the samples are also computed in double and rounded to
        // float once at the end; j / 16.0 itself is exact. At a knot the linear slope is that of
        // the interval to its right: at parameter 1 it is the one from knot 1 to knot 2.
        ASSERT_EQ(s->linear_vertex[3 * j], (float)gsl_spline_eval(linear_x, at, nullptr)) << j;
        ASSERT_EQ(s->linear_derivative[3 * j], (float)gsl_spline_eval_deriv(linear_x, at, nullptr));
        ASSERT_EQ(s->color[3 * j], (float)gsl_spline_eval(linear_red, at, nullptr)) << j;
        ASSERT_EQ(s->spline_vertex[3 * j], (float)gsl_spline_eval(cubic_x, at, acc)) << j;
        ASSERT_EQ(s->spline_derivative[3 * j], (float)gsl_spline_eval_deriv(cubic_x, at, acc));
    }
    gsl_spline_free(linear_x);
    gsl_spline_free(linear_red);
    gsl_spline_free(cubic_x);
    gsl_interp_accel_free(acc);
}

// N knots at heights 0, 1, 0 (parameters 0, 3, 6): the natural cubic spline through them is
// s(t) = t/2 - t^3/54 on the first half, with slope 1/2 - t^2/18.
TEST(Seqres, SmoothCurveIsTheNaturalCubicSplineThroughTheNKnots) {
    Protein *p = protein_new(1, 9, 0, 0);
    for (int n = 0; n < 3; n++)
        add_residue(p, n, backbone, 3, n == 1 ? 1.0f : 0.0f);
    // Centring and scaling would move the heights: undo them through mean and max_radius.
    finalize_and_sample(p);
    const Seqres *s = p->seqres[0];
    ASSERT_EQ(s->num_samples, 96);
    // Only the first half is compared, as the formula holds for t from 0 to 3. At j = 16, t is 1,
    // the height 1/2 - 1/54 = 0.4815 and the slope 1/2 - 1/18 = 0.4444.
    for (int j = 0; j < 48; j++) {
        double t = j / 16.0;
        float y = s->spline_vertex[3 * j + 1] * p->max_radius + p->mean[1];
        // A slope is scaled but not shifted, so the mean plays no part here.
        float dy = s->spline_derivative[3 * j + 1] * p->max_radius;
        EXPECT_NEAR(y, t / 2 - t * t * t / 54, 1e-5) << j;
        EXPECT_NEAR(dy, 0.5 - t * t / 18, 1e-5) << j;
    }
}

// GSL's cubic spline needs at least three points, and two residues offer only two N knots. The
// expected curve is the straight line between them.
TEST(Seqres, TwoResiduesAreSampledAlongTheLineBetweenTheirNKnots) {
    Protein *p = protein_new(1, 6, 0, 0);
    add_residue(p, 0, backbone, 3, 0.0f);
    add_residue(p, 1, backbone, 3, 6.0f);
    finalize_and_sample(p);
    const Seqres *s = p->seqres[0];
    ASSERT_EQ(s->num_samples, 48);
    const Atom *n0 = s->residues[0].atoms[0], *n1 = s->residues[1].atoms[0];
    const float from[3] = {n0->x, n0->y, n0->z}, to[3] = {n1->x, n1->y, n1->z};
    for (int j = 0; j < 48; j++) {
        // The fraction spans the whole way from N to N and not one knot interval: sample 24 lies
        // halfway.
        float f = j / 48.0f;
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(s->spline_vertex[3 * j + c], from[c] + f * (to[c] - from[c]), 1e-6);
            // The parameter runs from 0 to 3 between the two N knots, hence the division by 3.
            EXPECT_NEAR(s->spline_derivative[3 * j + c], (to[c] - from[c]) / 3, 1e-6);
        }
    }
    // The last sample lies just before the second residue's N.
    EXPECT_NEAR(s->linear_vertex[3 * 47 + 1],
                knot_atom(s, 2)->y + (n1->y - knot_atom(s, 2)->y) * 15 / 16, 1e-6);
}

TEST(Seqres, OneResidueHasNoSamples) {
    Protein *p = protein_new(1, 3, 0, 0);
    add_residue(p, 0, backbone, 3, 0.0f);
    finalize_and_sample(p);
    const Seqres *s = p->seqres[0];
    EXPECT_EQ(s->num_samples, 0);
    // The arrays exist even with nothing in them, since a null pointer marks samples that are
    // released or not yet made.
    EXPECT_NE(s->spline_vertex, nullptr);
    EXPECT_NE(s->on_helix, nullptr);
}

TEST(Seqres, MissingBackboneAtomsAreStoodInForByTheFirstAtom) {
    const char *const side_only[] = {"CB", "CA"}; // Neither "N" nor "C"
    Protein *p = protein_new(1, 8, 0, 0);
    add_residue(p, 0, backbone, 3, 0.0f);
    add_residue(p, 1, side_only, 2, 2.0f);
    add_residue(p, 2, backbone, 3, 0.0f);
    finalize_and_sample(p);
    const Seqres *s = p->seqres[0];
    const Residue &gap = s->residues[1];
    const Atom *cb = gap.atoms[0], *ca = gap.atoms[1];
    // The CA is found by name though it comes second; the N and C knots both fall back to the CB,
    // the residue's first atom.
    const Atom *expected[] = {cb, ca, cb}; // Knots 3, 4 and 5
    for (int k = 3; k < 6; k++) {
        int j = 16 * k;
        EXPECT_FLOAT_EQ(s->linear_vertex[3 * j], expected[k - 3]->x) << k;
        EXPECT_FLOAT_EQ(s->linear_vertex[3 * j + 1], expected[k - 3]->y) << k;
    }
    EXPECT_NEAR(s->spline_vertex[3 * 48 + 1], cb->y, 1e-6);
}

namespace {

// Every sample array of every sequence, byte for byte.
struct SampleSnapshot {
    std::vector<int> counts;
    // Nine arrays for each sequence, in the order snapshot keeps them, so entry a is array a % 9
    // of sequence a / 9.
    std::vector<std::vector<unsigned char>> arrays;
};

// Copies the bytes, so the snapshot survives a later release or resampling of the arrays.
// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ. The array must hold
// count * per_sample elements, so with a count above zero the samples have to be present.
template <typename T> void keep(SampleSnapshot *snap, const T *array, int count, int per_sample) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(array);
    snap->arrays.emplace_back(bytes, bytes + sizeof(T) * (size_t)count * (size_t)per_sample);
}

// The failure messages below divide by 9 and name arrays by this order, so an array added here
// changes those numbers too.
SampleSnapshot snapshot(const Protein *p) {
    SampleSnapshot snap;
    for (int i = 0; i < p->seqres_count; i++) {
        const Seqres *s = p->seqres[i];
        int n = s->num_samples;
        snap.counts.push_back(n);
        keep(&snap, s->spline_vertex, n, 3);
        keep(&snap, s->spline_derivative, n, 3);
        keep(&snap, s->linear_derivative, n, 3);
        keep(&snap, s->linear_vertex, n, 3);
        keep(&snap, s->on_helix, n, 1);
        keep(&snap, s->color, n, 3);
        keep(&snap, s->stripe_coord, n, 1);
        keep(&snap, s->pastel_light, n, 3);
        keep(&snap, s->pastel_dark, n, 3);
    }
    return snap;
}

std::string tiled_1tii() {
    std::string path = support_temp_path("seqres_test_1tii_x8.pdb");
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_GT(tile_pdb("tests/data/1tii.pdb", 2, path), 0);
    return path;
}

} // namespace

// Sampling on several threads gives the samples of one thread, whatever the number of threads
// against the number of sequences (7 chains of 1TII, 2 of 3AL1, 56 of tiled 1TII).
TEST(Seqres, SamplesAreTheSameOnOneThreadAndOnSeveral) {
    const std::string inputs[] = {"tests/data/1tii.pdb", "tests/data/3al1.pdb", tiled_1tii()};
    for (const std::string &input : inputs) {
        Protein *p = load_quietly(input.c_str()); // Sampled with the default threads
        // With a single sequence there would be nothing to divide among threads.
        ASSERT_GT(p->seqres_count, 1) << input;
        seqres_finalize_all(p->seqres, p->seqres_count, p, 1);
        const SampleSnapshot one_thread = snapshot(p);
        // 2 and 3 do not divide 7 sequences evenly, and 64 is more than even the 56 of the tiled
        // file, so some workers have no sequence of their own.
        for (int workers : {0, 2, 3, SEQRES_MAX_WORKERS, 64}) {
            seqres_finalize_all(p->seqres, p->seqres_count, p, workers);
            SampleSnapshot several = snapshot(p);
            // Equal counts come first: they guarantee as many arrays on both sides, so the index
            // below is valid in each.
            ASSERT_EQ(several.counts, one_thread.counts) << input << ", " << workers;
            for (size_t a = 0; a < one_thread.arrays.size(); a++)
                ASSERT_TRUE(several.arrays[a] == one_thread.arrays[a])
                    << input << ", " << workers << " threads, array " << a % 9 << " of sequence "
                    << a / 9;
        }
    }
}

// The viewer releases the samples once their buffers are made and makes them again for a
// rebuild: released, they are gone; made again, they are the same samples.
TEST(Seqres, ReleasedSamplesAreMadeAgainTheSame) {
    Protein *p = load_quietly("tests/data/1tii.pdb");
    const SampleSnapshot loaded = snapshot(p);
    for (int i = 0; i < p->seqres_count; i++) {
        const int samples = p->seqres[i]->num_samples;
        seqres_release_samples(p->seqres[i]);
        EXPECT_EQ(p->seqres[i]->spline_vertex, nullptr);
        EXPECT_EQ(p->seqres[i]->on_helix, nullptr);
        EXPECT_EQ(p->seqres[i]->num_samples, samples) << "the count stays for the draws";
    }
    seqres_finalize_all(p->seqres, p->seqres_count, p, 0);
    const SampleSnapshot again = snapshot(p);
    ASSERT_EQ(again.counts, loaded.counts);
    for (size_t a = 0; a < loaded.arrays.size(); a++)
        ASSERT_TRUE(again.arrays[a] == loaded.arrays[a])
            << "array " << a % 9 << " of sequence " << a / 9;
}

// Finalisation only counts the samples; the ribbons' build makes them, after the bonds and the
// console's report: made then, they are the samples made at once after reading, and a second
// call keeps them.
TEST(Seqres, SamplesMadeAfterTheBondsAreTheSamplesMadeAtOnce) {
    const Protein *at_once = load_quietly("tests/data/1tii.pdb");
    // gtest allows one capture of stdout at a time; load_quietly has closed its own before this
    // one opens.
    testing::internal::CaptureStdout();
    Protein *p = parser_parsePDB("tests/data/1tii.pdb");
    for (int i = 0; i < p->seqres_count; i++) {
        EXPECT_EQ(p->seqres[i]->spline_vertex, nullptr) << i;
        EXPECT_EQ(p->seqres[i]->num_samples, at_once->seqres[i]->num_samples) << i;
    }
    protein_add_bonds(p, parse_parseConect("data"));
    protein_inspect(p);
    testing::internal::GetCapturedStdout();
    protein_sample_backbone(p);
    // The address is kept to show that the second call leaves the arrays in place, where equal
    // contents could also come from making them anew.
    const float *made = p->seqres[0]->spline_vertex;
    protein_sample_backbone(p);
    EXPECT_EQ(p->seqres[0]->spline_vertex, made) << "made again though present";
    const SampleSnapshot later = snapshot(p), expected = snapshot(at_once);
    ASSERT_EQ(later.counts, expected.counts);
    for (size_t a = 0; a < expected.arrays.size(); a++)
        ASSERT_TRUE(later.arrays[a] == expected.arrays[a])
            << "array " << a % 9 << " of sequence " << a / 9;
}

TEST(Seqres, FinalisingNoSequencesStartsNoWork) {
    // With a count of zero, the null array and null protein must not be touched, even though four
    // workers are asked for.
    seqres_finalize_all(nullptr, 0, nullptr, 4);
    EXPECT_GE(seqres_default_workers(), 1);
    EXPECT_LE(seqres_default_workers(), SEQRES_MAX_WORKERS);
}
