// Scratch-warp allocation and release, the version text and the virtual-domain size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LogCapture.h"
#include "TarnWarp.h"
#include "ZanIQUtils.h"

namespace {

// Checks the life cycle of scratch warps through host hooks that count allocations and frees, make
// a chosen allocation fail and record log lines. Each fixture test hands an array of void pointers
// to the allocate and release calls, then compares result codes, array elements, counters or exact
// log text. The hooks keep their state outside the fixture, so it is reset around every such test.
// This sentinel marks elements the library must leave alone; it points to no real warp and must
// not be released. The last test covers the virtual domain size and the version text.
void* const kUntouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5eed));

// Compares bytes, not values, so a float of -0.0 counts as non-zero; an empty range gives true.
bool allZero(const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

class ScratchWarps : public ::testing::Test {
  protected:
    void SetUp() override {
        VexaHostFailAllocation(0);
        VexaHostResetAllocationCounters();
    }
    // Runs even when an ASSERT leaves a test early, so a failure still armed cannot reach later
    // code.
    void TearDown() override { VexaHostFailAllocation(0); }
};

TEST_F(ScratchWarps, AllocatesZeroFilledValueInitialisedWarps) {
    LogCapture capture;
    void* warps[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(3, warps), IQ_RESULT_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(warps[i], nullptr);
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(warps[i], warps[j]);
        }
        const TarnWarp_t* warp = static_cast<const TarnWarp_t*>(warps[i]);
        ASSERT_NE(warp->matrices.perspMatrices, nullptr);
        ASSERT_NE(warp->grid.grid, nullptr);
        ASSERT_NE(warp->grid.gridExtrapolate, nullptr);
        // 324 bytes are nine matrices of nine 4-byte floats, 27336 are 67 x 51 nodes of 8 bytes,
        // and 32 are four corner points of 8 bytes.
        EXPECT_TRUE(allZero(warp->matrices.perspMatrices, 324));
        EXPECT_TRUE(allZero(warp->grid.grid, 27336));
        EXPECT_TRUE(allZero(warp->grid.gridExtrapolate, 32));
        EXPECT_FALSE(warp->matrices.enable);
        EXPECT_FALSE(warp->grid.enable);
        EXPECT_EQ(warp->matrices.numRows, 0u);
        EXPECT_EQ(warp->grid.numColumns, 0u);
        EXPECT_EQ(warp->direction, OUT_2_IN);
    }
    // Each warp takes four allocations, its record and three buffers: 3 x 4 = 12.
    EXPECT_EQ(VexaHostAllocationCount(), 12u);
    EXPECT_EQ(capture.count(VEXA_HOST_SINK_ZAN_LOG, "Allocate warp scrach buffer idx["), 3u);
    auto texts = capture.texts(VEXA_HOST_SINK_ZAN_LOG);
    char last[64];
    std::snprintf(last, sizeof last, "Allocate warp scrach buffer for pointer: %pK",
                  static_cast<void*>(warps));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), last);

    EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(3, warps), IQ_RESULT_SUCCESS);
    // The free counter sees the three buffers of each warp but not the record itself, hence 9 and
    // not 12.
    EXPECT_EQ(VexaHostFreeCount(), 9u);
    for (void* w : warps) {
        EXPECT_EQ(w, nullptr);
    }
}

// Either bad argument is refused before an allocation, and the usual closing info line still
// follows the error, so two records are expected.
TEST_F(ScratchWarps, RejectsZeroCountAndNullArray) {
    void* warps[1] = {kUntouched};
    struct {
        unsigned count;
        void** array;
    } cases[] = {{0u, warps}, {2u, nullptr}};
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(c.count, c.array), IQ_RESULT_INVALID_ARG);
        auto records = capture.records(VEXA_HOST_SINK_ZAN_LOG);
        ASSERT_EQ(records.size(), 2u);
        char error[128];
        std::snprintf(error, sizeof error,
                      "NULL input for scrach buffer allocation, ppWarps:%pK, numOfWarps:%d",
                      static_cast<void*>(c.array), static_cast<int>(c.count));
        EXPECT_EQ(records[0].tag, "[ERROR]");
        EXPECT_EQ(records[0].text, error);
        EXPECT_EQ(records[1].tag, "[ INFO]");
        EXPECT_EQ(records[1].text.rfind("Allocate warp scrach buffer for pointer: ", 0), 0u);
    }
    EXPECT_EQ(warps[0], kUntouched);
    EXPECT_EQ(VexaHostAllocationCount(), 0u);
}

// The second of three warps fails at each of its four allocations in turn.
TEST_F(ScratchWarps, FailureAtEachAllocationOfTheSecondWarp) {
    const char* const stages[] = {"record", "matrices", "nodes", "extrapolation points"};
    for (uint32_t stage = 0; stage < 4; ++stage) {
        SCOPED_TRACE(stages[stage]);
        LogCapture capture;
        VexaHostResetAllocationCounters();
        void* warps[3] = {kUntouched, kUntouched, kUntouched};
        // Warp 0 uses allocations 1 to 4, so stage 0 fails the fifth, the second warp's record,
        // and stage 3 the eighth, its extrapolation points.
        VexaHostFailAllocation(4 + stage + 1);
        EXPECT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(3, warps), IQ_RESULT_NO_MEMORY);
        // A warp finished before the failure stays allocated and belongs to the caller; the failed
        // element and the one after it are not written.
        EXPECT_NE(warps[0], kUntouched);
        EXPECT_NE(warps[0], nullptr);
        EXPECT_EQ(warps[1], kUntouched);
        EXPECT_EQ(warps[2], kUntouched);
        // The failed warp is released whole: each buffer it obtained is freed.
        EXPECT_EQ(VexaHostFreeCount(), stage == 0 ? 0u : stage - 1u);
        EXPECT_EQ(capture.count(VEXA_HOST_SINK_ZAN_LOG, "Allocate warp scrach buffer failed"),
                  stage == 0 ? 1u : 0u);
        EXPECT_TRUE(capture.contains(
            VEXA_HOST_SINK_ZAN_LOG,
            "Allocate warp scrach buffer idx[1] failed, error return:8, pointer:(nil)K, "
            "quit alloc!!!"));
        // The sentinels are not allocations, so they are cleared before the array goes to release.
        warps[1] = nullptr;
        warps[2] = nullptr;
        EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(1, warps), IQ_RESULT_SUCCESS);
        EXPECT_EQ(warps[0], nullptr);
    }
}

TEST_F(ScratchWarps, ReleaseSkipsNullElementsAndIsIdempotent) {
    void* warps[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(3, warps), IQ_RESULT_SUCCESS);
    void* middle = warps[1];
    // A null in the middle must not stop the release of the element after it. The saved pointer is
    // still owned here and is released at the end.
    warps[1] = nullptr;
    {
        LogCapture capture;
        EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(3, warps), IQ_RESULT_SUCCESS);
        std::vector<CapturedLog> errors;
        for (const CapturedLog& r : capture.records(VEXA_HOST_SINK_ANDROID_LOG)) {
            // Level 6 is ANDROID_LOG_ERROR.
            if (r.level == 6) {
                errors.push_back(r);
            }
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find("DeAllocate failed for warp scrach buffer[1]: (nil)K"),
                  std::string::npos);
        // A non-null pointer prints with a leading 0x, so the null element is not counted.
        EXPECT_EQ(capture.count(VEXA_HOST_SINK_ZAN_LOG, "DeAllocating warp scrach buffer 0x"), 2u);
    }
    for (void* w : warps) {
        EXPECT_EQ(w, nullptr);
    }
    {
        LogCapture capture;
        EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(3, warps), IQ_RESULT_SUCCESS);
        // The first release set the elements to null, so a repeat reports all three and still
        // succeeds instead of freeing twice.
        EXPECT_EQ(capture.count(VEXA_HOST_SINK_ZAN_LOG, "DeAllocate failed"), 3u);
    }
    warps[0] = middle;
    EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(1, warps), IQ_RESULT_SUCCESS);
}

// Unlike allocation, release treats a zero count or a null array as success and logs a single info
// line.
TEST_F(ScratchWarps, ReleaseWithNothingToDo) {
    void* warps[1] = {kUntouched};
    struct {
        unsigned count;
        void** array;
    } cases[] = {{0u, warps}, {1u, nullptr}};
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(c.count, c.array), IQ_RESULT_SUCCESS);
        char info[128];
        std::snprintf(info, sizeof info,
                      "No need to deallocate buffer as NULL input:ppWarps:%pK, numOfWarps:%d",
                      static_cast<void*>(c.array), static_cast<int>(c.count));
        EXPECT_EQ(capture.texts(VEXA_HOST_SINK_ZAN_LOG), std::vector<std::string>{info});
    }
    EXPECT_EQ(warps[0], kUntouched);
}

// Allocation overwrites the elements without releasing what they held, so the old pointers are
// saved and released separately. Both sets are live at once, which is why their addresses must
// differ.
TEST_F(ScratchWarps, AllocatingOverHeldWarpsReplacesEveryElement) {
    void* warps[2] = {nullptr, nullptr};
    ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(2, warps), IQ_RESULT_SUCCESS);
    void* first[2] = {warps[0], warps[1]};
    ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(2, warps), IQ_RESULT_SUCCESS);
    EXPECT_NE(warps[0], first[0]);
    EXPECT_NE(warps[1], first[1]);
    EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(2, warps), IQ_RESULT_SUCCESS);
    EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(2, first), IQ_RESULT_SUCCESS);
}

TEST(InterfaceQueries, VirtualDomainAndVersion) {
    unsigned int width = 0;
    unsigned int height = 0;
    ZanIQUtils::GetOXAVirtualDomainDimension(width, height);
    EXPECT_EQ(width, 8192u);
    EXPECT_EQ(height, 6144u);

    ::testing::internal::CaptureStdout();
    PrintTarnVersion();
    // Pushes out text still held in the stdio buffer before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Tarn version: 6.7.5");
    // The header's macros describe the same versions the library and the build carry.
    EXPECT_STREQ("Tarn version: " TARN_VERSION_STRING, "Tarn version: 6.7.5");
    EXPECT_EQ(std::to_string(TARN_VERSION_MAJOR) + "." + std::to_string(TARN_VERSION_MINOR) + "." +
                  std::to_string(TARN_VERSION_PATCH),
              TARN_VERSION_STRING);
    EXPECT_EQ(std::to_string(ZANIQUTILS_VERSION_MAJOR) + "." +
                  std::to_string(ZANIQUTILS_VERSION_MINOR) + "." +
                  std::to_string(ZANIQUTILS_VERSION_PATCH),
              ZANIQUTILS_VERSION_STRING);
}

}  // namespace
