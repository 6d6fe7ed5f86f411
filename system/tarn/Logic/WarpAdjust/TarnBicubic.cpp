// Entry points of the bicubic kernel (TarnBicubicKernel.h): a 4 x 4 neighbourhood from the
// caller, and the phase weights.
#include <cstdint>

#include "TarnBicubicKernel.h"
#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"

namespace {

constexpr uint32_t kMinFracBits = 9;
constexpr uint32_t kMaxFracBits = 14;
constexpr int32_t kPhaseBits = 7;

bool supportedFracBits(int32_t fracBits) {
    return fracBits >= static_cast<int32_t>(kMinFracBits) &&
           fracBits <= static_cast<int32_t>(kMaxFracBits);
}

// Bits of a fraction below its phase, clamped so that every shift stays defined.
uint32_t subPhaseBits(int32_t fracBits) {
    int64_t s = static_cast<int64_t>(fracBits) - kPhaseBits;
    if (s < 0) {
        return 0u;
    }
    if (s > 31) {
        return 31u;
    }
    return static_cast<uint32_t>(s);
}

// The kernel's arithmetic, cloned for processors with fused multiply-add: 36 of them per
// call.
TARN_HOT_KERNEL void interpolate(const TarnWarpGridCoord_t (*neighbourhood)[4], uint32_t fracX,
                                 uint32_t fracY, uint32_t s, TarnWarpGridCoord_t* out) {
    bicubicRows<BuildFma>(neighbourhood[0], neighbourhood[1], neighbourhood[2], neighbourhood[3],
                          fracX, fracY, s, out);
}

}  // namespace

void TarnBicubicPhaseWeights(uint32_t phase, float weights[3]) {
    const float* row = kPhases.weights[phase < kLastPhase ? phase : kLastPhase];
    weights[0] = row[0];
    weights[1] = row[1];
    weights[2] = row[2];
}

void TarnBicubicInterpolation(const TarnWarpGridCoord_t (*neighbourhood)[4], uint32_t fracX,
                              uint32_t fracY, int32_t fracBits, TarnWarpGridCoord_t* out) {
    if (!supportedFracBits(fracBits)) {
        TARN_ASSERT_FAILED("(fracBits >= 9) && (fracBits <= 14)");
    }
    interpolate(neighbourhood, fracX, fracY, subPhaseBits(fracBits), out);
}
