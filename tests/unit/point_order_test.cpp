// Point conversion on warps that do not fold: each point's answer is its own, whatever else
// the call holds and in whatever order, on the desk tools' default warp (a 67 x 51 lens grid
// and a tiling of matrices) and on a 35 x 27 lens grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "DefaultWarp.h"
#include "FloatBits.h"
#include "TestRandom.h"
#include "ZanIQUtils.h"

namespace {

constexpr float kWidth = 4000.0f;
constexpr float kHeight = 3000.0f;

// Geometry 1 on a 4000 x 3000 frame, grid only: a lattice of 125 pixels from one step outside
// the frame, pushed out by a 3 % pincushion and turned by 0.01 rad.
void buildLensRecord(OXAWarpsCropTransform* record) {
    *record = OXAWarpsCropTransform{};
    record->gridEnable = 1u;
    record->geometry = 1u;
    record->gridDefinedOn = ZANDimension{4000u, 3000u};
    record->pointDomain = ZANDimension{4000u, 3000u};
    const double turn = 0.01;
    for (uint32_t r = 0; r < 27u; ++r) {
        for (uint32_t c = 0; c < 35u; ++c) {
            const double x = 125.0 * c - 2125.0;
            const double y = 125.0 * r - 1625.0;
            const double scale = 1.0 + 0.03 * (x * x + y * y) / (2500.0 * 2500.0);
            record->gridNodes[r * 35u + c] =
                ZANPointF{static_cast<float>(scale * (std::cos(turn) * x - std::sin(turn) * y)),
                          static_cast<float>(scale * (std::sin(turn) * x + std::cos(turn) * y))};
        }
    }
}

// A raster over the frame and a margin around it, seeded random points in the same area,
// the frame's corners and points far beyond it (extrapolated).
std::vector<ZANPointF> testPoints(TestRandom& random) {
    std::vector<ZANPointF> points;
    for (float y = -250.0f; y <= kHeight + 250.0f; y += 62.25f) {
        for (float x = -250.0f; x <= kWidth + 250.0f; x += 62.25f) {
            points.push_back(ZANPointF{x, y});
        }
    }
    for (int k = 0; k < 2000; ++k) {
        const float x = random.uniform(-300.0f, kWidth + 300.0f);
        const float y = random.uniform(-300.0f, kHeight + 300.0f);
        points.push_back(ZANPointF{x, y});
    }
    for (const ZANPointF corner :
         {ZANPointF{0.0f, 0.0f}, ZANPointF{kWidth, 0.0f}, ZANPointF{0.0f, kHeight},
          ZANPointF{kWidth, kHeight}, ZANPointF{-6000.0f, -4000.0f}, ZANPointF{9000.0f, 1500.0f},
          ZANPointF{2000.0f, 8000.0f}}) {
        points.push_back(corner);
    }
    return points;
}

struct ScratchWarp {
    ScratchWarp() { EXPECT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(1u, &warp), IQ_RESULT_SUCCESS); }
    ~ScratchWarp() { ZanIQUtils::DeAllocateTarnWarpsMemory(1u, &warp); }
    ScratchWarp(const ScratchWarp&) = delete;
    ScratchWarp& operator=(const ScratchWarp&) = delete;
    void* warp = nullptr;
};

// The given points in one call, in place.
void convert(const OXAWarpsCropTransform& record, std::vector<ZANPointF>& points, void* scratch) {
    ASSERT_EQ(
        ZanIQUtils::ConvertToApplyWarpsForPoints(&record, static_cast<unsigned>(points.size()),
                                                 points.data(), points.data(), scratch),
        IQ_RESULT_SUCCESS);
}

TEST(PointOrder, EachAnswerIsThePointsOwnOnWarpsThatDoNotFold) {
    const struct {
        const char* name;
        void (*build)(OXAWarpsCropTransform*);
    } warps[] = {
        {"default warp", ZanIQBuildDefaultRecord},
        {"35 x 27 lens grid", buildLensRecord},
    };
    TestRandom random(TestRandom::SeedFromEnvironment(0x0de5ull));
    const std::vector<ZANPointF> points = testPoints(random);
    // The orders, as the input index at each position of the call.
    std::vector<size_t> identity(points.size());
    for (size_t i = 0; i < identity.size(); ++i) {
        identity[i] = i;
    }
    std::vector<size_t> reversed(identity.rbegin(), identity.rend());
    std::vector<size_t> shuffled = identity;
    for (size_t i = shuffled.size() - 1u; i > 0u; --i) {
        std::swap(shuffled[i], shuffled[random.below(static_cast<uint32_t>(i + 1u))]);
    }
    const struct {
        const char* name;
        const std::vector<size_t>& order;
    } orders[] = {{"in one call", identity}, {"reversed", reversed}, {"shuffled", shuffled}};

    ScratchWarp scratch;
    auto record = std::make_unique<OXAWarpsCropTransform>();
    for (const auto& w : warps) {
        SCOPED_TRACE(w.name);
        w.build(record.get());
        std::vector<ZANPointF> alone(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            std::vector<ZANPointF> one{points[i]};
            convert(*record, one, scratch.warp);
            alone[i] = one[0];
            ASSERT_TRUE(std::isfinite(alone[i].x) && std::isfinite(alone[i].y))
                << "(" << points[i].x << ", " << points[i].y << ") is mapped";
        }
        for (const auto& o : orders) {
            std::vector<ZANPointF> together(points.size());
            for (size_t k = 0; k < o.order.size(); ++k) {
                together[k] = points[o.order[k]];
            }
            convert(*record, together, scratch.warp);
            for (size_t k = 0; k < o.order.size(); ++k) {
                const size_t i = o.order[k];
                ASSERT_TRUE(bitsOf(together[k].x) == bitsOf(alone[i].x) &&
                            bitsOf(together[k].y) == bitsOf(alone[i].y))
                    << o.name << ", position " << k << ": (" << points[i].x << ", " << points[i].y
                    << ") gives " << hexOf(together[k].x) << ", " << hexOf(together[k].y)
                    << " against " << hexOf(alone[i].x) << ", " << hexOf(alone[i].y) << " alone";
            }
        }
    }
}

}  // namespace
