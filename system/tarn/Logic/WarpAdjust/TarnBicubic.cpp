// Entry points of the bicubic kernel (TarnBicubicKernel.h): a 4 x 4 neighbourhood from the
// caller, and the phase weights.
#include <cmath>
#include <cstdint>

#include "TarnBicubicKernel.h"
#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"

namespace {

// Interpolates a grid coordinate from a 4 x 4 neighbourhood by running the shared kernel: each
// fraction splits into a table phase and a remainder, the two phases around it are blended into
// three weights, and the taps are combined along y, then along x. The public entry checks the
// fraction width and goes through the cloned kernel. Beside it stand builds selected by the caller
// and a plain scalar path that repeats the same fused steps in the same order, so that results can
// be compared. No mutable state is shared, and the neighbourhood is only read.
constexpr uint32_t kMinFracBits = 9;
constexpr uint32_t kMaxFracBits = 14;
// A cell is divided into 2^7 = 128 phases, matching kLastPhase in the table.
constexpr int32_t kPhaseBits = 7;

bool supportedFracBits(int32_t fracBits) {
    // The bounds are cast to signed because in an unsigned comparison a negative fracBits would
    // turn into a huge value.
    return fracBits >= static_cast<int32_t>(kMinFracBits) &&
           fracBits <= static_cast<int32_t>(kMaxFracBits);
}

// Bits of a fraction below its phase, clamped so that every shift stays defined.
uint32_t subPhaseBits(int32_t fracBits) {
    // Widened to 64 bits so that the subtraction cannot overflow for a fracBits near INT32_MIN.
    // With fracBits = 11 the result is 4, so 16 fraction values share a phase.
    int64_t s = static_cast<int64_t>(fracBits) - kPhaseBits;
    if (s < 0) {
        return 0u;
    }
    // 31 is the largest shift defined for a 32-bit value, and also the upper limit of
    // inversePowerOfTwo.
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

// The same kernel under a name per build, for the comparison harness.
__attribute__((noinline)) void interpolateBaseline(const TarnWarpGridCoord_t (*neighbourhood)[4],
                                                   uint32_t fracX, uint32_t fracY, uint32_t s,
                                                   TarnWarpGridCoord_t* out) {
    bicubicRows<BuildFma>(neighbourhood[0], neighbourhood[1], neighbourhood[2], neighbourhood[3],
                          fracX, fracY, s, out);
}

#if defined(TARN_FMA_VARIANT)
TARN_FMA_TARGET __attribute__((noinline)) void interpolateFma(
    const TarnWarpGridCoord_t (*neighbourhood)[4], uint32_t fracX, uint32_t fracY, uint32_t s,
    TarnWarpGridCoord_t* out) {
    bicubicRows<BuildFma>(neighbourhood[0], neighbourhood[1], neighbourhood[2], neighbourhood[3],
                          fracX, fracY, s, out);
}
#endif

// Weights of one axis from the two neighbouring phases, the step between them formed here.
void plainAxisWeights(uint32_t fraction, uint32_t s, float weights[3]) {
    // With s = 4, fraction 1000 gives phase 62 and remainder 8, so r = 0.5 and the weights lie
    // halfway between phases 62 and 63.
    uint32_t phase = fraction >> s;
    // Keeps phase + 1 within the table, whose last row is 129. Rows 128 and 129 are equal, so the
    // remainder has no effect there.
    if (phase > kLastPhase) {
        phase = kLastPhase;
    }
    const float r = static_cast<float>(fraction & ((1u << s) - 1u)) / static_cast<float>(1u << s);
    for (int k = 0; k < 3; ++k) {
        const float lower = kPhases.weights[phase][k];
        const float upper = kPhases.weights[phase + 1u][k];
        weights[k] = std::fmaf(r, upper - lower, lower);
    }
}

// t3 + w0 (t0 - t3) + w1 (t1 - t3) + w2 (t2 - t3), fused in tap order.
float plainTaps(const float w[3], float t0, float t1, float t2, float t3) {
    // Starting from t3 leaves the fourth weight implied; four equal finite taps return exactly
    // that value, whatever the weights.
    float v = t3;
    v = std::fmaf(w[0], t0 - t3, v);
    v = std::fmaf(w[1], t1 - t3, v);
    v = std::fmaf(w[2], t2 - t3, v);
    return v;
}

}  // namespace

void TarnInternalBicubicInterpolationWith(TarnInternalKernelBuild_t build,
                                          const TarnWarpGridCoord_t (*neighbourhood)[4],
                                          uint32_t fracX, uint32_t fracY, int32_t fracBits,
                                          TarnWarpGridCoord_t* out) {
#if defined(TARN_FMA_VARIANT)
    // A build the processor cannot run falls through to the baseline instead of executing
    // unsupported instructions.
    if (build == TARN_KERNEL_FMA && TarnInternalKernelBuildRuns(build)) {
        interpolateFma(neighbourhood, fracX, fracY, subPhaseBits(fracBits), out);
        return;
    }
#endif
    // Without the variant compiled in, the parameter would otherwise be unused.
    static_cast<void>(build);
    interpolateBaseline(neighbourhood, fracX, fracY, subPhaseBits(fracBits), out);
}

void TarnInternalBicubicInterpolationPlain(const TarnWarpGridCoord_t (*neighbourhood)[4],
                                           uint32_t fracX, uint32_t fracY, int32_t fracBits,
                                           TarnWarpGridCoord_t* out) {
    const uint32_t s = subPhaseBits(fracBits);
    float wx[3];
    float wy[3];
    plainAxisWeights(fracX, s, wx);
    plainAxisWeights(fracY, s, wy);
    const TarnWarpGridCoord_t(*n)[4] = neighbourhood;
    float columnX[4];
    float columnY[4];
    // Rows are combined with the y weights first, as in the kernel; swapping the axes could round
    // differently.
    for (int j = 0; j < 4; ++j) {
        columnX[j] = plainTaps(wy, n[0][j].x, n[1][j].x, n[2][j].x, n[3][j].x);
        columnY[j] = plainTaps(wy, n[0][j].y, n[1][j].y, n[2][j].y, n[3][j].y);
    }
    out->x = plainTaps(wx, columnX[0], columnX[1], columnX[2], columnX[3]);
    out->y = plainTaps(wx, columnY[0], columnY[1], columnY[2], columnY[3]);
}

void TarnBicubicPhaseWeights(uint32_t phase, float weights[3]) {
    // Phases beyond 128 take row 128, which puts the whole weight on the third tap.
    const float* row = kPhases.weights[phase < kLastPhase ? phase : kLastPhase];
    weights[0] = row[0];
    weights[1] = row[1];
    weights[2] = row[2];
}

void TarnBicubicInterpolation(const TarnWarpGridCoord_t (*neighbourhood)[4], uint32_t fracX,
                              uint32_t fracY, int32_t fracBits, TarnWarpGridCoord_t* out) {
    // The clamp in subPhaseBits keeps the kernel's shifts defined even for a width outside this
    // range.
    if (!supportedFracBits(fracBits)) {
        TARN_ASSERT_FAILED("(fracBits >= 9) && (fracBits <= 14)");
    }
    interpolate(neighbourhood, fracX, fracY, subPhaseBits(fracBits), out);
}
