// Warp-and-crop point conversion on arbitrary OXAWarpsCropTransform records (every byte
// free) and arbitrary points, through one scratch warp allocated once, as a caller does.
//
// Input layout: flags, null choice, count, the 27840-byte record, then up to 48 points
// (8 bytes each). Short inputs are padded with zeros.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzWarp.h"
#include "TarnWarp.h"
#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace {

// Runs one point conversion per input and compares its outcome with what the record bytes predict.
// The checks go from general to specific: buffer guards and untouched inputs first, then null
// pointers, refused records, zero points, refused conversions and at last success. Each refused
// case returns early, so a later check may rely on the earlier cases being ruled out. The scratch
// warp lives on between inputs, so its fields are read as results only once the record is known to
// have passed the geometry and tiling rules.
constexpr unsigned kMaxPoints = 48;

// Allocates on the first call and hands out the same warp from then on; it is kept for the life of
// the process.
TarnWarp_t* scratchWarp() {
    static void* warps[1] = {nullptr};
    if (warps[0] == nullptr) {
        FUZZ_CHECK(ZanIQUtils::AllocateTarnWarpsMemory(1, warps) == IQ_RESULT_SUCCESS);
    }
    return static_cast<TarnWarp_t*>(warps[0]);
}

// An out-of-memory or other unexpected code fails the run here, before the case-by-case checks.
bool knownCode(int32_t code) {
    return code == IQ_RESULT_SUCCESS || code == IQ_RESULT_INVALID_POINTER ||
           code == static_cast<int32_t>(TARN_WARP_ERR_TRANSFORM) ||
           code == static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::enableAllLogsOnce();
    TarnWarp_t* warp = scratchWarp();
    // The three buffer addresses are noted before the call, because the warp itself is what the
    // call may change.
    const float* const matrixBuffer = warp->matrices.perspMatrices;
    const TarnWarpGridCoord_t* const nodeBuffer = warp->grid.grid;
    const TarnWarpGridCoord_t* const cornerBuffer = warp->grid.gridExtrapolate;

    fuzz::Reader in(data, size);
    const uint8_t flags = in.u8();
    const uint8_t nullChoice = in.u8();
    // The extra one makes 48 itself reachable: a count byte of 48 gives 48, 49 gives 0 and 200
    // gives 4.
    const unsigned count = in.u8() % (kMaxPoints + 1u);
    fuzz::Guarded recordBuf(sizeof(OXAWarpsCropTransform));
    in.bytes(recordBuf.data(), recordBuf.size());
    const OXAWarpsCropTransform& record = *recordBuf.as<OXAWarpsCropTransform>();
    fuzz::Guarded inPoints(count * sizeof(ZANPointF));
    in.bytes(inPoints.data(), inPoints.size());
    fuzz::Guarded outPoints(count * sizeof(ZANPointF), 0x7F);
    const bool inPlace = (flags & 1u) != 0;
    // In place, the output is the input buffer itself, and outPoints is only checked for stray
    // writes.
    fuzz::Guarded& target = inPlace ? inPoints : outPoints;
    // The interface state is process-wide, so each input sets it anew. The flag bit means absent,
    // so zero padding leaves the interface present.
    VexaHostSetHwInterface((flags & 2u) == 0, in.u32(), in.u32());

    const std::vector<uint8_t> recordBefore = recordBuf.snapshot();
    const std::vector<uint8_t> inputBefore = inPoints.snapshot();
    const std::vector<uint8_t> targetBefore = target.snapshot();

    const bool withNull = (flags & 4u) != 0;
    // Only one of the four pointers is nulled per run: a null choice of 6 gives 2, the output
    // points.
    const unsigned nulled = nullChoice % 4u;
    auto pick = [&](unsigned index, void* pointer) {
        return withNull && nulled == index ? nullptr : pointer;
    };
    const int32_t code = ZanIQUtils::ConvertToApplyWarpsForPoints(
        static_cast<const OXAWarpsCropTransform*>(pick(0, recordBuf.data())), count,
        static_cast<const ZANPointF*>(pick(1, inPoints.data())),
        static_cast<ZANPointF*>(pick(2, target.data())), pick(3, warp));

    recordBuf.checkGuards("record");
    inPoints.checkGuards("input points");
    outPoints.checkGuards("output points");
    FUZZ_CHECK(recordBuf.equals(recordBefore));
    if (!inPlace) {
        FUZZ_CHECK(inPoints.equals(inputBefore));
    }
    // The scratch warp keeps its own buffers whatever the record says.
    FUZZ_CHECK(warp->matrices.perspMatrices == matrixBuffer);
    FUZZ_CHECK(warp->grid.grid == nodeBuffer && warp->grid.gridExtrapolate == cornerBuffer);
    FUZZ_CHECK(knownCode(code));

    if (withNull) {
        // A null pointer outranks every other outcome, even with zero points or a bad record.
        FUZZ_CHECK(code == IQ_RESULT_INVALID_POINTER);
        FUZZ_CHECK(target.equals(targetBefore));
        return 0;
    }
    // Only the exact value 1 switches a part on; any other value counts as off.
    const bool gridOn = record.gridEnable == 1u;
    const bool perspectiveOn = record.perspectiveEnable == 1u;
    const bool badGeometry = gridOn && record.geometry != 1u && record.geometry != 2u;
    // Nine tiles is the limit, so 3 by 3 passes and 2 by 5 is refused. With perspective off the
    // counts are not judged.
    const bool badTiling =
        perspectiveOn && TarnCountProduct(record.perspectiveRows, record.perspectiveColumns) > 9u;
    if (badGeometry || badTiling) {
        FUZZ_CHECK(code == static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT));
        FUZZ_CHECK(target.equals(targetBefore));
        return 0;
    }
    FUZZ_CHECK(warp->direction == OUT_2_IN);
    FUZZ_CHECK(warp->grid.enable == gridOn && warp->matrices.enable == perspectiveOn);
    if (gridOn) {
        FUZZ_CHECK(warp->grid.extrapolateType == EXTRAPOLATION_TYPE_OUTER_RING);
        // Geometry can only be 1 or 2 here, since other values returned above.
        FUZZ_CHECK(warp->grid.numColumns == (record.geometry == 1u ? 35u : 67u));
    }
    // After the in-place conversion the scratch warp shows how far the call got: a part
    // still off the virtual domain failed to convert.
    const bool converted = (!gridOn || fuzz::isVirtual(warp->grid.transformDefinedOn)) &&
                           (!perspectiveOn || fuzz::isVirtual(warp->matrices.transformDefinedOn));
    const TarnFloat2_t frame{static_cast<float>(record.pointDomain.width),
                             static_cast<float>(record.pointDomain.height)};
    if (count == 0) {
        // With no points, the point-warping conditions checked below do not matter; conversion
        // alone decides the code.
        FUZZ_CHECK(code == (converted ? IQ_RESULT_SUCCESS
                                      : static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT)));
        FUZZ_CHECK(target.equals(targetBefore));
        return 0;
    }
    if (!converted || !fuzz::warpPointsAccepts(*warp, frame, frame)) {
        FUZZ_CHECK(code == static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT));
        // A refusal must be all or nothing, with no point written before the error.
        FUZZ_CHECK(target.equals(targetBefore));
        return 0;
    }
    FUZZ_CHECK(code == IQ_RESULT_SUCCESS);
    if (!gridOn && !perspectiveOn) {
        // With both parts off the points must come through byte for byte. The snapshot is compared
        // because an in-place call may have overwritten the input.
        FUZZ_CHECK(target.equals(inputBefore));
    }
    return 0;
}
