// Warp-and-crop point conversion: the only road from the interface into the warp library.
// The caller's description is assembled in one scratch warp, converted to the virtual
// domain, and the points are moved through it backwards (the block's warp maps output
// positions to input positions). The grid nodes, by far the largest part, are converted
// straight from the caller's record into the scratch warp, in one pass.
#include <cstring>

#include "TarnWarp.h"
#include "ZanIQArguments.h"
#include "ZanIQLog.h"
#include "ZanIQUtils.h"

namespace {

constexpr size_t kMatrixBytes = TARN_MATRIX_ELEMENTS * sizeof(float);
static_assert(sizeof(OXAWarpsCropTransform::perspectiveMatrices) ==
                  TARN_MAX_MATRICES * kMatrixBytes,
              "the record holds as many tiles as the warp library takes");

struct GridGeometry {
    uint32_t numRows;
    uint32_t numColumns;
};

// Both sizes the block delivers carry an outer ring: 35 x 27 nodes at step 256, 67 x 51 at
// step 128.
bool geometrySize(uint32_t geometry, GridGeometry* size) {
    if (geometry == 1u) {
        *size = GridGeometry{27u, 35u};
        return true;
    }
    if (geometry == 2u) {
        *size = GridGeometry{51u, 67u};
        return true;
    }
    return false;
}

// The platform's hardware versions, handed to the warp library, which ignores them. The
// singleton is fetched once per query, twice in all, as the camera software's own interface
// does: the platform sees the same calls in the same order, and a platform that replaces its
// singleton between the two is read as it is at each query. Without a singleton nothing is
// handed on.
void queryHardware() {
    Vexa::HwInterface* hw = Vexa::HwInterface::GetInstance();
    if (hw == nullptr) {
        return;
    }
    const uint32_t ostraVersion = hw->GetOstraVersion();
    hw = Vexa::HwInterface::GetInstance();
    if (hw == nullptr) {
        return;
    }
    const uint32_t hwVersion = hw->GetHwVersion();
    TarnChipInfo::Set(ostraVersion, hwVersion);
}

// The scratch warp as the conversion's source, its grid part reading the caller's nodes:
// converting out of place writes the same products into the scratch warp's own buffer as
// copying the nodes in and converting them in place, in one pass instead of two. The source
// is only read; the cast is needed because the record types carry non-const pointers.
TarnWarp_t recordSource(const TarnWarp_t& warp, const OXAWarpsCropTransform* crop) {
    TarnWarp_t source = warp;
    source.grid.grid = const_cast<TarnWarpGridCoord_t*>(crop->gridNodes);
    return source;
}

// A call that fails before its grid part is converted leaves the record's nodes, as they
// are, in the scratch warp's buffer.
void leaveRecordNodes(const OXAWarpsCropTransform* crop, TarnWarpGrid_t* grid) {
    if (grid->grid == nullptr) {
        return;
    }
    std::memcpy(
        grid->grid, crop->gridNodes,
        static_cast<size_t>(grid->numRows) * grid->numColumns * sizeof(TarnWarpGridCoord_t));
}

// Copies count tiles into the scratch warp's own buffer; returns the first matrix the
// message shows (with no tile copied, what the buffer already held).
const float* copyTiles(const OXAWarpsCropTransform* crop, uint64_t count,
                       TarnWarpMatrices_t* matrices) {
    if (matrices->perspMatrices == nullptr) {
        return crop->perspectiveMatrices[0];
    }
    if (count != 0u) {
        std::memcpy(matrices->perspMatrices, crop->perspectiveMatrices,
                    static_cast<size_t>(count) * kMatrixBytes);
    }
    return matrices->perspMatrices;
}

}  // namespace

namespace ZanIQUtils {

int32_t ConvertToApplyWarpsForPoints(const OXAWarpsCropTransform* pWarpsCrop, unsigned int count,
                                     const ZANPointF* pPointsIn, ZANPointF* pPointsOut,
                                     void* pTempWarps) {
    ZANIQ_REFUSE_NULL_ARGUMENTS(pWarpsCrop, pPointsIn, pPointsOut, pTempWarps);
    queryHardware();

    TarnWarp_t* warp = static_cast<TarnWarp_t*>(pTempWarps);
    TarnWarpGrid_t& grid = warp->grid;
    bool nodesFromRecord = false;
    if (pWarpsCrop->gridEnable == 1u) {
        ZANIQ_LOGV("Grid transform enabled");
        grid.enable = true;
        GridGeometry geometry;
        if (!geometrySize(pWarpsCrop->geometry, &geometry)) {
            // A geometry the block never delivers: the grid stays off and nothing is warped.
            ZANIQ_LOGE("Invalid geometry %d", static_cast<int>(pWarpsCrop->geometry));
            grid.enable = false;
            return static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT);
        }
        grid.numRows = geometry.numRows;
        grid.numColumns = geometry.numColumns;
        grid.transformDefinedOn.width = pWarpsCrop->gridDefinedOn.width;
        grid.transformDefinedOn.height = pWarpsCrop->gridDefinedOn.height;
        nodesFromRecord = true;
        const TarnWarpGridCoord_t* n = pWarpsCrop->gridNodes;
        ZANIQ_LOGV(
            "Warp %pK Grid enable:%d , w %d, h %d, c %d, r %d grid: %f, %f, %f, %f, %f, "
            "%f, %f, %f, %f, %f",
            ZANIQ_PTR(warp), static_cast<int>(grid.enable),
            static_cast<int>(grid.transformDefinedOn.width),
            static_cast<int>(grid.transformDefinedOn.height), static_cast<int>(grid.numColumns),
            static_cast<int>(grid.numRows), static_cast<double>(n[0].x),
            static_cast<double>(n[0].y), static_cast<double>(n[1].x), static_cast<double>(n[1].y),
            static_cast<double>(n[2].x), static_cast<double>(n[2].y), static_cast<double>(n[3].x),
            static_cast<double>(n[3].y), static_cast<double>(n[4].x), static_cast<double>(n[4].y));
        grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
    } else {
        grid.enable = false;
        ZANIQ_LOGV("Grid not enabled");
    }

    warp->direction = OUT_2_IN;

    TarnWarpMatrices_t& matrices = warp->matrices;
    if (pWarpsCrop->perspectiveEnable == 1u) {
        ZANIQ_LOGV("Perspective transform enabled");
        const uint32_t rows = pWarpsCrop->perspectiveRows;
        const uint32_t columns = pWarpsCrop->perspectiveColumns;
        const uint64_t tiles = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
        if (tiles > TARN_MAX_MATRICES) {
            // More tiles than the scratch warp and every transform have room for.
            ZANIQ_LOGE("Invalid perspective tiling c %u, r %u", static_cast<unsigned>(columns),
                       static_cast<unsigned>(rows));
            if (nodesFromRecord) {
                leaveRecordNodes(pWarpsCrop, &grid);
            }
            return static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT);
        }
        matrices.enable = true;
        matrices.numRows = rows;
        matrices.numColumns = columns;
        matrices.transformDefinedOn.width = pWarpsCrop->perspectiveDefinedOn.width;
        matrices.transformDefinedOn.height = pWarpsCrop->perspectiveDefinedOn.height;
        matrices.centerType = CENTERED;
        matrices.weight = pWarpsCrop->perspectiveWeight;
        const float* m = copyTiles(pWarpsCrop, tiles, &matrices);
        ZANIQ_LOGV(
            "Warp %pK: perspective IN %d , w %d, h %d, c %d, r %d, matrix [%lf %lf %lf] "
            "[%lf %lf %lf] [%lf %lf %lf] ",
            ZANIQ_PTR(warp), static_cast<int>(matrices.enable),
            static_cast<int>(matrices.transformDefinedOn.width),
            static_cast<int>(matrices.transformDefinedOn.height),
            static_cast<int>(matrices.numColumns), static_cast<int>(matrices.numRows),
            static_cast<double>(m[0]), static_cast<double>(m[1]), static_cast<double>(m[2]),
            static_cast<double>(m[3]), static_cast<double>(m[4]), static_cast<double>(m[5]),
            static_cast<double>(m[6]), static_cast<double>(m[7]), static_cast<double>(m[8]));
    } else {
        matrices.enable = false;
        ZANIQ_LOGV("Perspective transform not enabled");
    }

    const TarnFloat2_t size{static_cast<float>(pWarpsCrop->pointDomain.width),
                            static_cast<float>(pWarpsCrop->pointDomain.height)};
    // With a grid, the source reads the record's nodes; its matrices (at most 324 bytes) are
    // the scratch warp's own, converted in their buffer, which source and destination share.
    TarnWarp_t view;
    const TarnWarp_t* source = warp;
    if (nodesFromRecord) {
        view = recordSource(*warp, pWarpsCrop);
        source = &view;
    }
    TarnWarpResult_t code = TarnWarpConvertToVirtualDomain(source, warp);
    if (!TARN_WARP_SUCCEEDED(code)) {
        ZANIQ_LOGE("Warp points failed by ConvertToVirtualDomain, return error: %d",
                   static_cast<int>(code));
        if (nodesFromRecord) {
            leaveRecordNodes(pWarpsCrop, &grid);
        }
        return static_cast<int32_t>(code);
    }
    // Points pass as they are: ZANPointF is the warp library's TarnWarpGridCoord_t.
    code = TarnWarpPoints(pPointsIn, count, warp, &size, &size, pPointsOut);
    if (!TARN_WARP_SUCCEEDED(code)) {
        ZANIQ_LOGE("Warp points failed, return error: %d", static_cast<int>(code));
        return static_cast<int32_t>(code);
    }
    return IQ_RESULT_SUCCESS;
}

}  // namespace ZanIQUtils
