// The inverse grid step's walk to a node near each point, checked against a plain scan of
// the neighbour ring on grids built to trip a hurried walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "LatticeGrids.h"
#include "TarnRingStep.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"

namespace {

// The walk as a plain scan, neighbour by neighbour in ring order with each bound tested on
// its own, and the unrefined step built on it: the reference for the library's walk.
GridPoint plainWalk(const TarnWarpGrid_t& g, GridPoint start, const TarnWarpGridCoord_t& p) {
    static const int32_t kColumn[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int32_t kRow[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    auto value = [&](GridPoint n) { return g.grid[n.row * g.numColumns + n.column]; };
    GridPoint current = start;
    float best = squaredDistance(value(current), p);
    for (;;) {
        GridPoint next = current;
        for (int k = 0; k < 8; ++k) {
            const GridPoint n{current.column + static_cast<uint32_t>(kColumn[k]),
                              current.row + static_cast<uint32_t>(kRow[k])};
            if (n.column >= g.numColumns || n.row >= g.numRows) {
                continue;
            }
            const float d = squaredDistance(value(n), p);
            if (d < best) {
                best = d;
                next = n;
            }
        }
        if (next.column == current.column && next.row == current.row) {
            return current;
        }
        current = next;
    }
}

GridPoint plainNearest(const TarnWarpGrid_t& g, const TarnWarpGridCoord_t& p) {
    uint32_t bestIndex = 0;
    float best = squaredDistance(g.grid[0], p);
    for (uint32_t k = 1; k < g.numColumns * g.numRows; ++k) {
        const float d = squaredDistance(g.grid[k], p);
        if (d < best) {
            best = d;
            bestIndex = k;
        }
    }
    return GridPoint{bestIndex % g.numColumns, bestIndex / g.numColumns};
}

void plainInverse(const TestGrid& t, std::vector<TarnWarpGridCoord_t>& points) {
    const TarnWarpGrid_t& g = t.grid;
    GridPoint start{g.numColumns / 2u, g.numRows / 2u};
    for (TarnWarpGridCoord_t& p : points) {
        Barycentric found{};
        GridPoint anchor = plainWalk(g, start, p);
        if (findBarycentricCoordinates(&g, anchor, p, &found, true) != 0) {
            anchor = plainNearest(g, p);
            if (findBarycentricCoordinates(&g, anchor, p, &found, true) != 0) {
                p = TarnWarpGridCoord_t{std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::quiet_NaN()};
                continue;
            }
        }
        TarnWarpGridCoord_t l[3];
        for (int k = 0; k < 3; ++k) {
            l[k] = t.position(found.vertices[k].column, found.vertices[k].row);
        }
        const double* w = found.lambdas;
        const double x = (w[0] * static_cast<double>(l[0].x) + w[1] * static_cast<double>(l[1].x)) +
                         w[2] * static_cast<double>(l[2].x);
        const double y = (w[0] * static_cast<double>(l[0].y) + w[1] * static_cast<double>(l[1].y)) +
                         w[2] * static_cast<double>(l[2].y);
        p = TarnWarpGridCoord_t{static_cast<float>(x), static_cast<float>(y)};
        start = anchor;
    }
}

// Grids built to trip a hurried walk: node values on a coarse raster, so that distances tie
// often; NaN, infinite and huge nodes; thin grids where most nodes lie on the border. Points
// near nodes, exactly on them, NaN, far outside and so large that distances overflow. Each
// point's walk starts at the previous anchor, so a wrong node also derails later points.
// None of these grids is refined: the result is the walk's node, the triangle around it and
// the weights applied to the lattice.
TEST(InverseGrid, WalkFollowsThePlainDescentOnAdversarialGrids) {
    struct Shape {
        uint32_t columns;
        uint32_t rows;
        TarnWarpExtrapolationType_t type;
        const LatticeBounds* bounds;
    };
    const Shape shapes[] = {
        {9u, 7u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
        {20u, 15u, EXTRAPOLATION_TYPE_OUTER_RING, &kRingOtherLattice},
        {16u, 16u, EXTRAPOLATION_TYPE_FOUR_CORNERS, &kDomainLattice},
        {2u, 2u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
        {2u, 40u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
        {40u, 3u, EXTRAPOLATION_TYPE_NONE, &kDomainLattice},
    };
    TestRandom random(TestRandom::SeedFromEnvironment(0x3a1c0b5eull));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 100; ++round) {
            TestGrid t(shape.columns, shape.rows, shape.type, *shape.bounds);
            // Rounds alternate between smooth grids (long walks) and coarse noise (ties).
            const float jitter = round % 2 == 0 ? 200.0f : 5000.0f;
            for (TarnWarpGridCoord_t& n : t.nodes) {
                n.x = std::round((n.x + random.uniform(-jitter, jitter)) / 256.0f) * 256.0f;
                n.y = std::round((n.y + random.uniform(-jitter, jitter)) / 256.0f) * 256.0f;
                const uint32_t special = random.below(40);
                if (special == 0) {
                    n.x = nan;
                } else if (special == 1) {
                    n.y = inf;
                } else if (special == 2) {
                    n = TarnWarpGridCoord_t{3e38f, -3e38f};
                }
            }
            std::vector<TarnWarpGridCoord_t> points(60);
            for (TarnWarpGridCoord_t& p : points) {
                const TarnWarpGridCoord_t& n =
                    t.nodes[random.below(static_cast<uint32_t>(t.nodes.size()))];
                switch (random.below(8)) {
                    case 0:
                        p = n;
                        break;
                    case 1:
                        p = TarnWarpGridCoord_t{random.withSpecials(-5000.0f, 5000.0f),
                                                random.withSpecials(-4000.0f, 4000.0f)};
                        break;
                    case 2:
                        p = TarnWarpGridCoord_t{2e38f, random.uniform(-3000.0f, 3000.0f)};
                        break;
                    default:
                        p = TarnWarpGridCoord_t{
                            n.x + 128.0f * static_cast<float>(random.below(5)) - 256.0f,
                            n.y + 128.0f * static_cast<float>(random.below(5)) - 256.0f};
                        break;
                }
            }
            std::vector<TarnWarpGridCoord_t> expected = points;
            plainInverse(t, expected);
            ASSERT_EQ(transformInverseGrid(&t.grid, points.data(),
                                           static_cast<unsigned>(points.size()), true),
                      TARN_WARP_OK);
            for (size_t i = 0; i < points.size(); ++i) {
                ASSERT_EQ(bits(points[i].x), bits(expected[i].x))
                    << shape.columns << " x " << shape.rows << ", round " << round << ", point "
                    << i;
                ASSERT_EQ(bits(points[i].y), bits(expected[i].y))
                    << shape.columns << " x " << shape.rows << ", round " << round << ", point "
                    << i;
            }
        }
    }
}

}  // namespace

// The walk's step off the border takes all eight distances at once (vectors where the
// processor has them): each must be the very value of the scalar evaluation, on NaN and
// infinite nodes, a NaN point and sums that overflow, and the step must pick what a scan of
// those values picks, ties included.
TEST(InverseGrid, RingDistancesEqualTheScalarEvaluation) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values a node component may take: many equal ones so that lanes tie, and the extremes.
    const float values[] = {0.0f,   -0.0f, 1.0f, -1.0f, 2.0f, 3.0f, 1e-40f, 1e19f,
                            -3e38f, 3e38f, inf,  -inf,  nan,  0.5f, 1.5f};
    TestRandom random(TestRandom::SeedFromEnvironment(0x51e9c0deull));
    for (int round = 0; round < 20000; ++round) {
        TarnWarpGridCoord_t nodes[9];
        for (TarnWarpGridCoord_t& n : nodes) {
            n.x = values[random.below(sizeof values / sizeof values[0])];
            n.y = values[random.below(sizeof values / sizeof values[0])];
        }
        const TarnWarpGridCoord_t point =
            round % 7 == 0 ? TarnWarpGridCoord_t{nan, 0.0f}
                           : TarnWarpGridCoord_t{values[random.below(6)], values[random.below(6)]};
        const TarnWarpGridCoord_t& centre = nodes[4];
        float expected[8];
        float got[8];
        TarnInternalRingDistancesScalar(&centre, 3, point, expected);
        TarnInternalRingDistances(&centre, 3, point, got);
        for (int k = 0; k < 8; ++k) {
            const bool same = std::memcmp(&got[k], &expected[k], sizeof got[k]) == 0 ||
                              (std::isnan(got[k]) && std::isnan(expected[k]));
            ASSERT_TRUE(same) << "round " << round << " lane " << k;
        }
        float best = round % 11 == 0 ? nan : squaredDistance(centre, point);
        int scanned = -1;
        float nearest = best;
        for (int k = 0; k < 8; ++k) {
            if (expected[k] < nearest) {
                nearest = expected[k];
                scanned = k;
            }
        }
        ASSERT_EQ(TarnInternalRingStep(&centre, 3, point, &best), scanned) << "round " << round;
    }
}
