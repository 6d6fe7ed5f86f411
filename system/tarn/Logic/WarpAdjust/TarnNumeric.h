// Numeric helpers of the warp library. Every float-to-integer conversion goes through one
// of these: each states its rounding and what NaN and out-of-range values give.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");
static_assert((-8 >> 1) == -4, "right shift of negative values must be arithmetic");

// Round to 1/16 units with halves upwards: floorf(16x + 0.5f) in single precision. NaN
// gives 0; at or above 2^31 gives INT32_MAX; below -2^31 gives INT32_MIN.
inline int32_t TarnToFixed16(float x) {
    float v = std::floor(16.0f * x + 0.5f);
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (v < -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// Unsigned division that gives 0 for a zero divisor.
inline uint32_t TarnDivOrZero(uint32_t numerator, uint32_t denominator) {
    return denominator == 0u ? 0u : numerator / denominator;
}

// 32-bit two's-complement addition: wraps instead of overflowing (the sum is formed in
// unsigned arithmetic, where wrapping is defined, and reinterpreted as signed).
inline int32_t TarnAddWrap32(int32_t a, int32_t b) {
    uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
    return sum <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(sum)
                                                   : -static_cast<int32_t>(~sum) - 1;
}
