// The correctly rounded sine and cosine of degrees and arc tangent, both the double-double
// path and the 320-bit one, against a table computed with 90-digit decimals
// (desk_math_table.py): zeros, subnormals, exact angles, huge and negative angles, the
// boundaries of the short cuts, and the hardest roundings of a large random sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "DeskMath.h"

namespace zaniq {
namespace math {
namespace {

struct Row {
    const char* function;
    uint64_t argument;
    uint64_t expected;
    double halfwayDistance;  // in ulps
};

const Row kTable[] = {
#include "desk_math_table.inc"
};

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double Evaluate(const std::string& function, double x, bool slow) {
    if (function == "sin") {
        return slow ? detail::SlowSinDegrees(x) : SinDegrees(x);
    }
    if (function == "cos") {
        return slow ? detail::SlowCosDegrees(x) : CosDegrees(x);
    }
    return slow ? detail::SlowAtan(x) : Atan(x);
}

TEST(DeskMath, BothPathsRoundAsTheDecimalReference) {
    for (const Row& row : kTable) {
        const double x = FromBits(row.argument);
        for (bool slow : {false, true}) {
            SCOPED_TRACE(std::string(row.function) + "(" + std::to_string(x) + ")" +
                         (slow ? " 320-bit" : ""));
            char argument[40];
            std::snprintf(argument, sizeof argument, "%a", x);
            EXPECT_EQ(Bits(Evaluate(row.function, x, slow)), row.expected)
                << row.function << "(" << argument << "): got " << Evaluate(row.function, x, slow)
                << ", want " << FromBits(row.expected);
        }
    }
}

TEST(DeskMath, NotANumberAndInfinities) {
    for (double x : {NAN, INFINITY, -INFINITY}) {
        EXPECT_TRUE(std::isnan(SinDegrees(x)));
        EXPECT_TRUE(std::isnan(CosDegrees(x)));
    }
    EXPECT_TRUE(std::isnan(Atan(NAN)));
    EXPECT_EQ(Atan(INFINITY), 0x1.921fb54442d18p+0);
    EXPECT_EQ(Atan(-INFINITY), -0x1.921fb54442d18p+0);
}

// The fast path against the 320-bit one over arguments the table does not hold: any
// argument where the double-double value's error reaches the rounding shows here.
TEST(DeskMath, FastPathAgreesWithTheWidePath) {
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 1500; ++i) {
        const double degrees = std::ldexp(unit(random), static_cast<int>(random() % 70) - 20);
        const double z = std::ldexp(unit(random) + 0.5, static_cast<int>(random() % 90) - 28);
        ASSERT_EQ(Bits(SinDegrees(degrees)), Bits(detail::SlowSinDegrees(degrees))) << degrees;
        ASSERT_EQ(Bits(CosDegrees(degrees)), Bits(detail::SlowCosDegrees(degrees))) << degrees;
        ASSERT_EQ(Bits(Atan(z)), Bits(detail::SlowAtan(z))) << z;
    }
}

// The decision that sends a value to the wide path: near a halfway point (above and
// below a double, and below a power of two, where the ulp below is half the ulp above)
// the bound decides; far from one the value rounds at once.
TEST(DeskMath, RoundingIsSureOnlyAwayFromHalfwayPoints) {
    const struct {
        double hi, lo, bound;
        bool sure;
    } cases[] = {
        {1.5, 0x1p-53 - 0x1p-100, 0x1p-90, false},  // just below the midpoint above 1.5
        {1.5, 0x1p-53 - 0x1p-80, 0x1p-90, true},
        {1.5, -0x1p-53 + 0x1p-100, 0x1p-90, false},  // just above the midpoint below
        {1.0, -0x1p-54 + 0x1p-100, 0x1p-90, false},  // below 1 the ulp is 2^-53
        {1.0, -0x1p-54 - 0x0p0 + 0x1p-70, 0x1p-90, true},
        {1.0, 0x1p-54, 0x1p-90, true},  // a quarter ulp above 1
        {-1.5, -0x1p-53 + 0x1p-100, 0x1p-90, false},
        {-1.5, 0x1p-60, 0x1p-90, true},
        {0.0, 0.0, 0x1p-90, true},
    };
    for (const auto& c : cases) {
        double rounded = 0.0;
        EXPECT_EQ(detail::RoundSurely(DoubleDouble{c.hi, c.lo}, c.bound, &rounded), c.sure)
            << c.hi << " + " << c.lo;
        if (c.sure) {
            EXPECT_EQ(rounded, c.hi);
        }
    }
}

}  // namespace
}  // namespace math
}  // namespace zaniq
