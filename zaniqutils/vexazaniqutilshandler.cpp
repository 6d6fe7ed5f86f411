// Scratch-warp management and the small queries of the exported interface.
#include <cstdio>

#include "TarnWarp.h"
#include "ZanIQLog.h"
#include "ZanIQUtils.h"

namespace {

// As large as the record's largest parts: every tile and every node a record can hold.
constexpr size_t kMatrixBufferBytes = TARN_MAX_MATRICES * TARN_MATRIX_ELEMENTS * sizeof(float);
// The node array has 3417 entries of 8 bytes, which gives 27336 bytes. That is exactly the larger
// geometry, 51 rows x 67 columns, so the 27 x 35 grid fits as well.
constexpr size_t kGridBufferBytes = sizeof(OXAWarpsCropTransform::gridNodes);
constexpr size_t kExtrapolationBufferBytes =
    TARN_EXTRAPOLATION_POINTS * sizeof(TarnWarpGridCoord_t);

// Zero filling matters beyond tidiness: a point conversion with zero tiles copies no matrix but
// still logs the first nine floats of the matrix buffer.
void* allocateBuffer(size_t bytes) {
    return VexaCalloc(bytes, 1, 0, nullptr, 0);
}

// Counterpart of allocateBuffer; the three buffers inside a scratch warp are released through
// here, while the warp object itself goes through delete.
void releaseBuffer(void* buffer) {
    VexaFree(buffer, 0, nullptr, 0);
}

// Frees whichever of the three buffers exist, setting each pointer to null.
void releaseBuffers(TarnWarp_t* warp) {
    // The null checks let this serve a half-built warp from createScratchWarp as well as a
    // complete one.
    if (warp->matrices.perspMatrices != nullptr) {
        releaseBuffer(warp->matrices.perspMatrices);
        warp->matrices.perspMatrices = nullptr;
    }
    if (warp->grid.grid != nullptr) {
        releaseBuffer(warp->grid.grid);
        warp->grid.grid = nullptr;
    }
    if (warp->grid.gridExtrapolate != nullptr) {
        releaseBuffer(warp->grid.gridExtrapolate);
        warp->grid.gridExtrapolate = nullptr;
    }
}

// One scratch warp with its three zero-filled buffers, or null (nothing left allocated).
TarnWarp_t* createScratchWarp() {
    // Value-initialised: parts disabled, counts zero, pointers null, direction OUT_2_IN.
    TarnWarp_t* warp = new (0, 0, nullptr, 0) TarnWarp_t{};
    if (warp == nullptr) {
        ZANIQ_LOGE("Allocate warp scrach buffer failed");
        return nullptr;
    }
    warp->matrices.perspMatrices = static_cast<float*>(allocateBuffer(kMatrixBufferBytes));
    if (warp->matrices.perspMatrices != nullptr) {
        // Each allocation is tried only if the one before it succeeded. As the pointers start
        // null, a failure at any step leaves gridExtrapolate null, so the single test below covers
        // all three. If the grid fails, for example, only the matrix buffer exists and only it is
        // released.
        warp->grid.grid = static_cast<TarnWarpGridCoord_t*>(allocateBuffer(kGridBufferBytes));
    }
    if (warp->grid.grid != nullptr) {
        warp->grid.gridExtrapolate =
            static_cast<TarnWarpGridCoord_t*>(allocateBuffer(kExtrapolationBufferBytes));
    }
    if (warp->grid.gridExtrapolate == nullptr) {
        // Buffers go first, because their only pointers are held in the warp being deleted.
        releaseBuffers(warp);
        delete warp;
        return nullptr;
    }
    return warp;
}

}  // namespace

namespace ZanIQUtils {

int32_t AllocateTarnWarpsMemory(unsigned int numOfWarps, void** ppWarps) {
    int32_t result = IQ_RESULT_SUCCESS;
    if (numOfWarps == 0u || ppWarps == nullptr) {
        ZANIQ_LOGE("NULL input for scrach buffer allocation, ppWarps:%pK, numOfWarps:%d",
                   ZANIQ_PTR(ppWarps), static_cast<int>(numOfWarps));
        result = IQ_RESULT_INVALID_ARG;
    } else {
        for (unsigned int i = 0; i < numOfWarps; ++i) {
            TarnWarp_t* warp = createScratchWarp();
            if (warp == nullptr) {
                result = IQ_RESULT_NO_MEMORY;
                ZANIQ_LOGE(
                    "Allocate warp scrach buffer idx[%d] failed, error return:%d, pointer:%pK, "
                    "quit alloc!!!",
                    static_cast<int>(i), static_cast<int>(result), ZANIQ_PTR(warp));
                // Entries from the failed index on are not written. With three warps and a failure
                // at index 1, entry 0 is valid while entries 1 and 2 keep what the caller had
                // there, so they must have been null beforehand if the whole array is later handed
                // to DeAllocateTarnWarpsMemory.
                break;
            }
            ppWarps[i] = warp;
            ZANIQ_LOGV(
                "Allocate warp scrach buffer idx[%d] %pK: perspMatrices:%pK, grid:%pK, "
                "gridExtrapolate:%pK",
                static_cast<int>(i), ZANIQ_PTR(warp), ZANIQ_PTR(warp->matrices.perspMatrices),
                ZANIQ_PTR(warp->grid.grid), ZANIQ_PTR(warp->grid.gridExtrapolate));
        }
    }
    ZANIQ_LOGI("Allocate warp scrach buffer for pointer: %pK", ZANIQ_PTR(ppWarps));
    return result;
}

int32_t DeAllocateTarnWarpsMemory(unsigned int numOfWarps, void** ppWarps) {
    // Unlike in allocation, an empty request counts as success here, since there is nothing to
    // release.
    if (numOfWarps == 0u || ppWarps == nullptr) {
        ZANIQ_LOGI("No need to deallocate buffer as NULL input:ppWarps:%pK, numOfWarps:%d",
                   ZANIQ_PTR(ppWarps), static_cast<int>(numOfWarps));
        return IQ_RESULT_SUCCESS;
    }
    ZANIQ_LOGI("DeAllocating for warp scrach buffer: %pK", ZANIQ_PTR(ppWarps));
    for (unsigned int i = 0; i < numOfWarps; ++i) {
        if (ppWarps[i] == nullptr) {
            ZANIQ_LOGE("DeAllocate failed for warp scrach buffer[%d]: %pK", static_cast<int>(i),
                       ZANIQ_PTR(ppWarps[i]));
            // A null entry does not end the loop or change the result, so warps behind a gap are
            // still released.
            continue;
        }
        // The entry must be a pointer stored by AllocateTarnWarpsMemory; the cast undoes the
        // conversion to void* made there and cannot check the type.
        TarnWarp_t* warp = static_cast<TarnWarp_t*>(ppWarps[i]);
        // Logged before the release because the message reads the buffer pointers out of the warp.
        ZANIQ_LOGV(
            "DeAllocating warp scrach buffer %pK: perspMatrices:%pK, grid:%pK, "
            "gridExtrapolate:%pK",
            ZANIQ_PTR(warp), ZANIQ_PTR(warp->matrices.perspMatrices), ZANIQ_PTR(warp->grid.grid),
            ZANIQ_PTR(warp->grid.gridExtrapolate));
        releaseBuffers(warp);
        delete warp;
        // With the entry nulled, a second call on the same array skips it instead of freeing it
        // twice.
        ppWarps[i] = nullptr;
    }
    return IQ_RESULT_SUCCESS;
}

void GetOXAVirtualDomainDimension(unsigned int& width, unsigned int& height) {
    width = TARN_VIRTUAL_WIDTH;
    height = TARN_VIRTUAL_HEIGHT;
}

}  // namespace ZanIQUtils

void PrintTarnVersion() {
    // No newline is written, so the text can stay in the stdout buffer until it is flushed or the
    // program exits normally.
    std::printf("%s", TarnVersionString());
}
