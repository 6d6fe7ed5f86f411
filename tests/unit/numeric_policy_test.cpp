// The numeric build policy: multiply-adds are never contracted behind our back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FloatBits.h"

namespace {

TEST(NumericPolicy, MultiplyAddIsNotContracted) {
    // a*b = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11; only a fused operation keeps 2^-24.
    volatile float a = 1.0f + 0x1p-12f;
    volatile float b = 1.0f + 0x1p-12f;
    volatile float c = -(1.0f + 0x1p-11f);
    float unfused = a * b + c;
    float fused = std::fmaf(a, b, c);
    EXPECT_NE(bitsOf(unfused), bitsOf(fused));
    float product = a * b;
    float expected = product + c;
    EXPECT_EQ(bitsOf(unfused), bitsOf(expected));
    EXPECT_EQ(bitsOf(unfused), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(fused), bitsOf(0x1p-24f));
}

TEST(NumericPolicy, DoubleMultiplyAddIsNotContracted) {
    volatile double a = 1.0 + 0x1p-27;
    volatile double b = 1.0 + 0x1p-27;
    volatile double c = -(1.0 + 0x1p-26);
    double unfused = a * b + c;
    EXPECT_EQ(bitsOf(unfused), bitsOf(0.0));
    EXPECT_EQ(bitsOf(std::fma(a, b, c)), bitsOf(0x1p-54));
}

}  // namespace
