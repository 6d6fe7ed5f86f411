// Numeric helpers of the warp library. Every float-to-integer conversion goes through one
// of these: each states its rounding and what NaN and out-of-range values give.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");
static_assert((-8 >> 1) == -4, "right shift of negative values must be arithmetic");

// Which build of a hot kernel runs. On x86-64 hosts (not Android) a kernel marked
// TARN_HOT_KERNEL is built twice, for the baseline and for processors with fused multiply-add,
// and the resolver the loader runs when it binds the kernel picks one by the processor model.
// Baseline x86-64 has no such instruction, so every std::fmaf there is a library call;
// std::fmaf is correctly rounded either way and contraction stays off, so both builds give
// the same bits. AArch64 fuses in its base instruction set and has one build. Only for
// functions of internal linkage: some compilers give a cloned function of external linkage a
// symbol other translation units cannot link against, so an entry point calls a cloned local
// function instead.
//
// Where clones are made, TARN_FMA_DISPATCH is defined as well: the forward transform's vector
// kernel (mapDelivered in TarnGridTransform.cpp, with the multiply-adds of
// TarnBicubicKernel.h) asks the same processor model for every point it maps, with
// __builtin_cpu_supports, and takes the instruction or the per-lane std::fmaf. A build with
// -mfma has the instruction everywhere and asks nothing.
//
// ThreadSanitizer instruments the resolver, which the loader runs before the sanitizer has
// started: a build under it defines TARN_NO_KERNEL_CLONES, as may any other build. Such a build
// has one baseline build of every kernel and no run-time choice (per-lane std::fmaf in the
// vector kernel, unless built with -mfma).
#if defined(__SANITIZE_THREAD__)
#define TARN_NO_KERNEL_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARN_NO_KERNEL_CLONES 1
#endif
#endif
#if defined(__x86_64__) && !defined(__ANDROID__) && defined(__has_attribute) && \
    !defined(TARN_NO_KERNEL_CLONES)
#if __has_attribute(target_clones)
#define TARN_HOT_KERNEL __attribute__((target_clones("default", "fma")))
#define TARN_FMA_DISPATCH 1
#endif
#endif
#ifndef TARN_HOT_KERNEL
#define TARN_HOT_KERNEL
#endif
// A hot kernel kept out of line. A cloned kernel is always called through its resolver, so
// it is never inlined (and Clang refuses noinline beside target_clones); a single build
// says so.
#if defined(TARN_FMA_DISPATCH)
#define TARN_HOT_KERNEL_OUT_OF_LINE TARN_HOT_KERNEL
#else
#define TARN_HOT_KERNEL_OUT_OF_LINE __attribute__((noinline))
#endif
// The fused-multiply-add build of a kernel's body under a name of its own, beside the baseline
// build, so that the comparison harness can run both on a processor that has the instruction
// (the loader would only ever pick one).
#if defined(TARN_FMA_DISPATCH) && !defined(__FMA__)
#define TARN_FMA_VARIANT 1
#define TARN_FMA_TARGET __attribute__((target("fma")))
#endif
// A small helper of hot kernels, compiled into each build of each kernel that calls it (a
// helper left out of line would be built for the baseline only).
#if defined(__GNUC__)
#define TARN_KERNEL_INLINE inline __attribute__((always_inline))
#else
#define TARN_KERNEL_INLINE inline
#endif

// Round to 1/16 units with halves upwards: floorf(16x + 0.5f) in single precision. NaN
// gives 0; at or above 2^31 gives INT32_MAX; below -2^31 gives INT32_MIN.
inline int32_t TarnToFixed16(float x) {
    const float v = std::floor(16.0f * x + 0.5f);
    // One test admits every value the conversion takes exactly; NaN fails it too.
    if (std::fabs(v) < 2147483648.0f) {
        return static_cast<int32_t>(v);
    }
    if (!(v == v)) {
        return 0;
    }
    return v > 0.0f ? INT32_MAX : INT32_MIN;
}

// Unsigned division that gives 0 for a zero divisor.
constexpr uint32_t TarnDivOrZero(uint32_t numerator, uint32_t denominator) {
    return denominator == 0u ? 0u : numerator / denominator;
}

// 32-bit two's-complement addition: wraps instead of overflowing (the sum is formed in
// unsigned arithmetic, where wrapping is defined, and reinterpreted as signed).
inline int32_t TarnAddWrap32(int32_t a, int32_t b) {
    uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
    return sum <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(sum)
                                                   : -static_cast<int32_t>(~sum) - 1;
}
