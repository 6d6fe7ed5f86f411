// Arithmetic of the crop conversions: the adjusted crop, the clamp of a position into it
// and the scale to the output, the kept size of a region and its two-decimal fraction.
//
// Every per-element step is written for the x and y lanes together. Offsets, ends and
// sizes are carried in int64_t: the inputs are arbitrary int32 values, and 32-bit
// differences such as `v - origin` would overflow for positions far from the crop. Where
// 32 bits suffice the results are the same as 32-bit arithmetic gives. Float and double
// values reach integers only through TruncToInt64, whose results are defined for every
// input, so no input can make a conversion undefined.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "ZanIQUtils.h"

static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

namespace ZanIQCrop {

// ---- Conversions ------------------------------------------------------------------------

// Truncation towards zero to int64_t. NaN gives 0; at or above 2^63 gives INT64_MAX; below
// -2^63 gives INT64_MIN (saturating instead of the undefined out-of-range conversion).
inline int64_t TruncToInt64(double v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 9223372036854775808.0) {
        return INT64_MAX;
    }
    if (v < -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(v);
}

// The low 32 bits of v read as a two's complement int32 (2^31 gives INT32_MIN). Written
// without an out-of-range signed conversion so the result is the same on every compiler.
inline int32_t LowBits32(int64_t v) {
    const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(v));
    if (bits <= static_cast<uint32_t>(INT32_MAX)) {
        return static_cast<int32_t>(bits);
    }
    return static_cast<int32_t>(bits - 0x80000000u) + INT32_MIN;
}

inline bool FitsInt32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// ---- Two lanes --------------------------------------------------------------------------

// One quantity on both axes.
struct Int2 {
    int64_t x;
    int64_t y;
};

struct Float2 {
    float x;
    float y;
};

// The adjusted crop and the output, per axis, fixed for a whole call. The float sizes are
// the conversions the scaling divides and multiplies by, made once.
struct CropAxes {
    Int2 origin;   // al, at
    Int2 size;     // aw, ah, at least 1
    Float2 sizeF;  // (float)aw, (float)ah
    Float2 outF;   // (float)W, (float)H
};

// ---- Adjusted crop ----------------------------------------------------------------------

// A crop size grown to the output aspect ratio: the single-precision value widened to
// double, plus 0.5, truncated towards zero.
inline int64_t RoundGrownSize(float grown) {
    return TruncToInt64(static_cast<double>(grown) + 0.5);
}

// Widens the crop about its centre to the output's aspect ratio. False, with *adjusted
// untouched, when the crop has no area, an output side is 0 or above INT32_MAX, or the
// adjusted crop leaves int32; those are the only inputs for which the ratios below could
// be infinite or not a number, or the result not representable.
inline bool AdjustCrop(const ZANRectangle& crop, const ZANDimension& out, ZANRectangle* adjusted) {
    if (crop.width <= 0 || crop.height <= 0 || out.width == 0u || out.height == 0u ||
        out.width > static_cast<uint32_t>(INT32_MAX) ||
        out.height > static_cast<uint32_t>(INT32_MAX)) {
        return false;
    }
    const float cw = static_cast<float>(crop.width);
    const float ch = static_cast<float>(crop.height);
    const float outAspect = static_cast<float>(out.width) / static_cast<float>(out.height);
    const float cropAspect = cw / ch;

    int64_t left = crop.left;
    int64_t top = crop.top;
    int64_t width = crop.width;
    int64_t height = crop.height;
    // The growth is halved with signed division truncating towards zero, so an odd growth
    // moves the origin by the smaller half (and a shrink by float rounding moves it back by
    // the smaller half too).
    if (outAspect > cropAspect) {
        width = RoundGrownSize(outAspect * ch);
        left -= (width - crop.width) / 2;
    } else if (outAspect < cropAspect) {
        height = RoundGrownSize(cw / outAspect);
        top -= (height - crop.height) / 2;
    }
    if (!FitsInt32(left) || !FitsInt32(top) || !FitsInt32(width) || !FitsInt32(height)) {
        return false;
    }
    *adjusted = ZANRectangle{static_cast<int32_t>(left), static_cast<int32_t>(top),
                             static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return true;
}

inline CropAxes MakeAxes(const ZANRectangle& adjusted, const ZANDimension& out) {
    return CropAxes{Int2{adjusted.left, adjusted.top}, Int2{adjusted.width, adjusted.height},
                    Float2{static_cast<float>(adjusted.width), static_cast<float>(adjusted.height)},
                    Float2{static_cast<float>(out.width), static_cast<float>(out.height)}};
}

// ---- Clamp and scale --------------------------------------------------------------------

// Position relative to the adjusted origin (exact in 64 bits for any int32 inputs).
inline Int2 OffsetFromOrigin(Int2 v, const CropAxes& axes) {
    return Int2{v.x - axes.origin.x, v.y - axes.origin.y};
}

// 0 at or before the origin, the last pixel a - 1 beyond the far edge.
inline int64_t ClampIntoCrop(int64_t r, int64_t a) {
    if (r <= 0) {
        return 0;
    }
    return r <= a - 1 ? r : a - 1;
}

inline Int2 ClampIntoCrop(Int2 r, const CropAxes& axes) {
    return Int2{ClampIntoCrop(r.x, axes.size.x), ClampIntoCrop(r.y, axes.size.y)};
}

// c / a * S in single precision, the quotient first, then widened, + 0.5 and truncated;
// the low 32 bits of the 64-bit result are kept (a far edge on a huge output can round to
// 2^31). No clamp to the last output pixel follows: the far edge may map onto S itself.
inline int32_t ScaleToOutput(int64_t c, float a, float s) {
    const float quotient = static_cast<float>(c) / a;
    const float scaled = quotient * s;
    return LowBits32(TruncToInt64(static_cast<double>(scaled) + 0.5));
}

struct Int32x2 {
    int32_t x;
    int32_t y;
};

inline Int32x2 ScaleToOutput(Int2 c, const CropAxes& axes) {
    return Int32x2{ScaleToOutput(c.x, axes.sizeF.x, axes.outF.x),
                   ScaleToOutput(c.y, axes.sizeF.y, axes.outF.y)};
}

// ---- Regions ----------------------------------------------------------------------------

// Start and kept size of one region on both axes, each within [0, a].
struct KeptSpan {
    Int2 start;
    Int2 kept;
};

struct AxisSpan {
    int64_t start;
    int64_t kept;
};

// Start clamped like a position; the last column e - 1 clamped the same way, with an end
// at or before the origin giving 0; the kept size end - start + 1 is at most a.
inline AxisSpan ClipAxis(int64_t r, int64_t extent, int64_t a) {
    const int64_t start = ClampIntoCrop(r, a);
    const int64_t e = r + extent;
    const int64_t end = e <= 1 ? 0 : (e - 1 <= a - 1 ? e - 1 : a - 1);
    const int64_t d = end - start;
    const int64_t kept = d < 0 ? 0 : (d + 1 <= a ? d + 1 : a);
    return AxisSpan{start, kept};
}

inline KeptSpan ClipRegion(const ZANRectangle& region, const CropAxes& axes) {
    const Int2 r = OffsetFromOrigin(Int2{region.left, region.top}, axes);
    const AxisSpan x = ClipAxis(r.x, region.width, axes.size.x);
    const AxisSpan y = ClipAxis(r.y, region.height, axes.size.y);
    return KeptSpan{Int2{x.start, y.start}, Int2{x.kept, y.kept}};
}

// f to two decimals: one single-precision fused multiply-add 100·f ± 0.5, truncated
// through int64 and back, then divided by 100 in single precision. The drop decision
// compares against this value, so every rounding in it is part of the result.
inline float RoundToHundredths(float f) {
    const float bias = f > 0.0f ? 0.5f : -0.5f;
    const float q = std::fmaf(100.0f, f, bias);
    const int64_t hundredths = TruncToInt64(static_cast<double>(q));
    return static_cast<float>(static_cast<double>(hundredths)) / 100.0f;
}

// Rounded kept fractions of a region of positive width and height.
inline Float2 RoundedKeptFractions(Int2 kept, const ZANRectangle& region) {
    return Float2{
        RoundToHundredths(static_cast<float>(kept.x) / static_cast<float>(region.width)),
        RoundToHundredths(static_cast<float>(kept.y) / static_cast<float>(region.height))};
}

}  // namespace ZanIQCrop
