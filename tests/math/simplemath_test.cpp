/*
 * Checks the vector helpers on arrays of three floats, where vCrossP writes to a separate output
 * and vNormalize works in place, against values worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/simplemath.h"

TEST(SimpleMath, DotAndCrossOfAxisVectors) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, v[3] = {2, -3, 4};
    float out[3];
    vCrossP(x, y, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 1.0f);
    vCrossP(y, x, out);
    EXPECT_EQ(out[2], -1.0f);
    EXPECT_EQ(vDotP(v, v), 29.0f);
    EXPECT_EQ(vDotP(x, y), 0.0f);
    // The cross product is perpendicular to both factors.
    vCrossP(v, x, out);
    // Here out is (0, 4, 3), so the product with v is 0 - 12 + 12 = 0, exact in floats.
    EXPECT_EQ(vDotP(out, v), 0.0f);
    EXPECT_EQ(vDotP(out, x), 0.0f);
}

TEST(SimpleMath, NormalizeScalesToUnitLengthOrLeavesTinyVectors) {
    struct Case {
        float in[3], want[3];
    } cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1e-9f, 0, 0}, {1e-9f, 0, 0}},
        {{0, -2, 0}, {0, -1, 0}},
        {{NAN, 1, 1}, {NAN, 1, 1}},
    };
    for (const Case &c : cases) {
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        vNormalize(v);
        for (int i = 0; i < 3; i++) {
            // NaN compares unequal even to itself, so it needs a check of its own.
            if (std::isnan(c.want[i]))
                EXPECT_TRUE(std::isnan(v[i]));
            else
                EXPECT_FLOAT_EQ(v[i], c.want[i]) << "component " << i << " of " << c.in[0];
        }
    }
}
