// Conversion of a warp to the 8192 x 6144 virtual domain, in which every transform of the
// library works. Matrices are rescaled by a double-precision similarity, grid nodes by a
// single-precision scale per axis; a part that is already virtual is copied unchanged.
#include <cstring>

#include "TarnArguments.h"
#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"

namespace {

constexpr size_t kMatrixElements = TARN_MATRIX_ELEMENTS;
constexpr size_t kExtrapolationPoints = TARN_EXTRAPOLATION_POINTS;

// The checks of a part to convert, made before anything is written: an enabled part needs
// both buffers and counts that can be addressed. Macros, so that the whole warp's conversion
// and the part's own each log in their own name.
#define TARN_REFUSE_UNCONVERTIBLE_MATRICES(in, out)                                            \
    do {                                                                                       \
        if ((in)->enable) {                                                                    \
            if ((in)->perspMatrices == nullptr || (out)->perspMatrices == nullptr) {           \
                TARN_LOGE(                                                                     \
                    "wrong settings, in->matrices.enable = true, but in/out perspMatrices is " \
                    "NULL");                                                                   \
                return TARN_WARP_ERR_INVALID_INPUT;                                            \
            }                                                                                  \
            if (TarnTooManyMatrices(in)) {                                                     \
                TARN_LOGE("invalid number of matrices numColumns:%u, numRows:%u",              \
                          static_cast<unsigned>((in)->numColumns),                             \
                          static_cast<unsigned>((in)->numRows));                               \
                return TARN_WARP_ERR_INVALID_INPUT;                                            \
            }                                                                                  \
        }                                                                                      \
    } while (0)

#define TARN_REFUSE_UNCONVERTIBLE_GRID(in, out)                                            \
    do {                                                                                   \
        if ((in)->enable) {                                                                \
            if ((in)->grid == nullptr || (out)->grid == nullptr) {                         \
                TARN_LOGE("wrong settings, in->grid.enable = true, but grid is NULL");     \
                return TARN_WARP_ERR_INVALID_INPUT;                                        \
            }                                                                              \
            if ((in)->extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS &&                \
                ((in)->gridExtrapolate == nullptr || (out)->gridExtrapolate == nullptr)) { \
                TARN_LOGE("in->grid.enable = true, but in/out gridExtrapolate is NULL");   \
                return TARN_WARP_ERR_INVALID_INPUT;                                        \
            }                                                                              \
            if (TarnTooManyNodes(in)) {                                                    \
                TARN_LOGE("invalid number of nodes numColumns:%u, numRows:%u",             \
                          static_cast<unsigned>((in)->numColumns),                         \
                          static_cast<unsigned>((in)->numRows));                           \
                return TARN_WARP_ERR_INVALID_INPUT;                                        \
            }                                                                              \
        }                                                                                  \
    } while (0)

// S * M * S^-1 with S = diag(sx, sy, 1). The inner products come first and the reciprocals
// are those of the computed factors: both choices show in the last bit of the results.
void scaleMatrix(const float* in, double sx, double sy, double isx, double isy, float* out) {
    float m[kMatrixElements];
    std::memcpy(m, in, sizeof m);
    out[0] = m[0];
    out[1] = static_cast<float>(sx * (isy * static_cast<double>(m[1])));
    out[2] = static_cast<float>(sx * static_cast<double>(m[2]));
    out[3] = static_cast<float>(sy * (isx * static_cast<double>(m[3])));
    out[4] = m[4];
    out[5] = static_cast<float>(sy * static_cast<double>(m[5]));
    out[6] = static_cast<float>(isx * static_cast<double>(m[6]));
    out[7] = static_cast<float>(isy * static_cast<double>(m[7]));
    out[8] = m[8];
}

void scalePoint(const TarnWarpGridCoord_t* in, float sx, float sy, TarnWarpGridCoord_t* out) {
    TarnWarpGridCoord_t p = *in;
    out->x = sx * p.x;
    out->y = sy * p.y;
}

// One pass over the nodes; in and out may be the same array. Cloned for processors with
// fused multiply-add only for their wider vectors: the products are the same either way.
TARN_KERNEL_INLINE void scaleNodesBody(const TarnWarpGridCoord_t* in, uint64_t count, float sx,
                                       float sy, TarnWarpGridCoord_t* out) {
    // Unrolled: a vector of nodes per step leaves the loop's own count and test a third of it.
#pragma GCC unroll 4
    for (uint64_t k = 0; k < count; ++k) {
        scalePoint(in + k, sx, sy, out + k);
    }
}

TARN_HOT_KERNEL void scaleNodes(const TarnWarpGridCoord_t* in, uint64_t count, float sx, float sy,
                                TarnWarpGridCoord_t* out) {
    scaleNodesBody(in, count, sx, sy, out);
}

// The same body under a name per build, for the comparison harness.
__attribute__((noinline)) void scaleNodesBaseline(const TarnWarpGridCoord_t* in, uint64_t count,
                                                  float sx, float sy, TarnWarpGridCoord_t* out) {
    scaleNodesBody(in, count, sx, sy, out);
}

#if defined(TARN_FMA_VARIANT)
TARN_FMA_TARGET __attribute__((noinline)) void scaleNodesFma(const TarnWarpGridCoord_t* in,
                                                             uint64_t count, float sx, float sy,
                                                             TarnWarpGridCoord_t* out) {
    scaleNodesBody(in, count, sx, sy, out);
}
#endif

}  // namespace

void TarnInternalScaleNodes(TarnInternalKernelBuild_t build, const TarnWarpGridCoord_t* in,
                            uint64_t count, float sx, float sy, TarnWarpGridCoord_t* out) {
#if defined(TARN_FMA_VARIANT)
    if (build == TARN_KERNEL_FMA && TarnInternalKernelBuildRuns(build)) {
        scaleNodesFma(in, count, sx, sy, out);
        return;
    }
#endif
    static_cast<void>(build);
    scaleNodesBaseline(in, count, sx, sy, out);
}

// Kept out of the vectoriser's reach where the compiler allows: the reference is one node at a
// time.
void TarnInternalScaleNodesPlain(const TarnWarpGridCoord_t* in, uint64_t count, float sx, float sy,
                                 TarnWarpGridCoord_t* out) {
#if defined(__clang__)
#pragma clang loop vectorize(disable) interleave(disable) unroll(disable)
#endif
    for (uint64_t k = 0; k < count; ++k) {
        const TarnWarpGridCoord_t p = in[k];
        out[k].x = sx * p.x;
        out[k].y = sy * p.y;
    }
}

void memcpyGrid(TarnWarpGrid_t* out, const TarnWarpGrid_t* in) {
    if (in == out) {
        return;
    }
    out->enable = in->enable;
    out->transformDefinedOn = in->transformDefinedOn;
    out->numRows = in->numRows;
    out->numColumns = in->numColumns;
    out->extrapolateType = in->extrapolateType;
    if (!out->enable) {
        return;
    }
    uint64_t nodes = TarnCountProduct(in->numRows, in->numColumns);
    if (nodes != 0u) {
        // Copying from or into a missing node buffer would crash; report it like the
        // missing extrapolation points below.
        if (out->grid == nullptr) {
            TARN_ASSERT_FAILED("out->grid");
            return;
        }
        if (in->grid == nullptr) {
            TARN_ASSERT_FAILED("in->grid");
            return;
        }
        std::memmove(out->grid, in->grid, static_cast<size_t>(nodes * sizeof(TarnWarpGridCoord_t)));
    }
    if (in->extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS) {
        if (out->gridExtrapolate == nullptr) {
            TARN_ASSERT_FAILED("out->gridExtrapolate");
            return;
        }
        if (in->gridExtrapolate == nullptr) {
            TARN_ASSERT_FAILED("in->gridExtrapolate");
            return;
        }
        std::memmove(out->gridExtrapolate, in->gridExtrapolate,
                     kExtrapolationPoints * sizeof(TarnWarpGridCoord_t));
    }
}

TarnWarpResult_t TarnConvertMatricesToVirtualDomain(const TarnWarpMatrices_t* in,
                                                    TarnWarpMatrices_t* out) {
    TARN_REFUSE_NULL(in);
    TARN_REFUSE_NULL(out);
    TARN_REFUSE_UNCONVERTIBLE_MATRICES(in, out);

    out->enable = in->enable;
    if (!out->enable) {
        return TARN_WARP_OK;
    }
    const uint32_t w = in->transformDefinedOn.width;
    const uint32_t h = in->transformDefinedOn.height;
    const uint64_t count = TarnCountProduct(in->numRows, in->numColumns);

    if (isVirtualDomain(in->transformDefinedOn)) {
        if (in == out) {
            return TARN_WARP_OK;
        }
        out->transformDefinedOn = in->transformDefinedOn;
        out->centerType = in->centerType;
        out->weight = in->weight;
        out->numRows = in->numRows;
        out->numColumns = in->numColumns;
        if (count != 0u) {
            std::memmove(out->perspMatrices, in->perspMatrices,
                         static_cast<size_t>(count) * kMatrixElements * sizeof(float));
        }
        return TARN_WARP_OK;
    }
    if (w == 0u || h == 0u) {
        TARN_LOGE("Invalid matrices transformDefinedOn %u, %u", static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    if (in != out) {
        out->centerType = in->centerType;
        out->weight = in->weight;
        out->numRows = in->numRows;
        out->numColumns = in->numColumns;
    }

    const double sx = 8192.0 / static_cast<double>(w);
    const double sy = 6144.0 / static_cast<double>(h);
    const double isx = 1.0 / sx;
    const double isy = 1.0 / sy;
    const float* src = in->perspMatrices;
    float* dst = out->perspMatrices;
    for (uint64_t k = 0; k < count; ++k) {
        scaleMatrix(src + k * kMatrixElements, sx, sy, isx, isy, dst + k * kMatrixElements);
    }

    out->transformDefinedOn.width = TARN_VIRTUAL_WIDTH;
    out->transformDefinedOn.height = TARN_VIRTUAL_HEIGHT;
    return TARN_WARP_OK;
}

TarnWarpResult_t TarnConvertGridToVirtualDomain(const TarnWarpGrid_t* in, TarnWarpGrid_t* out) {
    TARN_REFUSE_NULL(in);
    TARN_REFUSE_NULL(out);
    TARN_REFUSE_UNCONVERTIBLE_GRID(in, out);

    out->enable = in->enable;
    if (!out->enable) {
        return TARN_WARP_OK;
    }
    const uint32_t w = in->transformDefinedOn.width;
    const uint32_t h = in->transformDefinedOn.height;

    if (isVirtualDomain(in->transformDefinedOn)) {
        memcpyGrid(out, in);
        return TARN_WARP_OK;
    }
    if (w == 0u || h == 0u) {
        TARN_LOGE("Invalid transformDefinedOn %u, %u", static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    const uint64_t count = TarnCountProduct(in->numRows, in->numColumns);
    const TarnWarpExtrapolationType_t extrapolateType = in->extrapolateType;
    if (in != out) {
        out->numRows = in->numRows;
        out->numColumns = in->numColumns;
        out->extrapolateType = in->extrapolateType;
    }

    // Single precision on purpose: the block's own node scaling is a 32-bit product.
    const float sx = 8192.0f / static_cast<float>(w);
    const float sy = 6144.0f / static_cast<float>(h);
    scaleNodes(in->grid, count, sx, sy, out->grid);
    if (extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS) {
        for (size_t k = 0; k < kExtrapolationPoints; ++k) {
            scalePoint(in->gridExtrapolate + k, sx, sy, out->gridExtrapolate + k);
        }
    }

    out->transformDefinedOn.width = TARN_VIRTUAL_WIDTH;
    out->transformDefinedOn.height = TARN_VIRTUAL_HEIGHT;
    return TARN_WARP_OK;
}

TarnWarpResult_t TarnWarpConvertToVirtualDomain(const TarnWarp_t* in, TarnWarp_t* out) {
    TARN_REFUSE_NULL(in);
    TARN_REFUSE_NULL(out);
    // Both parts are checked before either is converted, so a refused warp is left untouched.
    TARN_REFUSE_UNCONVERTIBLE_MATRICES(&in->matrices, &out->matrices);
    TARN_REFUSE_UNCONVERTIBLE_GRID(&in->grid, &out->grid);

    out->direction = in->direction;

    TarnWarpResult_t code = TarnConvertMatricesToVirtualDomain(&in->matrices, &out->matrices);
    if (!TARN_WARP_SUCCEEDED(code)) {
        TARN_LOGE("Convert matrices to virtual failed");
        return code;
    }
    code = TarnConvertGridToVirtualDomain(&in->grid, &out->grid);
    if (!TARN_WARP_SUCCEEDED(code)) {
        TARN_LOGE("Convert grid to virtual failed");
        return code;
    }
    return TARN_WARP_OK;
}
