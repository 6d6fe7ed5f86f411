// Scratch-warp allocation under an allocation failure at every possible point: for 1 to 4
// warps, each of the 4 allocations of each warp (record, 324-byte matrices, 27336-byte nodes,
// 32-byte extrapolation points) fails in turn. Whatever fails, the call reports 8, keeps the
// warps made before the failure, leaves the rest of the array alone, and releases every
// buffer of the warp it could not finish; the earlier warps go with a normal release.
// (Under AddressSanitizer, LeakSanitizer also checks that every record was deleted.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "LogCapture.h"
#include "TarnWarp.h"
#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace {

constexpr uint32_t kAllocationsPerWarp = 4;  // record, then three buffers
constexpr uint32_t kBuffersPerWarp = 3;
constexpr unsigned kMaxWarps = 4;

void* const kUntouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0xdead5eed));

bool zeroFilled(const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

class AllocationSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        VexaHostFailAllocation(0);
        VexaHostResetAllocationCounters();
    }
    void TearDown() override { VexaHostFailAllocation(0); }
};

TEST_F(AllocationSweep, EveryFailurePointKeepsEarlierWarpsAndLeaksNothing) {
    for (unsigned warps = 1; warps <= kMaxWarps; ++warps) {
        for (uint32_t failAt = 1; failAt <= warps * kAllocationsPerWarp; ++failAt) {
            // The warp whose allocation fails, and which of its four allocations it is.
            const unsigned failedWarp = (failAt - 1) / kAllocationsPerWarp;
            const uint32_t stage = (failAt - 1) % kAllocationsPerWarp;  // 0: the record
            const uint32_t buffersOfFailedWarp = stage == 0 ? 0u : stage - 1u;
            SCOPED_TRACE("warps " + std::to_string(warps) + ", allocation " +
                         std::to_string(failAt) + " fails (warp " + std::to_string(failedWarp) +
                         ", stage " + std::to_string(stage) + ")");

            LogCapture capture;
            VexaHostResetAllocationCounters();
            // One element beyond the count shows that the array is not overrun.
            void* array[kMaxWarps + 1];
            for (void*& element : array) {
                element = kUntouched;
            }
            VexaHostFailAllocation(failAt);
            EXPECT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(warps, array), IQ_RESULT_NO_MEMORY);
            VexaHostFailAllocation(0);

            // Allocation stops at the failure, and the unfinished warp is released at once.
            EXPECT_EQ(VexaHostAllocationCount(), failAt);
            EXPECT_EQ(VexaHostFreeCount(), buffersOfFailedWarp);
            for (unsigned i = 0; i < failedWarp; ++i) {
                ASSERT_NE(array[i], kUntouched);
                ASSERT_NE(array[i], nullptr);
                const TarnWarp_t* warp = static_cast<const TarnWarp_t*>(array[i]);
                ASSERT_NE(warp->matrices.perspMatrices, nullptr);
                ASSERT_NE(warp->grid.grid, nullptr);
                ASSERT_NE(warp->grid.gridExtrapolate, nullptr);
                EXPECT_TRUE(zeroFilled(warp->matrices.perspMatrices, 324));
                EXPECT_TRUE(zeroFilled(warp->grid.grid, 27336));
                EXPECT_TRUE(zeroFilled(warp->grid.gridExtrapolate, 32));
                for (unsigned j = 0; j < i; ++j) {
                    EXPECT_NE(array[i], array[j]);
                }
            }
            for (unsigned i = failedWarp; i <= kMaxWarps; ++i) {
                EXPECT_EQ(array[i], kUntouched) << "element " << i;
            }
            const std::string failure = "Allocate warp scrach buffer idx[" +
                                        std::to_string(failedWarp) + "] failed, error return:8";
            EXPECT_EQ(capture.count(VEXA_HOST_SINK_ZAN_LOG, failure), 1u);
            EXPECT_EQ(capture.count(VEXA_HOST_SINK_ZAN_LOG, "Allocate warp scrach buffer failed"),
                      stage == 0 ? 1u : 0u);

            // Releasing what the call kept frees every buffer that was ever obtained.
            EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(failedWarp, array), IQ_RESULT_SUCCESS);
            EXPECT_EQ(VexaHostAllocationCount(), failAt);
            EXPECT_EQ(VexaHostFreeCount(), failedWarp * kBuffersPerWarp + buffersOfFailedWarp);
            for (unsigned i = 0; i < failedWarp; ++i) {
                EXPECT_EQ(array[i], nullptr);
            }
        }
    }
}

// A failure scheduled beyond the last allocation of the call never fires inside it.
TEST_F(AllocationSweep, FailureAfterTheLastAllocationLeavesTheCallWhole) {
    for (unsigned warps = 1; warps <= kMaxWarps; ++warps) {
        SCOPED_TRACE("warps " + std::to_string(warps));
        VexaHostResetAllocationCounters();
        void* array[kMaxWarps] = {};
        VexaHostFailAllocation(warps * kAllocationsPerWarp + 1);
        EXPECT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(warps, array), IQ_RESULT_SUCCESS);
        VexaHostFailAllocation(0);
        EXPECT_EQ(VexaHostAllocationCount(), warps * kAllocationsPerWarp);
        for (unsigned i = 0; i < warps; ++i) {
            EXPECT_NE(array[i], nullptr);
        }
        EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(warps, array), IQ_RESULT_SUCCESS);
        EXPECT_EQ(VexaHostFreeCount(), warps * kBuffersPerWarp);
    }
}

}  // namespace
