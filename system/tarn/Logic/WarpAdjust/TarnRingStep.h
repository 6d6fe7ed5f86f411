// One step of the inverse mapping's walk for a node off the grid border: of the eight
// neighbours (ring order E, SE, S, SW, W, NW, N, NE; rows grow with y), the one a sequential
// scan would move to. The scan replaces its best distance only with a strictly smaller one,
// so it ends at the first neighbour, in ring order, holding the smallest distance below the
// node's own; a NaN distance never wins, and a NaN best stops every move.
//
// Each distance is dx * dx + dy * dy in single precision, products rounded before the sum, so
// the eight lanes of a vector give the very values of eight scalar evaluations; the vector
// builds only replace the scan by a minimum and a search for its first lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TarnWarp.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#if defined(__GNUC__)
#define TARN_RING_INLINE inline __attribute__((always_inline))
#else
#define TARN_RING_INLINE inline
#endif

// The scan itself: for a builds without vectors, and as the reference the others equal.
TARN_RING_INLINE int TarnInternalRingStepScalar(const TarnWarpGridCoord_t* centre,
                                                ptrdiff_t columns, const TarnWarpGridCoord_t& point,
                                                float* best) {
    const ptrdiff_t offsets[8] = {1,  columns + 1,  columns,  columns - 1,
                                  -1, -columns - 1, -columns, -columns + 1};
    int move = -1;
    float nearest = *best;
    for (int position = 0; position < 8; ++position) {
        const TarnWarpGridCoord_t& node = centre[offsets[position]];
        const float dx = node.x - point.x;
        const float dy = node.y - point.y;
        const float distance = dx * dx + dy * dy;
        if (distance < nearest) {
            nearest = distance;
            move = position;
        }
    }
    *best = nearest;
    return move;
}

#if defined(__SSE2__)

namespace tarn_ring_detail {
// Two nodes, 8 bytes each, as one vector [x0 y0 x1 y1].
TARN_RING_INLINE __m128 loadPair(const TarnWarpGridCoord_t* first,
                                 const TarnWarpGridCoord_t* second) {
    // Nodes are aligned to 4 bytes only: copied, not dereferenced as doubles.
    double low;
    double high;
    std::memcpy(&low, first, sizeof low);
    std::memcpy(&high, second, sizeof high);
    return _mm_castpd_ps(_mm_set_pd(high, low));
}
}  // namespace tarn_ring_detail

TARN_RING_INLINE int TarnInternalRingStep(const TarnWarpGridCoord_t* centre, ptrdiff_t columns,
                                          const TarnWarpGridCoord_t& point, float* best) {
    using tarn_ring_detail::loadPair;
    const TarnWarpGridCoord_t* above = centre - columns;
    const TarnWarpGridCoord_t* below = centre + columns;
    const __m128 p = _mm_setr_ps(point.x, point.y, point.x, point.y);
    // Squared component differences of [E SE], [SW S], [W NW] and [N NE].
    __m128 e = _mm_sub_ps(loadPair(centre + 1, below + 1), p);
    __m128 s = _mm_sub_ps(_mm_loadu_ps(reinterpret_cast<const float*>(below - 1)), p);
    __m128 w = _mm_sub_ps(loadPair(centre - 1, above - 1), p);
    __m128 n = _mm_sub_ps(_mm_loadu_ps(reinterpret_cast<const float*>(above)), p);
    e = _mm_mul_ps(e, e);
    s = _mm_mul_ps(s, s);
    w = _mm_mul_ps(w, w);
    n = _mm_mul_ps(n, n);
    // Ring positions 0..3 (E SE S SW) and 4..7 (W NW N NE): x squares plus y squares.
    const __m128 low = _mm_add_ps(_mm_shuffle_ps(e, s, _MM_SHUFFLE(0, 2, 2, 0)),
                                  _mm_shuffle_ps(e, s, _MM_SHUFFLE(1, 3, 3, 1)));
    const __m128 high = _mm_add_ps(_mm_shuffle_ps(w, n, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm_shuffle_ps(w, n, _MM_SHUFFLE(3, 1, 3, 1)));
    // minps(d, b) is d where d < b, else b: lanes that cannot win (NaN or not below) hold b.
    const __m128 limit = _mm_set1_ps(*best);
    const __m128 candidatesLow = _mm_min_ps(low, limit);
    const __m128 candidatesHigh = _mm_min_ps(high, limit);
    __m128 smallest = _mm_min_ps(candidatesLow, candidatesHigh);
    smallest = _mm_min_ps(smallest, _mm_shuffle_ps(smallest, smallest, _MM_SHUFFLE(1, 0, 3, 2)));
    smallest = _mm_min_ps(smallest, _mm_shuffle_ps(smallest, smallest, _MM_SHUFFLE(2, 3, 0, 1)));
    const float nearest = _mm_cvtss_f32(smallest);
    if (!(nearest < *best)) {
        return -1;
    }
    const unsigned lanes =
        static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(candidatesLow, smallest))) |
        (static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(candidatesHigh, smallest))) << 4);
    *best = nearest;
    return __builtin_ctz(lanes);
}

#elif defined(__aarch64__) && defined(__ARM_NEON)

TARN_RING_INLINE int TarnInternalRingStep(const TarnWarpGridCoord_t* centre, ptrdiff_t columns,
                                          const TarnWarpGridCoord_t& point, float* best) {
    const TarnWarpGridCoord_t* above = centre - columns;
    const TarnWarpGridCoord_t* below = centre + columns;
    const float32x4_t p = {point.x, point.y, point.x, point.y};
    auto pair = [](const TarnWarpGridCoord_t* a, const TarnWarpGridCoord_t* b) {
        return vcombine_f32(vld1_f32(&a->x), vld1_f32(&b->x));
    };
    // Squared component differences of [E SE], [SW S], [W NW] and [N NE].
    float32x4_t e = vsubq_f32(pair(centre + 1, below + 1), p);
    float32x4_t s = vsubq_f32(pair(below - 1, below), p);
    float32x4_t w = vsubq_f32(pair(centre - 1, above - 1), p);
    float32x4_t n = vsubq_f32(pair(above, above + 1), p);
    e = vmulq_f32(e, e);
    s = vmulq_f32(s, s);
    w = vmulq_f32(w, w);
    n = vmulq_f32(n, n);
    // Even lanes are x squares, odd lanes y squares: [E SE SW S] and [W NW N NE].
    const float32x4_t lowSwapped = vaddq_f32(vuzp1q_f32(e, s), vuzp2q_f32(e, s));
    const float32x4_t low =
        vcombine_f32(vget_low_f32(lowSwapped), vrev64_f32(vget_high_f32(lowSwapped)));
    const float32x4_t high = vaddq_f32(vuzp1q_f32(w, n), vuzp2q_f32(w, n));
    // Lanes that cannot win (NaN or not below) hold the limit.
    const float32x4_t limit = vdupq_n_f32(*best);
    const float32x4_t candidatesLow = vbslq_f32(vcltq_f32(low, limit), low, limit);
    const float32x4_t candidatesHigh = vbslq_f32(vcltq_f32(high, limit), high, limit);
    const float nearest = vminvq_f32(vminq_f32(candidatesLow, candidatesHigh));
    if (!(nearest < *best)) {
        return -1;
    }
    const float32x4_t smallest = vdupq_n_f32(nearest);
    const uint32x4_t bitsLow = {1u, 2u, 4u, 8u};
    const uint32x4_t bitsHigh = {16u, 32u, 64u, 128u};
    const uint32_t lanes = vaddvq_u32(vandq_u32(vceqq_f32(candidatesLow, smallest), bitsLow)) |
                           vaddvq_u32(vandq_u32(vceqq_f32(candidatesHigh, smallest), bitsHigh));
    *best = nearest;
    return __builtin_ctz(lanes);
}

#else

TARN_RING_INLINE int TarnInternalRingStep(const TarnWarpGridCoord_t* centre, ptrdiff_t columns,
                                          const TarnWarpGridCoord_t& point, float* best) {
    return TarnInternalRingStepScalar(centre, columns, point, best);
}

#endif
