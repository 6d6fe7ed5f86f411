// Virtual-domain conversion (whole warp and each part alone, in place or into another
// record) and assist-grid construction on arbitrary warps.
//
// Input layout: a mode byte, flags, the input warp (FuzzWarp), then the output record's
// shape, or for assist grids the requested size and the kind of warp copy.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzWarp.h"
#include "TarnWarp.h"
#include "TarnWarpInternal.h"

namespace {

using fuzz::isVirtual;

// The limit itself still passes: only a product strictly above TARN_MAX_MATRICES counts as over
// capacity.
bool overCapacity(const TarnWarpMatrices_t& m) {
    return TarnCountProduct(m.numRows, m.numColumns) > TARN_MAX_MATRICES;
}
// The same strict comparison for grids, but against the node limit, so a grid of exactly
// TARN_MAX_NODE_PRODUCT nodes is not refused for its size.
bool overCapacity(const TarnWarpGrid_t& g) {
    return TarnCountProduct(g.numRows, g.numColumns) > TARN_MAX_NODE_PRODUCT;
}

// Checks that refuse a part before anything of the output is written: missing buffers on
// either side, and counts that no buffer can hold.
bool matricesRefusedUpFront(const TarnWarpMatrices_t& in, const TarnWarpMatrices_t& out) {
    // A disabled part is never refused here, whatever its pointers and counts hold. Only the
    // counts of the input matter, because the output takes them over.
    return in.enable &&
           (in.perspMatrices == nullptr || out.perspMatrices == nullptr || overCapacity(in));
}
bool gridRefusedUpFront(const TarnWarpGrid_t& in, const TarnWarpGrid_t& out) {
    // The corner points are needed only for EXTRAPOLATION_TYPE_FOUR_CORNERS. With another type, a
    // null gridExtrapolate on either side is no reason to refuse.
    return in.enable && (in.grid == nullptr || out.grid == nullptr || overCapacity(in) ||
                         (in.extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS &&
                          (in.gridExtrapolate == nullptr || out.gridExtrapolate == nullptr)));
}
// One zero side is enough, so 0 x 1080 counts as zero just like 0 x 0. The callers ask this only
// about an enabled part that is not virtual yet.
bool zeroDomain(TarnWarpDomain_t d) {
    return d.width == 0 || d.height == 0;
}

// An enabled part comes out virtual, with the counts of the input and its own buffers.
void checkConvertedMatrices(const TarnWarpMatrices_t& in, const TarnWarpMatrices_t& out,
                            const float* buffer) {
    // The enable flag and the buffer pointer must hold for a disabled part too. The remaining
    // fields are compared only when the part is enabled.
    FUZZ_CHECK(out.enable == in.enable);
    FUZZ_CHECK(out.perspMatrices == buffer);
    if (in.enable) {
        FUZZ_CHECK(isVirtual(out.transformDefinedOn));
        FUZZ_CHECK(out.numRows == in.numRows && out.numColumns == in.numColumns);
        FUZZ_CHECK(out.weight == in.weight && out.centerType == in.centerType);
    }
}
void checkConvertedGrid(const TarnWarpGrid_t& in, const TarnWarpGrid_t& out,
                        const TarnWarpGridCoord_t* nodes, const TarnWarpGridCoord_t* corners) {
    FUZZ_CHECK(out.enable == in.enable);
    // Pointers are compared by identity: the output must keep the buffers it had before the call,
    // not take over those of the input.
    FUZZ_CHECK(out.grid == nodes && out.gridExtrapolate == corners);
    if (in.enable) {
        FUZZ_CHECK(isVirtual(out.transformDefinedOn));
        FUZZ_CHECK(out.numRows == in.numRows && out.numColumns == in.numColumns);
        FUZZ_CHECK(out.extrapolateType == in.extrapolateType);
    }
}

// Whole warp or one part, into a second record or in place.
void fuzzConversion(fuzz::Reader& in, uint8_t mode, uint8_t flags) {
    fuzz::FuzzWarp source;
    source.decode(in, fuzz::WarpOptions{true, true, true});
    const bool inPlace = (flags & 1u) != 0;
    fuzz::FuzzWarp separate;
    // The second record is shaped even when the conversion runs in place, and its guards are
    // checked in both cases.
    separate.shapeLike(source, in, true);
    // In place, target and source are one object, so a check that reads target then sees the
    // converted input.
    fuzz::FuzzWarp& target = inPlace ? source : separate;
    // The record as it was, for the expectations (in place, the input is overwritten).
    const TarnWarp_t original = source.warp;
    // These come from the target rather than from original, whose pointers are those of the source
    // and differ when the output is a separate record.
    const float* matrixBuffer = target.warp.matrices.perspMatrices;
    const TarnWarpGridCoord_t* nodeBuffer = target.warp.grid.grid;
    const TarnWarpGridCoord_t* cornerBuffer = target.warp.grid.gridExtrapolate;
    const fuzz::FuzzWarp::Snapshot sourceBefore = source.snapshot();
    const fuzz::FuzzWarp::Snapshot targetBefore = target.snapshot();
    // Bit 1 asks for a null record and bit 2 picks the side: flags 2 drops the output, flags 6
    // drops the input, and flags 4 alone drops nothing.
    const bool nullRecord = (flags & 2u) != 0;
    const bool nullInput = nullRecord && (flags & 4u) != 0;

    TarnWarpResult_t code = TARN_WARP_OK;
    // The two outcomes differ in what may be written. After refusedUpFront the target must be
    // unchanged, while fails gives the same error code but leaves the contents of the target open.
    bool refusedUpFront = false;
    bool fails = false;
    // The caller keeps modes with mode % 4 == 3 for assist grids. The rest still reach all three
    // cases: 0, 1 and 2 directly, then 4 gives 1, 5 gives 2 and 6 gives 0.
    switch (mode % 3u) {
        case 0: {
            const TarnWarp_t* inRecord = nullInput ? nullptr : &source.warp;
            TarnWarp_t* outRecord = nullRecord && !nullInput ? nullptr : &target.warp;
            code = TarnWarpConvertToVirtualDomain(inRecord, outRecord);
            // This runs after the call, so it takes only the buffer pointers from the target.
            // Flags, counts and extrapolation type come from original, which an in-place
            // conversion cannot change.
            refusedUpFront = nullRecord ||
                             matricesRefusedUpFront(original.matrices, target.warp.matrices) ||
                             gridRefusedUpFront(original.grid, target.warp.grid);
            // One enabled part with a zero domain fails the whole warp. A part that is already
            // virtual is exempt, whatever its domain.
            fails = (original.matrices.enable && !isVirtual(original.matrices.transformDefinedOn) &&
                     zeroDomain(original.matrices.transformDefinedOn)) ||
                    (original.grid.enable && !isVirtual(original.grid.transformDefinedOn) &&
                     zeroDomain(original.grid.transformDefinedOn));
            break;
        }
        case 1: {
            const TarnWarpMatrices_t* inPart = nullInput ? nullptr : &source.warp.matrices;
            TarnWarpMatrices_t* outPart =
                nullRecord && !nullInput ? nullptr : &target.warp.matrices;
            code = TarnConvertMatricesToVirtualDomain(inPart, outPart);
            // Only the matrix part counts here. A grid part with missing buffers or excessive
            // counts must not influence the result.
            refusedUpFront =
                nullRecord || matricesRefusedUpFront(original.matrices, target.warp.matrices);
            fails = original.matrices.enable && !isVirtual(original.matrices.transformDefinedOn) &&
                    zeroDomain(original.matrices.transformDefinedOn);
            break;
        }
        default: {
            const TarnWarpGrid_t* inPart = nullInput ? nullptr : &source.warp.grid;
            TarnWarpGrid_t* outPart = nullRecord && !nullInput ? nullptr : &target.warp.grid;
            code = TarnConvertGridToVirtualDomain(inPart, outPart);
            refusedUpFront = nullRecord || gridRefusedUpFront(original.grid, target.warp.grid);
            fails = original.grid.enable && !isVirtual(original.grid.transformDefinedOn) &&
                    zeroDomain(original.grid.transformDefinedOn);
            break;
        }
    }

    // Guards are checked before any of the early returns below, so a refused call is covered as
    // well.
    source.checkGuards();
    separate.checkGuards();
    if (!inPlace) {
        FUZZ_CHECK(source.unchangedSince(sourceBefore));
    }
    if (refusedUpFront) {
        FUZZ_CHECK(code == TARN_WARP_ERR_INVALID_INPUT);
        // This also holds for a null output: the target still exists, only its address was
        // withheld from the call.
        FUZZ_CHECK(target.unchangedSince(targetBefore));
        return;
    }
    FUZZ_CHECK(code == (fails ? TARN_WARP_ERR_INVALID_INPUT : TARN_WARP_OK));
    // Pointers of the output are never replaced, whatever the outcome.
    FUZZ_CHECK(target.warp.matrices.perspMatrices == matrixBuffer);
    FUZZ_CHECK(target.warp.grid.grid == nodeBuffer);
    FUZZ_CHECK(target.warp.grid.gridExtrapolate == cornerBuffer);
    // A whole-warp conversion may have finished one part before the other failed, so past this
    // point nothing about the contents can be expected.
    if (fails) {
        return;
    }
    // The direction belongs to the whole warp, so converting a single part gives no expectation
    // for it.
    if (mode % 3u == 0u) {
        FUZZ_CHECK(target.warp.direction == original.direction);
    }
    // Case 0 checks both parts, case 1 only the matrices and case 2 only the grid.
    if (mode % 3u != 2u) {
        checkConvertedMatrices(original.matrices, target.warp.matrices, matrixBuffer);
    }
    if (mode % 3u != 1u) {
        checkConvertedGrid(original.grid, target.warp.grid, nodeBuffer, cornerBuffer);
    }
}

// Builds one request and then works down a ladder of expectations: null arguments, no perspective
// part, refused input, matrices that are not centred, and finally success. Each rung returns, so
// the later ones may rely on the earlier conditions being false.
void fuzzAssistGrid(fuzz::Reader& in, uint8_t flags) {
    fuzz::FuzzWarp source;
    source.decode(in, fuzz::WarpOptions{true, true, true});
    static const uint32_t kSizes[][2] = {{16, 16}, {16, 16}, {2, 2}, {1, 16},
                                         {16, 1},  {0, 0},   {3, 5}, {33, 25}};
    const uint8_t sizeMode = in.u8();
    const uint8_t a = in.u8();
    const uint8_t b = in.u8();
    // Used only when sizeMode % 9 is 8; the other residues index the table. The range is 2 to 64:
    // a = 62 gives 64 columns, a = 63 wraps to 2.
    uint32_t columns = 2u + a % 63u;
    uint32_t rows = 2u + b % 63u;
    if (sizeMode % 9u < 8u) {
        columns = kSizes[sizeMode % 9u][0];
        rows = kSizes[sizeMode % 9u][1];
    }
    fuzz::Guarded assistNodes(static_cast<size_t>(columns) * rows * sizeof(TarnWarpGridCoord_t),
                              0x11);
    fuzz::Guarded assistRecord(sizeof(TarnWarpGrid_t));
    TarnWarpGrid_t* assist = assistRecord.as<TarnWarpGrid_t>();
    // Raw input fills the record, so stale counts and domains are present. The flag is then
    // cleared byte by byte and set from bit 7 of a, and both pointers are replaced, so raw bytes
    // never serve as addresses.
    in.bytes(assist, sizeof *assist);
    std::memset(&assist->enable, 0, sizeof assist->enable);
    assist->enable = (a & 0x80u) != 0;
    assist->grid = assistNodes.as<TarnWarpGridCoord_t>();
    assist->gridExtrapolate = nullptr;

    // The copy target: none, the input itself, or a record with buffers of its own.
    const uint8_t copyMode = in.u8();
    fuzz::FuzzWarp copy;
    copy.shapeLike(source, in, false);
    if ((copyMode & 4u) != 0) {
        copy.warp.grid.gridExtrapolate = nullptr;  // the grid copy must then skip the points
    }
    // Remainder 1 makes the copy target the input itself, which must still come out unchanged.
    // Remainders 2 and 3 both use the separate record.
    TarnWarp_t* warpCopy = copyMode % 4u == 0u   ? nullptr
                           : copyMode % 4u == 1u ? &source.warp
                                                 : &copy.warp;
    // A grid part too large to address is refused only where it is checked; without a
    // perspective part it would be copied, which no buffer can hold.
    if (overCapacity(source.warp.grid) && !source.warp.matrices.enable) {
        warpCopy = nullptr;
    }

    TarnWarpBuildAssistGridIn_t request{&source.warp, columns, rows};
    TarnWarpBuildAssistGridOut_t result{assist, warpCopy};
    // Bit 1 enables both choices and the request wins: flags 6 or 14 drop the request, flags 10
    // drops the result. Bit 4 clears the assist grid independently.
    const bool nullRequest = (flags & 2u) != 0 && (flags & 4u) != 0;
    const bool nullResult = (flags & 2u) != 0 && (flags & 8u) != 0 && !nullRequest;
    const bool nullAssist = (flags & 16u) != 0;
    if (nullAssist) {
        result.assistGrid = nullptr;
    }
    const fuzz::FuzzWarp::Snapshot sourceBefore = source.snapshot();
    const fuzz::FuzzWarp::Snapshot copyBefore = copy.snapshot();
    // The snapshots must follow all the setup above, or the harness's own writes would look like
    // changes made by the call.
    const std::vector<uint8_t> assistBefore = assistRecord.snapshot();
    const std::vector<uint8_t> assistNodesBefore = assistNodes.snapshot();

    const TarnWarpResult_t code =
        TarnWarpBuildAssistGrid(nullRequest ? nullptr : &request, nullResult ? nullptr : &result);

    source.checkGuards();
    copy.checkGuards();
    assistNodes.checkGuards("assist grid nodes");
    assistRecord.checkGuards("assist grid record");
    FUZZ_CHECK(source.unchangedSince(sourceBefore));
    FUZZ_CHECK(code == TARN_WARP_OK || code == TARN_WARP_ERR_INVALID_INPUT);
    FUZZ_CHECK(assist->grid == assistNodes.data() && assist->gridExtrapolate == nullptr);
    const bool untouched = assistRecord.equals(assistBefore) &&
                           assistNodes.equals(assistNodesBefore) && copy.unchangedSince(copyBefore);
    if (nullRequest || nullResult || nullAssist) {
        FUZZ_CHECK(code == TARN_WARP_ERR_INVALID_INPUT);
        FUZZ_CHECK(untouched);
        return;
    }
    const TarnWarp_t& w = source.warp;
    FUZZ_CHECK(copy.warp.matrices.perspMatrices == copy.matrices->data());
    FUZZ_CHECK(copy.warp.grid.grid == copy.nodes->data());
    // A grid copy that lacks a buffer on either side may be refused up front or skipped
    // with an assertion; both are sound, so only the code is checked then.
    const bool copyLacksBuffer =
        warpCopy == &copy.warp && w.grid.enable &&
        (w.grid.grid == nullptr ||
         (w.grid.extrapolateType == EXTRAPOLATION_TYPE_FOUR_CORNERS &&
          (w.grid.gridExtrapolate == nullptr || copy.warp.grid.gridExtrapolate == nullptr)));
    // Without a perspective part there is nothing to build, so success leaves the assist grid
    // disabled and its nodes unwritten. The requested size plays no role on this path: even 0 x 0
    // must succeed.
    if (!w.matrices.enable) {
        if (copyLacksBuffer) {
            return;
        }
        // For an oversized grid either code is accepted, even if that grid is disabled.
        if (!overCapacity(w.grid)) {
            FUZZ_CHECK(code == TARN_WARP_OK);
        }
        if (code == TARN_WARP_OK) {
            FUZZ_CHECK(!assist->enable);
            FUZZ_CHECK(assistNodes.equals(assistNodesBefore));
        }
        if (warpCopy == &copy.warp && code == TARN_WARP_OK) {
            FUZZ_CHECK(copy.warp.direction == w.direction && !copy.warp.matrices.enable);
            FUZZ_CHECK(copy.warp.grid.enable == w.grid.enable);
        }
        return;
    }
    // The capacity tests come first, so the two check functions run only on counts within the
    // limits. A 1 x 16 request is refused for its single column.
    const bool refused = columns < 2 || rows < 2 || overCapacity(w.matrices) ||
                         (w.grid.enable && overCapacity(w.grid)) ||
                         checkInputTarnWarpGrid(&w.grid) != TARN_WARP_OK ||
                         checkInputTarnWarpMatrices(&w.matrices) != TARN_WARP_OK ||
                         w.direction != OUT_2_IN;
    if (refused) {
        FUZZ_CHECK(code == TARN_WARP_ERR_INVALID_INPUT);
        FUZZ_CHECK(untouched);
        return;
    }
    if (w.matrices.centerType != CENTERED) {
        FUZZ_CHECK(code == TARN_WARP_ERR_INVALID_INPUT);
        // The warp copy is left out on purpose, since this refusal may come after it was written.
        FUZZ_CHECK(assistRecord.equals(assistBefore) && assistNodes.equals(assistNodesBefore));
        return;
    }
    if (copyLacksBuffer && code == TARN_WARP_ERR_INVALID_INPUT) {
        FUZZ_CHECK(untouched);
        return;
    }
    // The node values are not compared; success is judged by the record's fields and the guards.
    FUZZ_CHECK(code == TARN_WARP_OK);
    FUZZ_CHECK(assist->enable && isVirtual(assist->transformDefinedOn));
    FUZZ_CHECK(assist->numColumns == columns && assist->numRows == rows);
    FUZZ_CHECK(assist->extrapolateType == EXTRAPOLATION_TYPE_NONE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::enableAllLogsOnce();
    fuzz::Reader in(data, size);
    const uint8_t mode = in.u8();
    const uint8_t flags = in.u8();
    if (mode % 4u == 3u) {
        fuzzAssistGrid(in, flags);
    } else {
        fuzzConversion(in, mode, flags);
    }
    return 0;
}
