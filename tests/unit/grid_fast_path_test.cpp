// The forward transform's shorter way for the lattices of the warp block (outer ring, 67 x 51
// and 35 x 27 nodes) against the general path: the same bits for every point, inside the
// lattice, in its edge cells, on cell borders, far outside, NaN and infinite, over lattices
// of irregular nodes and of nodes that are themselves infinite or NaN.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"

namespace {

// Bits, with every NaN as one value: which operand's NaN an operation passes on is the
// processor's choice and the instruction's operand order, not part of the result.
uint32_t resultBits(float v) {
    return std::isnan(v) ? 0x7FC00000u : bitsOf(v);
}

struct Lattice {
    uint32_t columns;
    uint32_t rows;
    uint32_t step;
};

enum class Nodes { kIrregular, kWithSpecials };

std::vector<TarnWarpGridCoord_t> makeNodes(const Lattice& lattice, Nodes kind, TestRandom& random) {
    std::vector<TarnWarpGridCoord_t> nodes(static_cast<size_t>(lattice.columns) * lattice.rows);
    const float step = static_cast<float>(lattice.step);
    for (uint32_t r = 0; r < lattice.rows; ++r) {
        for (uint32_t c = 0; c < lattice.columns; ++c) {
            // Near the lattice position, with full mantissas so that every rounding shows.
            const float x = -4096.0f + (static_cast<float>(c) - 1.0f) * step;
            const float y = -3072.0f + (static_cast<float>(r) - 1.0f) * step;
            TarnWarpGridCoord_t& n = nodes[static_cast<size_t>(r) * lattice.columns + c];
            n.x = x + random.uniform(-40.0f, 40.0f);
            n.y = y + random.uniform(-40.0f, 40.0f);
            if (kind == Nodes::kWithSpecials && random.below(16u) == 0u) {
                n.x = random.withSpecials(-1e30f, 1e30f);
                n.y = random.withSpecials(-1e30f, 1e30f);
            }
        }
    }
    return nodes;
}

// Points on and beside the borders of every cell, inside the lattice and beyond it.
std::vector<TarnWarpGridCoord_t> makePoints(const Lattice& lattice, TestRandom& random) {
    std::vector<TarnWarpGridCoord_t> points;
    const float step = static_cast<float>(lattice.step);
    const float nudges[] = {0.0f,         1.0f / 32.0f,  -1.0f / 32.0f,
                            1.0f / 16.0f, -1.0f / 16.0f, 1.0f / 32.0f - 0x1p-20f,
                            step / 2.0f,  -0x1p-30f};
    // Node k of the lattice lies at -4096 + (k - 3) * step along x (-3072 along y); the
    // borders run from beyond the outer ring to beyond the far edge.
    for (int k = -1; k <= static_cast<int>(lattice.columns) + 1; ++k) {
        const float border = -4096.0f + static_cast<float>(k - 3) * step;
        for (float nudge : nudges) {
            points.push_back({border + nudge, random.uniform(-3300.0f, 3300.0f)});
        }
    }
    for (int k = -1; k <= static_cast<int>(lattice.rows) + 1; ++k) {
        const float border = -3072.0f + static_cast<float>(k - 3) * step;
        for (float nudge : nudges) {
            points.push_back({random.uniform(-4300.0f, 4300.0f), border + nudge});
            points.push_back({border - nudge, border + nudge});
        }
    }
    for (int n = 0; n < 20000; ++n) {
        if (n % 8 == 0) {
            points.push_back(
                {random.withSpecials(-5000.0f, 5000.0f), random.withSpecials(-4000.0f, 4000.0f)});
        } else {
            points.push_back(
                {random.uniform(-5000.0f, 5000.0f), random.uniform(-4000.0f, 4000.0f)});
        }
    }
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const TarnWarpGridCoord_t specials[] = {
        {kNaN, kNaN},         {kNaN, 100.0f},     {-kInf, 0.0f},          {0.0f, kInf},
        {FLT_MAX, -FLT_MAX},  {0x1p27f, 0.0f},    {-0x1p27f, -0x1p27f},   {4095.97f, 3071.97f},
        {-4096.0f, -3072.0f}, {4096.0f, 3072.0f}, {-4096.04f, -3072.04f}, {-0.0f, -0.0f},
    };
    points.insert(points.end(), std::begin(specials), std::end(specials));
    return points;
}

TEST(GridFastPath, AgreesWithTheGeneralPathBitForBit) {
    const Lattice lattices[] = {{67u, 51u, 128u}, {35u, 27u, 256u}};
    const Nodes kinds[] = {Nodes::kIrregular, Nodes::kWithSpecials};
    TestRandom random(TestRandom::SeedFromEnvironment(0x5eed0f0a57ull));
    for (const Lattice& lattice : lattices) {
        for (Nodes kind : kinds) {
            SCOPED_TRACE(testing::Message() << lattice.columns << " x " << lattice.rows
                                            << (kind == Nodes::kIrregular ? "" : ", specials"));
            std::vector<TarnWarpGridCoord_t> nodes = makeNodes(lattice, kind, random);
            const TarnWarpGrid_t grid{true,         {TARN_VIRTUAL_WIDTH, TARN_VIRTUAL_HEIGHT},
                                      lattice.rows, lattice.columns,
                                      nodes.data(), EXTRAPOLATION_TYPE_OUTER_RING,
                                      nullptr};
            LogCapture capture;
            size_t mismatches = 0;
            for (const TarnWarpGridCoord_t& p : makePoints(lattice, random)) {
                TarnWarpGridCoord_t fast{-1.0f, -1.0f};
                TarnWarpGridCoord_t general{-2.0f, -2.0f};
                gridTransform(p, &grid, &fast);
                TarnInternalGridTransformGeneral(p, &grid, &general);
                if (resultBits(fast.x) != resultBits(general.x) ||
                    resultBits(fast.y) != resultBits(general.y)) {
                    if (++mismatches <= 5u) {
                        ADD_FAILURE()
                            << std::hexfloat << "(" << p.x << ", " << p.y << "): (" << fast.x
                            << ", " << fast.y << ") vs (" << general.x << ", " << general.y << ")";
                    }
                }
            }
            EXPECT_EQ(mismatches, 0u);
            EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty());
        }
    }
}

}  // namespace
