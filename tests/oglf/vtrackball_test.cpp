// The trackball's maths without a window: drag rotations and their accumulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "math/simplemath.h"
#include "oglf/vtrackball.h"

namespace {

// Checks the rotation that calculateRotationMatrix builds from a window size and two pixel
// positions, and how a VTrackball keeps such rotations. The matrix tests work in two ways: by
// geometry within a tolerance, through apply, expect_near and is_rotation, and by exact equality
// with the identity or with reference_rotation. The stateful tests follow the order of calls a
// drag needs: new, init, a window size, startMotion, motion, stopMotion, and at the end free.
// During a drag the current turn sits in motion, and stopMotion folds it into rotation and sets
// motion back to the identity.
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Vec {
    float x, y, z;
};

// m . v with the upper 3x3 of a column-major matrix.
Vec apply(const float *m, Vec v) {
    // Elements 0 to 2 are the first column, so x scales m[0], m[1] and m[2]. The translation in
    // m[12] to m[14] is left out, which loses nothing for matrices that pass is_rotation.
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

void expect_near(Vec got, Vec want, const char *what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

// Finite, orthonormal, determinant +1, no translation: a proper rotation.
::testing::AssertionResult is_rotation(const float *m) {
    // This has to come first: a NaN makes the greater-than comparisons further down false, so a
    // NaN matrix would pass them as orthonormal.
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(m[i])) return ::testing::AssertionFailure() << "element " << i;
    if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[12] != 0 || m[13] != 0 || m[14] != 0 ||
        m[15] != 1)
        return ::testing::AssertionFailure() << "not a pure rotation";
    const float *c[3] = {m, m + 4, m + 8};
    // Each column dotted with itself must give 1 and with another column 0.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (std::fabs(vDotP(c[i], c[j]) - (i == j ? 1.0f : 0.0f)) > 1e-5f)
                return ::testing::AssertionFailure() << "columns " << i << ", " << j;
    float cross[3];
    // Orthonormal columns alone would also admit a reflection. For the diagonal 1, 1, -1 the cross
    // product of the first two columns is (0, 0, 1), and its dot product with the third is -1, not
    // 1.
    vCrossP(c[0], c[1], cross);
    if (std::fabs(vDotP(cross, c[2]) - 1.0f) > 1e-5f)
        return ::testing::AssertionFailure() << "a mirror, not a rotation";
    return ::testing::AssertionSuccess();
}

} // namespace

// Equal points have a zero cross product and so no axis to normalize; the result must still be the
// identity, compared exactly. The cases include positions outside the window, such as (-50, 900),
// and a window of one pixel.
TEST(VTrackball, CoincidingPointsGiveTheIdentity) {
    struct Case {
        int width, height, x, y;
    } cases[] = {
        {800, 600, 400, 300}, {800, 600, 0, 0},   {800, 600, 800, 600}, {800, 600, 123, 457},
        {800, 600, -50, 900}, {800, 600, 799, 1}, {1, 1, 1, 1},         {3, 7, 2, 5},
    };
    for (const Case &c : cases) {
        float m[16];
        calculateRotationMatrix(m, c.width, c.height, c.x, c.y, c.x, c.y);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(m[i], IDENTITY[i]) << "element " << i << " at " << c.x << ", " << c.y;
    }
}

TEST(VTrackball, KnownDragsTurnAboutTheirAxisByTheirAngle) {
    // h is a coordinate of the rim point at 45 degrees. r is the height over x = 0.5 on the unit
    // sphere: pixel 600 of 800 gives 2 * 600 / 800 - 1 = 0.5, and acos(r) is the 30 degrees
    // expected there.
    const float h = std::sqrt(0.5f), r = std::sqrt(0.75f);
    struct Case {
        const char *name;
        int width, height, x0, y0, x1, y1;
        Vec axis;
        float degrees;
        // Points outside the unit circle are pulled back to it with z = 0. Pixel 2000 of 800 gives
        // x = 4, which becomes 1. In the two 180 degree cases p0 and p1 are opposite, so their
        // cross product vanishes, and the table expects the axis in the view plane at right angles
        // to p0.
        Vec p0, p1; // The lifted start and end points
    } cases[] = {
        {"centre to right edge", 800, 600, 400, 300, 800, 300, {0, 1, 0}, 90, {0, 0, 1}, {1, 0, 0}},
        {"centre to top edge", 800, 600, 400, 300, 400, 0, {-1, 0, 0}, 90, {0, 0, 1}, {0, 1, 0}},
        {"centre to left edge", 800, 600, 400, 300, 0, 300, {0, -1, 0}, 90, {0, 0, 1}, {-1, 0, 0}},
        {"centre to bottom edge",
         800,
         600,
         400,
         300,
         400,
         600,
         {1, 0, 0},
         90,
         {0, 0, 1},
         {0, -1, 0}},
        {"centre to half right",
         800,
         600,
         400,
         300,
         600,
         300,
         {0, 1, 0},
         30,
         {0, 0, 1},
         {0.5f, 0, r}},
        {"beyond the rim lands on it",
         800,
         600,
         400,
         300,
         2000,
         300,
         {0, 1, 0},
         90,
         {0, 0, 1},
         {1, 0, 0}},
        {"centre past the top right corner",
         2000,
         2000,
         1000,
         1000,
         1800,
         200,
         {-h, h, 0},
         90,
         {0, 0, 1},
         {h, h, 0}},
        {"left edge to right edge",
         800,
         600,
         0,
         300,
         800,
         300,
         {0, 1, 0},
         180,
         {-1, 0, 0},
         {1, 0, 0}},
        {"top left to bottom right corner",
         800,
         600,
         0,
         0,
         800,
         600,
         {h, h, 0},
         180,
         {-h, h, 0},
         {h, -h, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float m[16];
        calculateRotationMatrix(m, c.width, c.height, c.x0, c.y0, c.x1, c.y1);
        EXPECT_TRUE(is_rotation(m));
        expect_near(apply(m, c.axis), c.axis, "the axis stays");
        expect_near(apply(m, c.p0), c.p1, "the start point goes to the end point");
        // The trace of a rotation is 1 + 2 cos(angle). Rounding can take the cosine slightly
        // outside -1 to 1, where acos gives NaN, hence the clamp. The angle carries no sign; the
        // check from p0 to p1 settles the direction.
        float cosine = (m[0] + m[5] + m[10] - 1) / 2;
        EXPECT_NEAR(std::acos(std::fmax(-1.0f, std::fmin(1.0f, cosine))) * 180 / M_PI, c.degrees,
                    1e-3);
    }
}

TEST(VTrackball, EveryDragIsAFiniteRotation) {
    // Start points over and around the window, each with its eight pixel neighbours and the
    // other grid points: neighbours are where rounding pushes the dot product past 1.
    struct Size {
        int width, height;
    } sizes[] = {{800, 600}, {1, 1}, {3, 7}, {2, 2}, {1920, 1080}};
    for (const Size &s : sizes) {
        int failures = 0;
        for (int i = 0; i <= 16; i++)
            for (int j = 0; j <= 16; j++) {
                // The grid runs from half a window before the edge to half a window past the
                // other: -400 to 1200 in steps of 100 for a width of 800. Multiplying before
                // dividing keeps small windows from collapsing to one point; a width of 1 still
                // gives 0, 1 and 2.
                int x0 = -s.width / 2 + i * 2 * s.width / 16;
                int y0 = -s.height / 2 + j * 2 * s.height / 16;
                for (int dx = -1; dx <= 1; dx++)
                    for (int dy = -1; dy <= 1; dy++) {
                        float m[16];
                        calculateRotationMatrix(m, s.width, s.height, x0, y0, x0 + dx, y0 + dy);
                        // The counter goes up for each bad matrix, but only the first five per
                        // window size are printed, since one size tries 289 * 298 = 86,122 drags.
                        if (!is_rotation(m) && failures++ < 5)
                            ADD_FAILURE()
                                << s.width << "x" << s.height << ": " << x0 << "," << y0 << " by "
                                << dx << "," << dy << ": " << is_rotation(m).message();
                    }
                for (int k = 0; k <= 16; k++)
                    for (int l = 0; l <= 16; l++) {
                        int x1 = -s.width / 2 + k * 2 * s.width / 16;
                        int y1 = -s.height / 2 + l * 2 * s.height / 16;
                        float m[16];
                        calculateRotationMatrix(m, s.width, s.height, x0, y0, x1, y1);
                        if (!is_rotation(m) && failures++ < 5)
                            ADD_FAILURE()
                                << s.width << "x" << s.height << ": " << x0 << "," << y0 << " to "
                                << x1 << "," << y1 << ": " << is_rotation(m).message();
                    }
            }
        EXPECT_EQ(failures, 0) << s.width << "x" << s.height;
    }
}

namespace {

// The drag rotation step by step in the precisions the header states: the window quotient in
// float, the lift and the angle in float, every matrix product in double rounded per element.
void reference_rotation(float *out, int width, int height, int x0, int y0, int x1, int y1) {
    float p[2][3];
    int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (int k = 0; k < 2; k++) {
        // The order of roundings matters, as the results are compared exactly: the quotient is
        // rounded to float first, then scaled and shifted in double, then rounded again.
        float x = (float)(2.0 * (double)((float)xs[k] / (float)width) - 1.0);
        float y = (float)(1.0 - 2.0 * (double)((float)ys[k] / (float)height));
        // A negative d means the point lies outside the unit circle; it is then divided by its
        // distance from the centre and gets no height.
        float d = 1.0f - x * x - y * y;
        float rim = std::sqrt(x * x + y * y);
        p[k][0] = d >= 0 ? x : x / rim;
        p[k][1] = d >= 0 ? y : y / rim;
        p[k][2] = d >= 0 ? std::sqrt(d) : 0.0f;
    }
    float n[3];
    vCrossP(p[0], p[1], n);
    vNormalize(n);
    // There is no clamp here: a dot product rounded past 1 makes phi NaN, and the caller skips
    // drags whose reference is not finite.
    float phi = std::acos(vDotP(p[0], p[1]));
    float c = std::cos(phi), s = std::sin(phi), t = 1 - c;
    double x = n[0], y = n[1], z = n[2];
    // Column by column, the turn by phi about n. For n = (0, 1, 0) and 90 degrees, t and s are 1,
    // so e[8] is 1 and e[2] is -1: the front point (0, 0, 1) goes to (1, 0, 0).
    const double e[16] = {1 + t * (x * x - 1),
                          x * y * t + z * s,
                          x * z * t - y * s,
                          0,
                          x * y * t - z * s,
                          1 + t * (y * y - 1),
                          y * z * t + x * s,
                          0,
                          x * z * t + y * s,
                          y * z * t - x * s,
                          1 + t * (z * z - 1),
                          0,
                          0,
                          0,
                          0,
                          1};
    for (int i = 0; i < 16; i++)
        out[i] = (float)e[i];
}

} // namespace

TEST(VTrackball, ElementsAreRoundedFromDoubleProducts) {
    // Drags with a well-defined axis, on window sizes whose quotients are inexact in float.
    struct Size {
        int width, height;
    } sizes[] = {{800, 600}, {3, 7}, {1023, 769}};
    int compared = 0;
    for (const Size &s : sizes)
        for (int i = 0; i <= 12; i++)
            for (int k = 0; k <= 12; k++) {
                int x0 = i * s.width / 12, y0 = (12 - i) * s.height / 12;
                // 7 and 13 share no factor, so k * 7 % 13 visits each of the rows 0 to 12 once, in
                // the order 0, 7, 1, 8 and so on. The end points are thus scattered, while the
                // start points follow a diagonal.
                int x1 = k * s.width / 12, y1 = (k * 7 % 13) * s.height / 12;
                float want[16], got[16];
                reference_rotation(want, s.width, s.height, x0, y0, x1, y1);
                bool defined = true;
                for (float v : want)
                    defined = defined && std::isfinite(v);
                // The differences of mirrored elements give 2 sin(phi) times the axis. A squared
                // length under 1e-6 means sin(phi) is below 0.0005, so the angle is within about
                // 0.03 degrees of 0 or 180 and the axis is ill-defined.
                float n[3] = {want[6] - want[9], want[8] - want[2], want[1] - want[4]};
                if (!defined || vDotP(n, n) < 1e-6f) continue;
                calculateRotationMatrix(got, s.width, s.height, x0, y0, x1, y1);
                for (int e = 0; e < 16; e++)
                    EXPECT_EQ(got[e], want[e])
                        << s.width << "x" << s.height << " " << x0 << "," << y0 << " to " << x1
                        << "," << y1 << " [" << e << "]";
                compared++;
            }
    // Without this, a reference that turned out undefined everywhere would skip all 507 drags and
    // the test would pass having compared nothing.
    EXPECT_GT(compared, 300);
}

TEST(VTrackball, WindowWithoutAreaGivesTheIdentity) {
    float m[16];
    // The two points differ, so the identity cannot come from the case of coinciding points.
    calculateRotationMatrix(m, 0, 0, 10, 10, 50, 70);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m[i], IDENTITY[i]);
    // A trackball that has not been given a window size yet.
    VTrackball *tb = VTrackball_new();
    VTrackball_init(tb);
    VTrackball_startMotion(tb, 10, 10);
    VTrackball_motion(tb, 300, 200);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(tb->motion[i], IDENTITY[i]);
    free(tb);
}

TEST(VTrackball, StopMotionRightAfterInitLeavesBothIdentities) {
    VTrackball *tb = VTrackball_new();
    // Init must overwrite these values. If sevens survived it, the stopMotion below would fold
    // them into rotation, where the last check finds them.
    for (float &v : tb->motion)
        v = 7; // Whatever was there before
    tb->width = tb->startY = 5;
    VTrackball_init(tb);
    EXPECT_EQ(tb->width, 0);
    EXPECT_EQ(tb->height, 0);
    EXPECT_EQ(tb->startX, 0);
    EXPECT_EQ(tb->startY, 0);
    VTrackball_stopMotion(tb);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(tb->motion[i], IDENTITY[i]);
        EXPECT_EQ(tb->rotation[i], IDENTITY[i]);
    }
    free(tb);
}

TEST(VTrackball, MotionIsMeasuredFromTheDragStartNotAccumulated) {
    VTrackball *tb = VTrackball_new();
    VTrackball_init(tb);
    tb->width = 800;
    tb->height = 600;
    VTrackball_startMotion(tb, 400, 300);
    EXPECT_EQ(tb->startX, 400);
    EXPECT_EQ(tb->startY, 300);
    VTrackball_motion(tb, 600, 300);
    // From the centre, the first move is a turn of 30 degrees and the second one of 90.
    // Accumulated moves would give 120 instead of the direct 90.
    VTrackball_motion(tb, 800, 300);
    float direct[16];
    calculateRotationMatrix(direct, 800, 600, 400, 300, 800, 300);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(tb->motion[i], direct[i]);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(tb->rotation[i], IDENTITY[i]) << "not folded yet";
    free(tb);
}

TEST(VTrackball, StopMotionFoldsTheDragOntoTheEarlierRotation) {
    VTrackball *tb = VTrackball_new();
    VTrackball_init(tb);
    tb->width = 800;
    tb->height = 600;
    // A quarter turn about +y, then a quarter turn about -x.
    VTrackball_startMotion(tb, 400, 300);
    VTrackball_motion(tb, 800, 300);
    float first[16];
    // The copy is needed because stopMotion resets motion to the identity.
    memcpy(first, tb->motion, sizeof first);
    VTrackball_stopMotion(tb);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(tb->rotation[i], first[i]);
        EXPECT_EQ(tb->motion[i], IDENTITY[i]);
    }
    VTrackball_startMotion(tb, 400, 300);
    VTrackball_motion(tb, 400, 0);
    float second[16];
    memcpy(second, tb->motion, sizeof second);
    VTrackball_stopMotion(tb);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(tb->motion[i], IDENTITY[i]);
    EXPECT_TRUE(is_rotation(tb->rotation));
    // A vertex is turned by the earlier rotation first, then by the later drag.
    for (Vec v : {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}, Vec{0.3f, -0.5f, 0.8f}})
        expect_near(apply(tb->rotation, v), apply(second, apply(first, v)), "composition");
    // These two points tell the order of the product apart. With the later drag applied first, the
    // front point would end at (0, 1, 0) and the up vector at (-1, 0, 0).
    expect_near(apply(tb->rotation, {0, 0, 1}), {1, 0, 0}, "front point");
    expect_near(apply(tb->rotation, {0, 1, 0}), {0, 0, -1}, "up");
    free(tb);
}
