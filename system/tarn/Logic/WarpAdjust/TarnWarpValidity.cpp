// Validity rules shared by several warp operations, and the library's identity.
#include "TarnWarpInternal.h"

namespace {
// The bound is inclusive: 256 passes and 257 is refused. The input check and the virtual-domain
// check both use it, so a weight cannot pass one and fail the other.
constexpr uint32_t kMaxWeight = 256u;
}  // namespace

const char* TarnVersionString() {
    return "Tarn version: 6.7.5";
}

// Empty on purpose: no result depends on the chip (see TarnWarp.h).
void TarnChipInfo::Set(uint32_t /*ostraVersion*/, uint32_t /*hwVersion*/) {}

// Both sides must match exactly: 8192 x 6144 passes, while 6144 x 8192 or any scaled size with the
// same ratio fails.
bool isVirtualDomain(TarnWarpDomain_t domain) {
    return domain.width == TARN_VIRTUAL_WIDTH && domain.height == TARN_VIRTUAL_HEIGHT;
}

TarnWarpResult_t checkInputTarnWarpMatrices(const TarnWarpMatrices_t* matrices) {
    // The buffer is only tested for null; its length is the caller's duty. A tiling over
    // TARN_MAX_MATRICES also passes here, which is why TarnWarpPoints tests TarnTooManyMatrices
    // separately.
    bool ok = matrices->numRows != 0u && matrices->numColumns != 0u &&
              matrices->perspMatrices != nullptr && matrices->transformDefinedOn.height != 0u &&
              matrices->transformDefinedOn.width != 0u && matrices->centerType <= NOT_CENTERED &&
              matrices->weight <= kMaxWeight;
    return ok ? TARN_WARP_OK : TARN_WARP_ERR_INVALID_INPUT;
}

TarnWarpResult_t checkInputTarnWarpGrid(const TarnWarpGrid_t* grid) {
    if (!grid->enable) {
        return TARN_WARP_OK;
    }
    // gridExtrapolate is needed for the four-corner type alone, so null is accepted with every
    // other type.
    bool ok = grid->numColumns != 0u && grid->numRows != 0u && grid->grid != nullptr &&
              (grid->extrapolateType != EXTRAPOLATION_TYPE_FOUR_CORNERS ||
               grid->gridExtrapolate != nullptr);
    return ok ? TARN_WARP_OK : TARN_WARP_ERR_INVALID_INPUT;
}

bool isVirtualTarnWarpMatrices(const TarnWarpMatrices_t* matrices) {
    if (!matrices->enable) {
        return true;
    }
    // centerType is not part of this rule; matricesUsable in TarnWarpPoints.cpp adds the CENTERED
    // requirement.
    return matrices->numRows != 0u && matrices->numColumns != 0u &&
           matrices->perspMatrices != nullptr && isVirtualDomain(matrices->transformDefinedOn) &&
           matrices->weight <= kMaxWeight;
}

bool isVirtualTarnWarpGrid(const TarnWarpGrid_t* grid) {
    if (!grid->enable) {
        return true;
    }
    // The extrapolation type's range is not tested here, so gridUsable does that itself.
    return grid->numColumns != 0u && grid->numRows != 0u && grid->grid != nullptr &&
           isVirtualDomain(grid->transformDefinedOn) &&
           (grid->extrapolateType != EXTRAPOLATION_TYPE_FOUR_CORNERS ||
            grid->gridExtrapolate != nullptr);
}
