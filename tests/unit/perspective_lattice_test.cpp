// Lattice resampling of a perspective part where the column runs do not apply: node by node,
// with the point transform's own messages. (That the runs give the bits of the point transform
// is checked by tests/check/fastpath_check.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "LogCapture.h"
#include "TarnWarpInternal.h"

namespace {

struct Tiling {
    uint32_t columns, rows;
};

// Counts the point transform refuses give what it gives and log what it logs, node by node.
TEST(PerspectiveLattice, RefusedTilingsFallBackNodeByNode) {
    float tiles[81] = {};
    const Tiling refused[] = {{0u, 3u}, {3u, 0u}, {2u, 5u}};
    for (const Tiling& tiling : refused) {
        const TarnWarpMatrices_t part{true,        {8192u, 6144u}, CENTERED, 0u,
                                      tiling.rows, tiling.columns, tiles};
        TarnWarpGridCoord_t actual[6];
        TarnWarpGridCoord_t expected[6];
        size_t actualLines = 0u;
        {
            LogCapture capture;
            perspectiveTransformLattice(&part, 3u, 2u, -10.0f, 4.0f, 5.0f, 0.5f, actual);
            actualLines = capture.texts(VEXA_HOST_SINK_VEXA_LOG).size();
        }
        LogCapture capture;
        for (uint32_t k = 0u; k < 6u; ++k) {
            const double x = static_cast<double>(TarnInternalLatticePosition(k % 3u, 4.0f, -10.0f));
            const double y = static_cast<double>(TarnInternalLatticePosition(k / 3u, 0.5f, 5.0f));
            perspectiveTransform(Coord{x, y}, &part, &expected[k]);
        }
        EXPECT_EQ(actualLines, capture.texts(VEXA_HOST_SINK_VEXA_LOG).size());
        EXPECT_EQ(actualLines, 6u);
        EXPECT_EQ(std::memcmp(actual, expected, sizeof actual), 0)
            << tiling.columns << "x" << tiling.rows;
    }
}

}  // namespace
