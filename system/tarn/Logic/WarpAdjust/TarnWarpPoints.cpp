// Point warping: points of an input image are scaled into centred virtual coordinates,
// moved through the warp's parts along a topology of at most two steps, and scaled into
// the output image.
#include <cmath>
#include <cstring>

#include "TarnArguments.h"
#include "TarnLog.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"

namespace {

constexpr uint32_t kAssistGridColumns = 16u;
constexpr uint32_t kAssistGridRows = 16u;
constexpr unsigned int kMaxSteps = 2u;
// A node sampled on its own costs about three times its share of the full sampling, so the
// assist grid is sampled on demand only for a few points close together (a face box), whose
// walks read a few dozen of its 256 nodes: at most 8 points within 2.5 x 2.5 cells (1365 x 1024
// of the virtual domain). Points spread further, or more of them, read most nodes.
constexpr unsigned int kAssistOnDemandPoints = 8u;
constexpr float kAssistOnDemandSpanX = 1365.0f;
constexpr float kAssistOnDemandSpanY = 1024.0f;
static_assert(kAssistGridColumns <= TARN_LAZY_LATTICE_SIDE &&
                  kAssistGridRows <= TARN_LAZY_LATTICE_SIDE,
              "a bit per assist-grid node");

// Whether the points (before scaling) lie within the span above once scaled to the virtual
// domain. Only the speed depends on it: both samplings give every node the same bits, so a NaN
// coordinate may pass or fail (its walk ends in the search over every node, which produces
// them all).
bool pointsClose(const TarnWarpGridCoord_t* points, unsigned int numPoints,
                 const TarnFloat2_t* size) {
    if (numPoints > kAssistOnDemandPoints) {
        return false;
    }
    float minX = points[0].x, maxX = points[0].x;
    float minY = points[0].y, maxY = points[0].y;
    for (unsigned int i = 1; i < numPoints; ++i) {
        minX = points[i].x < minX ? points[i].x : minX;
        maxX = points[i].x > maxX ? points[i].x : maxX;
        minY = points[i].y < minY ? points[i].y : minY;
        maxY = points[i].y > maxY ? points[i].y : maxY;
    }
    const float spanX = (maxX - minX) * (8192.0f / size->x);
    const float spanY = (maxY - minY) * (6144.0f / size->y);
    return spanX <= kAssistOnDemandSpanX && spanY <= kAssistOnDemandSpanY;
}

// Smallest lattice gridTransform can interpolate: a cell needs two nodes per axis, and an
// outer ring adds one more.
uint32_t minimumGridSize(TarnWarpExtrapolationType_t type) {
    return type == EXTRAPOLATION_TYPE_OUTER_RING ? 3u : 2u;
}

bool matricesUsable(const TarnWarpMatrices_t* m) {
    if (!m->enable) {
        return true;
    }
    return isVirtualTarnWarpMatrices(m) && m->centerType == CENTERED && !TarnTooManyMatrices(m);
}

bool gridUsable(const TarnWarpGrid_t* g) {
    if (!g->enable) {
        return true;
    }
    if (!isVirtualTarnWarpGrid(g) || g->extrapolateType > EXTRAPOLATION_TYPE_OUTER_RING) {
        return false;
    }
    const uint32_t minimum = minimumGridSize(g->extrapolateType);
    return g->numColumns >= minimum && g->numRows >= minimum && !TarnTooManyNodes(g);
}

bool sizeUsable(const TarnFloat2_t* size) {
    return std::isfinite(size->x) && std::isfinite(size->y) && size->x > 0.0f && size->y > 0.0f;
}

void copyPoints(const TarnWarpGridCoord_t* in, unsigned int numPoints, TarnWarpGridCoord_t* out) {
    if (in != out) {
        std::memmove(out, in, static_cast<size_t>(numPoints) * sizeof(TarnWarpGridCoord_t));
    }
}

// x * (8192 / width) - 4096 as one fused multiply-add per coordinate; cloned for processors
// that have that instruction.
TARN_HOT_KERNEL void scaleToVirtual(const TarnWarpGridCoord_t* in, unsigned int numPoints,
                                    const TarnFloat2_t* size, TarnWarpGridCoord_t* out) {
    const float sx = 8192.0f / size->x;
    const float sy = 6144.0f / size->y;
    for (unsigned int i = 0; i < numPoints; ++i) {
        const TarnWarpGridCoord_t p = in[i];
        out[i].x = std::fmaf(p.x, sx, -4096.0f);
        out[i].y = std::fmaf(p.y, sy, -3072.0f);
    }
}

// (x + 4096) * (width / 8192): the sum is rounded before the product, never fused.
// Dividing by 8192 is exact as a product by 2^-13; 6144 needs a real division.
void scaleFromVirtual(TarnWarpGridCoord_t* points, unsigned int numPoints,
                      const TarnFloat2_t* size) {
    const float kx = size->x * 0x1p-13f;
    const float ky = size->y / 6144.0f;
    for (unsigned int i = 0; i < numPoints; ++i) {
        const float x = points[i].x + 4096.0f;
        const float y = points[i].y + 3072.0f;
        points[i].x = x * kx;
        points[i].y = y * ky;
    }
}

}  // namespace

TarnWarpResult_t TarnWarpPoints(const TarnWarpGridCoord_t* inPoints, unsigned int numPoints,
                                const TarnWarp_t* warp, const TarnFloat2_t* inSize,
                                const TarnFloat2_t* outSize, TarnWarpGridCoord_t* outPoints) {
    if (numPoints == 0u) {
        return TARN_WARP_OK;
    }
    TARN_REFUSE_NULL(inPoints);
    TARN_REFUSE_NULL(inSize);
    TARN_REFUSE_NULL(outSize);
    TARN_REFUSE_NULL(outPoints);
    TARN_REFUSE_NULL(warp);
    if (!matricesUsable(&warp->matrices)) {
        TARN_LOGE("warp.matrices should be virtual");
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    if (!gridUsable(&warp->grid)) {
        TARN_LOGE("warp.grid should be virtual");
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    // Sizes only matter when points are scaled: a warp without parts copies them as they are.
    if (warp->matrices.enable || warp->grid.enable) {
        const TarnFloat2_t* sizes[] = {inSize, outSize};
        for (const TarnFloat2_t* size : sizes) {
            if (!sizeUsable(size)) {
                TARN_LOGE("Invalid size %f x %f", static_cast<double>(size->x),
                          static_cast<double>(size->y));
                return TARN_WARP_ERR_INVALID_INPUT;
            }
        }
    }

    TarnWarpTopologyStep_t topology[kMaxSteps]{};
    TarnWarpGridCoord_t assistNodes[kAssistGridColumns * kAssistGridRows];
    std::memset(assistNodes, 0, sizeof assistNodes);
    TarnWarpGrid_t assistGrid;
    std::memset(&assistGrid, 0, sizeof assistGrid);
    assistGrid.grid = assistNodes;
    TarnLazyLattice_t onDemand;
    TarnLazyLattice_t* lazy = nullptr;

    unsigned int steps = 0;
    const TarnWarpMatrices_t* matrices = warp->matrices.enable ? &warp->matrices : nullptr;
    const TarnWarpGrid_t* grid = warp->grid.enable ? &warp->grid : nullptr;
    if (warp->direction == OUT_2_IN) {
        // Inverse order: undo the perspective part first, then the grid part. Only a single
        // matrix can be inverted directly; a tiling is inverted through its assist grid.
        if (matrices != nullptr) {
            if (matrices->numColumns == 1u && matrices->numRows == 1u) {
                topology[steps++] = TarnWarpTopologyStep_t{nullptr, matrices, INVERSE};
            } else {
                if (pointsClose(inPoints, numPoints, inSize)) {
                    lazy = &onDemand;
                }
                const TarnWarpBuildAssistGridIn_t request{warp, kAssistGridColumns,
                                                          kAssistGridRows};
                TarnWarpBuildAssistGridOut_t result{&assistGrid, nullptr};
                const TarnWarpResult_t code = TarnWarpBuildAssistGrid(&request, &result, lazy);
                if (!TARN_WARP_SUCCEEDED(code)) {
                    TARN_LOGE("BuildAssistGrid failed");
                    return code;
                }
                topology[steps++] = TarnWarpTopologyStep_t{&assistGrid, nullptr, INVERSE, lazy};
            }
        }
        if (grid != nullptr) {
            topology[steps++] = TarnWarpTopologyStep_t{grid, nullptr, INVERSE};
        }
    } else {
        if (grid != nullptr) {
            topology[steps++] = TarnWarpTopologyStep_t{grid, nullptr, REGULAR};
        }
        if (matrices != nullptr) {
            topology[steps++] = TarnWarpTopologyStep_t{nullptr, matrices, REGULAR};
        }
    }

    if (steps == 0u) {
        copyPoints(inPoints, numPoints, outPoints);
        return TARN_WARP_OK;
    }

    scaleToVirtual(inPoints, numPoints, inSize, outPoints);
    const TarnWarpResult_t code =
        TarnInternalApplyTopologyOnPoints(topology, steps, outPoints, numPoints, true, outPoints);
    if (!TARN_WARP_SUCCEEDED(code)) {
        TARN_LOGE("TarnInternalApplyTopologyOnPoints failed as part of TarnWarpPoints");
        return code;
    }
    scaleFromVirtual(outPoints, numPoints, outSize);
    return TARN_WARP_OK;
}
