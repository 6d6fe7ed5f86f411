// Bicubic kernel of the forward grid transform: separable cubic convolution (Keys kernel,
// a = -1/2) with tap weights from a table of 129 phases quantised to 1/65536, linearly
// interpolated between adjacent phases. Shared by the kernel's entry point and the forward
// transform's fast path, which reads the 4 x 4 nodes in place.
//
// A row of four nodes is two four-lane vectors [x0 y0 x1 y1] [x2 y2 x3 y3], so the eight
// column combines are six subtractions and six fused steps, and the row combine works on
// (x, y) pairs. Every fused step is a multiply-add with a single rounding in each lane on
// every build: the processor's vector instruction where the build has it, std::fmaf lane by
// lane where not. Lanes are independent, so the bits are those of the scalar sequence.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TarnNumeric.h"
#include "TarnWarp.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#elif defined(__x86_64__) && (defined(TARN_FMA_DISPATCH) || defined(__FMA__))
#include <immintrin.h>
#endif

using TarnFloat4 = float __attribute__((vector_size(16)));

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

// Phases 0..128 as four-lane rows: the weights (w0, w1, w2, 0) and the step to the next
// phase's weights, formed by the compiler in single precision, so each holds the very
// difference a subtraction at run time gives.
struct PhaseBlend {
    float lower[4];
    float step[4];
};

struct PhaseBlendTable {
    PhaseBlend rows[kLastPhase + 1];
};

constexpr PhaseBlendTable makePhaseBlendTable() {
    PhaseBlendTable table{};
    for (uint32_t phase = 0; phase <= kLastPhase; ++phase) {
        for (int k = 0; k < 3; ++k) {
            table.rows[phase].lower[k] = kPhases.weights[phase][k];
            table.rows[phase].step[k] = kPhases.weights[phase + 1u][k] - kPhases.weights[phase][k];
        }
    }
    return table;
}

constexpr PhaseBlendTable kPhaseBlend = makePhaseBlendTable();

// Multiply-adds a * b + c with a single rounding per lane. Only the first kLanes lanes are
// meant; the others may hold anything.
struct LaneFma {
    template <int kLanes>
    static TARN_KERNEL_INLINE TarnFloat4 madd(TarnFloat4 a, TarnFloat4 b, TarnFloat4 c) {
        TarnFloat4 v = c;
        for (int k = 0; k < kLanes; ++k) {
            v[k] = std::fmaf(a[k], b[k], c[k]);
        }
        return v;
    }
};

#if defined(__aarch64__)
struct NeonFma {
    template <int kLanes>
    static TARN_KERNEL_INLINE TarnFloat4 madd(TarnFloat4 a, TarnFloat4 b, TarnFloat4 c) {
        return static_cast<TarnFloat4>(vfmaq_f32(
            static_cast<float32x4_t>(c), static_cast<float32x4_t>(a), static_cast<float32x4_t>(b)));
    }
};
using BuildFma = NeonFma;
#elif defined(__x86_64__) && (defined(TARN_FMA_DISPATCH) || defined(__FMA__))
// The instruction of processors with fused multiply-add. Without -mfma only functions built
// for such processors may use it, and the helper is inlined into those once the kernel is
// (an always-inline helper would be refused in the kernel itself).
#if defined(__FMA__)
#define TARN_FMA_HELPER TARN_KERNEL_INLINE
#else
#define TARN_FMA_HELPER inline __attribute__((target("fma")))
#endif
struct X86Fma {
    template <int kLanes>
    static TARN_FMA_HELPER TarnFloat4 madd(TarnFloat4 a, TarnFloat4 b, TarnFloat4 c) {
        return static_cast<TarnFloat4>(
            _mm_fmadd_ps(static_cast<__m128>(a), static_cast<__m128>(b), static_cast<__m128>(c)));
    }
};
#undef TARN_FMA_HELPER
#if defined(__FMA__)
using BuildFma = X86Fma;
#else
using BuildFma = LaneFma;
#endif
#else
using BuildFma = LaneFma;
#endif

TARN_KERNEL_INLINE TarnFloat4 splat(float v) {
    return TarnFloat4{v, v, v, v};
}

template <int kLane>
TARN_KERNEL_INLINE TarnFloat4 lane(TarnFloat4 v) {
    return __builtin_shufflevector(v, v, kLane, kLane, kLane, kLane);
}

TARN_KERNEL_INLINE TarnFloat4 load4(const float* p) {
    TarnFloat4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Two consecutive nodes.
TARN_KERNEL_INLINE TarnFloat4 load4(const TarnWarpGridCoord_t* p) {
    TarnFloat4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// 2^-s, exactly, for s in 0..31: the exponent field alone.
TARN_KERNEL_INLINE float inversePowerOfTwo(uint32_t s) {
    const uint32_t bits = (127u - s) << 23;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Weights (w0, w1, w2) of one axis: the two neighbouring phases blended with a single fused
// step each, r * (upper - lower) + lower. Every operand is a multiple of a small power of
// two, so the blend is exact. s is the number of fraction bits below the phase (0..31).
template <class Fma>
TARN_KERNEL_INLINE TarnFloat4 axisWeights(uint32_t fraction, uint32_t s, float unit) {
    uint32_t phase = fraction >> s;
    if (phase > kLastPhase) {
        phase = kLastPhase;
    }
    const uint32_t remainder = fraction & ((1u << s) - 1u);
    // remainder / 2^s: scaling by the exact 2^-s gives the same float as the division.
    const float r = static_cast<float>(remainder) * unit;
    const PhaseBlend& blend = kPhaseBlend.rows[phase];
    return Fma::template madd<3>(splat(r), load4(blend.step), load4(blend.lower));
}

// Four taps t0..t3 combined through differences to the last one, fused in tap order: the
// fourth weight never appears, and the rounding is fixed by this exact sequence,
//   v = t3; v = fma(w0, t0 - t3, v); v = fma(w1, t1 - t3, v); v = fma(w2, t2 - t3, v).
// Rows first (each lane one column of x or y), then the resulting (x, y) columns.
// r0..r3 each point at four consecutive nodes, one row of the 4 x 4 block apiece.
template <class Fma>
TARN_KERNEL_INLINE void bicubicRows(const TarnWarpGridCoord_t* r0, const TarnWarpGridCoord_t* r1,
                                    const TarnWarpGridCoord_t* r2, const TarnWarpGridCoord_t* r3,
                                    uint32_t fracX, uint32_t fracY, uint32_t s,
                                    TarnWarpGridCoord_t* out) {
    const float unit = inversePowerOfTwo(s);
    const TarnFloat4 wy = axisWeights<Fma>(fracY, s, unit);
    const TarnFloat4 wx = axisWeights<Fma>(fracX, s, unit);

    const TarnFloat4 left3 = load4(r3);
    const TarnFloat4 right3 = load4(r3 + 2);
    TarnFloat4 left = left3;
    TarnFloat4 right = right3;
    left = Fma::template madd<4>(lane<0>(wy), load4(r0) - left3, left);
    right = Fma::template madd<4>(lane<0>(wy), load4(r0 + 2) - right3, right);
    left = Fma::template madd<4>(lane<1>(wy), load4(r1) - left3, left);
    right = Fma::template madd<4>(lane<1>(wy), load4(r1 + 2) - right3, right);
    left = Fma::template madd<4>(lane<2>(wy), load4(r2) - left3, left);
    right = Fma::template madd<4>(lane<2>(wy), load4(r2 + 2) - right3, right);

    // left = (x0 y0 x1 y1), right = (x2 y2 x3 y3) of the columns; the pair (x3 y3) is t3.
    const TarnFloat4 last = __builtin_shufflevector(right, right, 2, 3, 2, 3);
    const TarnFloat4 d01 = left - last;
    const TarnFloat4 d2 = right - last;
    TarnFloat4 v = last;
    v = Fma::template madd<2>(lane<0>(wx), d01, v);
    v = Fma::template madd<2>(lane<1>(wx), __builtin_shufflevector(d01, d01, 2, 3, 2, 3), v);
    v = Fma::template madd<2>(lane<2>(wx), d2, v);
    out->x = v[0];
    out->y = v[1];
}

}  // namespace
