// Bicubic kernel: the quantised phase table, the weight blend between phases, the clamped
// shift, and the exact rounding sequence of the two passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"

namespace {

// Keys cubic convolution kernel, a = -1/2. At t = j/128 every term is exact in double.
double keys(double t) {
    // The kernel is even, so the sign goes first. Both cubics reach 0 at t = 1 (1.5 - 2.5 + 1 and
    // -0.5 + 2.5 - 4 + 2), so it makes no difference which branch takes the joint. From 2 outwards
    // the weight is plain 0.
    t = std::fabs(t);
    if (t <= 1.0) {
        return 1.5 * t * t * t - 2.5 * t * t + 1.0;
    }
    if (t < 2.0) {
        return -0.5 * t * t * t + 2.5 * t * t - 4.0 * t + 2.0;
    }
    return 0.0;
}

// Numerator over 65536 of the nearest multiple of 1/65536.
double quantised(double v) {
    // Floor plus remainder also handles negative weights. Tap 0 of phase 1 gives n = -252.015625,
    // floor -253 and remainder 0.984375, hence -252.
    double n = v * 65536.0;
    double lower = std::floor(n);
    // A tie would make the expected table depend on a rounding rule, so it fails the test. The
    // check is not fatal, and a tie then takes the lower value.
    EXPECT_NE(n - lower, 0.5) << "halfway weight " << v;
    return n - lower > 0.5 ? lower + 1.0 : lower;
}

// Takes whole or half numerators. With magnitudes up to 65536 these fit a float's 24-bit
// significand, so the division and the cast are exact and add no rounding to the expected value.
float fromQ16(double numerator) {
    return static_cast<float>(numerator / 65536.0);
}

// Weights of the four taps along one axis in tap order, with the fourth written out although the
// phase table returns just three.
struct FourWeights {
    float w[4];
};

// Weights of both axes read back through the kernel itself: a neighbourhood that is 1 in one
// column (x) or one row (y) and 0 elsewhere yields exactly that tap's weight, the implied
// fourth included.
void probeWeights(uint32_t fracX, uint32_t fracY, int32_t fracBits, FourWeights* wx,
                  FourWeights* wy) {
    // Tap k of both axes is read in one call, x from column k and y from row k, so a full probe
    // costs four interpolations. The assertion count in the out-of-range test relies on that
    // number.
    for (int k = 0; k < 4; ++k) {
        TarnWarpGridCoord_t n[4][4];
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                n[i][j].x = j == k ? 1.0f : 0.0f;
                n[i][j].y = i == k ? 1.0f : 0.0f;
            }
        }
        TarnWarpGridCoord_t out;
        TarnBicubicInterpolation(n, fracX, fracY, fracBits, &out);
        wx->w[k] = out.x;
        wy->w[k] = out.y;
    }
}

void expectWeights(const FourWeights& actual, const double (&numerators)[4],
                   const std::string& what) {
    // Comparing bits also separates +0 from -0, so a tap with numerator 0 has to come back as +0.
    // The message prints the weight times 65536, which can be read directly against the numerators
    // in the tables.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(bitsOf(actual.w[k]), bitsOf(fromQ16(numerators[k])))
            << what << " tap " << k << ": " << actual.w[k] * 65536.0f;
    }
}

// The sample lies p past tap 1, so the taps are 1 + p, p, 1 - p and 2 - p away from it. Weights
// are rebuilt from the kernel formula for all 129 phases, the closing phase 128 included.
TEST(BicubicPhaseWeights, EveryPhaseIsTheQuantisedKeysKernel) {
    for (uint32_t j = 0; j <= 128; ++j) {
        double p = j / 128.0;
        double n0 = quantised(keys(1.0 + p));
        double n1 = quantised(keys(p));
        double n2 = quantised(keys(1.0 - p));
        double n3 = quantised(keys(2.0 - p));
        // The fourth weight is formed as 1 minus the other three, so it can match its own rounded
        // value only if the four rounded numerators add up to 65536. Phase 1 gives -252 + 65526 +
        // 264 - 2 = 65536.
        EXPECT_EQ(n0 + n1 + n2 + n3, 65536.0) << "phase " << j;

        float w[3];
        TarnBicubicPhaseWeights(j, w);
        EXPECT_EQ(bitsOf(w[0]), bitsOf(fromQ16(n0))) << "phase " << j;
        EXPECT_EQ(bitsOf(w[1]), bitsOf(fromQ16(n1))) << "phase " << j;
        EXPECT_EQ(bitsOf(w[2]), bitsOf(fromQ16(n2))) << "phase " << j;
        // The implied fourth weight, as the kernel forms it, is exact too.
        EXPECT_EQ(bitsOf(((1.0f - w[0]) - w[1]) - w[2]), bitsOf(fromQ16(n3))) << "phase " << j;

        // Phase 128 - j is the same position seen from the other end, so the taps reverse: phase 1
        // is {-252, 65526, 264, -2} and phase 127 is {-2, 264, 65526, -252}. As j stops at 128,
        // the unsigned subtraction cannot wrap.
        float mirror[3];
        TarnBicubicPhaseWeights(128u - j, mirror);
        EXPECT_EQ(bitsOf(mirror[0]), bitsOf(fromQ16(n3))) << "phase " << j;
        EXPECT_EQ(bitsOf(mirror[1]), bitsOf(w[2])) << "phase " << j;
        EXPECT_EQ(bitsOf(mirror[2]), bitsOf(w[1])) << "phase " << j;
    }
}

// Literal rows guard against an error shared by the formula above and the table. Phases past 128
// must repeat row 128, which puts the whole weight on tap 2, right up to UINT32_MAX.
TEST(BicubicPhaseWeights, TellingRowsAndPhasesBeyondTheLast) {
    struct Row {
        uint32_t phase;
        double n[4];
    };
    const Row rows[] = {
        {0, {0, 65536, 0, 0}},
        {1, {-252, 65526, 264, -2}},
        {2, {-496, 65496, 544, -8}},
        {16, {-3136, 63168, 5952, -448}},
        {32, {-4608, 56832, 14848, -1536}},
        {48, {-4800, 47680, 25536, -2880}},
        {63, {-4159, 37567, 36159, -4031}},
        {64, {-4096, 36864, 36864, -4096}},
        {96, {-1536, 14848, 56832, -4608}},
        {127, {-2, 264, 65526, -252}},
        {128, {0, 0, 65536, 0}},
        {129, {0, 0, 65536, 0}},
        {1000, {0, 0, 65536, 0}},
        {UINT32_MAX, {0, 0, 65536, 0}},
    };
    for (const Row& row : rows) {
        float w[3];
        TarnBicubicPhaseWeights(row.phase, w);
        FourWeights four{{w[0], w[1], w[2], ((1.0f - w[0]) - w[1]) - w[2]}};
        expectWeights(four, row.n, "phase " + std::to_string(row.phase));
    }
}

TEST(BicubicInterpolation, WeightsOfAFraction) {
    struct Case {
        uint32_t fraction;
        int32_t fracBits;
        double n[4];  // numerators over 65536, the implied fourth weight last
    };
    // The phase is fraction >> (fracBits - 7), and the bits shifted out form r, the blend towards
    // the next phase. For 0x1FF at 9 bits the shift is 2, the phase 127 and r = 3/4: tap 0 is -2 +
    // 3/4 * 2 = -0.5 and tap 2 is 65526 + 3/4 * 10 = 65533.5.
    const Case cases[] = {
        {0, 12, {0, 65536, 0, 0}},
        {1u << 5, 12, {-252, 65526, 264, -2}},                        // phase 1, r = 0
        {64u << 5, 12, {-4096, 36864, 36864, -4096}},                 // middle of the cell
        {0x1FF, 9, {-0.5, 66, 65533.5, -63}},                         // phase 127, r = 3/4
        {(127u << 7) + 96u, 14, {-0.5, 66, 65533.5, -63}},            // the same at 14 bits
        {(1u << 7) + 64u, 14, {-374, 65511, 404, -5}},                // phases 1 and 2
        {(63u << 3) + 4u, 10, {-4127.5, 37215.5, 36511.5, -4063.5}},  // stored 63, fixed 64
        {(64u << 4) + 8u, 11, {-4063.5, 36511.5, 37215.5, -4127.5}},  // fixed 64, mirrored 65
        {1u << 12, 12, {0, 0, 65536, 0}},                             // phase 128
        {0xFFFFFFFFu, 12, {0, 0, 65536, 0}},                          // clamped to phase 128
    };
    LogCapture capture;
    for (const Case& c : cases) {
        std::string what =
            "fraction " + std::to_string(c.fraction) + " fracBits " + std::to_string(c.fracBits);
        FourWeights wx;
        FourWeights wy;
        // The fraction goes through one axis while the other stays at 0, then the roles swap. The
        // idle axis must keep its full weight on tap 1, which exposes swapped or mixed axes.
        probeWeights(c.fraction, 0u, c.fracBits, &wx, &wy);
        expectWeights(wx, c.n, what + " along x");
        expectWeights(wy, {0, 65536, 0, 0}, what + " (y at 0)");
        probeWeights(0u, c.fraction, c.fracBits, &wx, &wy);
        expectWeights(wy, c.n, what + " along y");
        expectWeights(wx, {0, 65536, 0, 0}, what + " (x at 0)");
    }
    // Widths from 9 to 14 must not log an assertion, not even for a fraction far larger than one
    // cell.
    EXPECT_TRUE(capture.records(VEXA_HOST_SINK_VEXA_LOG).empty());
}

TEST(BicubicInterpolation, FracBitsOutsideTheSupportedRangeAreAssertedAndClamped) {
    struct Case {
        int32_t fracBits;
        uint32_t fraction;
        double n[4];
    };
    // The expected shift is fracBits - 7 limited to 0..31. Width 40 would give 33, so 31 is used
    // and 0x80000000 becomes phase 1 with r = 0. For INT32_MIN, subtracting 7 in 32 bits would
    // overflow, so this row also covers limiting at the extreme.
    const Case cases[] = {
        {8, 3, {-374, 65511, 404, -5}},                    // shift 1: phase 1, r = 1/2
        {15, (1u << 8) + 128u, {-374, 65511, 404, -5}},    // shift 8
        {0, 1, {-252, 65526, 264, -2}},                    // shift clamped to 0
        {-5, 64, {-4096, 36864, 36864, -4096}},            // shift clamped to 0
        {INT32_MIN, 128, {0, 0, 65536, 0}},                // shift clamped to 0
        {40, 0x80000000u, {-252, 65526, 264, -2}},         // shift clamped to 31
        {INT32_MAX, 0xC0000000u, {-374, 65511, 404, -5}},  // shift 31, r = 1/2
    };
    for (const Case& c : cases) {
        // Created anew for each case, so the count below covers this case's four interpolations
        // alone.
        LogCapture capture;
        FourWeights wx;
        FourWeights wy;
        probeWeights(c.fraction, 0u, c.fracBits, &wx, &wy);
        expectWeights(wx, c.n, "fracBits " + std::to_string(c.fracBits));
        // One assertion per interpolation: the probe interpolates four times.
        auto texts = capture.texts(VEXA_HOST_SINK_VEXA_LOG);
        ASSERT_EQ(texts.size(), 4u) << c.fracBits;
        // The match stops before the file name, so the test does not depend on the source path or
        // line that follows.
        EXPECT_NE(texts[0].find("TarnBicubicInterpolation() Tarn Assertion failed: "
                                "(fracBits >= 9) && (fracBits <= 14), file "),
                  std::string::npos)
            << texts[0];
    }
}

TEST(BicubicInterpolation, CellCornersOfAnIntegerNeighbourhood) {
    TarnWarpGridCoord_t n[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The two coordinates vary differently with row and column, so a transposed lookup
            // shows up: n[1][2] is (12, -13) while n[2][1] is (21, -3).
            n[i][j] = {static_cast<float>(10 * i + j), static_cast<float>(-7 * j + i * i)};
        }
    }
    for (int32_t fracBits = 9; fracBits <= 14; ++fracBits) {
        // A fraction of one whole cell, one more than fracBits bits can hold. It selects phase 128
        // and must land exactly on the next node, so neighbouring cells agree on their shared
        // edge.
        const uint32_t one = 1u << fracBits;
        const struct {
            uint32_t fracX;
            uint32_t fracY;
            int row;
            int column;
        } corners[] = {{0, 0, 1, 1}, {one, 0, 1, 2}, {0, one, 2, 1}, {one, one, 2, 2}};
        for (const auto& c : corners) {
            TarnWarpGridCoord_t out;
            TarnBicubicInterpolation(n, c.fracX, c.fracY, fracBits, &out);
            EXPECT_EQ(bitsOf(out.x), bitsOf(n[c.row][c.column].x)) << fracBits;
            EXPECT_EQ(bitsOf(out.y), bitsOf(n[c.row][c.column].y)) << fracBits;
        }
    }
}

// With equal nodes, differences to the last tap are all 0 and the value returns untouched whatever
// the weights. Summing four weighted products instead could round and change the last bit.
TEST(BicubicInterpolation, ConstantNeighbourhoodIsReproducedExactly) {
    TestRandom random(TestRandom::SeedFromEnvironment(0x5eed0b1cu));
    for (int iteration = 0; iteration < 2000; ++iteration) {
        const float v = random.uniform(-1.0e7f, 1.0e7f);
        // Close to the top of the float range, so intermediate values have little room before they
        // overflow.
        const float w = random.uniform(-1.0e38f, 1.0e38f);
        TarnWarpGridCoord_t n[4][4];
        for (auto& row : n) {
            for (auto& node : row) {
                node = {v, w};
            }
        }
        // Draws a supported width, 9 to 14, and then fractions inside one cell of that width.
        const int32_t fracBits = 9 + static_cast<int32_t>(random.below(6));
        const uint32_t fracX = random.below(1u << fracBits);
        const uint32_t fracY = random.below(1u << fracBits);
        TarnWarpGridCoord_t out;
        TarnBicubicInterpolation(n, fracX, fracY, fracBits, &out);
        ASSERT_EQ(bitsOf(out.x), bitsOf(v)) << fracX << " " << fracY << " " << fracBits;
        ASSERT_EQ(bitsOf(out.y), bitsOf(w)) << fracX << " " << fracY << " " << fracBits;
    }
}

// Irregular node values with full mantissas: the results below hold only for rows combined
// first, differences to the last tap, and the fused steps taken in tap order.
TEST(BicubicInterpolation, RoundingFollowsTheTwoPassSequence) {
    const TarnWarpGridCoord_t n[4][4] = {
        {{0x1.2e6b44p+10f, -0x1.961f2cp+9f},
         {0x1.289938p+11f, -0x1.9d1c02p+10f},
         {-0x1.6ba686p+11f, -0x1.3f38cp+10f},
         {0x1.d9dcap+10f, -0x1.8937dcp+10f}},
        {{-0x1.213146p+9f, -0x1.b3357ap+10f},
         {-0x1.4ffae6p+11f, 0x1.781b3ap+10f},
         {0x1.586aa4p+11f, -0x1.70efa4p+10f},
         {-0x1.31f46ep+7f, -0x1.463842p+10f}},
        {{0x1.656a52p+11f, -0x1.86f112p+10f},
         {-0x1.02741ep+11f, -0x1.b673eap+7f},
         {-0x1.814e78p+11f, 0x1.2c66dp+10f},
         {-0x1.9a70ecp+11f, -0x1.d9cb9cp+7f}},
        {{-0x1.a09942p+11f, -0x1.de8416p+9f},
         {0x1.447ab2p+9f, 0x1.5a6592p+10f},
         {-0x1.b12196p+10f, -0x1.0ec2f2p+10f},
         {0x1.df1548p+9f, -0x1.1bbea8p+9f}},
    };
    // The fractions mix phases and blends: 0x5a3 at 12 bits is phase 45 with r = 3/32, and 0x3fff
    // at 14 bits is phase 127 with r = 127/128. The second row has fracY = 0, so the column pass
    // has to hand row 1 through unchanged.
    const struct {
        uint32_t fracX;
        uint32_t fracY;
        int32_t fracBits;
        float x;
        float y;
    } cases[] = {
        {0x5a3, 0x1f7, 12, -0x1.337a6cp+10f, 0x1.b06c2cp+9f},
        {0x1ff, 0x0, 9, 0x1.581582p+11f, -0x1.7039f2p+10f},
        {0x3fff, 0x2001, 14, 0x1.a64e8cp+6f, -0x1.9c0c32p+2f},
        {0x401, 0x7ff, 11, -0x1.66d188p+11f, 0x1.4cfe18p+9f},
    };
    for (const auto& c : cases) {
        TarnWarpGridCoord_t out;
        TarnBicubicInterpolation(n, c.fracX, c.fracY, c.fracBits, &out);
        EXPECT_EQ(bitsOf(out.x), bitsOf(c.x)) << std::hexfloat << out.x << " " << c.fracX;
        EXPECT_EQ(bitsOf(out.y), bitsOf(c.y)) << std::hexfloat << out.y << " " << c.fracX;
    }
}

}  // namespace
