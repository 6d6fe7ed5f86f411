// Point warping (TarnWarpPoints) and the topology engine (TarnInternalApplyTopologyOnPoints)
// on arbitrary warps, topologies, image sizes and points.
//
// Input layout: a selector byte (bit 0: topology engine), then for point warping: flags,
// null choice, one warp (FuzzWarp), the image sizes, the points; for the topology engine:
// two warps whose buffers hold what their counts say, the steps, flags, the points.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzWarp.h"
#include "TarnWarp.h"
#include "TarnWarpInternal.h"

namespace {

// Counts are taken modulo kMaxPoints + 1, so 32 points are possible and a count byte of 33 gives
// none.
constexpr unsigned kMaxPoints = 32;

// TARN_WARP_ERR_TRANSFORM is tolerated only for topology runs that are neither malformed in the
// first step nor idle. Each path of fuzzWarpPoints goes on to demand one of the other two codes.
bool knownCode(TarnWarpResult_t code) {
    return code == TARN_WARP_OK || code == TARN_WARP_ERR_TRANSFORM ||
           code == TARN_WARP_ERR_INVALID_INPUT;
}

// The caller must have sized the buffer for count points, as nothing here checks it.
void decodePoints(fuzz::Reader& in, fuzz::Guarded& points, unsigned count, float limit) {
    for (unsigned i = 0; i < count; ++i) {
        TarnWarpGridCoord_t& p = points.as<TarnWarpGridCoord_t>()[i];
        p.x = fuzz::hostileFloat(in, limit);
        p.y = fuzz::hostileFloat(in, limit);
    }
}

void decodeSizes(fuzz::Reader& in, TarnFloat2_t* inSize, TarnFloat2_t* outSize) {
    const uint8_t mode = in.u8();
    // Remainders 0 and 1 give equal sizes and 2 gives different ones. Remainders 3 and 4 both
    // reach the default, where each of the four values is decoded separately.
    switch (mode % 5u) {
        case 0:
            *inSize = *outSize = TarnFloat2_t{4000.0f, 3000.0f};
            break;
        case 1:
            *inSize = *outSize = TarnFloat2_t{8192.0f, 6144.0f};
            break;
        case 2:
            *inSize = TarnFloat2_t{4000.0f, 3000.0f};
            *outSize = TarnFloat2_t{1920.0f, 1080.0f};
            break;
        default:
            inSize->x = fuzz::hostileFloat(in, 10000.0f);
            inSize->y = fuzz::hostileFloat(in, 10000.0f);
            outSize->x = fuzz::hostileFloat(in, 10000.0f);
            outSize->y = fuzz::hostileFloat(in, 10000.0f);
            break;
    }
}

void fuzzWarpPoints(fuzz::Reader& in) {
    const uint8_t flags = in.u8();
    const uint8_t nullChoice = in.u8();
    fuzz::FuzzWarp warp;
    warp.decode(in, fuzz::WarpOptions{true, true, true});
    fuzz::Guarded inSizeBuf(sizeof(TarnFloat2_t));
    fuzz::Guarded outSizeBuf(sizeof(TarnFloat2_t));
    decodeSizes(in, inSizeBuf.as<TarnFloat2_t>(), outSizeBuf.as<TarnFloat2_t>());
    const unsigned count = in.u8() % (kMaxPoints + 1u);
    const bool inPlace = (flags & 1u) != 0;
    fuzz::Guarded inPoints(count * sizeof(TarnWarpGridCoord_t));
    fuzz::Guarded outPoints(count * sizeof(TarnWarpGridCoord_t), 0x7F);
    decodePoints(in, inPoints, count, 5000.0f);
    // In place, the output is the input buffer, so inputBefore and targetBefore hold the same
    // bytes. The unused outPoints still has its guards checked.
    fuzz::Guarded& target = inPlace ? inPoints : outPoints;
    const std::vector<uint8_t> inputBefore = inPoints.snapshot();
    const std::vector<uint8_t> targetBefore = target.snapshot();
    const fuzz::FuzzWarp::Snapshot warpBefore = warp.snapshot();

    const bool withNull = (flags & 2u) != 0;
    // There are five pointers and five remainders, so withNull means exactly one argument is
    // replaced. A choice byte of 9 gives 4, the warp.
    const unsigned nulled = nullChoice % 5u;
    auto pick = [&](unsigned index, void* pointer) {
        return withNull && nulled == index ? nullptr : pointer;
    };
    const TarnWarpResult_t code =
        TarnWarpPoints(static_cast<const TarnWarpGridCoord_t*>(pick(0, inPoints.data())), count,
                       static_cast<const TarnWarp_t*>(pick(4, &warp.warp)),
                       static_cast<const TarnFloat2_t*>(pick(1, inSizeBuf.data())),
                       static_cast<const TarnFloat2_t*>(pick(2, outSizeBuf.data())),
                       static_cast<TarnWarpGridCoord_t*>(pick(3, target.data())));

    warp.checkGuards();
    inSizeBuf.checkGuards("input size");
    outSizeBuf.checkGuards("output size");
    inPoints.checkGuards("input points");
    outPoints.checkGuards("output points");
    FUZZ_CHECK(warp.unchangedSince(warpBefore));
    if (!inPlace) {
        FUZZ_CHECK(inPoints.equals(inputBefore));
    }
    FUZZ_CHECK(knownCode(code));

    // This test has to come before the null and acceptance tests: with no points the call must
    // succeed even if a pointer is null or the warp is unusable.
    if (count == 0) {
        FUZZ_CHECK(code == TARN_WARP_OK);
        return;
    }
    if (withNull) {
        FUZZ_CHECK(code == TARN_WARP_ERR_INVALID_INPUT);
        FUZZ_CHECK(target.equals(targetBefore));
        return;
    }
    // The expectation is worked out after the call, which is sound for the warp because it was
    // just shown to be unchanged.
    const bool accepted = fuzz::warpPointsAccepts(warp.warp, *inSizeBuf.as<TarnFloat2_t>(),
                                                  *outSizeBuf.as<TarnFloat2_t>());
    if (!accepted) {
        // Every refusal comes before the first point is written.
        FUZZ_CHECK(code == TARN_WARP_ERR_INVALID_INPUT);
        FUZZ_CHECK(target.equals(targetBefore));
        return;
    }
    FUZZ_CHECK(code == TARN_WARP_OK);
    // With both parts disabled an accepted call must copy the points bit for bit, even when the
    // two image sizes differ.
    if (!warp.warp.matrices.enable && !warp.warp.grid.enable) {
        FUZZ_CHECK(target.equals(inputBefore));
    }
}

void fuzzTopology(fuzz::Reader& in) {
    // Steps point into these two warps instead of owning parts, so several steps may share one,
    // and both must outlive the call.
    fuzz::FuzzWarp warps[2];
    // Matrix counts above 9 are refused unread by every matrix step; node counts must fit.
    warps[0].decode(in, fuzz::WarpOptions{true, false, false});
    warps[1].decode(in, fuzz::WarpOptions{true, false, false});
    const unsigned steps = in.u8() % 4u;
    fuzz::Guarded topologyBuf(steps * sizeof(TarnWarpTopologyStep_t));
    TarnWarpTopologyStep_t* topology = topologyBuf.as<TarnWarpTopologyStep_t>();
    bool allStepsIdle = true;  // every step holds exactly one part, and it is disabled
    bool firstStepMalformed = false;
    // Each step reads the same fields whatever its kind, including a raw direction that is often
    // unused, so the fields after it keep their place.
    for (unsigned s = 0; s < steps; ++s) {
        const uint8_t kind = in.u8();
        const uint8_t which = in.u8();
        const uint8_t directionMode = in.u8();
        const uint32_t directionRaw = in.u32();
        const TarnWarp_t& w = warps[which % 2u].warp;
        TarnWarpTopologyStep_t step{};
        // Remainder 0 gives a grid, 1 gives matrices, 2 gives both and 3 gives neither.
        step.grid = (kind % 4u == 0u || kind % 4u == 2u) ? &w.grid : nullptr;
        step.matrices = (kind % 4u == 1u || kind % 4u == 2u) ? &w.matrices : nullptr;
        step.direction = directionMode % 4u == 0u   ? INVERSE
                         : directionMode % 4u == 1u ? REGULAR
                         : directionMode % 4u == 2u
                             ? static_cast<TarnWarpStepDirection_t>(2u)
                             : static_cast<TarnWarpStepDirection_t>(directionRaw);
        // Equal nullness means both or neither: remainder 2 compares false with false, remainder 3
        // true with true, and both count as malformed.
        const bool malformed = (step.grid == nullptr) == (step.matrices == nullptr);
        // Only the first step allows a firm expectation about the points, since an earlier valid
        // step may already have moved them.
        if (s == 0) {
            firstStepMalformed = malformed;
        }
        // The direction is left out, so a disabled part must pass with any direction value. With
        // zero steps the flag stays true, and the points must simply be copied.
        if (malformed || (step.grid != nullptr && step.grid->enable) ||
            (step.matrices != nullptr && step.matrices->enable)) {
            allStepsIdle = false;
        }
        topology[s] = step;
    }
    const uint8_t flags = in.u8();
    const uint8_t nullChoice = in.u8();
    const unsigned count = in.u8() % (kMaxPoints + 1u);
    const bool inPlace = (flags & 1u) != 0;
    const bool allowApproximation = (flags & 2u) != 0;
    fuzz::Guarded inPoints(count * sizeof(TarnWarpGridCoord_t));
    fuzz::Guarded outPoints(count * sizeof(TarnWarpGridCoord_t), 0x7F);
    decodePoints(in, inPoints, count, 5000.0f);
    fuzz::Guarded& target = inPlace ? inPoints : outPoints;
    const std::vector<uint8_t> inputBefore = inPoints.snapshot();
    const std::vector<uint8_t> targetBefore = target.snapshot();
    const std::vector<uint8_t> topologyBefore = topologyBuf.snapshot();
    const fuzz::FuzzWarp::Snapshot before0 = warps[0].snapshot();
    const fuzz::FuzzWarp::Snapshot before1 = warps[1].snapshot();

    // A null pointer only where the engine has to use it.
    const unsigned nulled = nullChoice % 3u;
    // Choice 0 drops the topology and needs at least one step; 1 and 2 drop the input or output
    // points and need at least one point. With count 0 and choice 1 the real pointer is passed.
    const bool withNull =
        (flags & 4u) != 0 && ((nulled == 0 && steps > 0) || (nulled != 0 && count > 0));
    auto pick = [&](unsigned index, void* pointer) {
        return withNull && nulled == index ? nullptr : pointer;
    };
    const TarnWarpResult_t code = TarnInternalApplyTopologyOnPoints(
        static_cast<const TarnWarpTopologyStep_t*>(pick(0, topology)), steps,
        static_cast<const TarnWarpGridCoord_t*>(pick(1, inPoints.data())), count,
        allowApproximation, static_cast<TarnWarpGridCoord_t*>(pick(2, target.data())));

    warps[0].checkGuards();
    warps[1].checkGuards();
    topologyBuf.checkGuards("topology");
    inPoints.checkGuards("input points");
    outPoints.checkGuards("output points");
    FUZZ_CHECK(warps[0].unchangedSince(before0));
    FUZZ_CHECK(warps[1].unchangedSince(before1));
    FUZZ_CHECK(topologyBuf.equals(topologyBefore));
    if (!inPlace) {
        FUZZ_CHECK(inPoints.equals(inputBefore));
    }
    FUZZ_CHECK(knownCode(code));
    // Tested before the malformed step because the output differs: a null argument leaves the
    // target as it was, whereas a malformed first step leaves the input points in it.
    if (withNull) {
        FUZZ_CHECK(code == TARN_WARP_ERR_INVALID_INPUT);
        FUZZ_CHECK(target.equals(targetBefore));
        return;
    }
    if (firstStepMalformed) {
        // The failing step changes no point, and nothing ran before it.
        FUZZ_CHECK(code == TARN_WARP_ERR_INVALID_INPUT);
        FUZZ_CHECK(target.equals(inputBefore));
    } else if (allStepsIdle) {
        // Runs that are neither malformed in the first step nor idle get no further expectation
        // beyond the guards, the unchanged inputs and a known code.
        FUZZ_CHECK(code == TARN_WARP_OK);
        FUZZ_CHECK(target.equals(inputBefore));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::enableAllLogsOnce();
    fuzz::Reader in(data, size);
    // Only the lowest bit decides, so the other seven bits of the selector have no effect: 6 goes
    // to point warping and 7 to the topology engine.
    if ((in.u8() & 1u) == 0u) {
        fuzzWarpPoints(in);
    } else {
        fuzzTopology(in);
    }
    return 0;
}
