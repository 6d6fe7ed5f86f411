// Perspective transform through one matrix or a blended tiling, the regular matrix step and
// the 3x3 inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnLines.h"
#include "TarnWarpInternal.h"

namespace {

::testing::AssertionResult sameBits(TarnWarpGridCoord_t actual, TarnWarpGridCoord_t expected) {
    if (bitsOf(actual.x) == bitsOf(expected.x) && bitsOf(actual.y) == bitsOf(expected.y)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << hexOf(actual.x) << ", " << hexOf(actual.y) << ") expected ("
           << hexOf(expected.x) << ", " << hexOf(expected.y) << ")";
}

TarnWarpMatrices_t virtualPart(float* tiles, uint32_t numColumns, uint32_t numRows) {
    return TarnWarpMatrices_t{true, {8192u, 6144u}, CENTERED, 0u, numRows, numColumns, tiles};
}

TarnWarpGridCoord_t transform(const TarnWarpMatrices_t& part, double x, double y) {
    TarnWarpGridCoord_t out{-1.0f, -1.0f};
    perspectiveTransform(Coord{x, y}, &part, &out);
    return out;
}

// Tiles that map every point to (column, row) of the tile: a blend then shows the slots and
// weights it used, exactly.
struct ConstantTiles {
    float m[81];
    ConstantTiles(uint32_t numColumns, uint32_t numRows) {
        for (uint32_t r = 0; r < numRows; ++r) {
            for (uint32_t c = 0; c < numColumns; ++c) {
                float* t = m + 9 * (r * numColumns + c);
                const float tile[9] = {0, 0, static_cast<float>(c), 0, 0, static_cast<float>(r), 0,
                                       0, 1};
                std::memcpy(t, tile, sizeof tile);
            }
        }
    }
};

// Distinct, mildly perspective tiles.
void fillPerspectiveTiles(float* m, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        const float f = static_cast<float>(k);
        const float tile[9] = {1.0f + 0.01f * f, 0.003f * f,        -20.0f + 7.0f * f,
                               -0.002f * f,      0.99f - 0.01f * f, 11.0f - 3.0f * f,
                               1e-6f * f,        -2e-6f * f,        1.0f + 0.001f * f};
        std::memcpy(m + 9 * k, tile, sizeof tile);
    }
}

// Written out independently of the library: the projection as the block evaluates it.
struct Point64 {
    double x;
    double y;
};
Point64 projectReference(const float* m, double x, double y) {
    double w =
        static_cast<double>(m[6]) * x + static_cast<double>(m[7]) * y + static_cast<double>(m[8]);
    double q = 1.0 / w;
    return {(static_cast<double>(m[0]) * x + static_cast<double>(m[1]) * y +
             static_cast<double>(m[2])) *
                q,
            (static_cast<double>(m[3]) * x + static_cast<double>(m[4]) * y +
             static_cast<double>(m[5])) *
                q};
}

// ---- One matrix ---------------------------------------------------------------------------

struct ProjectionCase {
    const char* name;
    float m[9];
    TarnWarpGridCoord_t point;
    TarnWarpGridCoord_t expected;
};

// The inputs are chosen where the last bit of the result tells the evaluation apart: the
// first differs when the numerators are divided by w instead of multiplied by 1/w, the
// second when multiply-adds are fused.
const ProjectionCase kProjections[] = {
    {"reciprocal of w",
     {0x1.f0ebp-1f, 0x1.387f94p-4f, 0x1.e3c55cp+4f, -0x1.e3ac4ep-5f, 0x1.d54e1ep-1f,
      -0x1.701fe6p+5f, 0x1.f5b132p-18f, 0x1.17342ap-17f, 0x1.076c34p+0f},
     {0x1.6ec8f4p+11f, 0x1.5d2f1ap+8f},
     {0x1.588a8ep+11f, 0x1.7e9e6ep+6f}},
    {"unfused",
     {0x1.d3543p-1f, -0x1.9c0366p-7f, 0x1.35d3dap+10f, 0x1.e2bddp-6f, 0x1.0f1694p+0f,
      0x1.65ad1cp+10f, 0x1.bf1ea6p-18f, 0x1.a9fcbep-22f, 0x1.0990aep+0f},
     {-0x1.57f6e8p+10f, -0x1.48329ep+10f},
     {0x1.1b32a6p-13f, 0x1.c38ebap-10f}},
    {"identity",
     {1, 0, 0, 0, 1, 0, 0, 0, 1},
     {-0x1.ffffp+11f, 0x1.234568p-3f},
     {-0x1.ffffp+11f, 0x1.234568p-3f}},
    {"w = 0 is not caught",
     {1, 0, 1, 0, 1, 0, 0, 0, 0},
     {0.0f, 0.0f},
     {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}},
};

TEST(Perspective, SingleMatrixProjection) {
    for (const ProjectionCase& c : kProjections) {
        float m[9];
        std::memcpy(m, c.m, sizeof m);
        const TarnWarpMatrices_t part = virtualPart(m, 1u, 1u);
        const TarnWarpGridCoord_t got =
            transform(part, static_cast<double>(c.point.x), static_cast<double>(c.point.y));
        if (std::isnan(c.expected.y)) {
            EXPECT_EQ(got.x, c.expected.x) << c.name;
            EXPECT_TRUE(std::isnan(got.y)) << c.name;
        } else {
            EXPECT_TRUE(sameBits(got, c.expected)) << c.name;
        }
    }
}

TEST(RegularMatrices, SingleMatrixInPlace) {
    float m[9];
    std::memcpy(m, kProjections[0].m, sizeof m);
    const TarnWarpMatrices_t part = virtualPart(m, 1u, 1u);
    TarnWarpGridCoord_t points[2] = {kProjections[0].point, kProjections[0].point};
    EXPECT_EQ(transformRegularMatrices(&part, points, 2u, points), TARN_WARP_OK);
    EXPECT_TRUE(sameBits(points[0], kProjections[0].expected));
    EXPECT_TRUE(sameBits(points[1], kProjections[0].expected));
}

// ---- Tiles --------------------------------------------------------------------------------

// A point exactly on a tile centre takes that centre as passed, with weight 0, so it maps to
// that tile's value exactly; a centre off by any amount would show a fraction.
TEST(Perspective, PointsOnTileCentresMapToTheirTile) {
    const double columnSize[10] = {0, 0, 4096, 2731, 2048, 1639, 1366, 1171, 1024, 911};
    const double rowSize[10] = {0, 0, 3072, 2048, 1536, 1229, 1024, 878, 768, 683};
    for (uint32_t n = 2; n <= 9; ++n) {
        ConstantTiles columns(n, 1u);
        ConstantTiles rows(1u, n);
        const TarnWarpMatrices_t columnPart = virtualPart(columns.m, n, 1u);
        const TarnWarpMatrices_t rowPart = virtualPart(rows.m, 1u, n);
        for (uint32_t k = 0; k < n; ++k) {
            const double centreX = columnSize[n] * (k + 0.5) - 4096.5;
            const double centreY = rowSize[n] * (k + 0.5) - 3072.5;
            const float tile = static_cast<float>(k);
            EXPECT_TRUE(sameBits(transform(columnPart, centreX, 0.0), {tile, 0.0f}))
                << n << " columns, centre " << k << " at " << centreX;
            EXPECT_TRUE(sameBits(transform(rowPart, 0.0, centreY), {0.0f, tile}))
                << n << " rows, centre " << k << " at " << centreY;
        }
    }
    // The centres written out for two layouts.
    ConstantTiles five(5u, 1u);
    const TarnWarpMatrices_t fiveColumns = virtualPart(five.m, 5u, 1u);
    const double fiveCentres[5] = {-3277, -1638, 1, 1640, 3279};
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_TRUE(
            sameBits(transform(fiveColumns, fiveCentres[k], 0.0), {static_cast<float>(k), 0.0f}))
            << k;
    }
    ConstantTiles three(1u, 3u);
    const TarnWarpMatrices_t threeRows = virtualPart(three.m, 1u, 3u);
    const double threeCentres[3] = {-2048.5, -0.5, 2047.5};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(
            sameBits(transform(threeRows, 0.0, threeCentres[k]), {0.0f, static_cast<float>(k)}))
            << k;
    }

    // Taking the centre as not yet passed would blend from the tile below with weight
    // 2731 * (1/2731), which is 1 - 2^-53, and leave 2^-23 of that tile's 2^30.
    float m[27] = {0, 0, 0x1p30f, 0, 0, 0, 0, 0, 1,  //
                   0, 0, 0.0f,    0, 0, 0, 0, 0, 1,  //
                   0, 0, 0x1p30f, 0, 0, 0, 0, 0, 1};
    const TarnWarpMatrices_t threeColumns = virtualPart(m, 3u, 1u);
    EXPECT_TRUE(sameBits(transform(threeColumns, 0.0, 0.0), {0.0f, 0.0f}));
}

struct BlendCase {
    uint32_t numColumns;
    uint32_t numRows;
    double x;
    double y;
    TarnWarpGridCoord_t expected;  // (column, row) blended
};

// Slots, weights from the reciprocal tile sizes, edge tiles and corner tiles.
TEST(Perspective, SlotsAndWeights) {
    const BlendCase cases[] = {
        // 2 x 1 at x = 0: tx = 2048.5 / 4096; beyond the outer centres one tile alone.
        {2u, 1u, 0.0, 0.0, {0x1.001p-1f, 0.0f}},
        {2u, 1u, -3000.0, 0.0, {0.0f, 0.0f}},
        {2u, 1u, 3000.0, 0.0, {1.0f, 0.0f}},
        {5u, 1u, 0.0, 0.0, {0x1.ffd804p+0f, 0.0f}},
        {1u, 3u, 0.0, 100.0, {0.0f, 0x1.0c9p+0f}},
        {9u, 1u, 1000.25, 0.0, {0x1.460f2cp+2f, 0.0f}},
        {1u, 7u, 0.0, -1234.75, {0.0f, 0x1.97d604p+0f}},
        {4u, 2u, -1500.3125, 700.125, {0x1.890cp-1f, 0x1.74c556p-1f}},
        {3u, 2u, 2500.5, -100.75, {0x1.ea64acp+0f, 0x1.de9556p-2f}},
        // Edge tiles: blended along one axis only.
        {3u, 3u, 1365.5, -3000.0, {1.5f, 0.0f}},
        {3u, 3u, -4000.0, 0.0, {0.0f, 0x1.001p+0f}},
        // Corner tiles.
        {2u, 4u, -4096.0, 3072.0, {0.0f, 3.0f}},
        {4u, 2u, 4096.0, -3072.0, {3.0f, 0.0f}},
        {3u, 3u, -4096.0, -3072.0, {0.0f, 0.0f}},
        {3u, 3u, 4096.0, 3072.0, {2.0f, 2.0f}},
    };
    for (const BlendCase& c : cases) {
        ConstantTiles tiles(c.numColumns, c.numRows);
        const TarnWarpMatrices_t part = virtualPart(tiles.m, c.numColumns, c.numRows);
        EXPECT_TRUE(sameBits(transform(part, c.x, c.y), c.expected))
            << c.numColumns << "x" << c.numRows << " at (" << c.x << ", " << c.y << ")";
    }
}

// 3 x 3 at the origin: column slot 2 with tx = 0, row slot 2 with ty = 0.5 / 2048, so the
// result is blended between rows 1 and 2 of column 1, not tile (1, 1) alone.
TEST(Perspective, ThreeByThreeOriginBlendsRowsOneAndTwo) {
    float m[81];
    fillPerspectiveTiles(m, 9u);
    const TarnWarpMatrices_t part = virtualPart(m, 3u, 3u);
    const Point64 p11 = projectReference(m + 9 * 4, 0.0, 0.0);
    const Point64 p21 = projectReference(m + 9 * 7, 0.0, 0.0);
    const TarnWarpGridCoord_t expected{
        static_cast<float>(p11.x + (p21.x - p11.x) * (1.0 / 4096.0)),
        static_cast<float>(p11.y + (p21.y - p11.y) * (1.0 / 4096.0))};
    const TarnWarpGridCoord_t got = transform(part, 0.0, 0.0);
    EXPECT_TRUE(sameBits(got, expected));
    EXPECT_NE(got.x, static_cast<float>(p11.x));

    // The regular step maps each point the same way, in place.
    TarnWarpGridCoord_t points[3] = {{0.0f, 0.0f}, {-1000.5f, 2500.25f}, {3500.0f, -10.0f}};
    TarnWarpGridCoord_t expectedPoints[3];
    for (int k = 0; k < 3; ++k) {
        expectedPoints[k] =
            transform(part, static_cast<double>(points[k].x), static_cast<double>(points[k].y));
    }
    EXPECT_EQ(transformRegularMatrices(&part, points, 3u, points), TARN_WARP_OK);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(sameBits(points[k], expectedPoints[k])) << k;
    }
}

// Inside all four tiles: blended along y first and along x last, a + (b - a) * t. Both other
// orders, and the form a * (1 - t) + b * t, give a different last bit here.
TEST(Perspective, BlendsAlongYFirst) {
    float m[36] = {
        0x1.fe6074p-1f,  -0x1.3de2a6p-4f,  0x1.0c22p+5f,     -0x1.9c771p-7f,  0x1.16d41ap+0f,
        -0x1.d779aap+4f, 0x1.49b23p-17f,   0x1.b46cdp-17f,   0x1.f82d66p-1f,  //
        0x1.1795cap+0f,  -0x1.16372ap-4f,  0x1.59da78p+3f,   0x1.cae1a2p-5f,  0x1.07795cp+0f,
        0x1.6119cap+5f,  0x1.dd71aap-17f,  0x1.b0923ep-17f,  0x1.0a3c62p+0f,  //
        0x1.12ef48p+0f,  -0x1.34dfccp-4f,  -0x1.43fc6cp+5f,  0x1.98f4dap-6f,  0x1.16d8cep+0f,
        0x1.b2fb9ep+4f,  -0x1.2fe4a4p-16f, -0x1.45d84ep-17f, 0x1.00d28cp+0f,  //
        0x1.17f604p+0f,  0x1.c53468p-5f,   0x1.699a5p+3f,    -0x1.a2ff92p-5f, 0x1.01ac6p+0f,
        0x1.d9a9ap+2f,   0x1.7d130cp-17f,  0x1.2a95ep-18f,   0x1.f75192p-1f,
    };
    const TarnWarpMatrices_t part = virtualPart(m, 2u, 2u);
    EXPECT_TRUE(sameBits(transform(part, 0x1.b163b2p+4, 0x1.5f2e96p+10),
                         {0x1.e7b4f6p-16f, 0x1.777492p+10f}));
}

struct LayoutCase {
    uint32_t numColumns;
    uint32_t numRows;
    const char* message;
};

// A layout outside the tiling limits is logged and the point passes through, rounded.
TEST(Perspective, RejectedLayoutsPassThePointThrough) {
    const LayoutCase cases[] = {
        {10u, 1u, "wrong number of matrices 10x1"},
        {1u, 10u, "wrong number of matrices 1x10"},
        {4u, 3u, "wrong number of matrices 4x3"},
        {5u, 2u, "wrong number of matrices 5x2"},
        {0u, 3u, "wrong number of matrices 0x3"},
        {3u, 0u, "wrong number of matrices 3x0"},
        // 3 x 2863311531 is 1 in 32 bits.
        {3u, 0xAAAAAAABu, "wrong number of matrices 3x-1431655765"},
    };
    for (const LayoutCase& c : cases) {
        ConstantTiles tiles(3u, 3u);
        const TarnWarpMatrices_t part = virtualPart(tiles.m, c.numColumns, c.numRows);
        LogCapture capture;
        EXPECT_TRUE(sameBits(transform(part, 0.1, -2049.3),
                             {static_cast<float>(0.1), static_cast<float>(-2049.3)}))
            << c.message;
        EXPECT_EQ(
            tarnMessages(capture),
            std::vector<std::string>{std::string("perspectiveTransform() Tarn ") + c.message});
    }
}

// ---- Regular matrix step ------------------------------------------------------------------

struct RegularRejectionCase {
    const char* name;
    TarnWarpDomain_t domain;
    uint32_t numColumns;
    uint32_t numRows;
    const char* message;
};

TEST(RegularMatrices, RejectsNonVirtualPartsAndLargeTilings) {
    const RegularRejectionCase cases[] = {
        {"not virtual",
         {8192u, 6143u},
         1u,
         1u,
         "transformRegularMatrices is not in virtual domain 8192 x 6143"},
        {"not virtual, zero size",
         {0u, 0u},
         2u,
         2u,
         "transformRegularMatrices is not in virtual domain 0 x 0"},
        {"2 x 5", {8192u, 6144u}, 2u, 5u, "invalid number of matrices numColumns:2, numRows:5"},
        {"1 in 32 bits",
         {8192u, 6144u},
         3u,
         0xAAAAAAABu,
         "invalid number of matrices numColumns:3, numRows:2863311531"},
    };
    for (const RegularRejectionCase& c : cases) {
        ConstantTiles tiles(3u, 3u);
        TarnWarpMatrices_t part = virtualPart(tiles.m, c.numColumns, c.numRows);
        part.transformDefinedOn = c.domain;
        const TarnWarpGridCoord_t in[2] = {{1.0f, 2.0f}, {3.0f, 4.0f}};
        TarnWarpGridCoord_t out[2] = {{-7.0f, -7.0f}, {-7.0f, -7.0f}};
        LogCapture capture;
        EXPECT_EQ(transformRegularMatrices(&part, in, 2u, out), TARN_WARP_ERR_TRANSFORM) << c.name;
        EXPECT_EQ(
            tarnMessages(capture),
            std::vector<std::string>{std::string("transformRegularMatrices() Tarn ") + c.message})
            << c.name;
        EXPECT_TRUE(sameBits(out[0], {-7.0f, -7.0f})) << c.name;
        EXPECT_TRUE(sameBits(out[1], {-7.0f, -7.0f})) << c.name;
    }
}

// No tiles: each point is logged by the transform and copied; the step still succeeds.
TEST(RegularMatrices, EmptyLayoutPassesEveryPointThrough) {
    ConstantTiles tiles(3u, 3u);
    const TarnWarpMatrices_t part = virtualPart(tiles.m, 0u, 3u);
    const TarnWarpGridCoord_t in[3] = {{1.5f, -2.5f}, {-4096.0f, 3072.0f}, {0.0f, -0.0f}};
    TarnWarpGridCoord_t out[3] = {};
    LogCapture capture;
    EXPECT_EQ(transformRegularMatrices(&part, in, 3u, out), TARN_WARP_OK);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(sameBits(out[k], in[k])) << k;
    }
    EXPECT_EQ(
        tarnMessages(capture),
        std::vector<std::string>(3, "perspectiveTransform() Tarn wrong number of matrices 0x3"));

    capture.clear();
    EXPECT_EQ(transformRegularMatrices(&part, in, 0u, out), TARN_WARP_OK);
    EXPECT_TRUE(tarnMessages(capture).empty());
}

// ---- Matrix inverse -----------------------------------------------------------------------

struct InverseCase {
    const char* name;
    float in[9];
    float expected[9];
    bool notInvertible;
};

TEST(MatrixInverse, InvertsOrReturnsIdentity) {
    const InverseCase cases[] = {
        // A near-singular matrix: the determinant is 0x1.a98p-12 only when evaluated unfused
        // in single precision, and every element shows it.
        {"general",
         {-0x1.a5bda2p-4f, -0x1.573232p+0f, -0x1.4043bep+0f, 0x1.9024f8p+0f, -0x1.c45edep-3f,
          0x1.dc2aecp+0f, 0x1.7bcb42p+0f, -0x1.fb9c6cp-1f, 0x1.1d5678p+0f},
         {0x1.ec378ep+11f, 0x1.a52ddcp+12f, -0x1.aa9fd4p+12f, 0x1.395e84p+11f, 0x1.0c2fc6p+12f,
          -0x1.0faeb6p+12f, -0x1.786afap+11f, -0x1.420dbap+12f, 0x1.463f76p+12f},
         false},
        {"diag(0.01, 1, 1)",
         {0.01f, 0, 0, 0, 1, 0, 0, 0, 1},
         {100.0f, 0, 0, 0, 1, 0, 0, 0, 1},
         false},
        {"diag(0.001, 0.001, 1)",
         {0.001f, 0, 0, 0, 0.001f, 0, 0, 0, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         true},
        // The float nearest 1e-5 lies below the double 1e-5: not invertible.
        {"det = (float)1e-5",
         {0x1.4f8b58p-17f, 0, 0, 0, 1, 0, 0, 0, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         true},
        {"det = -(float)1e-5",
         {-0x1.4f8b58p-17f, 0, 0, 0, 1, 0, 0, 0, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         true},
        {"det = next float above 1e-5",
         {0x1.4f8b5ap-17f, 0, 0, 0, 1, 0, 0, 0, 1},
         {0x1.869ffep+16f, 0, 0, 0, 1, 0, 0, 0, 1},
         false},
        {"singular", {1, 2, 3, 2, 4, 6, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
    };
    for (const InverseCase& c : cases) {
        for (bool inPlace : {false, true}) {
            float in[9];
            std::memcpy(in, c.in, sizeof in);
            float separate[9];
            float* out = inPlace ? in : separate;
            LogCapture capture;
            TarnInternalMatrixInverse(in, out);
            for (int k = 0; k < 9; ++k) {
                EXPECT_EQ(bitsOf(out[k]), bitsOf(c.expected[k]))
                    << c.name << (inPlace ? " in place" : "") << " element " << k << ": "
                    << hexOf(out[k]) << " expected " << hexOf(c.expected[k]);
            }
            EXPECT_EQ(tarnMessages(capture).size(), c.notInvertible ? 1u : 0u) << c.name;
        }
    }
}

TEST(MatrixInverse, MessageShowsDeterminantAndElements) {
    const float in[9] = {0.001f, 0, 0, 0, 0.001f, 0, 0, 0, 1};
    float out[9];
    LogCapture capture;
    TarnInternalMatrixInverse(in, out);
    EXPECT_EQ(tarnMessages(capture),
              std::vector<std::string>{
                  "TarnInternalMatrixInverse() Tarn The matrix is not invertible, returning unity "
                  "matrix: determinant 0.000001,  0.001000 0.000000 0.000000  0.000000 0.001000 "
                  "0.000000  0.000000 0.000000 1.000000"});
}

// A NaN determinant passes the test: the inverse is all NaN and nothing is logged.
TEST(MatrixInverse, NotANumberIsNotCaught) {
    const float in[9] = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1};
    float out[9];
    LogCapture capture;
    TarnInternalMatrixInverse(in, out);
    for (int k = 0; k < 9; ++k) {
        EXPECT_TRUE(std::isnan(out[k])) << k << ": " << hexOf(out[k]);
    }
    EXPECT_TRUE(tarnMessages(capture).empty());
}

}  // namespace
