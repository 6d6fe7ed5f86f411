// The neighbour ring of a node and one step of the inverse mapping's walk for a node off the
// grid border: of the eight neighbours, the one to move to. The scan replaces its best
// distance only with a strictly smaller one, so it ends at the first neighbour, in ring
// order, holding the smallest distance below the node's own; a NaN distance never wins, and a
// NaN best stops every move.
//
// Each distance is dx * dx + dy * dy in single precision, products rounded before the sum, so
// the lanes of a vector give the very values of scalar evaluations. The scan itself stays a
// sequence of compares: their branches let the processor move on to the next node before
// this one's distances are known, which a branch-free choice of the move would not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TarnNumeric.h"
#include "TarnWarp.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

// Ring order E, SE, S, SW, W, NW, N, NE (rows grow with y): the order in which the walk scans
// the neighbours and the triangle tests try the triangles (triangle i has the node and ring
// positions i and i + 1 as corners), so it decides every tie. The walk's moves, its border
// scan, the general triangle test and the scalar distances read this table; the forms
// written out by hand for speed (the vector distances, the eight-triangles test) are tied to
// it by static_asserts.
constexpr int kTarnRingSize = 8;

struct TarnRingOffset {
    int32_t column;
    int32_t row;
};

constexpr TarnRingOffset kTarnRing[kTarnRingSize] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                                     {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Offset of ring position in a node array with rows of columns nodes.
constexpr ptrdiff_t TarnRingNodeOffset(int position, ptrdiff_t columns) {
    return kTarnRing[position].row * columns + kTarnRing[position].column;
}

// Whether ring position has the given column and row offsets. Forms written out by hand for
// speed state with it that they follow the table.
constexpr bool TarnRingAt(int position, int32_t column, int32_t row) {
    return kTarnRing[position].column == column && kTarnRing[position].row == row;
}

// The whole ring as the hand-written forms lay it out: E, SE, S, SW, W, NW, N, NE.
constexpr bool TarnRingIsCompassOrder() {
    return TarnRingAt(0, 1, 0) && TarnRingAt(1, 1, 1) && TarnRingAt(2, 0, 1) &&
           TarnRingAt(3, -1, 1) && TarnRingAt(4, -1, 0) && TarnRingAt(5, -1, -1) &&
           TarnRingAt(6, 0, -1) && TarnRingAt(7, 1, -1);
}

// The neighbours' offsets in the node array, in ring order.
TARN_KERNEL_INLINE void TarnInternalRingOffsets(ptrdiff_t columns, ptrdiff_t offsets[8]) {
    for (int k = 0; k < kTarnRingSize; ++k) {
        offsets[k] = TarnRingNodeOffset(k, columns);
    }
}

// The eight squared distances one by one: the reference the vector builds equal.
TARN_KERNEL_INLINE void TarnInternalRingDistancesScalar(const TarnWarpGridCoord_t* centre,
                                                        ptrdiff_t columns,
                                                        const TarnWarpGridCoord_t& point,
                                                        float distances[8]) {
    ptrdiff_t offsets[kTarnRingSize];
    TarnInternalRingOffsets(columns, offsets);
    for (int position = 0; position < kTarnRingSize; ++position) {
        const TarnWarpGridCoord_t& node = centre[offsets[position]];
        const float dx = node.x - point.x;
        const float dy = node.y - point.y;
        distances[position] = dx * dx + dy * dy;
    }
}

#if defined(__SSE2__)

namespace tarn_ring_detail {
// Two nodes, 8 bytes each, as one vector [x0 y0 x1 y1]. Nodes are aligned to 4 bytes only:
// copied, not dereferenced as doubles.
TARN_KERNEL_INLINE __m128 loadPair(const TarnWarpGridCoord_t* first,
                                   const TarnWarpGridCoord_t* second) {
    double low;
    double high;
    std::memcpy(&low, first, sizeof low);
    std::memcpy(&high, second, sizeof high);
    return _mm_castpd_ps(_mm_set_pd(high, low));
}
}  // namespace tarn_ring_detail

// The ring written out: E and SE, and W and NW, are loaded as pairs; SW and S, and N and NE,
// lie side by side in memory and are loaded as one vector each.
static_assert(TarnRingIsCompassOrder(), "the vector form's loads and lanes");

TARN_KERNEL_INLINE void TarnInternalRingDistances(const TarnWarpGridCoord_t* centre,
                                                  ptrdiff_t columns,
                                                  const TarnWarpGridCoord_t& point,
                                                  float distances[8]) {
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
    _mm_storeu_ps(distances, _mm_add_ps(_mm_shuffle_ps(e, s, _MM_SHUFFLE(0, 2, 2, 0)),
                                        _mm_shuffle_ps(e, s, _MM_SHUFFLE(1, 3, 3, 1))));
    _mm_storeu_ps(distances + 4, _mm_add_ps(_mm_shuffle_ps(w, n, _MM_SHUFFLE(2, 0, 2, 0)),
                                            _mm_shuffle_ps(w, n, _MM_SHUFFLE(3, 1, 3, 1))));
}

#elif defined(__aarch64__) && defined(__ARM_NEON)

// The ring written out: positions 2k and 2k + 1 form vector k.
static_assert(TarnRingIsCompassOrder(), "the vector form's loads and lanes");

TARN_KERNEL_INLINE void TarnInternalRingDistances(const TarnWarpGridCoord_t* centre,
                                                  ptrdiff_t columns,
                                                  const TarnWarpGridCoord_t& point,
                                                  float distances[8]) {
    const TarnWarpGridCoord_t* above = centre - columns;
    const TarnWarpGridCoord_t* below = centre + columns;
    const float32x4_t p = {point.x, point.y, point.x, point.y};
    auto pair = [](const TarnWarpGridCoord_t* a, const TarnWarpGridCoord_t* b) {
        return vcombine_f32(vld1_f32(&a->x), vld1_f32(&b->x));
    };
    // Squared component differences of [E SE], [S SW], [W NW] and [N NE].
    float32x4_t e = vsubq_f32(pair(centre + 1, below + 1), p);
    float32x4_t s = vsubq_f32(pair(below, below - 1), p);
    float32x4_t w = vsubq_f32(pair(centre - 1, above - 1), p);
    float32x4_t n = vsubq_f32(pair(above, above + 1), p);
    e = vmulq_f32(e, e);
    s = vmulq_f32(s, s);
    w = vmulq_f32(w, w);
    n = vmulq_f32(n, n);
    // Even lanes are x squares, odd lanes y squares: [E SE S SW] and [W NW N NE].
    vst1q_f32(distances, vaddq_f32(vuzp1q_f32(e, s), vuzp2q_f32(e, s)));
    vst1q_f32(distances + 4, vaddq_f32(vuzp1q_f32(w, n), vuzp2q_f32(w, n)));
}

#else

TARN_KERNEL_INLINE void TarnInternalRingDistances(const TarnWarpGridCoord_t* centre,
                                                  ptrdiff_t columns,
                                                  const TarnWarpGridCoord_t& point,
                                                  float distances[8]) {
    TarnInternalRingDistancesScalar(centre, columns, point, distances);
}

#endif

// The step: the ring position to move to, or -1 to stay; best becomes the distance there.
TARN_KERNEL_INLINE int TarnInternalRingStep(const TarnWarpGridCoord_t* centre, ptrdiff_t columns,
                                            const TarnWarpGridCoord_t& point, float* best) {
    float distances[kTarnRingSize];
    TarnInternalRingDistances(centre, columns, point, distances);
    int move = -1;
    float nearest = *best;
    for (int position = 0; position < kTarnRingSize; ++position) {
        if (distances[position] < nearest) {
            nearest = distances[position];
            move = position;
        }
    }
    *best = nearest;
    return move;
}
