// Inverse grid mapping: the step's checks, the triangle test around an anchor, the walk and
// its start node, extrapolation, unmapped points, the refinement's forward evaluations and
// the round trip through the forward transform on lens grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "LatticeGrids.h"
#include "LogCapture.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"

namespace {

TarnWarpGridCoord_t inverse(const TarnWarpGrid_t& grid, TarnWarpGridCoord_t point,
                            bool allowApproximation = true) {
    EXPECT_EQ(transformInverseGrid(&grid, &point, 1u, allowApproximation), TARN_WARP_OK);
    return point;
}

// ---- Step checks --------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    bool enable;
    TarnWarpDomain_t domain;
    uint32_t columns;
    uint32_t rows;
    TarnWarpResult_t code;
    const char* message;  // the one expected line, or null for none
};

TEST(InverseGrid, RefusesGridsItCannotInvertWithoutTouchingPoints) {
    const RefusalCase cases[] = {
        {"not virtual",
         true,
         {8192u, 6143u},
         16u,
         16u,
         TARN_WARP_ERR_TRANSFORM,
         "transformInverseGrid() Tarn transformInverseGrid is not in virtual domain 8192 x 6143"},
        {"one column",
         true,
         {8192u, 6144u},
         1u,
         16u,
         TARN_WARP_ERR_TRANSFORM,
         "transformInverseGrid() Tarn transformInverseGrid invalid grid 1 x 16"},
        {"one row",
         true,
         {8192u, 6144u},
         67u,
         1u,
         TARN_WARP_ERR_TRANSFORM,
         "transformInverseGrid() Tarn transformInverseGrid invalid grid 67 x 1"},
        {"no nodes",
         true,
         {8192u, 6144u},
         0u,
         0u,
         TARN_WARP_ERR_TRANSFORM,
         "transformInverseGrid() Tarn transformInverseGrid invalid grid 0 x 0"},
        // The virtual-domain check comes first.
        {"one node, not virtual",
         true,
         {4000u, 3000u},
         1u,
         1u,
         TARN_WARP_ERR_TRANSFORM,
         "transformInverseGrid() Tarn transformInverseGrid is not in virtual domain 4000 x 3000"},
        {"disabled", false, {4000u, 3000u}, 0u, 0u, TARN_WARP_OK, nullptr},
    };
    TarnWarpGridCoord_t nodes[16 * 16] = {};
    for (const RefusalCase& c : cases) {
        TarnWarpGrid_t grid{c.enable, c.domain, c.rows, c.columns, nodes, EXTRAPOLATION_TYPE_NONE,
                            nullptr};
        TarnWarpGridCoord_t points[2] = {{12.5f, -7.25f},
                                         {std::numeric_limits<float>::quiet_NaN(), 3.0f}};
        const uint32_t before[4] = {bits(points[0].x), bits(points[0].y), bits(points[1].x),
                                    bits(points[1].y)};
        LogCapture capture;
        EXPECT_EQ(transformInverseGrid(&grid, points, 2u, true), c.code) << c.name;
        const std::vector<std::string> lines = capture.texts(VEXA_HOST_SINK_VEXA_LOG);
        if (c.message == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find(c.message), std::string::npos) << c.name << ": " << lines[0];
        }
        const uint32_t after[4] = {bits(points[0].x), bits(points[0].y), bits(points[1].x),
                                   bits(points[1].y)};
        EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << c.name;
    }
}

// ---- Triangle test around an anchor -------------------------------------------------------

// 5 x 5 nodes 2048 x 1536 apart: every weight numerator is an exact product.
struct SmallGrid : TestGrid {
    SmallGrid() : TestGrid(5u, 5u, EXTRAPOLATION_TYPE_NONE, kDomainLattice) {}
};

constexpr GridPoint kSentinelVertex{99u, 99u};

Barycentric sentinelRecord() {
    Barycentric b{};
    for (GridPoint& v : b.vertices) {
        v = kSentinelVertex;
    }
    return b;
}

std::string vertexText(const GridPoint& v) {
    return "(" + std::to_string(v.column) + ", " + std::to_string(v.row) + ")";
}

// The triangle found: the anchor, then the two neighbours expected.
void expectTriangle(const Barycentric& out, GridPoint anchor, GridPoint second, GridPoint third,
                    const std::string& what) {
    const GridPoint expected[3] = {anchor, second, third};
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(out.vertices[k].column == expected[k].column &&
                    out.vertices[k].row == expected[k].row)
            << what << ": vertex " << k << " is " << vertexText(out.vertices[k]) << ", expected "
            << vertexText(expected[k]);
    }
}

void expectWeights(const Barycentric& out, const double expected[3], const std::string& what) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(out.lambdas[k], expected[k], 1e-12) << what << ": weight " << k;
    }
}

struct TriangleCase {
    const char* name;
    GridPoint anchor;
    TarnWarpGridCoord_t point;
    GridPoint second;  // expected vertices 1 and 2, when a triangle is found
    GridPoint third;
    double lambdas[3];
};

// A point on an edge that two triangles share belongs to the first in ring order
// (E, SE, S, SW, W, NW, N, NE).
TEST(InverseGrid, SharedEdgeGoesToTheFirstTriangleInRingOrder) {
    SmallGrid g;
    const GridPoint centre{2u, 2u};  // node value (0, 0)
    // clang-format off
    const TriangleCase cases[] = {
        {"on the node", centre, {0.0f, 0.0f}, {3u, 2u}, {3u, 3u}, {1.0, 0.0, 0.0}},
        {"E-SE / SE-S: diagonal to SE", centre, {1024.0f, 768.0f}, {3u, 2u}, {3u, 3u},
         {0.5, 0.0, 0.5}},
        {"SE-S / S-SW: edge to S", centre, {0.0f, 768.0f}, {3u, 3u}, {2u, 3u}, {0.5, 0.0, 0.5}},
        {"NE-E / E-SE: edge to E", centre, {1024.0f, 0.0f}, {3u, 2u}, {3u, 3u}, {0.5, 0.5, 0.0}},
        {"NW-N / N-NE: edge to N", centre, {0.0f, -768.0f}, {1u, 1u}, {2u, 1u}, {0.5, 0.0, 0.5}},
        {"inside W-NW only", centre, {-1536.0f, -384.0f}, {1u, 2u}, {1u, 1u}, {0.25, 0.5, 0.25}},
        // Containment allows weights down to -0.00001 and up to 1.00001.
        {"just across the edge to E", centre, {1024.0f, -0x1p-9f}, {3u, 2u}, {3u, 3u},
         {0.5, 0.5 + 0x1p-9 / 1536.0, -0x1p-9 / 1536.0}},
        {"just behind the node", centre, {-0x1p-7f, -0x1p-7f}, {3u, 2u}, {3u, 3u},
         {1.0 + 0x1p-7 / 2048.0, 0x1p-7 / 1536.0 - 0x1p-7 / 2048.0, -0x1p-7 / 1536.0}},
        {"beyond the tolerance across the edge to E", centre, {1024.0f, -0x1p-3f},
         {3u, 1u}, {3u, 2u}, {0.5, 0x1p-3 / 1536.0, 0.5 - 0x1p-3 / 1536.0}},
    };
    // clang-format on
    for (const TriangleCase& c : cases) {
        for (bool allowApproximation : {false, true}) {
            Barycentric out = sentinelRecord();
            ASSERT_EQ(
                findBarycentricCoordinates(&g.grid, c.anchor, c.point, &out, allowApproximation), 0)
                << c.name;
            expectTriangle(out, c.anchor, c.second, c.third, c.name);
            expectWeights(out, c.lambdas, c.name);
        }
    }
}

// At a corner only two triangles have both neighbours inside the grid, on an edge four. A
// point outside all of them leaves the vertices as they were and the weights of the last
// triangle examined; with approximation the best of them (smallest largest squared weight)
// is taken.
TEST(InverseGrid, CornerAndEdgeAnchorsExamineOnlyTrianglesInsideTheGrid) {
    SmallGrid g;
    // clang-format off
    const TriangleCase lastExamined[] = {
        // Top-left (-4096, -3072): (E, SE) and (SE, S); last is (SE, S).
        {"top-left corner", {0u, 0u}, {-5000.0f, -4000.0f}, {1u, 1u}, {0u, 1u},
         {2464.0 / 1536.0, -904.0 / 2048.0, 1.0 - 2464.0 / 1536.0 + 904.0 / 2048.0}},
        // Bottom-right (4096, 3072): (W, NW) and (NW, N); last is (NW, N).
        {"bottom-right corner", {4u, 4u}, {5000.0f, 4000.0f}, {3u, 3u}, {4u, 3u},
         {2464.0 / 1536.0, -904.0 / 2048.0, 1.0 - 2464.0 / 1536.0 + 904.0 / 2048.0}},
        // Top edge (0, -3072): (E, SE), (SE, S), (S, SW), (SW, W); last is (SW, W).
        {"top edge", {2u, 0u}, {100.0f, -4000.0f}, {1u, 1u}, {1u, 0u},
         {1.0 + 100.0 / 2048.0, -928.0 / 1536.0, 928.0 / 1536.0 - 100.0 / 2048.0}},
    };
    // clang-format on
    for (const TriangleCase& c : lastExamined) {
        Barycentric out = sentinelRecord();
        EXPECT_EQ(findBarycentricCoordinates(&g.grid, c.anchor, c.point, &out, false), 1) << c.name;
        expectTriangle(out, kSentinelVertex, kSentinelVertex, kSentinelVertex, c.name);
        expectWeights(out, c.lambdas, c.name);
    }

    // With approximation at the top-left corner: (E, SE) has the largest weight 1.44 against
    // 1.60 for (SE, S), so (E, SE) is taken with its weights.
    Barycentric out = sentinelRecord();
    ASSERT_EQ(
        findBarycentricCoordinates(&g.grid, GridPoint{0u, 0u}, {-5000.0f, -4000.0f}, &out, true),
        0);
    expectTriangle(out, {0u, 0u}, {1u, 0u}, {1u, 1u}, "best at the corner");
    const double expected[3] = {2952.0 / 2048.0, 1.0 - 2952.0 / 2048.0 + 928.0 / 1536.0,
                                -928.0 / 1536.0};
    expectWeights(out, expected, "best at the corner");

    // On the corner's diagonal both triangles score 1.5^2: the first keeps its place.
    out = sentinelRecord();
    ASSERT_EQ(
        findBarycentricCoordinates(&g.grid, GridPoint{0u, 0u}, {-5120.0f, -3840.0f}, &out, true),
        0);
    expectTriangle(out, {0u, 0u}, {1u, 0u}, {1u, 1u}, "tie on the diagonal");
}

// A triangle with two coincident vertices has D = 0 and infinite or NaN weights: it neither
// contains a point nor serves as an approximation.
TEST(InverseGrid, DegenerateTrianglesAreNeverAccepted) {
    SmallGrid g;
    // E of the centre moved onto SE: the first triangle (centre, E, SE) collapses onto the
    // segment from the centre to SE, on which the point lies.
    g.node(3u, 2u) = g.node(3u, 3u);
    Barycentric out = sentinelRecord();
    ASSERT_EQ(
        findBarycentricCoordinates(&g.grid, GridPoint{2u, 2u}, {1024.0f, 768.0f}, &out, false), 0);
    expectTriangle(out, {2u, 2u}, {3u, 3u}, {2u, 3u}, "(SE, S), the next triangle");

    // All nodes on one line: no triangle at all, even with approximation, so the point is
    // left unmapped.
    SmallGrid line;
    for (uint32_t r = 0; r < 5u; ++r) {
        for (uint32_t c = 0; c < 5u; ++c) {
            const float t = static_cast<float>(c + 5u * r);
            line.node(c, r) = TarnWarpGridCoord_t{16.0f * t, 8.0f * t};
        }
    }
    for (const TarnWarpGridCoord_t point :
         {TarnWarpGridCoord_t{64.0f, 32.0f}, TarnWarpGridCoord_t{100.0f, -300.0f}}) {
        out = sentinelRecord();
        EXPECT_EQ(findBarycentricCoordinates(&line.grid, GridPoint{2u, 2u}, point, &out, true), 1);
        const TarnWarpGridCoord_t result = inverse(line.grid, point);
        EXPECT_TRUE(std::isnan(result.x) && std::isnan(result.y));
    }
}

// ---- Whole step on identity grids ---------------------------------------------------------

struct IdentityCase {
    const char* name;
    uint32_t columns;
    uint32_t rows;
    TarnWarpExtrapolationType_t type;
    LatticeBounds lattice;
};

// Nodes at their own lattice positions: every point of the lattice maps onto itself up to
// rounding, whether or not the grid is refined. A wrong lattice (bounds, steps, the outer
// ring's extra step) moves points by tens of units or more.
TEST(InverseGrid, IdentityGridsMapPointsOntoThemselves) {
    const IdentityCase cases[] = {
        {"assist 16 x 16, none", 16u, 16u, EXTRAPOLATION_TYPE_NONE, kDomainLattice},
        {"33 x 25, four corners", 33u, 25u, EXTRAPOLATION_TYPE_FOUR_CORNERS, kDomainLattice},
        {"35 x 27, outer ring", 35u, 27u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice},
        {"67 x 51, outer ring", 67u, 51u, EXTRAPOLATION_TYPE_OUTER_RING, kRing67Lattice},
        {"19 x 15, outer ring", 19u, 15u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice},
    };
    TestRandom random(TestRandom::SeedFromEnvironment(0x1de7177ull));
    for (const IdentityCase& c : cases) {
        TestGrid g(c.columns, c.rows, c.type, c.lattice);
        std::vector<TarnWarpGridCoord_t> points;
        for (int i = 0; i < 400; ++i) {
            points.push_back({random.uniform(c.lattice.xMin, c.lattice.xMax),
                              random.uniform(c.lattice.yMin, c.lattice.yMax)});
        }
        // Nodes themselves, including the four corners of the lattice.
        for (uint32_t r : {0u, c.rows / 2u, c.rows - 1u}) {
            for (uint32_t col : {0u, 1u, c.columns - 1u}) {
                points.push_back(g.position(col, r));
            }
        }
        std::vector<TarnWarpGridCoord_t> mapped = points;
        LogCapture capture;
        ASSERT_EQ(transformInverseGrid(&g.grid, mapped.data(), static_cast<unsigned>(mapped.size()),
                                       false),
                  TARN_WARP_OK);
        EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty()) << c.name;
        float worst = 0.0f;
        for (size_t i = 0; i < points.size(); ++i) {
            worst = std::max(worst, std::sqrt(squaredDistance(mapped[i], points[i])));
        }
        // Two ulps of the largest coordinates (2^-11 at 4096): only rounding is allowed.
        EXPECT_LT(worst, 1e-3f) << c.name;
    }
}

// ---- Walk and start node ------------------------------------------------------------------

// An identity 67 x 51 grid with three traps: nodes (33, 25), (34, 26) and (1, 1) all hold the
// value P, far from their lattice positions. A walk that starts on one of them stays there
// (distance 0) and maps P onto that node's lattice position; a walk from anywhere else runs
// to P's own place in the identity part and maps P onto itself. Products of the weight
// formulas are exact here, so the collapsed triangles have D = 0 exactly.
struct TrapGrid : TestGrid {
    TrapGrid() : TestGrid(67u, 51u, EXTRAPOLATION_TYPE_OUTER_RING, kRing67Lattice) {
        node(33u, 25u) = kP;
        node(34u, 26u) = kP;
        node(1u, 1u) = kP;
    }
    static constexpr TarnWarpGridCoord_t kP{1000.0f, 704.0f};
};

struct WalkCase {
    const char* name;
    std::vector<TarnWarpGridCoord_t> points;  // P last
    TarnWarpGridCoord_t expected;             // where P ends
};

TEST(InverseGrid, WalkStartsAtTheCentreNodeAndThenAtThePreviousAnchor) {
    TrapGrid g;
    const TarnWarpGridCoord_t p = TrapGrid::kP;
    // Across the centre from P, so the first walk leaves the trap at (33, 25) at once.
    const TarnWarpGridCoord_t nearNode10x8{g.position(10u, 8u).x + 10.0f,
                                           g.position(10u, 8u).y + 20.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const WalkCase cases[] = {
        // The first walk starts at (67 / 2, 51 / 2) = (33, 25), whose lattice position is
        // (0, 0); a start at (34, 26) would give (128, 128).
        {"first point", {p}, {0.0f, 0.0f}},
        // The next walk starts at the previous point's anchor, far from the traps.
        {"after a point", {nearNode10x8, p}, p},
        // An unmapped point leaves the start node alone: after a mapped point the walk still
        // starts at that point's anchor ...
        {"after a point and a NaN", {nearNode10x8, {nan, nan}, p}, p},
        // ... and as the first point, at the centre (the exhaustive search's node 0 would
        // lead into the trap at (1, 1), lattice position (-4096, -3072)).
        {"after a leading NaN", {{nan, 5.0f}, p}, {0.0f, 0.0f}},
    };
    for (const WalkCase& c : cases) {
        std::vector<TarnWarpGridCoord_t> points = c.points;
        ASSERT_EQ(transformInverseGrid(&g.grid, points.data(), static_cast<unsigned>(points.size()),
                                       true),
                  TARN_WARP_OK);
        const TarnWarpGridCoord_t result = points.back();
        EXPECT_LT(squaredDistance(result, c.expected), 1e-4f)
            << c.name << ": (" << result.x << ", " << result.y << ")";
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            if (std::isnan(c.points[i].x)) {
                EXPECT_EQ(bits(points[i].x), bits(nan)) << c.name;
                EXPECT_EQ(bits(points[i].y), bits(nan)) << c.name;
            }
        }
    }
}

// When no triangle around the walk's node contains the point, the nearest node over the
// whole grid becomes the anchor: the lowest index among equally near nodes, and node 0 when
// its own distance is NaN (which then leaves the point unmapped).
TEST(InverseGrid, ExhaustiveSearchTakesTheFirstNearestNode) {
    // 9 x 7 nodes 1024 apart; the walk from the centre runs to the corner (8, 6), nearest to
    // the far point V, where no triangle contains V. Nodes (1, 1) and (2, 5) hold V itself.
    const TarnWarpGridCoord_t v{20000.0f, 20000.0f};
    for (bool nanAtNodeZero : {false, true}) {
        TestGrid g(9u, 7u, EXTRAPOLATION_TYPE_NONE, kDomainLattice);
        g.node(1u, 1u) = v;
        g.node(2u, 5u) = v;
        if (nanAtNodeZero) {
            g.node(0u, 0u) = TarnWarpGridCoord_t{std::numeric_limits<float>::quiet_NaN(), 0.0f};
        }
        const TarnWarpGridCoord_t result = inverse(g.grid, v, false);
        if (nanAtNodeZero) {
            EXPECT_TRUE(std::isnan(result.x) && std::isnan(result.y));
        } else {
            // Node (1, 1) comes first in the node array: its lattice position.
            EXPECT_LT(squaredDistance(result, {-3072.0f, -2048.0f}), 1e-4f)
                << result.x << ", " << result.y;
        }
    }
}

// ---- Extrapolation and unmapped points ----------------------------------------------------

TEST(InverseGrid, PointsOutsideEveryTriangleExtrapolateOrStayUnmapped) {
    TestGrid g(67u, 51u, EXTRAPOLATION_TYPE_OUTER_RING, kRing67Lattice);
    const TarnWarpGridCoord_t farPoints[] = {
        {20000.0f, -15000.0f}, {-9000.0f, 100.0f}, {0.0f, 7000.0f}, {-4300.0f, -3300.0f}};
    for (const TarnWarpGridCoord_t& p : farPoints) {
        // The best triangle around the node the walk reaches extends the identity linearly.
        const TarnWarpGridCoord_t e = inverse(g.grid, p, true);
        EXPECT_LT(std::sqrt(squaredDistance(e, p)), 0.05f) << p.x << ", " << p.y;
        // Without approximation no triangle is accepted around the walk's node nor around
        // the nearest node.
        const TarnWarpGridCoord_t unmapped = inverse(g.grid, p, false);
        EXPECT_EQ(bits(unmapped.x), bits(std::numeric_limits<float>::quiet_NaN()));
        EXPECT_EQ(bits(unmapped.y), bits(std::numeric_limits<float>::quiet_NaN()));
    }
}

// ---- Forward evaluations of the refinement ------------------------------------------------

// On an outer-ring grid of 35 columns and 26 rows the forward transform's row step (6144 /
// 23) differs from its column step, and it logs "step size is different on X and Y" on every
// call: that counts the refinement's forward evaluations. Each point costs 1 for the first
// estimate plus, per iteration (at most 4), 1 when the triangle is subdivided or 4 when it is
// rebuilt: so 0 (not refined), 1 to 11, 13, 14 or 17, never 12, 15, 16 or more than 17.
size_t forwardEvaluations(const TarnWarpGrid_t& grid, TarnWarpGridCoord_t* point) {
    LogCapture capture;
    EXPECT_EQ(transformInverseGrid(&grid, point, 1u, true), TARN_WARP_OK);
    return capture.count(VEXA_HOST_SINK_VEXA_LOG, "step size is different on X and Y");
}

TEST(InverseGrid, RefinementIsBoundedBySeventeenForwardEvaluations) {
    // Nodes at their lattice positions: a point inside is refined (the forward transform's
    // own row step makes it no identity here), one far outside is extrapolated without any
    // forward evaluation.
    {
        TestGrid g(35u, 26u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice);
        TarnWarpGridCoord_t inside{1234.5f, -987.25f};
        const size_t count = forwardEvaluations(g.grid, &inside);
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, 17u);
        TarnWarpGridCoord_t far{9000.0f, 8000.0f};
        EXPECT_EQ(forwardEvaluations(g.grid, &far), 0u);
        EXPECT_LT(squaredDistance(far, {9000.0f, 8000.0f}), 0.01f);
    }
    // Nodes at random places over the frame: the forward transform bears no relation to the
    // triangles the point is found in, so the refinement keeps rebuilding them.
    TestGrid g(35u, 26u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice);
    TestRandom random(TestRandom::SeedFromEnvironment(0x5ca77e2ull));
    for (TarnWarpGridCoord_t& n : g.nodes) {
        n = TarnWarpGridCoord_t{random.uniform(-4352.0f, 4352.0f),
                                random.uniform(-3328.0f, 3328.0f)};
    }
    bool seen[18] = {};
    for (int i = 0; i < 1500; ++i) {
        TarnWarpGridCoord_t p{random.uniform(-4000.0f, 4000.0f), random.uniform(-3000.0f, 3000.0f)};
        const size_t count = forwardEvaluations(g.grid, &p);
        ASSERT_LE(count, 17u);
        EXPECT_TRUE(count != 12u && count != 15u && count != 16u) << count;
        seen[count] = true;
    }
    // The bound is reached: four rebuilding iterations (about one point in a hundred).
    EXPECT_TRUE(seen[17]);
}

// Only outer-ring grids of 67 or 35 columns are refined. Grids of the other types would log
// the forward transform's step messages for these sizes if it were called.
TEST(InverseGrid, OtherGridTypesAreNeverRefined) {
    const IdentityCase cases[] = {
        {"35 x 26, none", 35u, 26u, EXTRAPOLATION_TYPE_NONE, kDomainLattice},
        {"67 x 51, none", 67u, 51u, EXTRAPOLATION_TYPE_NONE, kDomainLattice},
        {"35 x 26, four corners", 35u, 26u, EXTRAPOLATION_TYPE_FOUR_CORNERS, kDomainLattice},
        {"36 x 26, outer ring", 36u, 26u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice},
    };
    for (const IdentityCase& c : cases) {
        TestGrid g(c.columns, c.rows, c.type, c.lattice);
        TarnWarpGridCoord_t points[2] = {{1234.5f, -987.25f}, {-3000.0f, 2500.0f}};
        LogCapture capture;
        ASSERT_EQ(transformInverseGrid(&g.grid, points, 2u, true), TARN_WARP_OK) << c.name;
        EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty()) << c.name;
        EXPECT_LT(squaredDistance(points[0], {1234.5f, -987.25f}), 1e-4f) << c.name;
    }
}

// The entry bound is -0.01 rounded to single precision, -0.009999999776482582: a weight of
// -0.0099999999 is below it (no refinement), one of -0.0099999972 above (refined). The right
// column node (34, 13) of a 35 x 26 identity grid is moved by a few thousandths so that the
// best triangle gives those weights.
TEST(InverseGrid, RefinementEntryBoundIsTheSinglePrecisionConstant) {
    struct EntryCase {
        const char* name;
        TarnWarpGridCoord_t node;
        TarnWarpGridCoord_t point;
        bool refined;
    };
    const EntryCase cases[] = {
        {"between -0.01 and -0.01f",
         {0x1.100022p+12f, 0x1.0a4086p+7f},
         {0x1.10291p+12f, 0x1.837576p+7f},
         false},
        {"just above -0.01f",
         {0x1.100022p+12f, 0x1.0a4114p+7f},
         {0x1.10291p+12f, 0x1.847e1ap+7f},
         true},
    };
    const double bound = static_cast<double>(-0.01f);
    for (const EntryCase& c : cases) {
        TestGrid g(35u, 26u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice);
        g.node(34u, 13u) = c.node;
        Barycentric found{};
        ASSERT_EQ(findBarycentricCoordinates(&g.grid, GridPoint{34u, 13u}, c.point, &found, true),
                  0);
        const double lowest =
            std::min(found.lambdas[0], std::min(found.lambdas[1], found.lambdas[2]));
        if (c.refined) {
            EXPECT_TRUE(lowest >= bound && lowest < bound + 1e-8) << c.name << ": " << lowest;
        } else {
            EXPECT_TRUE(lowest >= -0.01 && lowest < bound) << c.name << ": " << lowest;
        }
        TarnWarpGridCoord_t p = c.point;
        const size_t count = forwardEvaluations(g.grid, &p);
        EXPECT_EQ(count > 0u, c.refined) << c.name << ": " << count;
    }
}

// ---- Round trip on lens grids -------------------------------------------------------------

struct LensCase {
    const char* name;
    uint32_t columns;
    uint32_t rows;
    const LatticeBounds* lattice;
    double radial;    // relative growth at the radius 5120 (a corner of the domain)
    double rotation;  // radians
};

// Nodes: the lattice positions L scaled by 1 + radial * |L|^2 / 5120^2, then rotated.
void fillLens(TestGrid& g, const LensCase& c) {
    for (uint32_t r = 0; r < c.rows; ++r) {
        for (uint32_t col = 0; col < c.columns; ++col) {
            const TarnWarpGridCoord_t l = g.position(col, r);
            const double x = l.x;
            const double y = l.y;
            const double scale = 1.0 + c.radial * (x * x + y * y) / (5120.0 * 5120.0);
            const double sx = x * scale;
            const double sy = y * scale;
            g.node(col, r) = TarnWarpGridCoord_t{
                static_cast<float>(std::cos(c.rotation) * sx - std::sin(c.rotation) * sy),
                static_cast<float>(std::sin(c.rotation) * sx + std::cos(c.rotation) * sy)};
        }
    }
}

// Points over the whole frame, mapped backwards and then forwards again. Wherever the inverse
// lands inside the lattice the refinement runs and must come within 0.5 of the point (the
// first estimate alone misses by more than that at some points of the 35-column grids, a
// wrong triangle or lattice by tens). Where the lens pulls the frame's corners inside the outermost
// nodes, the inverse extrapolates linearly from a triangle at the border while the forward
// transform continues a plane fitted to the border nodes: each continuation departs from the lens
// by at most kappa * s^2 / 2 over the distance s from the nodes it starts at (kappa bounding the
// lens's second derivative), so the two differ by at most kappa * s^2, with s the distance
// beyond the outermost nodes plus one step.
TEST(InverseGrid, LensGridsRoundTripThroughTheForwardTransform) {
    const LensCase cases[] = {
        {"67 x 51, 3% pincushion", 67u, 51u, &kRing67Lattice, 0.03, 0.01},
        {"67 x 51, 3% barrel", 67u, 51u, &kRing67Lattice, -0.03, -0.008},
        {"35 x 27, 3% pincushion", 35u, 27u, &kRingOtherLattice, 0.03, 0.01},
        {"35 x 27, 3% barrel", 35u, 27u, &kRingOtherLattice, -0.03, -0.008},
        {"67 x 51, 8% barrel", 67u, 51u, &kRing67Lattice, -0.08, 0.01},
        {"35 x 27, 8% barrel", 35u, 27u, &kRingOtherLattice, -0.08, 0.01},
    };
    TestRandom random(TestRandom::SeedFromEnvironment(0x1e25ull));
    for (const LensCase& c : cases) {
        TestGrid g(c.columns, c.rows, EXTRAPOLATION_TYPE_OUTER_RING, *c.lattice);
        fillLens(g, c);
        // A jittered raster over the frame, in raster order (each walk starts near the
        // previous point's result), and its corners.
        std::vector<TarnWarpGridCoord_t> points;
        for (int row = 0; row < 48; ++row) {
            for (int col = 0; col < 64; ++col) {
                points.push_back(
                    {-4096.0f + 128.0f * (static_cast<float>(col) + random.uniform(0.0f, 1.0f)),
                     -3072.0f + 128.0f * (static_cast<float>(row) + random.uniform(0.0f, 1.0f))});
            }
        }
        for (float x : {-4096.0f, 4096.0f}) {
            for (float y : {-3072.0f, 3072.0f}) {
                points.push_back({x, y});
            }
        }
        std::vector<TarnWarpGridCoord_t> mapped = points;
        ASSERT_EQ(transformInverseGrid(&g.grid, mapped.data(), static_cast<unsigned>(mapped.size()),
                                       true),
                  TARN_WARP_OK);
        const double kappa = 6.0 * std::fabs(c.radial) * 5500.0 / (5120.0 * 5120.0);
        size_t outside = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const TarnWarpGridCoord_t e = mapped[i];
            ASSERT_TRUE(std::isfinite(e.x) && std::isfinite(e.y)) << c.name;
            TarnWarpGridCoord_t f;
            gridTransform(e, &g.grid, &f);
            const float d2 = squaredDistance(f, points[i]);
            const double beyondX = std::max(
                0.0, std::fabs(static_cast<double>(e.x)) - static_cast<double>(c.lattice->xMax));
            const double beyondY = std::max(
                0.0, std::fabs(static_cast<double>(e.y)) - static_cast<double>(c.lattice->yMax));
            if (beyondX == 0.0 && beyondY == 0.0) {
                EXPECT_LT(d2, 0.25f)
                    << c.name << " at (" << points[i].x << ", " << points[i].y << ")";
                continue;
            }
            ++outside;
            const double s = std::hypot(beyondX, beyondY) + static_cast<double>(g.stepX);
            EXPECT_LE(std::sqrt(static_cast<double>(d2)), kappa * s * s)
                << c.name << " at (" << points[i].x << ", " << points[i].y << ")";
        }
        // A lens of a few percent keeps (nearly) the whole frame within its nodes.
        if (std::fabs(c.radial) <= 0.03) {
            EXPECT_LT(outside, points.size() / 100u) << c.name;
        }
    }
}

// ---- Exact results ------------------------------------------------------------------------

enum class GoldenGrid { kPolynomial16, kLens35, kLens67, kJitter35, kScatter35 };

// Node values built from exact double formulas (no library functions), so the grid is the
// same on every platform.
void fillGolden(TestGrid& g, GoldenGrid kind) {
    const int columns = static_cast<int>(g.grid.numColumns);
    const int rows = static_cast<int>(g.grid.numRows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const TarnWarpGridCoord_t l =
                g.position(static_cast<uint32_t>(c), static_cast<uint32_t>(r));
            const double x = l.x;
            const double y = l.y;
            double nx = x;
            double ny = y;
            switch (kind) {
                case GoldenGrid::kPolynomial16: {
                    const double dx = -4096.0 + static_cast<double>(c) * (8192.0 / 15.0);
                    const double dy = -3072.0 + static_cast<double>(r) * (6144.0 / 15.0);
                    nx = dx * 1.02 + dy * 0.03 + dx * dy * 2e-5;
                    ny = dy * 0.99 - dx * 0.02 + dx * dx * 1e-5;
                    break;
                }
                case GoldenGrid::kLens35:
                case GoldenGrid::kLens67: {
                    const double k = kind == GoldenGrid::kLens35 ? 0.05 : -0.08;
                    const double scale = 1.0 + k * (x * x + y * y) / (5120.0 * 5120.0);
                    const double sx = x * scale;
                    const double sy = y * scale;
                    nx = 0.99995000041666 * sx - 0.00999983333416667 * sy;
                    ny = 0.00999983333416667 * sx + 0.99995000041666 * sy;
                    break;
                }
                case GoldenGrid::kJitter35:
                    nx = x + 60.0 * static_cast<double>((c * 7 + r * 3) % 5 - 2);
                    ny = y + 60.0 * static_cast<double>((c * 3 + r * 5) % 7 - 3);
                    break;
                case GoldenGrid::kScatter35: {
                    const int64_t hx = (static_cast<int64_t>(c) * 7919 + r * 104729) % 8704;
                    const int64_t hy = (static_cast<int64_t>(c) * 15485863 + r * 32452843) % 6656;
                    nx = -4352.0 + static_cast<double>(hx);
                    ny = -3328.0 + static_cast<double>(hy);
                    break;
                }
            }
            g.node(static_cast<uint32_t>(c), static_cast<uint32_t>(r)) =
                TarnWarpGridCoord_t{static_cast<float>(nx), static_cast<float>(ny)};
        }
    }
}

struct GoldenCase {
    GoldenGrid grid;
    TarnWarpGridCoord_t point;
    TarnWarpGridCoord_t expected;
    const char* path;
};

// Each point mapped on its own (the walk starts at the centre node). The expected values
// come from an exact rational model of every single- and double-precision operation: the
// lattice positions fused, the weight numerators with the second product fused, the weights
// and weighted sums in double, the correctly rounded sliver angle, and, for the refined
// grids, the refinement on top of this library's forward transform. They differ from what
// an unfused lattice, another fusing pattern or a single-precision sum would give.
TEST(InverseGrid, EstimatesMatchAnExactModelBitForBit) {
    using G = GoldenGrid;
    // clang-format off
    const GoldenCase cases[] = {
        {G::kPolynomial16, {-294.25f, 1585.5f}, {-0x1.44f1a6p+8f, 0x1.8e6804p+10f},
         "first estimate"},
        {G::kPolynomial16, {877.75f, 245.25f}, {0x1.a83d64p+9f, 0x1.01718ep+8f}, "first estimate"},
        {G::kPolynomial16, {841.0f, -1400.0f}, {0x1.bd079ap+9f, -0x1.5f202ap+10f},
         "first estimate"},
        {G::kPolynomial16, {-150.0f, 75.75f}, {-0x1.289dcep+7f, 0x1.231046p+6f}, "first estimate"},
        {G::kLens35, {-1898.75f, 1587.75f}, {-0x1.d15212p+10f, 0x1.8d13cep+10f},
         "converged at once"},
        {G::kLens35, {-3599.0f, -2892.25f}, {-0x1.b4f884p+11f, -0x1.58074cp+11f},
         "one subdivision"},
        {G::kLens67, {-3653.5f, -2989.0f}, {-0x1.f4adecp+11f, -0x1.915046p+11f},
         "outside the nodes, not refined"},
        {G::kLens67, {2675.25f, -2132.25f}, {0x1.591602p+11f, -0x1.18bc1ap+11f},
         "converged at once"},
        {G::kJitter35, {1405.0f, 2017.25f}, {0x1.4b60a8p+10f, 0x1.e1a8cap+10f}, "two subdivisions"},
        {G::kJitter35, {-4042.5f, 2483.5f}, {-0x1.f79430p+11f, 0x1.31be06p+11f},
         "three subdivisions"},
        {G::kJitter35, {2276.0f, 1671.0f}, {0x1.1575e2p+11f, 0x1.98e522p+10f}, "one rebuild"},
        {G::kJitter35, {3553.0f, 1105.5f}, {0x1.bfe77ep+11f, 0x1.2d11c8p+10f},
         "a rebuild and subdivisions"},
        {G::kJitter35, {3016.25f, 1503.25f}, {0x1.8338fep+11f, 0x1.9343dcp+10f},
         "subdivision into the third part"},
        {G::kJitter35, {-3770.5f, -667.5f}, {-0x1.dfdfd6p+11f, -0x1.3f70c6p+9f}, "sliver rebuilt"},
        {G::kJitter35, {-3062.5f, -1437.0f}, {-0x1.7fb51p+11f, -0x1.65b434p+10f},
         "first weight negative"},
        {G::kScatter35, {-1302.0f, -668.75f}, {0x1.097558p+10f, -0x1.411d8p+10f},
         "second weight negative"},
        {G::kScatter35, {-125.25f, 1181.25f}, {0x1.e6c38p+9f, -0x1.cb2dcp+8f},
         "third weight negative, no part holds the point"},
        {G::kScatter35, {-2764.0f, -1362.0f}, {-0x1.832cb4p+9f, 0x1.d89c42p+7f},
         "third weight negative, then a sliver"},
        {G::kScatter35, {-1126.75f, -1028.5f}, {0x1.44603p+10f, -0x1.d27d5ep+8f},
         "third weight negative, then subdivisions"},
        {G::kScatter35, {4021.25f, -1433.25f}, {-0x1.02ae6p+8f, -0x1.91ec04p+7f},
         "third weight negative where a part would hold the point"},
        {G::kScatter35, {-88.75f, -1351.0f}, {0x1.9e953ep+9f, -0x1.9e9b32p+9f}, "two rebuilds"},
        {G::kScatter35, {56.75f, 2745.0f}, {0x1.49a38cp+9f, -0x1.24d05ap+10f}, "three rebuilds"},
        {G::kScatter35, {-3788.0f, 2539.0f}, {-0x1.743080p+8f, 0x1.762ceap+8f}, "four rebuilds"},
    };
    // clang-format on
    TestGrid polynomial(16u, 16u, EXTRAPOLATION_TYPE_NONE, kDomainLattice);
    TestGrid lens35(35u, 27u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice);
    TestGrid lens67(67u, 51u, EXTRAPOLATION_TYPE_OUTER_RING, kRing67Lattice);
    TestGrid jitter35(35u, 27u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice);
    TestGrid scatter35(35u, 27u, EXTRAPOLATION_TYPE_OUTER_RING, kRingOtherLattice);
    fillGolden(polynomial, GoldenGrid::kPolynomial16);
    fillGolden(lens35, GoldenGrid::kLens35);
    fillGolden(lens67, GoldenGrid::kLens67);
    fillGolden(jitter35, GoldenGrid::kJitter35);
    fillGolden(scatter35, GoldenGrid::kScatter35);
    for (const GoldenCase& c : cases) {
        const TestGrid& g = c.grid == GoldenGrid::kPolynomial16 ? polynomial
                            : c.grid == GoldenGrid::kLens35     ? lens35
                            : c.grid == GoldenGrid::kLens67     ? lens67
                            : c.grid == GoldenGrid::kJitter35   ? jitter35
                                                                : scatter35;
        const TarnWarpGridCoord_t result = inverse(g.grid, c.point);
        EXPECT_EQ(bits(result.x), bits(c.expected.x))
            << c.path << " (" << c.point.x << ", " << c.point.y << "): " << std::hexfloat
            << result.x << " vs " << c.expected.x;
        EXPECT_EQ(bits(result.y), bits(c.expected.y))
            << c.path << " (" << c.point.x << ", " << c.point.y << "): " << std::hexfloat
            << result.y << " vs " << c.expected.y;
    }
}

// A point equal to a node's value maps onto that node's lattice position: the first
// triangle around the node gives it the weights (1, 0, 0) up to rounding (which leaves
// residues of about 1e-14 where a coordinate is 0), and the forward image of a lattice
// position is its node.
TEST(InverseGrid, NodeValuesMapOntoTheirLatticePositions) {
    const LensCase lens{"67 x 51", 67u, 51u, &kRing67Lattice, 0.03, 0.01};
    TestGrid g(lens.columns, lens.rows, EXTRAPOLATION_TYPE_OUTER_RING, *lens.lattice);
    fillLens(g, lens);
    const GridPoint nodes[] = {{33u, 25u}, {1u, 1u},   {65u, 49u}, {10u, 40u},
                               {60u, 3u},  {34u, 25u}, {2u, 30u}};
    for (const GridPoint& n : nodes) {
        TarnWarpGridCoord_t p = g.node(n.column, n.row);
        ASSERT_EQ(transformInverseGrid(&g.grid, &p, 1u, true), TARN_WARP_OK);
        const TarnWarpGridCoord_t expected = g.position(n.column, n.row);
        EXPECT_NEAR(p.x, expected.x, 1e-3f) << n.column << ", " << n.row;
        EXPECT_NEAR(p.y, expected.y, 1e-3f) << n.column << ", " << n.row;
    }
}

}  // namespace
