// Conversions allocate nothing and stay well inside a camera thread's stack, on every road
// through the library: grid only, grid with one matrix, grid with a tiling (assist grid),
// neither part, the forward direction, and both crop conversions.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "TarnWarpInternal.h"
#include "ZanIQUtils.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZANIQ_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZANIQ_UNDER_SANITIZER 1
#endif
#endif

namespace {
std::atomic<uint64_t> g_newCalls{0};
}  // namespace

#ifndef ZANIQ_UNDER_SANITIZER
// Counting replacements of the global allocation functions (the sanitizers bring their own).
void* operator new(size_t size) {
    g_newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
#endif

namespace {

constexpr size_t kStackBytes = 256 * 1024;
constexpr size_t kStackLimit = 16 * 1024;
constexpr unsigned char kPaint = 0xA5;

// A lens-like record: 2 % barrel distortion on a 4000 x 3000 frame.
void fillRecord(OXAWarpsCropTransform* r, uint32_t geometry, uint32_t rows, uint32_t columns) {
    std::memset(r, 0, sizeof *r);
    r->pointDomain = ZANDimension{4000u, 3000u};
    r->gridEnable = 1u;
    r->geometry = geometry;
    r->gridDefinedOn = ZANDimension{4000u, 3000u};
    const uint32_t nodeRows = geometry == 1u ? 27u : 51u;
    const uint32_t nodeColumns = geometry == 1u ? 35u : 67u;
    const float step = geometry == 1u ? 125.0f : 62.5f;
    for (uint32_t row = 0; row < nodeRows; ++row) {
        for (uint32_t c = 0; c < nodeColumns; ++c) {
            float x = static_cast<float>(c) * step - step - 2000.0f;
            float y = static_cast<float>(row) * step - step - 1500.0f;
            float k = 1.0f + 0.02f * (x * x + y * y) / 6250000.0f;
            r->gridNodes[row * nodeColumns + c] = ZANPointF{x * k, y * k};
        }
    }
    if (rows * columns > 0u) {
        r->perspectiveEnable = 1u;
        r->perspectiveRows = static_cast<uint8_t>(rows);
        r->perspectiveColumns = columns;
        r->perspectiveWeight = 256u;
        r->perspectiveDefinedOn = ZANDimension{4000u, 3000u};
        for (uint32_t m = 0; m < rows * columns; ++m) {
            const float shift = 2.0f * static_cast<float>(m);
            const float matrix[9] = {1.001f, 0.002f, shift, -0.002f, 1.001f, -shift, 0, 0, 1};
            std::memcpy(r->perspectiveMatrices[m], matrix, sizeof matrix);
        }
    }
}

struct Road {
    const char* name;
    void (*run)();
};

std::vector<ZANPointF> framePoints() {
    std::vector<ZANPointF> points;
    for (int i = 0; i <= 20; ++i) {
        for (int j = 0; j <= 15; ++j) {
            points.push_back(ZANPointF{static_cast<float>(i) * 210.0f - 100.0f,
                                       static_cast<float>(j) * 210.0f - 100.0f});
        }
    }
    points.push_back(ZANPointF{1e9f, -1e9f});
    return points;
}

void convert(uint32_t geometry, uint32_t rows, uint32_t columns) {
    static OXAWarpsCropTransform record;
    fillRecord(&record, geometry, rows, columns);
    static void* warp = nullptr;
    if (warp == nullptr) {
        ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(1, &warp), IQ_RESULT_SUCCESS);
    }
    static std::vector<ZANPointF> points = framePoints();
    static std::vector<ZANPointF> out(points.size());
    ASSERT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(
                  &record, static_cast<unsigned>(points.size()), points.data(), out.data(), warp),
              IQ_RESULT_SUCCESS);
}

// The same virtual grid applied forward (IN_2_OUT), with a completed four-corner copy.
void forward() {
    static TarnWarpGridCoord_t nodes[33 * 25];
    for (uint32_t r = 0; r < 25u; ++r) {
        for (uint32_t c = 0; c < 33u; ++c) {
            nodes[r * 33 + c] = TarnWarpGridCoord_t{static_cast<float>(c) * 256.0f - 4096.0f,
                                                    static_cast<float>(r) * 256.0f - 3072.0f};
        }
    }
    TarnWarp_t warp{};
    warp.grid =
        TarnWarpGrid_t{true, {8192u, 6144u}, 25u, 33u, nodes, EXTRAPOLATION_TYPE_NONE, nullptr};
    warp.direction = IN_2_OUT;
    static std::vector<ZANPointF> points = framePoints();
    const TarnFloat2_t size{4000.0f, 3000.0f};
    ASSERT_EQ(TarnWarpPoints(points.data(), static_cast<unsigned>(points.size()), &warp, &size,
                             &size, points.data()),
              TARN_WARP_OK);
}

void crop() {
    const ZANRectangle crop{200, 150, 3600, 2700};
    const ZANDimension out{1920u, 1080u};
    ZANPoint points[3] = {{0, 0}, {2000, 1500}, {5000, 4000}};
    ZANRectangle regions[3] = {{0, 0, 400, 300}, {1800, -100, 400, 300}, {0, 0, 0, 5}};
    ZANPoint pointsOut[3];
    ZANRectangle regionsOut[3];
    ASSERT_EQ(ZanIQUtils::ConvertToApplyCropForPoints(&crop, &out, 3, points, pointsOut), 0);
    ASSERT_EQ(ZanIQUtils::ConvertToApplyCropForRegions(&crop, &out, 3, regions, regionsOut), 0);
}

const Road kRoads[] = {
    {"grid 67 x 51", [] { convert(2u, 0u, 0u); }},
    {"grid 67 x 51 + one matrix", [] { convert(2u, 1u, 1u); }},
    {"grid 67 x 51 + 3 x 3 tiling", [] { convert(2u, 3u, 3u); }},
    {"grid 35 x 27 + 3 x 3 tiling", [] { convert(1u, 3u, 3u); }},
    {"grid 35 x 27 + 2 x 4 tiling", [] { convert(1u, 2u, 4u); }},
    {"forward grid", forward},
    {"crop", crop},
};

struct StackRun {
    void (*run)();
};

void* runOnStack(void* arg) {
    static_cast<StackRun*>(arg)->run();
    return nullptr;
}

// Runs `road` on a painted stack of its own and returns how many bytes of it were touched.
[[maybe_unused]] size_t stackUse(void (*road)()) {
    std::vector<unsigned char> stack(kStackBytes, kPaint);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    StackRun run{road};
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, runOnStack, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == kPaint) {
        ++untouched;
    }
    return stack.size() - untouched;
}

TEST(ResourceUse, NoHeapAllocationOnAnyRoad) {
    for (const Road& road : kRoads) {
        road.run();  // first calls may set up test statics
        const uint64_t newCalls = g_newCalls.load();
        const struct mallinfo2 before = mallinfo2();
        road.run();
        const struct mallinfo2 after = mallinfo2();
        EXPECT_EQ(g_newCalls.load(), newCalls) << road.name;
        EXPECT_EQ(after.uordblks, before.uordblks) << road.name;
        EXPECT_EQ(after.hblkhd, before.hblkhd) << road.name;
    }
}

TEST(ResourceUse, StackStaysBelow16KiB) {
#ifdef ZANIQ_UNDER_SANITIZER
    GTEST_SKIP() << "sanitizers enlarge every frame";
#else
    // What the thread and the test harness take before the library is called.
    const size_t baseline = stackUse([] {});
    size_t deepest = 0;
    for (const Road& road : kRoads) {
        road.run();
        const size_t used = stackUse(road.run);
        // A road can touch less than the empty one (the harness's own lambda differs).
        std::printf("stack: %-30s %6zu bytes (%zu beyond an empty road)\n", road.name, used,
                    used > baseline ? used - baseline : 0u);
#ifdef __OPTIMIZE__
        // Unoptimised builds keep every local in its own slot (Clang -O0 about doubles the
        // frames); the bound is for the builds that ship.
        EXPECT_LT(used, kStackLimit) << road.name;
#endif
        deepest = used > deepest ? used : deepest;
    }
    std::printf("stack: deepest road %zu bytes (limit %zu)\n", deepest, kStackLimit);
#endif
}

}  // namespace
