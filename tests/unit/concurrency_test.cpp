// Conversions on many threads at once: 8 threads move the same point lists through the same
// records, each through its own scratch warp (half of them in place), while running the crop
// conversions on shared inputs. Every result must equal, bit for bit, the single-threaded
// result. Built under ThreadSanitizer by fuzz/tsan.sh, which must report nothing: the
// library may share only what it reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FloatBits.h"
#include "TestRandom.h"
#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace {

// An even thread count splits each round equally between in-place and separate-buffer conversions.
// It is also the number of scratch warps allocated, one per thread.
constexpr unsigned kThreads = 8;
constexpr unsigned kRounds = 20;
constexpr unsigned kPoints = 160;
constexpr unsigned kRegions = 48;

// Describes a displacement grid that makeRecord expands into nodes.
struct Grid {
    uint32_t geometry;  // 1: 35 x 27, 2: 67 x 51
    float swirl;        // displacement at the frame's edge, in virtual units
};

struct Tiling {
    uint32_t columns;
    uint8_t rows;
};

// A record on a 4000 x 3000 frame: an optional swirled outer-ring grid defined on 4096 x
// 3072 and an optional tiling of slightly different perspective matrices.
std::unique_ptr<OXAWarpsCropTransform> makeRecord(const Grid* grid, const Tiling* tiling) {
    auto record = std::make_unique<OXAWarpsCropTransform>();
    // Clears the whole record, so a part whose argument is null keeps its enable field at 0.
    std::memset(record.get(), 0, sizeof *record);
    record->pointDomain = ZANDimension{4000, 3000};
    if (grid != nullptr) {
        const uint32_t columns = grid->geometry == 1 ? 35 : 67;
        const uint32_t rows = grid->geometry == 1 ? 27 : 51;
        const float step = grid->geometry == 1 ? 256.0f : 128.0f;
        record->gridEnable = 1;
        record->geometry = grid->geometry;
        record->gridDefinedOn = ZANDimension{4096, 3072};
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < columns; ++c) {
                // Column 1 sits on the frame's left edge and column 0 one step outside it. With 35
                // columns of 256, column 33 reaches +4096 and column 34 lies beyond; 67 columns of
                // 128 cover the same span with a ring of 128. Rows work the same way around 3072.
                const float x = -4096.0f + (static_cast<float>(c) - 1.0f) * step;
                const float y = -3072.0f + (static_cast<float>(r) - 1.0f) * step;
                const float dx = grid->swirl * y / 3072.0f;
                const float dy = -grid->swirl * x / 4096.0f;
                // Nodes are stored row by row with the chosen geometry's column count as stride.
                // Halving turns the virtual span of 8192 into the 4096 units of the defining
                // frame, centred on 0, so a swirl of 40 moves an edge node by 20.
                record->gridNodes[r * columns + c] = ZANPointF{(x + dx) * 0.5f, (y + dy) * 0.5f};
            }
        }
    }
    if (tiling != nullptr) {
        record->perspectiveEnable = 1;
        record->perspectiveColumns = tiling->columns;
        record->perspectiveRows = tiling->rows;
        record->perspectiveWeight = 200;
        record->perspectiveDefinedOn = ZANDimension{4000, 3000};
        const uint32_t tiles = tiling->columns * tiling->rows;
        for (uint32_t t = 0; t < tiles; ++t) {
            const float d = static_cast<float>(t);
            // Just the entries containing d change from tile to tile. Tile 0 has scales of 1 and
            // no offset, while tile 8 of a 3 x 3 tiling has scales 1.016 and 0.992 and offsets 32
            // and -24, so picking a wrong tile changes the result.
            const float m[9] = {1.0f + 0.002f * d, -0.01f, 4.0f * d, 0.01f, 1.0f - 0.001f * d,
                                -3.0f * d,         1e-6f,  -2e-6f,   1.0f};
            std::memcpy(record->perspectiveMatrices[t], m, sizeof m);
        }
    }
    return record;
}

struct Outcome {
    int32_t code;
    std::vector<ZANPointF> points;
};

// Runs one conversion into a buffer of its own, so the shared record and point list are only read.
// The caller must not use the same scratch on two threads at once.
Outcome convert(const OXAWarpsCropTransform& record, const std::vector<ZANPointF>& points,
                void* scratch, bool inPlace) {
    // A point left unwritten would stay (-1, -1) here but keep its input value in place, so
    // comparing the two modes reveals it.
    Outcome out{0, std::vector<ZANPointF>(points.size(), ZANPointF{-1.0f, -1.0f})};
    const unsigned count = static_cast<unsigned>(points.size());
    if (inPlace) {
        out.points = points;
        out.code = ZanIQUtils::ConvertToApplyWarpsForPoints(&record, count, out.points.data(),
                                                            out.points.data(), scratch);
    } else {
        out.code = ZanIQUtils::ConvertToApplyWarpsForPoints(&record, count, points.data(),
                                                            out.points.data(), scratch);
    }
    return out;
}

// Bitwise comparison lets a NaN equal the same NaN, which operator== would not, and tells +0 from
// -0.
bool sameOutcome(const Outcome& a, const Outcome& b) {
    return a.code == b.code && sameBits(a.points, b.points);
}

struct CropOutcome {
    int32_t pointsCode;
    int32_t regionsCode;
    std::vector<ZANPoint> points;
    std::vector<ZANRectangle> regions;
};

struct CropInputs {
    ZANRectangle crop;
    ZANDimension output;
    std::vector<ZANPoint> points;
    std::vector<ZANRectangle> regions;
};

// Both crop conversions read the shared inputs and write to vectors created per call, so threads
// can call this together without a lock.
CropOutcome cropConvert(const CropInputs& in) {
    CropOutcome out{0, 0, std::vector<ZANPoint>(in.points.size()),
                    std::vector<ZANRectangle>(in.regions.size())};
    out.pointsCode = ZanIQUtils::ConvertToApplyCropForPoints(
        &in.crop, &in.output, static_cast<unsigned>(in.points.size()), in.points.data(),
        out.points.data());
    out.regionsCode = ZanIQUtils::ConvertToApplyCropForRegions(
        &in.crop, &in.output, static_cast<unsigned>(in.regions.size()), in.regions.data(),
        out.regions.data());
    return out;
}

bool sameCropOutcome(const CropOutcome& a, const CropOutcome& b) {
    return a.pointsCode == b.pointsCode && a.regionsCode == b.regionsCode &&
           sameBits(a.points, b.points) && sameBits(a.regions, b.regions);
}

TEST(Concurrency, ThreadsWithOwnScratchWarpsMatchTheSingleThreadedResults) {
    const Grid coarse{1, 40.0f};
    const Grid fine{2, 25.0f};
    const Tiling single{1, 1};
    const Tiling tiled{3, 3};
    const Tiling strip{3, 2};
    // The four records cover a grid alone, a grid with a single matrix, a tiling alone, and a grid
    // with a tiling.
    std::vector<std::unique_ptr<OXAWarpsCropTransform>> records;
    records.push_back(makeRecord(&coarse, nullptr));
    records.push_back(makeRecord(&fine, &single));
    records.push_back(makeRecord(nullptr, &tiled));
    records.push_back(makeRecord(&coarse, &strip));

    TestRandom random(TestRandom::SeedFromEnvironment(0xC0C0A));
    std::vector<ZANPointF> points(kPoints);
    for (ZANPointF& p : points) {
        // The range extends 100 units past the 4000 x 3000 frame on each side. Braces evaluate
        // their elements left to right, so x is drawn before y and a seed reproduces the same
        // list; parentheses would not promise that order.
        p = ZANPointF{random.withSpecials(-100.0f, 4100.0f), random.withSpecials(-100.0f, 3100.0f)};
    }
    CropInputs crop{ZANRectangle{120, -40, 3600, 2800}, ZANDimension{1920, 1080}, {}, {}};
    for (unsigned i = 0; i < kRegions; ++i) {
        // Positions start at -200 and run past the frame, and the + 1 below keeps the last two
        // region values at 1 or more.
        crop.points.push_back(ZANPoint{static_cast<int32_t>(random.below(4400)) - 200,
                                       static_cast<int32_t>(random.below(3400)) - 200});
        crop.regions.push_back(ZANRectangle{static_cast<int32_t>(random.below(4400)) - 200,
                                            static_cast<int32_t>(random.below(3400)) - 200,
                                            static_cast<int32_t>(random.below(900)) + 1,
                                            static_cast<int32_t>(random.below(700)) + 1});
    }
    // Some regions are dropped, so both outcomes of the ratio test run concurrently.
    VexaHostSetMinRegionRatio(0.5f);

    void* warps[kThreads] = {};
    ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(kThreads, warps), IQ_RESULT_SUCCESS);

    std::vector<Outcome> expected;
    for (const auto& record : records) {
        // The reference results are made before any thread exists, so warps[0] can be borrowed
        // here. Thread 0 reuses it later, and what this loop leaves in it must not affect the
        // results.
        expected.push_back(convert(*record, points, warps[0], false));
        ASSERT_EQ(expected.back().code, IQ_RESULT_SUCCESS);
        // Most points must really be mapped, or the comparison proves little.
        unsigned mapped = 0;
        for (const ZANPointF& p : expected.back().points) {
            mapped += std::isfinite(p.x) && std::isfinite(p.y) ? 1u : 0u;
        }
        EXPECT_GT(mapped, kPoints / 2);
    }
    const CropOutcome expectedCrop = cropConvert(crop);
    ASSERT_EQ(expectedCrop.pointsCode, IQ_RESULT_SUCCESS);
    ASSERT_EQ(expectedCrop.regionsCode, IQ_RESULT_SUCCESS);

    // Start gate: each thread lowers it once and spins until it reads 0. The initial value must
    // equal the number of threads started, or the spin would never end.
    std::atomic<unsigned> waiting{kThreads};
    std::atomic<unsigned> mismatches{0};
    std::atomic<unsigned> conversions{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop goes on changing it. Everything else
        // is captured by reference and has to outlive the threads, which the joins below ensure.
        threads.emplace_back([&, t] {
            // Start together, so the conversions really overlap.
            waiting.fetch_sub(1);
            while (waiting.load() != 0) {
                std::this_thread::yield();
            }
            for (unsigned round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < records.size(); ++k) {
                    // Rotates the starting record: thread 0 goes 0, 1, 2, 3 and thread 1 goes 1,
                    // 2, 3, 0. Threads 1 and 5 follow the same order and so tend to share a
                    // record, while each warp keeps switching between records.
                    const size_t index = (k + t) % records.size();
                    const bool inPlace = (t + round) % 2 == 1;
                    // Threads just count mismatches, and the main thread checks the total after
                    // joining.
                    if (!sameOutcome(convert(*records[index], points, warps[t], inPlace),
                                     expected[index])) {
                        mismatches.fetch_add(1);
                    }
                    conversions.fetch_add(1);
                }
                if (!sameCropOutcome(cropConvert(crop), expectedCrop)) {
                    mismatches.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // Joining comes before the counters are checked and the warps released, since a running
        // thread still uses both.
        thread.join();
    }
    // 8 threads x 20 rounds x 4 records = 640. Without this check, loops that never ran would also
    // report zero mismatches.
    EXPECT_EQ(conversions.load(), kThreads * kRounds * records.size());
    EXPECT_EQ(mismatches.load(), 0u);
    EXPECT_EQ(ZanIQUtils::DeAllocateTarnWarpsMemory(kThreads, warps), IQ_RESULT_SUCCESS);
    // Drops the region ratio set above so that it does not carry over into later tests. It comes
    // after the joins, when no conversion is running.
    VexaHostClearStaticSettings();
}

}  // namespace
