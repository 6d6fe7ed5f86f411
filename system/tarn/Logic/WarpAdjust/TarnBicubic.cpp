// Bicubic interpolation kernel of the forward grid transform: separable cubic convolution
// (Keys kernel, a = -1/2) with tap weights from a table of 129 phases quantised to 1/65536,
// linearly interpolated between adjacent phases.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"

namespace {

// A weight given as its numerator over 65536; every numerator is far below 2^24, so the
// conversion and the scaling by a power of two are both exact.
constexpr float Q16(int numerator) {
    return static_cast<float>(numerator) * 0x1p-16f;
}

constexpr uint32_t kLastPhase = 128u;
constexpr uint32_t kMiddlePhase = 64u;

// Weights (w0, w1, w2) of phases 1..63 for the taps at -1, 0 and +1; the tap at +2 is
// implied as 1 - w0 - w1 - w2. The other phases follow by symmetry.
constexpr float kPhaseWeights[63][3] = {
    {Q16(-252), Q16(65526), Q16(264)},     // 1
    {Q16(-496), Q16(65496), Q16(544)},     // 2
    {Q16(-732), Q16(65447), Q16(839)},     // 3
    {Q16(-961), Q16(65379), Q16(1149)},    // 4
    {Q16(-1182), Q16(65292), Q16(1474)},   // 5
    {Q16(-1395), Q16(65186), Q16(1814)},   // 6
    {Q16(-1601), Q16(65062), Q16(2168)},   // 7
    {Q16(-1800), Q16(64920), Q16(2536)},   // 8
    {Q16(-1991), Q16(64760), Q16(2918)},   // 9
    {Q16(-2176), Q16(64583), Q16(3313)},   // 10
    {Q16(-2353), Q16(64388), Q16(3722)},   // 11
    {Q16(-2523), Q16(64177), Q16(4143)},   // 12
    {Q16(-2686), Q16(63949), Q16(4577)},   // 13
    {Q16(-2843), Q16(63705), Q16(5023)},   // 14
    {Q16(-2993), Q16(63444), Q16(5482)},   // 15
    {Q16(-3136), Q16(63168), Q16(5952)},   // 16
    {Q16(-3273), Q16(62876), Q16(6434)},   // 17
    {Q16(-3403), Q16(62569), Q16(6927)},   // 18
    {Q16(-3527), Q16(62248), Q16(7430)},   // 19
    {Q16(-3645), Q16(61911), Q16(7945)},   // 20
    {Q16(-3757), Q16(61560), Q16(8470)},   // 21
    {Q16(-3862), Q16(61195), Q16(9005)},   // 22
    {Q16(-3962), Q16(60816), Q16(9550)},   // 23
    {Q16(-4056), Q16(60424), Q16(10104)},  // 24
    {Q16(-4144), Q16(60018), Q16(10668)},  // 25
    {Q16(-4227), Q16(59600), Q16(11240)},  // 26
    {Q16(-4304), Q16(59169), Q16(11821)},  // 27
    {Q16(-4375), Q16(58725), Q16(12411)},  // 28
    {Q16(-4441), Q16(58269), Q16(13009)},  // 29
    {Q16(-4502), Q16(57802), Q16(13614)},  // 30
    {Q16(-4557), Q16(57322), Q16(14228)},  // 31
    {Q16(-4608), Q16(56832), Q16(14848)},  // 32
    {Q16(-4654), Q16(56331), Q16(15475)},  // 33
    {Q16(-4694), Q16(55818), Q16(16110)},  // 34
    {Q16(-4730), Q16(55296), Q16(16750)},  // 35
    {Q16(-4761), Q16(54763), Q16(17397)},  // 36
    {Q16(-4787), Q16(54220), Q16(18050)},  // 37
    {Q16(-4809), Q16(53668), Q16(18708)},  // 38
    {Q16(-4827), Q16(53107), Q16(19371)},  // 39
    {Q16(-4840), Q16(52536), Q16(20040)},  // 40
    {Q16(-4849), Q16(51957), Q16(20713)},  // 41
    {Q16(-4854), Q16(51369), Q16(21391)},  // 42
    {Q16(-4854), Q16(50773), Q16(22073)},  // 43
    {Q16(-4851), Q16(50169), Q16(22759)},  // 44
    {Q16(-4844), Q16(49557), Q16(23449)},  // 45
    {Q16(-4833), Q16(48939), Q16(24141)},  // 46
    {Q16(-4818), Q16(48313), Q16(24837)},  // 47
    {Q16(-4800), Q16(47680), Q16(25536)},  // 48
    {Q16(-4778), Q16(47041), Q16(26237)},  // 49
    {Q16(-4753), Q16(46395), Q16(26941)},  // 50
    {Q16(-4725), Q16(45744), Q16(27646)},  // 51
    {Q16(-4693), Q16(45087), Q16(28353)},  // 52
    {Q16(-4658), Q16(44425), Q16(29061)},  // 53
    {Q16(-4620), Q16(43757), Q16(29771)},  // 54
    {Q16(-4580), Q16(43085), Q16(30481)},  // 55
    {Q16(-4536), Q16(42408), Q16(31192)},  // 56
    {Q16(-4490), Q16(41727), Q16(31903)},  // 57
    {Q16(-4441), Q16(41042), Q16(32614)},  // 58
    {Q16(-4389), Q16(40353), Q16(33325)},  // 59
    {Q16(-4335), Q16(39661), Q16(34035)},  // 60
    {Q16(-4279), Q16(38966), Q16(34744)},  // 61
    {Q16(-4220), Q16(38268), Q16(35452)},  // 62
    {Q16(-4159), Q16(37567), Q16(36159)},  // 63
};

// Every phase 0..128, derived from the stored rows by the compiler, and phase 128 once more
// so that the phase after the last needs no test. The derivations are exact in single
// precision, so the table holds the very values a derivation at run time gives.
struct PhaseTable {
    float weights[kLastPhase + 2][3];
};

constexpr PhaseTable makePhaseTable() {
    PhaseTable table{};
    for (uint32_t phase = 0; phase <= kLastPhase + 1u; ++phase) {
        float* w = table.weights[phase];
        if (phase == 0u) {
            w[0] = 0.0f;
            w[1] = 1.0f;
            w[2] = 0.0f;
        } else if (phase < kMiddlePhase) {
            w[0] = kPhaseWeights[phase - 1u][0];
            w[1] = kPhaseWeights[phase - 1u][1];
            w[2] = kPhaseWeights[phase - 1u][2];
        } else if (phase == kMiddlePhase) {
            w[0] = -0.0625f;
            w[1] = 0.5625f;
            w[2] = 0.5625f;
        } else if (phase < kLastPhase) {
            // Phase 128 - j in reverse tap order; its implied fourth weight becomes w0 here.
            const float x = kPhaseWeights[kLastPhase - phase - 1u][0];
            const float y = kPhaseWeights[kLastPhase - phase - 1u][1];
            const float z = kPhaseWeights[kLastPhase - phase - 1u][2];
            w[0] = ((1.0f - z) - y) - x;
            w[1] = z;
            w[2] = y;
        } else {
            w[0] = 0.0f;
            w[1] = 0.0f;
            w[2] = 1.0f;
        }
    }
    return table;
}

constexpr PhaseTable kPhases = makePhaseTable();
static_assert(kPhases.weights[127][0] == Q16(-2) && kPhases.weights[127][1] == Q16(264) &&
                  kPhases.weights[96][0] == Q16(-1536) && kPhases.weights[129][2] == 1.0f,
              "derived phases");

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

// Weights of one axis: the two neighbouring phases blended with a single fused step each.
// Every operand is a multiple of a small power of two, so the blend is exact.
TARN_KERNEL_INLINE void axisWeights(uint32_t fraction, uint32_t s, float unit, float weights[3]) {
    uint32_t phase = fraction >> s;
    if (phase > kLastPhase) {
        phase = kLastPhase;
    }
    uint32_t remainder = fraction & ((1u << s) - 1u);
    // remainder / 2^s: scaling by the exact 2^-s gives the same float as the division.
    float r = static_cast<float>(remainder) * unit;
    const float* lower = kPhases.weights[phase];
    const float* upper = kPhases.weights[phase + 1u];
    for (int k = 0; k < 3; ++k) {
        weights[k] = std::fmaf(r, upper[k] - lower[k], lower[k]);
    }
}

// Four taps combined through differences to the last one, fused in tap order: the fourth
// weight never appears, and the rounding is fixed by this exact sequence.
TARN_KERNEL_INLINE float combine(const float weights[3], float t0, float t1, float t2, float t3) {
    float v = t3;
    v = std::fmaf(weights[0], t0 - t3, v);
    v = std::fmaf(weights[1], t1 - t3, v);
    v = std::fmaf(weights[2], t2 - t3, v);
    return v;
}

// 2^-s, exactly, for s in 0..31: the exponent field alone.
float inversePowerOfTwo(uint32_t s) {
    const uint32_t bits = (127u - s) << 23;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The kernel's arithmetic, cloned for processors with fused multiply-add: 36 of them per
// call.
TARN_HOT_KERNEL void interpolate(const TarnWarpGridCoord_t (*neighbourhood)[4], uint32_t fracX,
                                 uint32_t fracY, uint32_t s, TarnWarpGridCoord_t* out) {
    const float unit = inversePowerOfTwo(s);
    float wx[3];
    float wy[3];
    axisWeights(fracX, s, unit, wx);
    axisWeights(fracY, s, unit, wy);

    const TarnWarpGridCoord_t* n0 = neighbourhood[0];
    const TarnWarpGridCoord_t* n1 = neighbourhood[1];
    const TarnWarpGridCoord_t* n2 = neighbourhood[2];
    const TarnWarpGridCoord_t* n3 = neighbourhood[3];
    float columnX[4];
    float columnY[4];
    for (int j = 0; j < 4; ++j) {
        columnX[j] = combine(wy, n0[j].x, n1[j].x, n2[j].x, n3[j].x);
        columnY[j] = combine(wy, n0[j].y, n1[j].y, n2[j].y, n3[j].y);
    }
    out->x = combine(wx, columnX[0], columnX[1], columnX[2], columnX[3]);
    out->y = combine(wx, columnY[0], columnY[1], columnY[2], columnY[3]);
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
