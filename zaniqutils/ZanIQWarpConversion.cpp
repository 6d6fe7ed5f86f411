// Warp-and-crop point conversion: the only road from the interface into the warp library.
// The caller's description is copied into one scratch warp, converted to the virtual
// domain in place, and the points are moved through it backwards (the block's warp maps
// output positions to input positions).
#include <cstring>

#include "TarnWarp.h"
#include "ZanIQLog.h"
#include "ZanIQUtils.h"

namespace {

constexpr size_t kMatrixBytes = 9u * sizeof(float);
constexpr uint64_t kMaxMatrices = 9u;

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

// Fills the grid part of the scratch warp; false for a geometry the block never delivers
// (the grid then stays disabled).
bool fillGrid(const OXAWarpsCropTransform* crop, TarnWarp_t* warp) {
    TarnWarpGrid_t& grid = warp->grid;
    if (crop->gridEnable != 1u) {
        grid.enable = false;
        ZANIQ_LOGV("Grid not enabled");
        return true;
    }
    ZANIQ_LOGV("Grid transform enabled");
    grid.enable = true;
    GridGeometry size;
    if (!geometrySize(crop->geometry, &size)) {
        ZANIQ_LOGE("Invalid geometry %d", static_cast<int>(crop->geometry));
        grid.enable = false;
        return false;
    }
    grid.numRows = size.numRows;
    grid.numColumns = size.numColumns;
    grid.transformDefinedOn.width = crop->gridDefinedOn.width;
    grid.transformDefinedOn.height = crop->gridDefinedOn.height;
    // A scratch warp always has its node buffer; without one the virtual-domain
    // conversion reports the missing buffer.
    const TarnWarpGridCoord_t* shown = crop->gridNodes;
    if (grid.grid != nullptr) {
        std::memcpy(grid.grid, crop->gridNodes,
                    static_cast<size_t>(size.numRows) * size.numColumns * sizeof(TarnWarpGridCoord_t));
        shown = grid.grid;
    }
    ZANIQ_LOGV("Warp %pK Grid enable:%d , w %d, h %d, c %d, r %d grid: %f, %f, %f, %f, %f, %f, "
               "%f, %f, %f, %f",
               ZANIQ_PTR(warp), static_cast<int>(grid.enable),
               static_cast<int>(grid.transformDefinedOn.width),
               static_cast<int>(grid.transformDefinedOn.height), static_cast<int>(grid.numColumns),
               static_cast<int>(grid.numRows), static_cast<double>(shown[0].x),
               static_cast<double>(shown[0].y), static_cast<double>(shown[1].x),
               static_cast<double>(shown[1].y), static_cast<double>(shown[2].x),
               static_cast<double>(shown[2].y), static_cast<double>(shown[3].x),
               static_cast<double>(shown[3].y), static_cast<double>(shown[4].x),
               static_cast<double>(shown[4].y));
    grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
    return true;
}

// Fills the perspective part; false for a tiling above the nine matrices the scratch warp
// (and every transform) has room for, in which case nothing is copied.
bool fillMatrices(const OXAWarpsCropTransform* crop, TarnWarp_t* warp) {
    TarnWarpMatrices_t& matrices = warp->matrices;
    if (crop->perspectiveEnable != 1u) {
        matrices.enable = false;
        ZANIQ_LOGV("Perspective transform not enabled");
        return true;
    }
    ZANIQ_LOGV("Perspective transform enabled");
    const uint32_t rows = crop->perspectiveRows;
    const uint32_t columns = crop->perspectiveColumns;
    const uint64_t count = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
    if (count > kMaxMatrices) {
        ZANIQ_LOGE("Invalid perspective tiling c %u, r %u", static_cast<unsigned>(columns),
                   static_cast<unsigned>(rows));
        return false;
    }
    matrices.enable = true;
    matrices.numRows = rows;
    matrices.numColumns = columns;
    matrices.transformDefinedOn.width = crop->perspectiveDefinedOn.width;
    matrices.transformDefinedOn.height = crop->perspectiveDefinedOn.height;
    matrices.centerType = CENTERED;
    matrices.weight = crop->perspectiveWeight;
    // With no tile copied the message shows what the buffer already held.
    const float* shown = crop->perspectiveMatrices[0];
    if (matrices.perspMatrices != nullptr) {
        if (count != 0u) {
            std::memcpy(matrices.perspMatrices, crop->perspectiveMatrices,
                        static_cast<size_t>(count) * kMatrixBytes);
        }
        shown = matrices.perspMatrices;
    }
    ZANIQ_LOGV("Warp %pK: perspective IN %d , w %d, h %d, c %d, r %d, matrix [%lf %lf %lf] [%lf "
               "%lf %lf] [%lf %lf %lf] ",
               ZANIQ_PTR(warp), static_cast<int>(matrices.enable),
               static_cast<int>(matrices.transformDefinedOn.width),
               static_cast<int>(matrices.transformDefinedOn.height),
               static_cast<int>(matrices.numColumns), static_cast<int>(matrices.numRows),
               static_cast<double>(shown[0]), static_cast<double>(shown[1]),
               static_cast<double>(shown[2]), static_cast<double>(shown[3]),
               static_cast<double>(shown[4]), static_cast<double>(shown[5]),
               static_cast<double>(shown[6]), static_cast<double>(shown[7]),
               static_cast<double>(shown[8]));
    return true;
}

}  // namespace

namespace ZanIQUtils {

int32_t ConvertToApplyWarpsForPoints(const OXAWarpsCropTransform* pWarpsCrop, unsigned int count,
                                     const ZANPointF* pPointsIn, ZANPointF* pPointsOut,
                                     void* pTempWarps) {
    if (pWarpsCrop == nullptr || pPointsIn == nullptr || pPointsOut == nullptr ||
        pTempWarps == nullptr) {
        ZANIQ_LOGE("NULL input params, pWarpsCrop:%pK, pPointsIn:%pK, pPointsOut:%pK, "
                   "pTempWarps:%pK",
                   ZANIQ_PTR(pWarpsCrop), ZANIQ_PTR(pPointsIn), ZANIQ_PTR(pPointsOut),
                   ZANIQ_PTR(pTempWarps));
        return IQ_RESULT_INVALID_POINTER;
    }
    queryHardware();

    TarnWarp_t* warp = static_cast<TarnWarp_t*>(pTempWarps);
    if (!fillGrid(pWarpsCrop, warp)) {
        return static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT);
    }
    warp->direction = OUT_2_IN;
    if (!fillMatrices(pWarpsCrop, warp)) {
        return static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT);
    }

    const TarnFloat2_t size{static_cast<float>(pWarpsCrop->pointDomain.width),
                            static_cast<float>(pWarpsCrop->pointDomain.height)};
    TarnWarpResult_t code = TarnWarpConvertToVirtualDomain(warp, warp);
    if (!TARN_WARP_SUCCEEDED(code)) {
        ZANIQ_LOGE("Warp points failed by ConvertToVirtualDomain, return error: %d",
                   static_cast<int>(code));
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
