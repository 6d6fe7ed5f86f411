// Correctly rounded single-precision atan2: special values, inputs whose exact angle lies
// extremely close to the boundary between two floats, exact ties of tiny ratios, and a large
// seeded sample against an extended-precision reference.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "FloatBits.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"

namespace {

struct Atan2Case {
    float y;
    float x;
    float expected;
};

void expectBits(const Atan2Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Atan2Case& c = cases[i];
        const float got = TarnInternalAtan2f(c.y, c.x);
        EXPECT_EQ(bitsOf(got), bitsOf(c.expected))
            << "atan2(" << std::hexfloat << c.y << ", " << c.x << ") = " << got << ", expected "
            << c.expected;
    }
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 0x1.921fb6p+1f;
constexpr float kHalfPi = 0x1.921fb6p+0f;
constexpr float kQuarterPi = 0x1.921fb6p-1f;
constexpr float kThreeQuarterPi = 0x1.2d97c8p+1f;

TEST(Atan2, SpecialValuesFollowTheCRules) {
    const Atan2Case cases[] = {
        {+0.0f, +0.0f, +0.0f},
        {-0.0f, +0.0f, -0.0f},
        {+0.0f, -0.0f, kPi},
        {-0.0f, -0.0f, -kPi},
        {+0.0f, 5.0f, +0.0f},
        {-0.0f, 5.0f, -0.0f},
        {+0.0f, -5.0f, kPi},
        {-0.0f, -5.0f, -kPi},
        {+0.0f, -0x1p-149f, kPi},
        {3.0f, +0.0f, kHalfPi},
        {3.0f, -0.0f, kHalfPi},
        {-3.0f, +0.0f, -kHalfPi},
        {-0x1p-149f, -0.0f, -kHalfPi},
        {kInf, kInf, kQuarterPi},
        {-kInf, kInf, -kQuarterPi},
        {kInf, -kInf, kThreeQuarterPi},
        {-kInf, -kInf, -kThreeQuarterPi},
        {kInf, 1.0f, kHalfPi},
        {-kInf, -FLT_MAX, -kHalfPi},
        {kInf, 0.0f, kHalfPi},
        {1.0f, kInf, +0.0f},
        {-FLT_MAX, kInf, -0.0f},
        {1.0f, -kInf, kPi},
        {-1.0f, -kInf, -kPi},
        {+0.0f, -kInf, kPi},
        {-0.0f, kInf, -0.0f},
        {1.0f, 1.0f, kQuarterPi},
        {-7.5f, -7.5f, -kThreeQuarterPi},
    };
    expectBits(cases, sizeof cases / sizeof cases[0]);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float withNaN[][2] = {{nan, 1.0f}, {1.0f, nan}, {nan, nan},  {nan, kInf},
                                {kInf, nan}, {0.0f, nan}, {nan, -0.0f}};
    for (const auto& pair : withNaN) {
        EXPECT_TRUE(std::isnan(TarnInternalAtan2f(pair[0], pair[1])))
            << std::hexfloat << pair[0] << ", " << pair[1];
    }
}

// Exact angles lying within 2^-50 (relative) of the midpoint between two floats, found by a
// search and decided with 300-bit arithmetic. For the first group, rounding the double
// atan2 to float gives the wrong neighbour.
TEST(Atan2, AnglesNextToARoundingBoundary) {
    const Atan2Case cases[] = {
        {0x1.0fc29cp+8f, 0x1.144a06p-12f, 0x1.921fa6p+0f},
        {0x1.03513p+7f, 0x1.4cca5p-10f, 0x1.921f12p+0f},
        {0x1.8483e6p-16f, -0x1.6c4362p+9f, 0x1.921fb6p+1f},
        {0x1.10df08p+0f, -0x1.9c9196p+5f, 0x1.8f7a8ap+1f},
        {0x1.cfd69ap-4f, -0x1.f13636p-3f, 0x1.5a426ep+1f},
        {0x1.22fa8cp+5f, 0x1.6c545cp-12f, 0x1.921f16p+0f},
        {0x1.b272e6p-11f, 0x1.945b72p-2f, 0x1.130cfap-9f},
        {0x1.5b394ep+4f, -0x1.ff8b46p+15f, 0x1.9214dap+1f},
        {0x1.f71e48p-10f, -0x1.a4b028p-1f, 0x1.91d32ap+1f},
        {0x1.abc858p-8f, -0x1.84b09cp-5f, 0x1.809fdep+1f},
        {0x1.fc9444p-4f, -0x1.498efcp-11f, 0x1.936b7ap+0f},
        {0x1.bcf0f4p+6f, 0x1.ce77d4p+0f, 0x1.8df776p+0f},
        {0x1.f6f6aep-13f, -0x1.9d1344p-5f, 0x1.9183dap+1f},
        {0x1.f84ea8p+6f, 0x1.fcdbd4p+2f, 0x1.820036p+0f},
        {0x1.89576cp+0f, 0x1.c50efap+14f, 0x1.bc8396p-15f},
        {0x1.9c067p+10f, -0x1.30f786p+1f, 0x1.927e72p+0f},
        // Within 2^-59 and 2^-56 of the boundary.
        {0x1.473p-10f, -0x1.32c382p+15f, 0x1.921fb4p+1f},
        {0x1.867032p-12f, 0x1.d5fff2p-10f, 0x1.a35e04p-3f},
        // Close to a boundary, but where the double value happens to round correctly.
        {0x1.d38db4p-2f, 0x1.12e08cp+10f, 0x1.b371c2p-12f},
        {0x1.cfdaaep-9f, 0x1.f1d4d8p-8f, 0x1.be70aep-2f},
        {0x1.422572p+4f, -0x1.561b88p+1f, 0x1.b3e8cp+0f},
        {0x1.0dea66p+11f, -0x1.f69e14p+13f, 0x1.810a98p+1f},
        {0x1.3a2d08p-5f, -0x1.3c0096p-3f, 0x1.72f0d2p+1f},
        {0x1.5936acp-10f, 0x1.9bcbcp-16f, 0x1.8d5a58p+0f},
    };
    expectBits(cases, sizeof cases / sizeof cases[0]);
    // Negating y negates the angle exactly.
    for (const Atan2Case& c : cases) {
        EXPECT_EQ(bitsOf(TarnInternalAtan2f(-c.y, c.x)), bitsOf(-c.expected))
            << std::hexfloat << c.y << ", " << c.x;
    }
}

// Ratios below the float range: atan(t) = t - t^3/3 lies just below t, so a ratio that is
// exactly the midpoint between two subnormals rounds down, not to even. Huge ratios give
// pi/2, and tiny ones with x < 0 give pi.
TEST(Atan2, TinyAndHugeRatios) {
    const Atan2Case cases[] = {
        {0x1.8p-139f, 0x1p+10f, 0x1p-149f},       // 1.5 subnormal steps: down to 1
        {-0x1.8p-139f, 0x1p+10f, -0x1p-149f},     // symmetric
        {0x1.cp-138f, 0x1p+10f, 0x1.8p-148f},     // 3.5 steps: down to 3
        {0x1.08p-135f, 0x1.8p+11f, 0x1.4p-147f},  // 33/3 x 2^-150 = 5.5 steps: down to 5
        {0x1p-140f, 0x1p+10f, 0.0f},              // half a step: down to +0
        {0x1.4p-138f, 0x1p+10f, 0x1p-148f},       // 2.5 steps: down to 2
        {0x1.8p-140f, 0x1p+10f, 0x1p-149f},       // 0.75 steps: up to 1
        {0x1p-149f, FLT_MAX, 0.0f},               // below every subnormal
        {-0x1p-149f, FLT_MAX, -0.0f},
        {0x1p-126f, 3.0f, 0x1.555558p-128f},  // subnormal result
        {0x1p-20f, 1.0f, 0x1p-20f},           // t^3/3 far below half an ulp
        {0x1p-149f, -FLT_MAX, kPi},
        {0x1.8p-139f, -0x1p+10f, kPi},
        {FLT_MAX, 0x1p-149f, kHalfPi},
        {1.0f, 0x1p-149f, kHalfPi},
        {-FLT_MAX, -0x1p-149f, -kHalfPi},
        {0x1p-148f, 0x1p-148f, kQuarterPi},
    };
    expectBits(cases, sizeof cases / sizeof cases[0]);
}

// The correctly rounded float of an extended-precision value, or false when the value lies
// too close to a rounding boundary for the reference's own accuracy to decide.
bool roundReference(long double reference, float* out) {
    const float f = static_cast<float>(reference);
    const long double magnitude = std::fabs(reference);
    if (magnitude == 0.0L || std::isinf(f)) {
        *out = f;
        return true;
    }
    const float up = std::nextafter(f, kInf);
    const float down = std::nextafter(f, -kInf);
    const long double midUp = (static_cast<long double>(f) + up) / 2.0L;
    const long double midDown = (static_cast<long double>(f) + down) / 2.0L;
    const long double guard = magnitude * 0x1p-58L;
    if (std::fabs(reference - midUp) < guard || std::fabs(reference - midDown) < guard) {
        return false;
    }
    *out = f;
    return true;
}

float randomFloatBits(TestRandom& random) {
    const uint32_t bits = static_cast<uint32_t>(random.next() >> 32);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

TEST(Atan2, MatchesExtendedPrecisionReference) {
    if (LDBL_MANT_DIG < 64) {
        GTEST_SKIP() << "long double is no wider than double here";
    }
#if defined(__aarch64__)
    // Quad-precision long double is emulated in software (and the tests run under qemu).
    const int kSamples = 20000;
#else
    const int kSamples = 150000;
#endif
    TestRandom random(TestRandom::SeedFromEnvironment(0x5eed0a7a2ull));
    int compared = 0;
    int undecided = 0;
    for (int i = 0; i < kSamples; ++i) {
        float y;
        float x;
        switch (i % 4) {
            case 0:  // any finite bit pattern: every exponent, subnormals, huge ratios
                y = randomFloatBits(random);
                x = randomFloatBits(random);
                break;
            case 1:  // edge vectors of lattice triangles
                y = random.uniform(-9000.0f, 9000.0f);
                x = random.uniform(-9000.0f, 9000.0f);
                break;
            case 2:  // nearly parallel or anti-parallel edges: the sliver range
                x = random.uniform(-1.0e7f, 1.0e7f);
                y = random.uniform(-0.05f, 0.05f) * x;
                break;
            default:  // around the diagonals
                x = random.uniform(-64.0f, 64.0f);
                y = x * random.uniform(0.99f, 1.01f) * (random.below(2) != 0 ? 1.0f : -1.0f);
                break;
        }
        if (!std::isfinite(y) || !std::isfinite(x)) {
            continue;
        }
        float expected;
        if (!roundReference(std::atan2(static_cast<long double>(y), static_cast<long double>(x)),
                            &expected)) {
            ++undecided;
            continue;
        }
        ++compared;
        const float got = TarnInternalAtan2f(y, x);
        ASSERT_EQ(bitsOf(got), bitsOf(expected)) << "atan2(" << std::hexfloat << y << ", " << x
                                                 << ") = " << got << ", expected " << expected;
    }
    EXPECT_LT(undecided, 10);
    EXPECT_GT(compared, kSamples * 9 / 10);
}

}  // namespace
