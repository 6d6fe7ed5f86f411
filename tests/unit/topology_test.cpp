// The topology engine: step checks and dispatch, the forward grid step and the single-matrix
// inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnLines.h"
#include "TarnWarpInternal.h"

namespace {

// Drives TarnInternalApplyTopologyOnPoints with short lists of steps and checks the result code,
// the points and the log lines. A valid step pairs one grid or one matrix part with a direction,
// and each step works on the output of the one before. Shift and IdentityGrid supply parts whose
// effect can be worked out by hand, and samplePoints supplies input. The cases run from refused
// arguments through malformed and failing steps to disabled parts, extrapolation and matrix
// inversion. This helper builds the start of an assertion line, up to where the file path begins.
std::string assertionBody(const char* expression) {
    return std::string("Assertion failed: ") + expression + ", file ";
}

// A translation by (100, -50) as one virtual matrix: its inverse is exact.
struct Shift {
    // Rows are stored one after another, so the offsets sit in the last column: (10.5, -20.25)
    // goes to (110.5, -70.25).
    float m[9] = {1, 0, 100, 0, 1, -50, 0, 0, 1};
    // The part points at this object's own m, so a Shift must not be copied: the copy's part would
    // still refer to the first object's matrix.
    TarnWarpMatrices_t part{true, {8192u, 6144u}, CENTERED, 0u, 1u, 1u, m};
};

// A 33 x 25 grid whose nodes hold their own lattice positions (step 256).
struct IdentityGrid {
    // The lattice spans the whole centred domain: columns end at -4096 + 32 x 256 = 4096 and rows
    // at -3072 + 24 x 256 = 3072.
    TarnWarpGridCoord_t nodes[33 * 25];
    // Not attached to the part by the constructor; a test that wants a four-corner grid sets the
    // pointer and the type itself.
    TarnWarpGridCoord_t corners[4];
    TarnWarpGrid_t part;
    IdentityGrid() {
        for (int r = 0; r < 25; ++r) {
            for (int c = 0; c < 33; ++c) {
                nodes[r * 33 + c] = TarnWarpGridCoord_t{-4096.0f + 256.0f * static_cast<float>(c),
                                                        -3072.0f + 256.0f * static_cast<float>(r)};
            }
        }
        for (TarnWarpGridCoord_t& p : corners) {
            p = TarnWarpGridCoord_t{0.0f, 0.0f};
        }
        part =
            TarnWarpGrid_t{true, {8192u, 6144u}, 25u, 33u, nodes, EXTRAPOLATION_TYPE_NONE, nullptr};
    }
};

// The values are exact in float and stay so when shifted by 100 and 50, so tests can use
// EXPECT_EQ. Each call returns a fresh copy, which stands for the original after an in-place run.
std::vector<TarnWarpGridCoord_t> samplePoints() {
    return {{0.0f, 0.0f}, {10.5f, -20.25f}, {-3000.0f, 2000.0f}, {4000.0f, -3000.0f}};
}

TEST(Topology, MissingArraysAreReportedFirst) {
    Shift shift;
    const TarnWarpTopologyStep_t step{nullptr, &shift.part, REGULAR};
    TarnWarpGridCoord_t point{1.0f, 2.0f};
    struct Case {
        // The name is also the tail of the expected message, so it has to match the argument's
        // name in the log.
        const char* name;
        const TarnWarpTopologyStep_t* topology;
        unsigned int steps;
        const TarnWarpGridCoord_t* in;
        unsigned int count;
        TarnWarpGridCoord_t* out;
        TarnWarpResult_t result;
    };
    const Case cases[] = {
        {"topology", nullptr, 1u, &point, 1u, &point, TARN_WARP_ERR_INVALID_INPUT},
        {"inPoints", &step, 1u, nullptr, 1u, &point, TARN_WARP_ERR_INVALID_INPUT},
        {"outPoints", &step, 1u, &point, 1u, nullptr, TARN_WARP_ERR_INVALID_INPUT},
        // Nothing to read: no topology and no points need no arrays.
        {"", nullptr, 0u, nullptr, 0u, nullptr, TARN_WARP_OK},
        {"", &step, 1u, nullptr, 0u, nullptr, TARN_WARP_OK},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        EXPECT_EQ(
            TarnInternalApplyTopologyOnPoints(c.topology, c.steps, c.in, c.count, true, c.out),
            c.result)
            << c.name;
        const std::vector<TarnLine> lines = tarnLines(capture);
        if (c.result == TARN_WARP_OK) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0].body, std::string("NULL pointer: ") + c.name);
        }
        // The step would move x to 101, so 1 shows that the call did not convert the point.
        EXPECT_EQ(point.x, 1.0f);
    }
}

TEST(Topology, StepWithBothOrNeitherPartEndsTheRunAfterTheEarlierSteps) {
    Shift shift;
    IdentityGrid grid;
    struct Case {
        const TarnWarpGrid_t* grid;
        const TarnWarpMatrices_t* matrices;
        const char* body;
    };
    const Case cases[] = {
        {&grid.part, &shift.part,
         "Exactly one transform should be working while matrices = 1 , grid = 1"},
        {nullptr, nullptr, "Exactly one transform should be working while matrices = 0 , grid = 0"},
    };
    for (const Case& c : cases) {
        // The malformed step sits between two valid shifts. Points moved by 100, rather than 0 or
        // 200, show that a bad step is found only when its turn comes and that the run stops
        // there, keeping the earlier result.
        const TarnWarpTopologyStep_t topology[] = {{nullptr, &shift.part, REGULAR},
                                                   {c.grid, c.matrices, REGULAR},
                                                   {nullptr, &shift.part, REGULAR}};
        std::vector<TarnWarpGridCoord_t> points = samplePoints();
        LogCapture capture;
        EXPECT_EQ(TarnInternalApplyTopologyOnPoints(topology, 3u, points.data(),
                                                    static_cast<unsigned>(points.size()), true,
                                                    points.data()),
                  TARN_WARP_ERR_INVALID_INPUT);
        const std::vector<TarnLine> lines = tarnLines(capture);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].body, c.body);
        EXPECT_EQ(lines[0].function, "TarnInternalApplyTopologyOnPoints");
        const std::vector<TarnWarpGridCoord_t> original = samplePoints();
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, original[i].x + 100.0f) << "first step applied, third not";
            EXPECT_EQ(points[i].y, original[i].y - 50.0f);
        }
    }
}

TEST(Topology, UnknownStepDirectionIsAssertedAndRunsAsInverse) {
    Shift shift;
    // The value 3 matches neither direction, so two checks log a line, the general one and the one
    // for the inverse path. They do not abort: the call goes on and returns OK.
    const TarnWarpTopologyStep_t step{nullptr, &shift.part,
                                      static_cast<TarnWarpStepDirection_t>(3u)};
    std::vector<TarnWarpGridCoord_t> points = samplePoints();
    LogCapture capture;
    EXPECT_EQ(
        TarnInternalApplyTopologyOnPoints(
            &step, 1u, points.data(), static_cast<unsigned>(points.size()), true, points.data()),
        TARN_WARP_OK);
    const std::vector<TarnLine> lines = tarnLines(capture);
    ASSERT_EQ(lines.size(), 2u);
    // Just the start is compared, because the path after it depends on the build.
    EXPECT_EQ(lines[0].body.rfind(assertionBody("(REGULAR == topology[idx].direction) || "
                                                "(INVERSE == topology[idx].direction)"),
                                  0),
              0u);
    EXPECT_EQ(lines[1].body.rfind(assertionBody("INVERSE == topology[idx].direction"), 0), 0u);
    const std::vector<TarnWarpGridCoord_t> original = samplePoints();
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].x, original[i].x - 100.0f);
        EXPECT_EQ(points[i].y, original[i].y + 50.0f);
    }
}

TEST(Topology, FailingStepChangesNoPointAndReportsItsCause) {
    Shift shift;
    IdentityGrid grid;
    // Enabled parts must be defined on the 8192 x 6144 virtual domain; this size makes an
    // otherwise good part fail.
    grid.part.transformDefinedOn = TarnWarpDomain_t{4000u, 3000u};
    Shift foreign;
    foreign.part.transformDefinedOn = TarnWarpDomain_t{4000u, 3000u};
    Shift tiled;
    // m still holds a single matrix, so the test relies on the count being refused before a second
    // one is read. The message prints columns before rows.
    tiled.part.numColumns = 2u;
    struct Case {
        const char* name;
        TarnWarpTopologyStep_t step;
        TarnWarpResult_t result;
        // Expected lines in the order they are logged: the function that found the fault, then its
        // callers up to the dispatcher.
        std::vector<TarnLine> lines;
    };
    // The inverse matrix step goes through the regular matrix code, so its domain failure leaves
    // three lines. A wrong domain is a transform error, while a tiling is an input error.
    const Case cases[] = {
        {"forward grid not virtual",
         {&grid.part, nullptr, REGULAR},
         TARN_WARP_ERR_TRANSFORM,
         {{"transformRegularGrid", "transformRegularGrid is not in virtual domain 4000 x 3000"},
          {"TarnInternalApplyTopologyOnPoints", "transformRegularGrid failed"}}},
        {"inverse grid not virtual",
         {&grid.part, nullptr, INVERSE},
         TARN_WARP_ERR_TRANSFORM,
         {{"transformInverseGrid", "transformInverseGrid is not in virtual domain 4000 x 3000"},
          {"TarnInternalApplyTopologyOnPoints", "transformInverseGrid failed"}}},
        {"forward matrices not virtual",
         {nullptr, &foreign.part, REGULAR},
         TARN_WARP_ERR_TRANSFORM,
         {{"transformRegularMatrices",
           "transformRegularMatrices is not in virtual domain 4000 x 3000"},
          {"TarnInternalApplyTopologyOnPoints", "transformRegularMatrices failed"}}},
        {"inverse matrix not virtual",
         {nullptr, &foreign.part, INVERSE},
         TARN_WARP_ERR_TRANSFORM,
         {{"transformRegularMatrices",
           "transformRegularMatrices is not in virtual domain 4000 x 3000"},
          {"transformInverseMatrix", "Cannot transform matrix"},
          {"TarnInternalApplyTopologyOnPoints", "transformInverseMatrix failed"}}},
        {"inverse of a 2 x 1 tiling",
         {nullptr, &tiled.part, INVERSE},
         TARN_WARP_ERR_INVALID_INPUT,
         {{"transformInverseMatrix",
           "transformInverseMatrix supports only one matrix and got 2 x 1"},
          {"TarnInternalApplyTopologyOnPoints", "transformInverseMatrix failed"}}},
    };
    for (const Case& c : cases) {
        // A valid shift runs first, so the output shows whether the failing step touched points
        // that already hold a result.
        const TarnWarpTopologyStep_t topology[] = {{nullptr, &shift.part, REGULAR}, c.step};
        const std::vector<TarnWarpGridCoord_t> input = samplePoints();
        // No expected coordinate equals the filler 7, so output left unwritten is noticed.
        std::vector<TarnWarpGridCoord_t> output(input.size(), TarnWarpGridCoord_t{7.0f, 7.0f});
        LogCapture capture;
        EXPECT_EQ(TarnInternalApplyTopologyOnPoints(topology, 2u, input.data(),
                                                    static_cast<unsigned>(input.size()), true,
                                                    output.data()),
                  c.result)
            << c.name;
        const std::vector<TarnLine> lines = tarnLines(capture);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
        for (size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k].function, c.lines[k].function) << c.name;
            EXPECT_EQ(lines[k].body, c.lines[k].body) << c.name;
        }
        for (size_t i = 0; i < input.size(); ++i) {
            EXPECT_EQ(output[i].x, input[i].x + 100.0f) << c.name;
            EXPECT_EQ(output[i].y, input[i].y - 50.0f) << c.name;
        }
    }
}

TEST(Topology, DisabledPartsLeaveThePointsAlone) {
    // Disabled parts are not examined: neither their domain nor their buffers.
    TarnWarpMatrices_t matrices{false, {1u, 1u}, CENTERED, 999u, 0u, 5u, nullptr};
    // Zero counts, null nodes and a four-corner type without corner points would make this grid
    // unusable if the enable flag were ignored.
    TarnWarpGrid_t grid{false, {1u, 1u}, 0u, 0u, nullptr, EXTRAPOLATION_TYPE_FOUR_CORNERS, nullptr};
    // Both kinds of part run in both directions, so the flag has to be honoured on all four paths.
    const TarnWarpTopologyStep_t topology[] = {{nullptr, &matrices, REGULAR},
                                               {nullptr, &matrices, INVERSE},
                                               {&grid, nullptr, REGULAR},
                                               {&grid, nullptr, INVERSE}};
    const std::vector<TarnWarpGridCoord_t> input = samplePoints();
    std::vector<TarnWarpGridCoord_t> output(input.size());
    LogCapture capture;
    EXPECT_EQ(
        TarnInternalApplyTopologyOnPoints(topology, 4u, input.data(),
                                          static_cast<unsigned>(input.size()), true, output.data()),
        TARN_WARP_OK);
    EXPECT_TRUE(tarnLines(capture).empty());
    EXPECT_TRUE(sameBits(input, output));
}

// With no step to write the output, the call itself has to copy the points. A null topology is
// accepted because the step count is 0.
TEST(Topology, EmptyTopologyCopiesIntoASeparateArray) {
    const std::vector<TarnWarpGridCoord_t> input = samplePoints();
    std::vector<TarnWarpGridCoord_t> output(input.size(), TarnWarpGridCoord_t{7.0f, 7.0f});
    EXPECT_EQ(
        TarnInternalApplyTopologyOnPoints(nullptr, 0u, input.data(),
                                          static_cast<unsigned>(input.size()), true, output.data()),
        TARN_WARP_OK);
    EXPECT_TRUE(sameBits(input, output));
}

TEST(Topology, ForwardGridWithoutExtrapolationPointsComputesItsOwn) {
    IdentityGrid grid;
    // Beyond a corner the four-corner lattice reaches no further than its extrapolation
    // point, which for the identity lattice lies one step diagonally outside the corner;
    // zero-filled points that were never computed would give (0, 0) here.
    std::vector<TarnWarpGridCoord_t> points = {
        {5000.0f, 4000.0f}, {-5000.0f, -4000.0f}, {-4096.0f, -3072.0f}, {1000.0f, -500.0f}};
    const TarnWarpTopologyStep_t step{&grid.part, nullptr, REGULAR};
    ASSERT_EQ(TarnInternalApplyTopologyOnPoints(&step, 1u, points.data(), 4u, true, points.data()),
              TARN_WARP_OK);
    // The result stops one step beyond the corner although the input lies farther out: 4096 + 256
    // = 4352 and 3072 + 256 = 3328.
    EXPECT_EQ(points[0].x, 4352.0f);
    EXPECT_EQ(points[0].y, 3328.0f);
    EXPECT_EQ(points[1].x, -4352.0f);
    EXPECT_EQ(points[1].y, -3328.0f);
    EXPECT_EQ(points[2].x, -4096.0f);
    EXPECT_EQ(points[2].y, -3072.0f);
    // An interior point is interpolated and may round, so it gets a tolerance, while the corner
    // node above must come back exactly.
    EXPECT_NEAR(points[3].x, 1000.0f, 0.01f);
    EXPECT_NEAR(points[3].y, -500.0f, 0.01f);
    // Completed on a private copy: the caller's record keeps its type and null pointer.
    EXPECT_EQ(grid.part.extrapolateType, EXTRAPOLATION_TYPE_NONE);
    EXPECT_EQ(grid.part.gridExtrapolate, nullptr);

    // A four-corner grid uses the points it carries.
    grid.part.extrapolateType = EXTRAPOLATION_TYPE_FOUR_CORNERS;
    grid.part.gridExtrapolate = grid.corners;
    // Corner 3 serves the side where x and y are both largest, where (5000, 4000) lies. An answer
    // of (4352, 3328) would mean that the carried points had been replaced by computed ones.
    grid.corners[3] = TarnWarpGridCoord_t{1234.0f, 2345.0f};
    TarnWarpGridCoord_t beyond{5000.0f, 4000.0f};
    ASSERT_EQ(TarnInternalApplyTopologyOnPoints(&step, 1u, &beyond, 1u, true, &beyond),
              TARN_WARP_OK);
    EXPECT_EQ(beyond.x, 1234.0f);
    EXPECT_EQ(beyond.y, 2345.0f);
}

TEST(Topology, InverseMatrixStepUndoesTheForwardStep) {
    // The small non-zero bottom row makes the divisor depend on the point, so the inverse has to
    // undo perspective as well as scale, turn and shift.
    float m[9] = {1.01f, 0.02f, 30.0f, -0.015f, 0.99f, -20.0f, 1e-6f, -2e-6f, 1.0f};
    const TarnWarpMatrices_t part{true, {8192u, 6144u}, CENTERED, 256u, 1u, 1u, m};
    const TarnWarpTopologyStep_t topology[] = {{nullptr, &part, REGULAR},
                                               {nullptr, &part, INVERSE}};
    const std::vector<TarnWarpGridCoord_t> input = samplePoints();
    std::vector<TarnWarpGridCoord_t> output(input.size());
    std::vector<TarnWarpGridCoord_t> forward(input.size());
    // A step count of 1 runs the forward step alone; the second call runs both steps from the same
    // input.
    ASSERT_EQ(
        TarnInternalApplyTopologyOnPoints(topology, 1u, input.data(), 4u, true, forward.data()),
        TARN_WARP_OK);
    ASSERT_EQ(
        TarnInternalApplyTopologyOnPoints(topology, 2u, input.data(), 4u, true, output.data()),
        TARN_WARP_OK);
    for (size_t i = 0; i < input.size(); ++i) {
        // Without this check the round trip would also pass if neither step did anything.
        EXPECT_GT(std::fabs(forward[i].x - input[i].x) + std::fabs(forward[i].y - input[i].y),
                  1.0f);
        EXPECT_NEAR(output[i].x, input[i].x, 5e-3f) << i;
        EXPECT_NEAR(output[i].y, input[i].y, 5e-3f) << i;
    }
    EXPECT_EQ(m[0], 1.01f) << "the caller's matrix is not inverted in place";
}

TEST(Topology, SingularMatrixInvertsToTheUnitMatrix) {
    // The determinant is 0.001 x 0.001 x 1 = 1e-6, small but not zero, yet the matrix is treated
    // as not invertible. A true inverse would send (0, 0) to (-50000, -50000).
    float m[9] = {0.001f, 0, 50, 0, 0.001f, 50, 0, 0, 1};
    const TarnWarpMatrices_t part{true, {8192u, 6144u}, CENTERED, 256u, 1u, 1u, m};
    const TarnWarpTopologyStep_t step{nullptr, &part, INVERSE};
    const std::vector<TarnWarpGridCoord_t> input = samplePoints();
    std::vector<TarnWarpGridCoord_t> points = input;
    LogCapture capture;
    // The fallback is logged but is no error for the caller: the result is OK and the points keep
    // their exact bits.
    ASSERT_EQ(TarnInternalApplyTopologyOnPoints(&step, 1u, points.data(), 4u, true, points.data()),
              TARN_WARP_OK);
    const std::vector<TarnLine> lines = tarnLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].function, "TarnInternalMatrixInverse");
    EXPECT_EQ(lines[0].body.rfind("The matrix is not invertible, returning unity matrix", 0), 0u);
    EXPECT_TRUE(sameBits(input, points));
}

}  // namespace
