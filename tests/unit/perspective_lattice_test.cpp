// Lattice resampling of a perspective part: node for node the bits of perspectiveTransform,
// for every tiling, lattice and matrix the assist grids can meet and some they cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"

namespace {

// Exact bits, except that a NaN counts as one value, as in the determinism digest: which NaN
// operand an instruction passes on, and so the sign, is the compiler's choice.
bool sameValue(float a, float b) {
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

struct Lattice {
    const char* name;
    uint32_t columns, rows;
    float originX, stepX, originY, stepY;
};

// The assist-grid extents (plain and both outer rings), small and odd lattices, half steps
// across the domain that meet every tile centre exactly, one narrower than the domain, rows
// that meet the tile rows bottom first, and steps the column runs cannot use (decreasing, NaN).
const Lattice kLattices[] = {
    {"16x16", 16u, 16u, -4096.0f, 8192.0f / 15.0f, -3072.0f, 6144.0f / 15.0f},
    {"2x2", 2u, 2u, -4096.0f, 8192.0f, -3072.0f, 6144.0f},
    {"17x5", 17u, 5u, -4096.0f, 8192.0f / 16.0f, -3072.0f, 6144.0f / 4.0f},
    {"67x51 narrow ring", 67u, 51u, -4224.0f, 128.0f, -3200.0f, 128.0f},
    {"35x27 wide ring", 35u, 27u, -4352.0f, 256.0f, -3328.0f, 256.0f},
    {"every half column", 16385u, 2u, -4096.0f, 0.5f, -2048.5f, 4095.0f},
    {"every half row", 3u, 12289u, -2731.0f, 2731.0f, -3072.0f, 0.5f},
    {"narrow band", 9u, 40u, 1000.0f, 3.0f, -3500.0f, 180.0f},
    {"decreasing rows", 20u, 9u, -4096.0f, 431.0f, 3072.0f, -768.0f},
    {"decreasing columns", 12u, 7u, 4096.0f, -700.0f, 3072.0f, -900.0f},
    {"NaN step", 5u, 4u, -4096.0f, NAN, -3072.0f, 2048.0f},
};

struct Tiling {
    uint32_t columns, rows;
};

const Tiling kTilings[] = {{1u, 1u}, {2u, 1u}, {1u, 2u}, {2u, 2u}, {3u, 3u}, {2u, 3u},
                           {3u, 2u}, {4u, 2u}, {1u, 9u}, {9u, 1u}, {3u, 1u}, {5u, 1u}};

// Near-identity tiles with small perspective terms, or (special) entries that are sometimes
// zero, denormal, infinite, NaN or huge.
void fillTiles(TestRandom& random, bool special, uint32_t count, float* tiles) {
    for (uint32_t k = 0u; k < count; ++k) {
        float* m = tiles + 9u * k;
        const float base[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        const float scale[9] = {0.05f, 0.05f, 200.0f, 0.05f, 0.05f, 200.0f, 1e-5f, 1e-5f, 0.05f};
        for (int e = 0; e < 9; ++e) {
            m[e] = special ? random.withSpecials(base[e] - scale[e], base[e] + scale[e])
                           : base[e] + random.uniform(-scale[e], scale[e]);
        }
    }
}

TEST(PerspectiveLattice, EveryNodeHasTheBitsOfThePointTransform) {
    TestRandom random(TestRandom::SeedFromEnvironment(0x5eed1a77u));
    std::vector<TarnWarpGridCoord_t> actual;
    for (const Tiling& tiling : kTilings) {
        for (const Lattice& lattice : kLattices) {
            for (int trial = 0; trial < 6; ++trial) {
                const bool special = trial >= 3;
                float tiles[81];
                fillTiles(random, special, tiling.columns * tiling.rows, tiles);
                const TarnWarpMatrices_t part{true,        {8192u, 6144u}, CENTERED, 256u,
                                              tiling.rows, tiling.columns, tiles};
                const size_t nodes = static_cast<size_t>(lattice.columns) * lattice.rows;
                actual.assign(nodes + 1u, TarnWarpGridCoord_t{-7.0f, -7.0f});
                perspectiveTransformLattice(&part, lattice.columns, lattice.rows, lattice.originX,
                                            lattice.stepX, lattice.originY, lattice.stepY,
                                            actual.data());
                for (uint32_t r = 0u; r < lattice.rows; ++r) {
                    for (uint32_t c = 0u; c < lattice.columns; ++c) {
                        const float x =
                            TarnInternalLatticePosition(c, lattice.stepX, lattice.originX);
                        const float y =
                            TarnInternalLatticePosition(r, lattice.stepY, lattice.originY);
                        TarnWarpGridCoord_t expected{};
                        perspectiveTransform(Coord{static_cast<double>(x), static_cast<double>(y)},
                                             &part, &expected);
                        const TarnWarpGridCoord_t got = actual[r * lattice.columns + c];
                        ASSERT_TRUE(sameValue(got.x, expected.x) && sameValue(got.y, expected.y))
                            << tiling.columns << "x" << tiling.rows << " tiles, " << lattice.name
                            << ", trial " << trial << ", node (" << c << ", " << r << "): ("
                            << hexOf(got.x) << ", " << hexOf(got.y) << ") expected ("
                            << hexOf(expected.x) << ", " << hexOf(expected.y) << ")";
                    }
                }
                EXPECT_EQ(actual[nodes].x, -7.0f) << "nothing written beyond the lattice";
            }
        }
    }
}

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
