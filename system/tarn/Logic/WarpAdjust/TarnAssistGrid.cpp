// Assist grids: a tiled perspective part cannot be inverted as a whole, so its forward
// mapping is sampled on a regular lattice and stored as a grid part, which the inverse grid
// mapping then undoes in its place.
#include <cstring>

#include "TarnArguments.h"
#include "TarnLog.h"
#include "TarnWarpInternal.h"

namespace {

constexpr size_t kMatrixBytes = TARN_MATRIX_ELEMENTS * sizeof(float);

// The buffers the call writes must exist: the assist grid's nodes when the perspective part
// is sampled, and the copy's own buffers for the parts that are copied. Returns the name of
// the first missing one, or null.
const char* missingOutputBuffer(const TarnWarp_t* warp, const TarnWarpBuildAssistGridOut_t* out) {
    if (warp->matrices.enable && out->assistGrid->grid == nullptr) {
        return "out->assistGrid->grid";
    }
    const TarnWarp_t* copy = out->warpCopy;
    if (copy == nullptr || copy == warp) {
        return nullptr;
    }
    if (warp->matrices.enable &&
        TarnCountProduct(warp->matrices.numRows, warp->matrices.numColumns) != 0u &&
        copy->matrices.perspMatrices == nullptr) {
        return "out->warpCopy->matrices.perspMatrices";
    }
    if (warp->grid.enable) {
        if (TarnCountProduct(warp->grid.numRows, warp->grid.numColumns) != 0u &&
            copy->grid.grid == nullptr) {
            return "out->warpCopy->grid.grid";
        }
        if (warp->grid.extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS &&
            copy->grid.gridExtrapolate == nullptr) {
            return "out->warpCopy->grid.gridExtrapolate";
        }
    }
    return nullptr;
}

// Copies the warp into the copy's own buffers; the copy keeps its pointers.
void copyWarp(const TarnWarp_t* warp, TarnWarp_t* copy) {
    copy->direction = warp->direction;
    if (warp->matrices.enable) {
        const TarnWarpMatrices_t& m = warp->matrices;
        copy->matrices.enable = m.enable;
        copy->matrices.transformDefinedOn = m.transformDefinedOn;
        copy->matrices.centerType = m.centerType;
        copy->matrices.weight = m.weight;
        copy->matrices.numRows = m.numRows;
        copy->matrices.numColumns = m.numColumns;
        const uint64_t count = TarnCountProduct(m.numRows, m.numColumns);
        // The copy has room for nine matrices at most.
        if (count != 0u && count <= TARN_MAX_MATRICES) {
            std::memmove(copy->matrices.perspMatrices, m.perspMatrices,
                         static_cast<size_t>(count) * kMatrixBytes);
        }
    } else {
        copy->matrices.enable = false;
    }
    memcpyGrid(&copy->grid, &warp->grid);
}

// Sampling on demand needs a bit per node, and a tiling whose sampling logs nothing (so that
// no message depends on which nodes are read): 1 to 9 tiles, column positions in order.
bool samplesOnDemand(const TarnWarpMatrices_t* matrices, uint32_t numColumns, uint32_t numRows,
                     float stepX) {
    const uint64_t tiles = TarnCountProduct(matrices->numRows, matrices->numColumns);
    return numColumns <= TARN_LAZY_LATTICE_SIDE && numRows <= TARN_LAZY_LATTICE_SIDE &&
           tiles >= 1u && tiles <= TARN_MAX_MATRICES && stepX >= 0.0f;
}

}  // namespace

TarnWarpResult_t TarnInternalResamplePerspectiveToGrid(const TarnWarpMatrices_t* in,
                                                       unsigned numColumns, unsigned numRows,
                                                       unsigned extrapolateType, bool narrowRing,
                                                       TarnWarpGrid_t* out,
                                                       TarnLazyLattice_t* lazy) {
    if (lazy != nullptr) {
        lazy->matrices = nullptr;
    }
    TARN_REFUSE_NULL(in);
    TARN_REFUSE_NULL(out);
    TARN_REFUSE_NULL(out->grid);
    if (in->centerType != CENTERED) {
        TARN_ASSERT_FAILED("in->centerType == CENTERED");
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    if (numRows <= 1u) {
        TARN_ASSERT_FAILED("numRows > 1");
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    if (numColumns <= 1u) {
        TARN_ASSERT_FAILED("numColumns > 1");
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    // In 64 bits: a tiling of 65536 x 65536 must not pass as 0 matrices.
    if (TarnTooManyMatrices(in)) {
        TARN_ASSERT_FAILED("(in->numColumns * in->numRows <= 9)");
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    if (TarnCountProduct(in->numRows, in->numColumns) != 0u) {
        TARN_REFUSE_NULL(in->perspMatrices);
    }

    const TarnLatticeExtent extent = TarnInternalLatticeExtent(extrapolateType, narrowRing);
    const float stepX = extent.spanX / static_cast<float>(numColumns - 1u);
    const float stepY = extent.spanY / static_cast<float>(numRows - 1u);
    // The inverse grid mapping computes its lattice with the same helper, so the samples sit
    // exactly where it assumes the nodes to be.
    if (lazy != nullptr) {
        if (samplesOnDemand(in, numColumns, numRows, stepX)) {
            *lazy = TarnLazyLattice_t{in, extent.originX, stepX, extent.originY, stepY, {}};
        }
    }
    if (lazy == nullptr || lazy->matrices == nullptr) {
        perspectiveTransformLattice(in, numColumns, numRows, extent.originX, stepX, extent.originY,
                                    stepY, out->grid);
    }

    out->numRows = numRows;
    out->numColumns = numColumns;
    out->extrapolateType = static_cast<TarnWarpExtrapolationType_t>(extrapolateType);
    out->enable = true;
    out->transformDefinedOn.width = TARN_VIRTUAL_WIDTH;
    out->transformDefinedOn.height = TARN_VIRTUAL_HEIGHT;
    return TARN_WARP_OK;
}

TarnWarpResult_t TarnWarpBuildAssistGrid(const TarnWarpBuildAssistGridIn_t* in,
                                         TarnWarpBuildAssistGridOut_t* out) {
    return TarnWarpBuildAssistGrid(in, out, nullptr);
}

TarnWarpResult_t TarnWarpBuildAssistGrid(const TarnWarpBuildAssistGridIn_t* in,
                                         TarnWarpBuildAssistGridOut_t* out,
                                         TarnLazyLattice_t* lazy) {
    if (lazy != nullptr) {
        lazy->matrices = nullptr;
    }
    TARN_REFUSE_NULL(in);
    TARN_REFUSE_NULL(out);
    TARN_REFUSE_NULL(out->assistGrid);
    TARN_REFUSE_NULL(in->in);
    const TarnWarp_t* warp = in->in;
    TARN_REFUSE_MISSING(missingOutputBuffer(warp, out));
    // Counts no operation can address are refused before anything is written.
    if (warp->matrices.enable && TarnTooManyMatrices(&warp->matrices)) {
        TARN_LOGE("invalid number of matrices numColumns:%u, numRows:%u",
                  static_cast<unsigned>(warp->matrices.numColumns),
                  static_cast<unsigned>(warp->matrices.numRows));
        return TARN_WARP_ERR_INVALID_INPUT;
    }
    if (warp->grid.enable && TarnTooManyNodes(&warp->grid)) {
        TARN_LOGE("invalid number of nodes numColumns:%u, numRows:%u",
                  static_cast<unsigned>(warp->grid.numColumns),
                  static_cast<unsigned>(warp->grid.numRows));
        return TARN_WARP_ERR_INVALID_INPUT;
    }

    TarnWarpResult_t result = TARN_WARP_OK;

    if (!warp->matrices.enable) {
        out->assistGrid->enable = false;
    } else {
        if (in->numColumns < 2u || in->numRows < 2u) {
            TARN_LOGE("Invalid numColumns: %u, numRows: %u", static_cast<unsigned>(in->numColumns),
                      static_cast<unsigned>(in->numRows));
            return TARN_WARP_ERR_INVALID_INPUT;
        }
        if (!TARN_WARP_SUCCEEDED(checkInputTarnWarpGrid(&warp->grid))) {
            TARN_ASSERT_FAILED("TARN_WARP_SUCCEEDED(checkInputTarnWarpGrid(&in->in->grid))");
            return TARN_WARP_ERR_INVALID_INPUT;
        }
        if (!TARN_WARP_SUCCEEDED(checkInputTarnWarpMatrices(&warp->matrices))) {
            TARN_ASSERT_FAILED(
                "TARN_WARP_SUCCEEDED(checkInputTarnWarpMatrices(&in->in->matrices))");
            return TARN_WARP_ERR_INVALID_INPUT;
        }
        if (warp->direction != OUT_2_IN) {
            TARN_ASSERT_FAILED("in->in->direction == OUT_2_IN");
            return TARN_WARP_ERR_INVALID_INPUT;
        }
        result = TarnInternalResamplePerspectiveToGrid(&warp->matrices, in->numColumns, in->numRows,
                                                       EXTRAPOLATION_TYPE_NONE, false,
                                                       out->assistGrid, lazy);
    }

    // Made even when the resampling failed: the caller may still want the warp beside it.
    if (out->warpCopy != nullptr && out->warpCopy != warp) {
        copyWarp(warp, out->warpCopy);
    }
    return result;
}
