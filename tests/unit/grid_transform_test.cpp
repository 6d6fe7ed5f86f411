// Forward grid transform: step and layout selection, fixed-point position, the two ways of
// filling a neighbourhood beyond the lattice, the extrapolation points, the integer inverse of
// the edge plane fit, and grids too small to transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnLines.h"
#include "TarnNumeric.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"

namespace {

// The quiet NaN serves both as an input and as an expected output. Outputs are compared by bit
// pattern, because a NaN never compares equal to itself as a float. The negated form used below
// differs only in the sign bit.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Node storage and the record pointing into it. The record is rebuilt on demand so the
// fixture can live in containers and tables without dangling pointers.
struct Grid {
    uint32_t columns = 0;
    uint32_t rows = 0;
    TarnWarpExtrapolationType_t type = EXTRAPOLATION_TYPE_FOUR_CORNERS;
    // Row-major, rows * columns entries. record() hands out a pointer into this storage, so
    // resizing the vector invalidates a record built earlier.
    std::vector<TarnWarpGridCoord_t> nodes;
    // Order is top-left, top-right, bottom-left, bottom-right. The points stay zero until
    // TarnCalcExtrapolationPointsInternal writes them through a record.
    TarnWarpGridCoord_t extrapolate[4] = {};

    // The record borrows the nodes and the extrapolation array, so it must not outlive this Grid
    // or be used after the Grid is copied or moved and the source is gone. What is written through
    // gridExtrapolate lands in this Grid, which is how points computed with one record are seen by
    // the new record that transform() builds.
    TarnWarpGrid_t record() {
        TarnWarpGrid_t g{};
        g.enable = true;
        g.transformDefinedOn = {TARN_VIRTUAL_WIDTH, TARN_VIRTUAL_HEIGHT};
        g.numRows = rows;
        g.numColumns = columns;
        g.grid = nodes.data();
        g.extrapolateType = type;
        g.gridExtrapolate = extrapolate;
        return g;
    }
    // No bounds check: r must be below rows and c below columns.
    TarnWarpGridCoord_t& node(uint32_t r, uint32_t c) { return nodes[r * columns + c]; }
};

// Columns of the outer ring on each side of the lattice.
uint32_t ringOf(TarnWarpExtrapolationType_t type) {
    // EXTRAPOLATION_TYPE_NONE counts as having no ring, which matches its step of 8192 / (columns
    // - 1), although gridTransform indexes its nodes as if a ring were there. The tests below
    // therefore fill grids of that type by index and not by lattice position.
    return type == EXTRAPOLATION_TYPE_OUTER_RING ? 1u : 0u;
}

// Lattice position of node (r, c) for the step that the column count implies.
TarnWarpGridCoord_t latticePosition(uint32_t columns, TarnWarpExtrapolationType_t type, uint32_t r,
                                    uint32_t c) {
    // Signed arithmetic is needed because c - ring is -1 for the first column of an outer ring.
    // With a step of 256, node (0, 0) of such a grid then lies at (-4352, -3328), one step outside
    // (-4096, -3072).
    const int32_t ring = static_cast<int32_t>(ringOf(type));
    // 33 columns without a ring and 35 columns with one both give 8192 / 32 = 256. The divisor
    // must not be zero, so one column, or three with an outer ring, cannot be used here. Rows are
    // spaced by the same step, so the row count has to suit it.
    const int32_t step = static_cast<int32_t>(8192u / (columns - 1u - 2u * ringOf(type)));
    return {static_cast<float>(-4096 + (static_cast<int32_t>(c) - ring) * step),
            static_cast<float>(-3072 + (static_cast<int32_t>(r) - ring) * step)};
}

// kIdentity and kPerturbed go through latticePosition and need a column count that gives a nonzero
// divisor there. The other fills work for any size.
enum class Fill { kIdentity, kIndex, kZero, kPerturbed, kSmallPlane };

// Offsets with full 16-bit fractions from a hash of the node, so that roundings show.
float perturbation(uint32_t r, uint32_t c, uint32_t component) {
    // Unsigned multiplication wraps modulo 2^32, so the hash is the same on every platform. The
    // golden values below depend on these constants, and changing one of them invalidates those
    // results.
    const uint32_t h = r * 2654435761u + c * 40503u + component * 977u;
    // Twenty bits of the hash, scaled by 2^-16, give a value in [0, 16), shifted to [-8, 8).
    // Twenty bits fit a float's mantissa, so nothing is rounded here. For r = c = 0 and component
    // 1, h is 977, h >> 8 is 3, and the offset is 3 * 2^-16 - 8.
    return static_cast<float>((h >> 8) & 0xFFFFFu) * 0x1p-16f - 8.0f;
}

// Builds a grid whose nodes are all set but whose extrapolation points are still zero. A
// four-corner test that reaches the corner cells has to call TarnCalcExtrapolationPointsInternal
// first, unless zero points are what it wants.
Grid makeGrid(uint32_t columns, uint32_t rows, TarnWarpExtrapolationType_t type, Fill fill) {
    Grid g;
    g.columns = columns;
    g.rows = rows;
    g.type = type;
    // Widening before the multiplication keeps the product from being formed in 32 bits.
    g.nodes.resize(static_cast<size_t>(columns) * rows);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            TarnWarpGridCoord_t& n = g.node(r, c);
            switch (fill) {
                case Fill::kIdentity:
                    // Each node maps to its own position, so the expected result of the transform
                    // is the input point itself wherever interpolation or extension stays linear.
                    n = latticePosition(columns, type, r, c);
                    break;
                case Fill::kIndex:
                    // Node (r, c) holds (c, r): a lattice point maps onto its cell's indices.
                    n = {static_cast<float>(c), static_cast<float>(r)};
                    break;
                case Fill::kZero:
                    n = {0.0f, 0.0f};
                    break;
                case Fill::kSmallPlane: {
                    // Small values with full mantissas: the plane coefficients keep them.
                    const float a = 0x1.99999ap-4f;
                    const float b = 0x1.2f1aap-5f;
                    const float cf = static_cast<float>(c);
                    const float rf = static_cast<float>(r);
                    // x grows by about 0.1 per column and 0.037 per row, and the offsets are
                    // scaled down to within 1/128. The parentheses fix the order of the roundings,
                    // on which the golden values depend.
                    n.x = ((cf * a) + (rf * b)) + perturbation(r, c, 0) * 0x1p-10f;
                    n.y = ((cf * b) - (rf * a)) + perturbation(r, c, 1) * 0x1p-10f;
                    break;
                }
                case Fill::kPerturbed: {
                    // A slightly rotated lattice with irregular offsets.
                    const float a = 0x1.ffbe76p-1f;
                    const float b = 0x1.0624dep-5f;
                    const TarnWarpGridCoord_t p = latticePosition(columns, type, r, c);
                    // The factors are about 0.9995 and 0.032, a rotation of roughly 1.8 degrees,
                    // and the offset moves each component by at most 8 units. As above, the order
                    // of evaluation is part of the golden data.
                    n.x = ((p.x * a) - (p.y * b)) + perturbation(r, c, 0);
                    n.y = ((p.x * b) + (p.y * a)) + perturbation(r, c, 1);
                    break;
                }
            }
        }
    }
    return g;
}

// Runs one point through gridTransform with a freshly built record, so changes made to the grid's
// nodes or extrapolation points since the last call take effect.
TarnWarpGridCoord_t transform(Grid& g, TarnWarpGridCoord_t point) {
    TarnWarpGrid_t record = g.record();
    // The start value of -1 makes an output that was never written stand out in most tests.
    TarnWarpGridCoord_t out{-1.0f, -1.0f};
    gridTransform(point, &record, &out);
    return out;
}

// Compares bit patterns, so +0 and -0 differ and a NaN can match a NaN. Expected values must be
// floats, since bitsOf is also used on doubles, whose patterns are different. Arguments are
// evaluated more than once and should have no side effects; the do/while makes the macro a single
// statement.
#define EXPECT_POINT_BITS(actual, ex, ey)                     \
    do {                                                      \
        EXPECT_EQ(bitsOf((actual).x), bitsOf(ex))             \
            << std::hexfloat << (actual).x << " vs " << (ex); \
        EXPECT_EQ(bitsOf((actual).y), bitsOf(ey))             \
            << std::hexfloat << (actual).y << " vs " << (ey); \
    } while (0)

// ---- Numeric helpers -----------------------------------------------------------------------

TEST(TarnNumeric, FixedSixteenthsRoundHalvesUpAndSaturate) {
    // The rule is floor(16x + 0.5), clamped to the int32_t range, with NaN giving 0. For -3/32
    // this is floor(-1.5 + 0.5) = -1, and for -1/32 it is floor(0) = 0. In the third row the sum
    // is 1 - 2^-25, halfway between two floats, and ties-to-even takes it to 1. 2^27 - 8 is the
    // largest float below 2^27, and sixteen times it still fits.
    const struct {
        float x;
        int32_t fixed;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {0x1p-5f - 0x1p-29f, 1},  // 16x + 0.5 rounds up to 1 in single precision
        {0x1p-5f, 1},
        {-0x1p-5f, 0},
        {-3.0f / 32.0f, -1},
        {1.0f / 16.0f, 1},
        {-4096.0f, -65536},
        {4095.96f, 65535},
        {0x1p27f - 8.0f, 2147483520},
        {0x1p27f, INT32_MAX},
        {-0x1p27f, INT32_MIN},
        {-0x1p28f, INT32_MIN},
        {FLT_MAX, INT32_MAX},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN},
        {kNaN, 0},
        {-kNaN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TarnToFixed16(c.x), c.fixed) << std::hexfloat << c.x;
    }
}

TEST(TarnNumeric, WrappingAdditionAndDivisionByZero) {
    // Signed overflow is undefined in C++, so the helper has to define the wrap itself: results
    // are taken modulo 2^32, and INT32_MIN added to itself, -2^32, becomes 0.
    EXPECT_EQ(TarnAddWrap32(-5, 3), -2);
    EXPECT_EQ(TarnAddWrap32(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(TarnAddWrap32(INT32_MIN, -1), INT32_MAX);
    EXPECT_EQ(TarnAddWrap32(INT32_MIN, INT32_MIN), 0);
    // A zero divisor gives 0 instead of a fault, which the step computation relies on for grids
    // whose divisor is zero. Other quotients are truncated: 8192 / 127 is 64.5 and becomes 64.
    EXPECT_EQ(TarnDivOrZero(8192u, 0u), 0u);
    EXPECT_EQ(TarnDivOrZero(8192u, 127u), 64u);
}

// ---- Steps and layout ------------------------------------------------------------------------

TEST(GridTransform, StepSelectsLayoutAndOffsets) {
    // The expected texts stop after "file " because they are compared as prefixes; the location
    // that follows in an assertion message is left out of the comparison.
    const std::string stepAssert = "Assertion failed: stepX == stepY, file ";
    const std::string stepError = "step size is different on X and Y";
    const std::string badAssert = "Assertion failed: false, file ";
    struct Probe {
        TarnWarpGridCoord_t point;
        TarnWarpGridCoord_t indices;  // (column, row) the index grid yields
    };
    // For a supported step the first probe lies on a node and the second half a cell further on
    // both axes, so the index grid returns whole numbers and then halves. The cases with an
    // unsupported step all behave as if cells were 128 units wide: a move of 64 adds one half, and
    // a move of 128 adds or subtracts a whole index.
    const struct {
        const char* name;
        TarnWarpExtrapolationType_t type;
        uint32_t columns;
        uint32_t rows;
        Probe probes[2];
        std::vector<std::string> messages;  // prefixes, in order, per transformed point
    } cases[] = {
        {"four corners 33x25, step 256",
         EXTRAPOLATION_TYPE_FOUR_CORNERS,
         33,
         25,
         {{{-4096.0f + 3 * 256, -3072.0f + 2 * 256}, {3.0f, 2.0f}},
          {{-4096.0f + 3 * 256 + 128, -3072.0f + 2 * 256 + 128}, {3.5f, 2.5f}}},
         {}},
        {"outer ring 67x51, step 128",
         EXTRAPOLATION_TYPE_OUTER_RING,
         67,
         51,
         {{{-4096.0f + 5 * 128, -3072.0f + 7 * 128}, {6.0f, 8.0f}},
          {{-4096.0f + 5 * 128 + 64, -3072.0f + 7 * 128 + 64}, {6.5f, 8.5f}}},
         {}},
        // stepY 120: y still uses step 128, offset 24.
        {"four corners 65x52, steps 128 and 120",
         EXTRAPOLATION_TYPE_FOUR_CORNERS,
         65,
         52,
         {{{-4096.0f + 10 * 128, -3072.0f + 20 * 128}, {10.0f, 20.0f}},
          {{-4096.0f + 10 * 128 + 64, -3072.0f + 20 * 128 + 64}, {10.5f, 20.5f}}},
         {stepAssert, stepError}},
        // 8192 / 127 truncates to 64.
        {"four corners 128x97, step 64",
         EXTRAPOLATION_TYPE_FOUR_CORNERS,
         128,
         97,
         {{{-4096.0f + 100 * 64, -3072.0f + 50 * 64}, {100.0f, 50.0f}},
          {{-4096.0f + 100 * 64 + 32, -3072.0f + 50 * 64 + 32}, {100.5f, 50.5f}}},
         {}},
        // stepX 264: fracBits 11, offsets 4096/264 = 15 and 3072/264 = 11.
        {"outer ring 34x27, step 264",
         EXTRAPOLATION_TYPE_OUTER_RING,
         34,
         27,
         {{{0.0f, 0.0f}, {16.0f, 12.0f}}, {{64.0f, 64.0f}, {16.5f, 12.5f}}},
         {stepAssert, stepError, badAssert, "Bad stepX 264"}},
        // Both divisors 0: step 0 by the explicit test, offsets 0.
        {"outer ring 3x3, step 0",
         EXTRAPOLATION_TYPE_OUTER_RING,
         3,
         3,
         {{{0.0f, 0.0f}, {1.0f, 1.0f}}, {{-128.0f, -128.0f}, {0.0f, 0.0f}}},
         {badAssert, "Bad stepX 0"}},
        // stepY 6144; offsets 4096/8192 = 3072/8192 = 0.
        {"four corners 2x2, step 8192",
         EXTRAPOLATION_TYPE_FOUR_CORNERS,
         2,
         2,
         {{{0.0f, 0.0f}, {0.0f, 0.0f}}, {{128.0f, 128.0f}, {1.0f, 1.0f}}},
         {stepAssert, stepError, badAssert, "Bad stepX 8192"}},
        // No ring: steps from C - 1 and R - 1 (240 and 236), nodes indexed as with a ring.
        {"none 35x27, steps 240 and 236",
         EXTRAPOLATION_TYPE_NONE,
         35,
         27,
         {{{0.0f, 0.0f}, {18.0f, 13.0f}}, {{64.0f, 64.0f}, {18.5f, 13.5f}}},
         {stepAssert, stepError, badAssert, "Bad stepX 240"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g = makeGrid(c.columns, c.rows, c.type, Fill::kIndex);
        for (const Probe& probe : c.probes) {
            // A new capture for each point shows that the messages are issued on every call and
            // not just on the first one for a grid.
            LogCapture capture;
            TarnWarpGridCoord_t out = transform(g, probe.point);
            EXPECT_POINT_BITS(out, probe.indices.x, probe.indices.y);
            const std::vector<TarnLine> lines = tarnLines(capture);
            // This has to abort on a mismatch, because the loop below indexes c.messages with the
            // number of captured lines.
            ASSERT_EQ(lines.size(), c.messages.size());
            for (size_t k = 0; k < lines.size(); ++k) {
                EXPECT_EQ(lines[k].function, "gridTransform");
                // compare() over the prefix length also reports a difference when the body is
                // shorter than the prefix.
                EXPECT_EQ(lines[k].body.compare(0, c.messages[k].size(), c.messages[k]), 0)
                    << lines[k].body;
            }
        }
    }
}

// The steps are truncated quotients of 8192 and 6144; the row step is only ever compared with
// the column step. Every lattice size up to 300 x 300 of each type: the step messages appear
// exactly when the quotients differ, and "Bad stepX" names the column quotient.
TEST(GridTransform, StepMessagesFollowTheTruncatedQuotientsOfEverySize) {
    const TarnWarpExtrapolationType_t types[] = {
        EXTRAPOLATION_TYPE_FOUR_CORNERS, EXTRAPOLATION_TYPE_OUTER_RING, EXTRAPOLATION_TYPE_NONE};
    // One zero-filled array sized for the largest grid serves all the sizes, since smaller grids
    // use just its beginning.
    std::vector<TarnWarpGridCoord_t> nodes(300u * 300u, TarnWarpGridCoord_t{0.0f, 0.0f});
    TarnWarpGridCoord_t corners[4] = {};
    for (TarnWarpExtrapolationType_t type : types) {
        // This is the number subtracted from a node count to get the number of cells: 1 normally,
        // 3 with an outer ring, which takes away one more column on each side.
        const uint32_t ring = type == EXTRAPOLATION_TYPE_OUTER_RING ? 3u : 1u;
        // Smaller grids return NaN before any step is examined and log nothing, so they are
        // covered by a separate test. For the outer ring the minimum of 3 makes the divisor zero,
        // which is the step 0 case.
        const uint32_t minimum = type == EXTRAPOLATION_TYPE_FOUR_CORNERS ? 2u : 3u;
        for (uint32_t columns = minimum; columns <= 300u; ++columns) {
            // A zero divisor is replaced by one larger than the dividend, so the truncated
            // quotient is 0, the same result as TarnDivOrZero. At 300 columns an outer ring gives
            // 8192 / 297 = 27, which is not among the supported steps.
            const uint32_t stepX = 8192u / (columns - ring == 0u ? 8193u : columns - ring);
            const bool supported = stepX == 32u || stepX == 64u || stepX == 128u || stepX == 256u ||
                                   stepX == 512u || stepX == 1024u;
            const std::string bad = "Bad stepX " + std::to_string(stepX);
            LogCapture capture;
            for (uint32_t rows = minimum; rows <= 300u; ++rows) {
                const uint32_t stepY = 6144u / (rows - ring == 0u ? 6145u : rows - ring);
                // The initialiser is positional and depends on the member order of TarnWarpGrid_t:
                // rows come before columns, although the loops and messages name columns first.
                const TarnWarpGrid_t grid{true,         {8192u, 6144u}, rows,   columns,
                                          nodes.data(), type,           corners};
                TarnWarpGridCoord_t out;
                // The capture is shared by all row counts of one column count, so it must be
                // emptied before each call for the counts to refer to a single transform.
                capture.clear();
                gridTransform(TarnWarpGridCoord_t{0.0f, 0.0f}, &grid, &out);
                // ASSERT stops at the first wrong size; the loops visit about 267,000 of them, and
                // a systematic error would otherwise flood the output.
                ASSERT_EQ(
                    capture.count(VEXA_HOST_SINK_VEXA_LOG, "step size is different on X and Y"),
                    stepX != stepY ? 1u : 0u)
                    << type << ": " << columns << " x " << rows;
                // The two messages are independent: 65 x 52 with four corners reports different
                // steps, 128 and 120, while its column step is supported.
                ASSERT_EQ(capture.count(VEXA_HOST_SINK_VEXA_LOG, bad), supported ? 0u : 1u)
                    << type << ": " << columns << " x " << rows;
            }
        }
    }
}

TEST(GridTransform, PointIsTakenInSixteenthsWithNaNAsZero) {
    // The irregular fill makes neighbouring sixteenths map to different results. The extrapolation
    // points can stay zero because the probed points lie well inside the lattice.
    Grid g = makeGrid(33, 25, EXTRAPOLATION_TYPE_FOUR_CORNERS, Fill::kPerturbed);
    const float y = 37.3f;
    const struct {
        TarnWarpGridCoord_t point;
        TarnWarpGridCoord_t sameAs;
    } cases[] = {
        {{0x1p-5f - 0x1p-29f, y}, {1.0f / 16.0f, y}},
        {{-0x1p-5f, y}, {0.0f, y}},
        {{kNaN, y}, {0.0f, y}},
        {{-kNaN, y}, {0.0f, y}},
        {{y, kNaN}, {y, 0.0f}},
    };
    // The expected value comes from the transform itself. What is tested is that both inputs fall
    // on the same sixteenth, not what that sixteenth maps to.
    for (const auto& c : cases) {
        TarnWarpGridCoord_t out = transform(g, c.point);
        TarnWarpGridCoord_t expected = transform(g, c.sameAs);
        EXPECT_POINT_BITS(out, expected.x, expected.y);
    }
    // The probe grid tells 1/16 apart from 0.
    EXPECT_NE(bitsOf(transform(g, {1.0f / 16.0f, y}).x), bitsOf(transform(g, {0.0f, y}).x));
}

// ---- Self-mapping grids ----------------------------------------------------------------------

TEST(GridTransform, IdentityGridsMapEveryNodePositionOntoItself) {
    Grid fourCorners = makeGrid(33, 25, EXTRAPOLATION_TYPE_FOUR_CORNERS, Fill::kIdentity);
    TarnWarpGrid_t record = fourCorners.record();
    // Cells at the corners also use the extrapolation points. Left at zero, they would spoil any
    // result near a corner to which they contribute.
    TarnCalcExtrapolationPointsInternal(&record);
    Grid outerRing = makeGrid(35, 27, EXTRAPOLATION_TYPE_OUTER_RING, Fill::kIdentity);
    LogCapture capture;
    for (Grid* g : {&fourCorners, &outerRing}) {
        // For the outer ring this includes the ring nodes, which lie one step outside the 8192 x
        // 6144 area.
        for (const TarnWarpGridCoord_t& n : g->nodes) {
            TarnWarpGridCoord_t out = transform(*g, n);
            EXPECT_POINT_BITS(out, n.x, n.y);
        }
    }
    // Both grids have a step of 256 on both axes (8192 / 32 and 6144 / 24), so neither step
    // message applies.
    EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty());
}

TEST(GridTransform, BeyondTheCornerFourCornersStopAndTheOuterRingContinues) {
    Grid fourCorners = makeGrid(33, 25, EXTRAPOLATION_TYPE_FOUR_CORNERS, Fill::kIdentity);
    TarnWarpGrid_t record = fourCorners.record();
    TarnCalcExtrapolationPointsInternal(&record);
    // The whole neighbourhood lies beyond the bottom-right corner.
    TarnWarpGridCoord_t out = transform(fourCorners, {5000.0f, 4000.0f});
    // The result is extrapolation point [3], the corner (4096, 3072) plus one step of 256 on each
    // axis. Points further out all collapse onto it.
    EXPECT_POINT_BITS(out, 4352.0f, 3328.0f);

    Grid outerRing = makeGrid(35, 27, EXTRAPOLATION_TYPE_OUTER_RING, Fill::kIdentity);
    out = transform(outerRing, {5000.0f, 4000.0f});
    // Here the missing nodes come from a plane fitted to nodes at the edge. The plane through an
    // identity grid is the identity, so the point comes back unchanged, however far out it is.
    EXPECT_POINT_BITS(out, 5000.0f, 4000.0f);
}

TEST(GridTransform, AllZeroGridMapsEveryPointToZero) {
    TestRandom random(TestRandom::SeedFromEnvironment(0x9e3779b9u));
    // The extrapolation points are deliberately not computed: their initial zeros already agree
    // with a grid of zeros.
    Grid fourCorners = makeGrid(33, 25, EXTRAPOLATION_TYPE_FOUR_CORNERS, Fill::kZero);
    Grid outerRing = makeGrid(35, 27, EXTRAPOLATION_TYPE_OUTER_RING, Fill::kZero);
    for (Grid* g : {&fourCorners, &outerRing}) {
        for (int k = 0; k < 3000; ++k) {
            // Inside, far outside, saturating and NaN coordinates alike.
            const TarnWarpGridCoord_t point{random.withSpecials(-4500.0f, 4500.0f),
                                            random.withSpecials(-3500.0f, 3500.0f)};
            TarnWarpGridCoord_t out = transform(*g, point);
            // The bit comparison demands +0, so a result of -0 from a negative weight or
            // coefficient fails as well.
            ASSERT_EQ(bitsOf(out.x), bitsOf(0.0f)) << point.x << ", " << point.y;
            ASSERT_EQ(bitsOf(out.y), bitsOf(0.0f)) << point.x << ", " << point.y;
        }
    }
}

// ---- Irregular grids: exact results of both neighbourhood rules ------------------------------

struct Golden {
    TarnWarpGridCoord_t point;
    TarnWarpGridCoord_t expected;
};

// A four-corner grid must have its extrapolation points filled in before it is passed here. The
// trace prints the point in hexadecimal so that a failing input can be reproduced exactly.
void expectGoldens(Grid& g, const std::vector<Golden>& goldens) {
    for (const Golden& golden : goldens) {
        SCOPED_TRACE(testing::Message()
                     << std::hexfloat << golden.point.x << ", " << golden.point.y);
        TarnWarpGridCoord_t out = transform(g, golden.point);
        EXPECT_POINT_BITS(out, golden.expected.x, golden.expected.y);
    }
}

TEST(GridTransform, FourCornerRuleOnAnIrregularGrid) {
    Grid g = makeGrid(33, 25, EXTRAPOLATION_TYPE_FOUR_CORNERS, Fill::kPerturbed);
    TarnWarpGrid_t record = g.record();
    TarnCalcExtrapolationPointsInternal(&record);
    const TarnWarpGridCoord_t corners[4] = {{-0x1.0a98c4p+12f, -0x1.b3fa38p+11f},
                                            {0x1.1522ecp+12f, -0x1.9126a8p+11f},
                                            {-0x1.16ce78p+12f, 0x1.8dcf92p+11f},
                                            {0x1.08ed38p+12f, 0x1.b0a31cp+11f}};
    // Checking the four points first separates an error in their computation from one in the
    // transform, since the goldens after this depend on both.
    for (int k = 0; k < 4; ++k) {
        EXPECT_POINT_BITS(g.extrapolate[k], corners[k].x, corners[k].y);
    }
    // The points cover the interior, the edges beside the lattice and the region beyond a corner.
    // All expected values are exact bit patterns, so reordering the arithmetic can break them even
    // when the result is mathematically equal.
    expectGoldens(g, {
                         {{0x1.edd2f2p+6f, -0x1.8a818ap+9f}, {0x1.37e774p+7f, -0x1.84aa82p+9f}},
                         // top-right cell: extended row and column and point [1]
                         {{0x1.f4099ap+11f, -0x1.7d5666p+11f}, {0x1.ff27dcp+11f, -0x1.6dfacap+11f}},
                         {{-0x1.0688p+12f, 0x1.91p+6f}, {-0x1.074526p+12f, -0x1.05bf9p+5f}},
                         // far beyond the top-left corner: exactly point [0]
                         {{-0x1.388p+12f, -0x1.f4p+11f}, {-0x1.0a98c4p+12f, -0x1.b3fa38p+11f}},
                         {{0x1.194p+13f, 0x1p+0f}, {0x1.10077p+12f, 0x1.1ddf8ep+7f}},
                         {{-0x1.ffff0ap+11f, 0x1.7fffaep+11f}, {-0x1.0630e2p+12f, 0x1.6f12f8p+11f}},
                     });
}

// Beside the lattice a node is 2a - b formed as (a + a) - b: with a = 1 and b = 5 * 2^-26 that
// rounds to 2 - 2^-23, where a + (a - b) would round twice and give 2.
TEST(GridTransform, FourCornerExtensionDoublesBeforeSubtracting) {
    Grid g = makeGrid(33, 25, EXTRAPOLATION_TYPE_FOUR_CORNERS, Fill::kZero);
    // Node (0, 0) is a in both directions. The neighbour to its right carries b in x alone and the
    // one below carries b in y alone, so the two probes test the column and the row extension
    // separately.
    g.node(0, 0) = {1.0f, 1.0f};
    g.node(0, 1).x = 0x5p-26f;
    g.node(1, 0).y = 0x5p-26f;
    // Lattice positions of node (0, -1) and node (-1, 0): the extended node is the cell corner.
    TarnWarpGridCoord_t left = transform(g, {-4352.0f, -3072.0f});
    // 0x1.fffffep+0 is 2 - 2^-23, the largest float below 2.
    EXPECT_EQ(bitsOf(left.x), bitsOf(0x1.fffffep+0f)) << std::hexfloat << left.x;
    TarnWarpGridCoord_t above = transform(g, {-4096.0f, -3328.0f});
    EXPECT_EQ(bitsOf(above.y), bitsOf(0x1.fffffep+0f)) << std::hexfloat << above.y;
}

TEST(GridTransform, EdgePlaneFitOnIrregularGrids) {
    {
        SCOPED_TRACE("outer ring 35x27");
        // 35 x 27 with a ring gives a step of 256; the blocks below repeat the check at steps 128
        // and 32. The first point also opens the four-corner list, but its result differs because
        // the ring shifts the node indices that enter the perturbation hash.
        Grid g = makeGrid(35, 27, EXTRAPOLATION_TYPE_OUTER_RING, Fill::kPerturbed);
        expectGoldens(
            g, {
                   {{0x1.edd2f2p+6f, -0x1.8a818ap+9f}, {0x1.360f58p+7f, -0x1.85208ap+9f}},
                   {{-0x1.ff4334p+11f, 0x1.666666p-1f}, {-0x1.fee94cp+11f, -0x1.02c3a6p+7f}},
                   {{0x1.fffcccp+11f, 0x1.7ffcccp+11f}, {0x1.f2e0cep+11f, 0x1.8f9cf6p+11f}},
                   {{-0x1.194p+12f, -0x1.b58p+11f}, {-0x1.12bb1ap+12f, -0x1.c885f6p+11f}},
                   {{0x1.7704p+12f, -0x1.9p+6f}, {0x1.772256p+12f, 0x1.76b83ap+6f}},
                   {{0x1.9p+6f, 0x1.9p+11f}, {-0x1.f872b6p+2f, 0x1.8f8552p+11f}},
                   {{-0x1.04dcf6p+12f, 0x1.8a7f7cp+8f}, {-0x1.05a476p+12f, 0x1.02cf8p+8f}},
                   {{0x1.10a1aep+12f, -0x1.c56b86p+7f}, {0x1.111ad2p+12f, -0x1.520538p+6f}},
                   {{0x1.807e36p+9f, -0x1.894288p+11f}, {0x1.b42584p+9f, -0x1.859bf4p+11f}},
                   {{0x1.a32f1ap+6f, 0x1.760a9p+11f}, {0x1.413948p+2f, 0x1.75c5eap+11f}},
                   {{-0x1.fea1e4p+11f, 0x1.e36968p+10f}, {-0x1.02d8c2p+12f, 0x1.c3520ep+10f}},
                   {{0x1.ed61fcp+11f, -0x1.446354p+10f}, {0x1.f1915p+11f, -0x1.262ae8p+10f}},
                   {{0x1.549be8p+11f, -0x1.a35548p+11f}, {0x1.60c3fap+11f, -0x1.995188p+11f}},
                   {{-0x1.f7ee7ep+11f, 0x1.95d702p+11f}, {-0x1.02b1cap+12f, 0x1.84ca6p+11f}},
                   // Blocks next to the edge: a cell ending on the last column, the anchors
                   // 0 and 1 (block 1, 0, 2), a cell one column past the inside.
                   {{0x1.e7899ap+11f, 0x1.901666p+11f}, {0x1.d9d138p+11f, 0x1.9ecfep+11f}},
                   {{-0x1.e78666p+11f, 0x1.89ccccp+11f}, {-0x1.f48582p+11f, 0x1.795bd6p+11f}},
                   {{-0x1.ce8p+11f, -0x1.839cccp+11f}, {-0x1.c13506p+11f, -0x1.918e9ep+11f}},
                   {{0x1.068666p+12f, 0x1.533334p+3f}, {0x1.066c18p+12f, 0x1.23b55cp+7f}},
                   {{-0x1.44ccccp+4f, 0x1.838666p+11f}, {-0x1.f1004p+6f, 0x1.82a7fcp+11f}},
                   {{-0x1.92ccccp+6f, -0x1.825p+11f}, {0x1.faad96p+1f, -0x1.81cf28p+11f}},
               });
    }
    {
        SCOPED_TRACE("outer ring 67x51");
        Grid g = makeGrid(67, 51, EXTRAPOLATION_TYPE_OUTER_RING, Fill::kPerturbed);
        expectGoldens(g,
                      {
                          {{-0x1p+12f, -0x1.8p+11f}, {-0x1.f2adbap+11f, -0x1.8f6a22p+11f}},
                          {{0x1.771666p+11f, 0x1.83899ap+11f}, {0x1.6a8adep+11f, 0x1.8f649ap+11f}},
                          {{-0x1.036p+12f, 0x1.f40666p+10f}, {-0x1.0745fap+12f, 0x1.d2782ep+10f}},
                          {{0x1.08p+0f, -0x1.4p+1f}, {-0x1.a9bb9p+1f, -0x1.bba0e6p+2f}},
                      });
    }
    {
        // Step 32: near the far corner the normal matrix needs more than 32 bits.
        SCOPED_TRACE("outer ring 259x195");
        // 8192 / 256 and 6144 / 192 are both 32, the smallest supported step. Column and row
        // indices reach 258 and 194, which makes the sums of the plane fit large.
        Grid g = makeGrid(259, 195, EXTRAPOLATION_TYPE_OUTER_RING, Fill::kPerturbed);
        expectGoldens(g,
                      {
                          {{0x1.ff499ap+11f, 0x1.7fd334p+11f}, {0x1.f2d0ep+11f, 0x1.900ffep+11f}},
                          {{0x1.068p+12f, 0x1.838334p+11f}, {0x1.001afap+12f, 0x1.93fcf6p+11f}},
                          {{-0x1.00f19ap+12f, 0x1.81p+11f}, {-0x1.070402p+12f, 0x1.7048f8p+11f}},
                      });
    }
}

// Far outside the lattice every tap is a fitted value; with coefficients of full precision the
// two products of ((kc c) + (kr r)) + k0 must each be rounded.
TEST(GridTransform, FittedValuesFarOutsideAnOuterRingGrid) {
    // Fusing a product with the following addition would skip one rounding and change the last
    // bits, so these values also guard against contracted floating-point arithmetic in the fit
    // evaluation.
    Grid g = makeGrid(35, 27, EXTRAPOLATION_TYPE_OUTER_RING, Fill::kSmallPlane);
    expectGoldens(g, {
                         {{-0x1.77p+12f, -0x1.388p+12f}, {-0x1.dc4dccp-1f, 0x1.7af1c8p-2f}},
                         {{0x1.b58p+12f, 0x1.913334p+6f}, {0x1.3b870ap+2f, 0x1.34fefp-2f}},
                         {{-0x1.2c0b34p+12f, 0x1.e78334p+11f}, {0x1.b7f784p-1f, -0x1.73016ep+1f}},
                         {{0x1.45p+12f, 0x1.004p+12f}, {0x1.32c824p+2f, -0x1.884ac2p+0f}},
                         {{0x1.2c4cccp+8f, -0x1.f4p+11f}, {0x1.b2f6c6p+0f, 0x1.d3ddccp-1f}},
                         {{-0x1.194p+13f, -0x1.5cccccp+3f}, {-0x1.55daa8p+0f, -0x1.f779e2p+0f}},
                     });
}

// ---- Grids below the minimum size ------------------------------------------------------------

TEST(GridTransform, GridBelowItsMinimumSizeMapsToNaNWithoutReadingNodes) {
    // Four corners need at least 2 x 2 nodes, the other types 3 x 3. Each size here is too small
    // in at least one direction, and the last row shows that an unknown type value is held to the
    // larger minimum.
    const struct {
        TarnWarpExtrapolationType_t type;
        uint32_t columns;
        uint32_t rows;
    } cases[] = {
        {EXTRAPOLATION_TYPE_FOUR_CORNERS, 1, 5},
        {EXTRAPOLATION_TYPE_FOUR_CORNERS, 5, 1},
        {EXTRAPOLATION_TYPE_FOUR_CORNERS, 0, 0},
        {EXTRAPOLATION_TYPE_OUTER_RING, 2, 5},
        {EXTRAPOLATION_TYPE_OUTER_RING, 5, 2},
        {EXTRAPOLATION_TYPE_NONE, 2, 3},
        {EXTRAPOLATION_TYPE_NONE, 3, 2},
        {static_cast<TarnWarpExtrapolationType_t>(7), 2, 9},
    };
    LogCapture capture;
    for (const auto& c : cases) {
        // The record is filled by hand and not through Grid, so that both pointers can be null and
        // a read of any node would fail visibly.
        TarnWarpGrid_t record{};
        record.numColumns = c.columns;
        record.numRows = c.rows;
        record.extrapolateType = c.type;
        record.grid = nullptr;
        record.gridExtrapolate = nullptr;
        // Ordinary numbers as start values make sure that the NaNs are really written and not left
        // over.
        TarnWarpGridCoord_t out{1.0f, 2.0f};
        gridTransform({10.0f, 20.0f}, &record, &out);
        EXPECT_EQ(bitsOf(out.x), bitsOf(kNaN)) << c.columns << "x" << c.rows;
        EXPECT_EQ(bitsOf(out.y), bitsOf(kNaN)) << c.columns << "x" << c.rows;
    }
    // The size test has to come before the step checks: a 1 x 5 grid would otherwise report steps
    // of 0 and 6144 / 4 = 1536.
    EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty());
}

// ---- Extrapolation points ----------------------------------------------------------------------

TEST(TarnCalcExtrapolationPoints, IdentityGridExtendsOneStepBeyondEachCorner) {
    Grid g = makeGrid(33, 25, EXTRAPOLATION_TYPE_FOUR_CORNERS, Fill::kIdentity);
    TarnWarpGrid_t record = g.record();
    LogCapture capture;
    TarnCalcExtrapolationPointsInternal(&record);
    // For x the four nodes of the corner cell are K = V = -4096 and H = D = -3840. 4K - 2H is
    // -8704, subtracting 2V gives -512, and adding D gives -4352, one step of 256 to the left of
    // the corner.
    EXPECT_POINT_BITS(g.extrapolate[0], -4352.0f, -3328.0f);
    EXPECT_POINT_BITS(g.extrapolate[1], 4352.0f, -3328.0f);
    EXPECT_POINT_BITS(g.extrapolate[2], -4352.0f, 3328.0f);
    EXPECT_POINT_BITS(g.extrapolate[3], 4352.0f, 3328.0f);
    EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty());
}

// On a 2 x 2 grid point [0] is e = D + ((4K - 2H) - 2V) with K, H, V, D the nodes (0,0),
// (0,1), (1,0), (1,1); each node is (v, -v), so the y component sees the negated values.
TEST(TarnCalcExtrapolationPoints, RoundingOrderAndClamps) {
    const float inf = std::numeric_limits<float>::infinity();
    // Results are clamped to [-8192, 8191.875], and NaN ends at the upper bound in both
    // components. The negated y exercises the other bound with the same row. Without clamping, the
    // fifth row gives 4000 - 20 - 41 - 1.25 = 3937.75.
    const struct {
        float k, h, v, d;
        float x;
        float y;
    } cases[] = {
        {-2250.0f, 0.0f, 0.0f, 0.0f, -8192.0f, 8191.875f},  // -9000 and 9000
        {-2048.0f, 0.0f, 0.0f, 0.0f, -8192.0f, 8191.875f},  // the lower bound itself; 8192
        {2047.96875f, 0.0f, 0.0f, 0.0f, 8191.875f, -8191.875f},
        {-2047.984375f, 0.0f, 0.0f, 0.0f, -8191.9375f, 8191.875f},
        {1000.0f, 10.0f, 20.5f, -1.25f, 3937.75f, -3937.75f},
        {kNaN, 0.0f, 0.0f, 0.0f, 8191.875f, 8191.875f},
        {inf, 0.0f, 0.0f, 0.0f, 8191.875f, -8192.0f},
        // 4K - (H + H) rounds to +-2^24 first; D, added last, brings it back to 0 (not -0.5).
        {0x1p22f, 0.25f, 0.0f, -0x1p24f, 0.0f, 0.0f},
    };
    LogCapture capture;
    for (const auto& c : cases) {
        // On a 2 x 2 grid the four nodes set below are the whole lattice, so no other node can
        // influence the result.
        Grid g = makeGrid(2, 2, EXTRAPOLATION_TYPE_FOUR_CORNERS, Fill::kZero);
        g.node(0, 0) = {c.k, -c.k};
        g.node(0, 1) = {c.h, -c.h};
        g.node(1, 0) = {c.v, -c.v};
        g.node(1, 1) = {c.d, -c.d};
        TarnWarpGrid_t record = g.record();
        TarnCalcExtrapolationPointsInternal(&record);
        SCOPED_TRACE(testing::Message() << "K " << c.k);
        EXPECT_POINT_BITS(g.extrapolate[0], c.x, c.y);
    }
    EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty());
}

TEST(TarnCalcExtrapolationPoints, OtherTypesAreAssertedAndSmallGridsLeftAlone) {
    const std::string assertion =
        "Assertion failed: EXTRAPOLATION_TYPE_FOUR_CORNERS == grid->extrapolateType, file ";
    // The two flags are independent: the assertion depends on the type alone and does not stop the
    // function, while writing needs at least two rows and two columns. The last row is both
    // asserted and left unwritten.
    const struct {
        TarnWarpExtrapolationType_t type;
        uint32_t columns;
        uint32_t rows;
        bool asserted;
        bool written;
    } cases[] = {
        {EXTRAPOLATION_TYPE_FOUR_CORNERS, 33, 25, false, true},
        {EXTRAPOLATION_TYPE_NONE, 33, 25, true, true},
        {EXTRAPOLATION_TYPE_OUTER_RING, 35, 27, true, true},
        {EXTRAPOLATION_TYPE_FOUR_CORNERS, 2, 2, false, true},
        {EXTRAPOLATION_TYPE_FOUR_CORNERS, 1, 25, false, false},
        {EXTRAPOLATION_TYPE_FOUR_CORNERS, 33, 1, false, false},
        {EXTRAPOLATION_TYPE_NONE, 1, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.columns << "x" << c.rows);
        // The index fill is required here because the lattice position of a one-column grid would
        // divide by zero.
        Grid g = makeGrid(c.columns, c.rows, c.type, Fill::kIndex);
        // Extending an index grid gives whole numbers, so these fractional values cannot be
        // mistaken for a computed point.
        const TarnWarpGridCoord_t sentinel{-1234.5f, 987.25f};
        for (TarnWarpGridCoord_t& p : g.extrapolate) {
            p = sentinel;
        }
        TarnWarpGrid_t record = g.record();
        LogCapture capture;
        TarnCalcExtrapolationPointsInternal(&record);
        const std::vector<TarnLine> lines = tarnLines(capture);
        // The count is asserted before lines[0] is read below.
        ASSERT_EQ(lines.size(), c.asserted ? 1u : 0u);
        if (c.asserted) {
            EXPECT_EQ(lines[0].function, "TarnCalcExtrapolationPointsInternal");
            EXPECT_EQ(lines[0].body.compare(0, assertion.size(), assertion), 0) << lines[0].body;
        }
        // With index nodes, x at the first corner has K = V = 0 and H = D = 1, so the point is 1 +
        // ((0 - 2) - 0) = -1. The same holds on the 2 x 2 grid, where all four corners share one
        // cell.
        if (c.written) {
            // Index nodes (c, r): the corner cell extends to (-1, -1) ... (C, R).
            const float lastC = static_cast<float>(c.columns);
            const float lastR = static_cast<float>(c.rows);
            EXPECT_POINT_BITS(g.extrapolate[0], -1.0f, -1.0f);
            EXPECT_POINT_BITS(g.extrapolate[1], lastC, -1.0f);
            EXPECT_POINT_BITS(g.extrapolate[2], -1.0f, lastR);
            EXPECT_POINT_BITS(g.extrapolate[3], lastC, lastR);
        } else {
            for (const TarnWarpGridCoord_t& p : g.extrapolate) {
                EXPECT_POINT_BITS(p, sentinel.x, sentinel.y);
            }
        }
    }
}

// ---- Integer matrix inverse ------------------------------------------------------------------

TEST(TarnInternalMatrixInverseInt, ExactCofactorsTimesOneReciprocal) {
    // Despite its name this is the reciprocal of the determinant 324. The expected values multiply
    // by it instead of dividing by 324, because the two can differ in the last bit and the
    // comparison is exact.
    const double third = 1.0 / 324.0;
    const struct {
        const char* name;
        // Row-major, as is the result.
        int64_t m[9];
        double expected[9];
    } cases[] = {
        // Normal matrix of the fit block of columns and rows 0, 1, 2: determinant 324.
        {"fit block 0..2",
         {15, 9, 9, 9, 15, 9, 9, 9, 9},
         {54 * third, 0.0, -54 * third, 0.0, 54 * third, -54 * third, -54 * third, -54 * third,
          144 * third}},
        // Not symmetric: the adjugate is the transposed cofactor matrix.
        {"upper triangular",
         {1, 2, 0, 0, 1, 0, 0, 0, 2},
         {1.0, -2.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.5}},
        // Negative determinant: a zero cofactor times the negative reciprocal is -0.
        {"swap", {0, 1, 0, 1, 0, 0, 0, 0, 1}, {-0.0, 1.0, -0.0, 1.0, -0.0, -0.0, -0.0, -0.0, 1.0}},
    };
    LogCapture capture;
    for (const auto& c : cases) {
        double out[9];
        TarnInternalMatrixInverseInt(c.m, out);
        for (int k = 0; k < 9; ++k) {
            // The bit comparison also checks the sign of zero. An integer cofactor has no negative
            // zero, so the -0 entries of the swap matrix arise when 0 is multiplied by the
            // reciprocal -1.
            EXPECT_EQ(bitsOf(out[k]), bitsOf(c.expected[k]))
                << c.name << " [" << k << "] " << out[k];
        }
    }
    EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty());
}

// Every fit block is three consecutive columns and rows, so its normal matrix has determinant
// 324 and is never singular, wherever the block lies, even where products pass 2^31.
TEST(TarnInternalMatrixInverseInt, FitBlocksAreInvertibleEverywhere) {
    // The indices of a block are not always ascending. Their order does not affect the sums, but
    // all three must be consecutive for the determinant to be 324.
    const struct {
        int64_t c[3];
        int64_t r[3];
    } blocks[] = {
        {{0, 1, 2}, {0, 1, 2}},
        {{34, 33, 32}, {26, 25, 24}},
        {{17, 16, 18}, {0, 1, 2}},
        {{66, 65, 64}, {50, 49, 48}},
        {{258, 257, 256}, {194, 193, 192}},
        {{1000, 999, 1001}, {194, 193, 192}},
    };
    LogCapture capture;
    for (const auto& b : blocks) {
        const int64_t sc = b.c[0] + b.c[1] + b.c[2];
        const int64_t sr = b.r[0] + b.r[1] + b.r[2];
        // Sums over the nine nodes (c, r, 1) of the block. Each column index occurs with three
        // rows, hence the factor 3; the mixed sum factors into sc * sr, and the last entry counts
        // the nodes. Centred on the block, the squares sum to 6 per axis and the mixed sum
        // vanishes, so the determinant is 9 * 6 * 6 = 324. For columns 256 to 258 and rows 192 to
        // 194 the product of the first two diagonal entries is about 1.99 * 10^11, far beyond 32
        // bits.
        const int64_t m[9] = {3 * (b.c[0] * b.c[0] + b.c[1] * b.c[1] + b.c[2] * b.c[2]),
                              sc * sr,
                              3 * sc,
                              sc * sr,
                              3 * (b.r[0] * b.r[0] + b.r[1] * b.r[1] + b.r[2] * b.r[2]),
                              3 * sr,
                              3 * sc,
                              3 * sr,
                              9};
        double inv[9];
        TarnInternalMatrixInverseInt(m, inv);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Multiplying the matrix by its inverse must give the unit matrix. Large terms
                // cancel in these sums, so a tolerance is used here and not a bit comparison.
                double sum = 0.0;
                for (int k = 0; k < 3; ++k) {
                    sum += static_cast<double>(m[i * 3 + k]) * inv[k * 3 + j];
                }
                EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-6) << b.c[0] << "," << b.r[0];
            }
        }
    }
    EXPECT_TRUE(capture.texts(VEXA_HOST_SINK_VEXA_LOG).empty());
}

TEST(TarnInternalMatrixInverseInt, SingularMatrixGivesTheUnitMatrixAndSaysSo) {
    // The second row is twice the first, so the determinant is exactly 0 in integer arithmetic and
    // no threshold is needed to recognise it.
    const int64_t m[9] = {1, 2, 3, 2, 4, 6, -7, 8, 9};
    double out[9];
    LogCapture capture;
    TarnInternalMatrixInverseInt(m, out);
    // The fallback keeps the caller supplied with finite values; the zeros must be +0, since bits
    // are compared.
    const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(bitsOf(out[k]), bitsOf(unit[k])) << k;
    }
    const std::vector<TarnLine> lines = tarnLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].function, "TarnInternalMatrixInverseInt");
    // The whole text is compared here, not a prefix: the determinant followed by the matrix row by
    // row, with two spaces between rows.
    EXPECT_EQ(lines[0].body,
              "The matrix is not invertible, returning unity matrix: determinant 0, 1 2 3  2 4 6  "
              "-7 8 9");
}

}  // namespace
