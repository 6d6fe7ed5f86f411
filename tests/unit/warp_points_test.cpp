// Point warping: argument and warp checks, the topology each direction builds, and the two
// scalings around it.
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
#include "TarnWarpInternal.h"

namespace {

// The value is (-10.5, 10.5). Tests preset the output with it and compare its bits afterwards, so
// a write to a checked coordinate shows even when the call reports an error.
const TarnWarpGridCoord_t kUntouched{-0x1.5p+3f, 0x1.5p+3f};

// A virtual warp with two parts that do not commute: the perspective part halves every
// centred coordinate, the grid part (33 x 25, no extrapolation points) moves everything
// 64 units down. The order of the steps then shows in the result.
struct OrderWarp {
    // Room for nine row-major 3 x 3 matrices, which is what a warp raised to 3 x 3 tiles needs. A
    // test that asks for more tiles and expects success must enlarge this array first.
    float matrices[9 * 9];
    TarnWarpGridCoord_t nodes[33 * 25];
    // Points into matrices and nodes of this same object. A copied OrderWarp would still refer to
    // the arrays of its source, so each test builds its own.
    TarnWarp_t warp;

    OrderWarp() {
        // Each slot gets the same matrix, so the expected result does not depend on the tile count
        // or on which tile a point falls into.
        for (int k = 0; k < 9; ++k) {
            const float half[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1};
            std::memcpy(matrices + 9 * k, half, sizeof half);
        }
        for (int r = 0; r < 25; ++r) {
            for (int c = 0; c < 33; ++c) {
                // Without the added 64 the nodes would map each position to itself: column c
                // stands at x = -4096 + 256c and row r at y = -3072 + 256r. The middle node, r =
                // 12 and c = 16, stands at (0, 0) and holds (0, 64).
                nodes[r * 33 + c] =
                    TarnWarpGridCoord_t{-4096.0f + 256.0f * static_cast<float>(c),
                                        -3072.0f + 256.0f * static_cast<float>(r) + 64.0f};
            }
        }
        warp = TarnWarp_t{};
        // The weight of 256 is still accepted, while 257 is refused in the rejection test below.
        // The single tile uses only the first of the nine matrices.
        warp.matrices = TarnWarpMatrices_t{true, {8192u, 6144u}, CENTERED, 256u, 1u, 1u, matrices};
        // The row count comes before the column count here and must agree with the index r * 33 +
        // c used to fill the nodes. Swapping them keeps 825 nodes but mixes up the rows.
        warp.grid =
            TarnWarpGrid_t{true, {8192u, 6144u}, 25u, 33u, nodes, EXTRAPOLATION_TYPE_NONE, nullptr};
        warp.direction = OUT_2_IN;
    }
};

// With the virtual domain's own size the scalings only move the origin to the centre.
const TarnFloat2_t kVirtualSize{8192.0f, 6144.0f};

// Gives 9 x 9 points relative to the centre. The steps are exact in float, so both end values are
// reached. Even doubled, the points stay within (+-3000, +-2000), well inside the +-4096 by +-3072
// that the grid covers, which matters because the grid has no extrapolation.
std::vector<TarnWarpGridCoord_t> centredPoints() {
    std::vector<TarnWarpGridCoord_t> points;
    for (float y = -1000.0f; y <= 1000.0f; y += 250.0f) {
        for (float x = -1500.0f; x <= 1500.0f; x += 375.0f) {
            points.push_back(TarnWarpGridCoord_t{x, y});
        }
    }
    return points;
}

TEST(WarpPoints, NoPointsReturnsAtOnce) {
    LogCapture capture;
    // The point count is looked at before the pointers: with a count of zero, five null pointers
    // are neither an error nor worth a log line.
    EXPECT_EQ(TarnWarpPoints(nullptr, 0u, nullptr, nullptr, nullptr, nullptr), TARN_WARP_OK);
    EXPECT_TRUE(capture.records().empty());
}

TEST(WarpPoints, MissingPointersAreNamedInArgumentOrder) {
    OrderWarp w;
    TarnWarpGridCoord_t in{1.0f, 2.0f};
    TarnWarpGridCoord_t out = kUntouched;
    struct Case {
        const char* name;
        bool nullIn, nullInSize, nullOutSize, nullOut, nullWarp;
    };
    // Each case passes null for the named argument and for all that follow it. Since just one
    // message is expected, the case proves that the named pointer is tested before the later ones.
    const Case cases[] = {
        {"inPoints", true, true, true, true, true},  {"inSize", false, true, true, true, true},
        {"outSize", false, false, true, true, true}, {"outPoints", false, false, false, true, true},
        {"warp", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        EXPECT_EQ(
            TarnWarpPoints(c.nullIn ? nullptr : &in, 1u, c.nullWarp ? nullptr : &w.warp,
                           c.nullInSize ? nullptr : &kVirtualSize,
                           c.nullOutSize ? nullptr : &kVirtualSize, c.nullOut ? nullptr : &out),
            TARN_WARP_ERR_INVALID_INPUT);
        // Comparing the whole list also fails when a second message is logged, for instance if
        // checking went on after the first null pointer.
        EXPECT_EQ(tarnBodies(capture),
                  std::vector<std::string>{std::string("NULL pointer: ") + c.name});
        EXPECT_EQ(bitsOf(out.x), bitsOf(kUntouched.x));
    }
}

TEST(WarpPoints, PartsThatCannotBeAppliedAreRejectedBeforeAnyPointIsWritten) {
    const std::string matricesText = "warp.matrices should be virtual";
    const std::string gridText = "warp.grid should be virtual";
    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so a change can work
        // only on the warp it is given.
        void (*change)(TarnWarp_t&);
        std::string body;  // empty: accepted
    };
    const Case cases[] = {
        {"weight 257", [](TarnWarp_t& w) { w.matrices.weight = 257u; }, matricesText},
        {"matrices on 8192 x 6143",
         [](TarnWarp_t& w) { w.matrices.transformDefinedOn.height = 6143u; }, matricesText},
        {"matrices not centred", [](TarnWarp_t& w) { w.matrices.centerType = NOT_CENTERED; },
         matricesText},
        {"no tile rows", [](TarnWarp_t& w) { w.matrices.numRows = 0u; }, matricesText},
        {"2 x 5 tiles",
         [](TarnWarp_t& w) {
             // 2 x 5 makes ten tiles, one more than the nine matrices that OrderWarp holds, so the
             // refusal has to come before any matrix is read.
             w.matrices.numColumns = 2u;
             w.matrices.numRows = 5u;
         },
         matricesText},
        {"both parts bad: matrices first",
         [](TarnWarp_t& w) {
             // Either change alone would be refused. Expecting only the matrices message fixes the
             // order of the two checks and shows that the first failure ends them.
             w.matrices.weight = 257u;
             w.grid.grid = nullptr;
         },
         matricesText},
        {"grid on 4000 x 3000",
         [](TarnWarp_t& w) {
             w.grid.transformDefinedOn = {4000u, 3000u};
         },
         gridText},
        {"four corners without points",
         [](TarnWarp_t& w) { w.grid.extrapolateType = EXTRAPOLATION_TYPE_FOUR_CORNERS; }, gridText},
        {"extrapolateType 3",
         [](TarnWarp_t& w) {
             w.grid.extrapolateType = static_cast<TarnWarpExtrapolationType_t>(3u);
         },
         gridText},
        {"one column", [](TarnWarp_t& w) { w.grid.numColumns = 1u; }, gridText},
        {"outer ring of two rows",
         [](TarnWarp_t& w) {
             w.grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
             w.grid.numRows = 2u;
         },
         gridText},
        {"2^32 nodes",
         [](TarnWarp_t& w) {
             // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic. The count must be
             // refused without reading nodes, as only 825 exist.
             w.grid.numColumns = 65536u;
             w.grid.numRows = 65536u;
         },
         gridText},
        {"disabled matrices are not examined",
         [](TarnWarp_t& w) {
             // Apart from the enable flag, these values would not pass as an enabled part: an
             // empty domain, a weight of 999 and a null matrix pointer. Success therefore shows
             // that the flag is tested first. The grid stays enabled, so the call still does real
             // work.
             w.matrices = TarnWarpMatrices_t{false, {0u, 0u}, NOT_CENTERED, 999u, 0u, 70u, nullptr};
         },
         ""},
        {"disabled grid is not examined",
         [](TarnWarp_t& w) {
             // Same idea for the grid, with null nodes, no rows and an extrapolation type of 9.
             // Here the matrices stay enabled.
             w.grid = TarnWarpGrid_t{false,  {0u, 0u}, 0u,
                                     1u,     nullptr,  static_cast<TarnWarpExtrapolationType_t>(9u),
                                     nullptr};
         },
         ""},
        {"none needs no extrapolation points", [](TarnWarp_t&) {}, ""},
    };
    for (const Case& c : cases) {
        // Built anew for each case so that one change cannot leak into the next.
        OrderWarp w;
        c.change(w.warp);
        const TarnWarpGridCoord_t in{5000.0f, 3000.0f};
        TarnWarpGridCoord_t out = kUntouched;
        LogCapture capture;
        const TarnWarpResult_t code =
            TarnWarpPoints(&in, 1u, &w.warp, &kVirtualSize, &kVirtualSize, &out);
        // An empty body marks a warp that must be accepted without a message. The output then
        // holds a real result, so the checks for an untouched point are skipped.
        if (c.body.empty()) {
            EXPECT_EQ(code, TARN_WARP_OK) << c.name;
            EXPECT_TRUE(tarnBodies(capture).empty()) << c.name;
            continue;
        }
        EXPECT_EQ(code, TARN_WARP_ERR_INVALID_INPUT) << c.name;
        EXPECT_EQ(tarnBodies(capture), std::vector<std::string>{c.body}) << c.name;
        EXPECT_EQ(bitsOf(out.x), bitsOf(kUntouched.x)) << c.name;
        EXPECT_EQ(bitsOf(out.y), bitsOf(kUntouched.y)) << c.name;
    }
}

TEST(WarpPoints, SizesThatCannotScaleAreRejected) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        TarnFloat2_t inSize, outSize;
        const char* body;
    };
    // The first four cases spoil the input size and the last two the output size, so both
    // arguments are covered. The message repeats both numbers of the bad size, which tells the two
    // apart. Negative zero is refused like zero but printed with its sign.
    const Case cases[] = {
        {{0.0f, 3000.0f}, {4000.0f, 3000.0f}, "Invalid size 0.000000 x 3000.000000"},
        {{4000.0f, -1.0f}, {4000.0f, 3000.0f}, "Invalid size 4000.000000 x -1.000000"},
        {{nan, 3000.0f}, {4000.0f, 3000.0f}, "Invalid size nan x 3000.000000"},
        {{4000.0f, inf}, {4000.0f, 3000.0f}, "Invalid size 4000.000000 x inf"},
        {{4000.0f, 3000.0f}, {-0.0f, 5.0f}, "Invalid size -0.000000 x 5.000000"},
        {{4000.0f, 3000.0f}, {1920.0f, 0.0f}, "Invalid size 1920.000000 x 0.000000"},
    };
    for (const Case& c : cases) {
        OrderWarp w;
        w.warp.matrices.enable = false;  // one enabled part is enough to need the sizes
        const TarnWarpGridCoord_t in{1.0f, 1.0f};
        TarnWarpGridCoord_t out = kUntouched;
        LogCapture capture;
        EXPECT_EQ(TarnWarpPoints(&in, 1u, &w.warp, &c.inSize, &c.outSize, &out),
                  TARN_WARP_ERR_INVALID_INPUT);
        EXPECT_EQ(tarnBodies(capture), std::vector<std::string>{c.body});
        EXPECT_EQ(bitsOf(out.x), bitsOf(kUntouched.x)) << c.body;
    }
}

TEST(WarpPoints, WithoutPartsPointsAreCopiedUnscaled) {
    OrderWarp w;
    w.warp.matrices.enable = false;
    w.warp.grid.enable = false;
    // Values that an ordinary comparison would misjudge: NaN differs from itself, and -0.0 equals
    // 0.0. This is why the copies are compared bit by bit. A scaling by the sizes below would also
    // show in (1.5, -2.5).
    const std::vector<TarnWarpGridCoord_t> input = {
        {1.5f, -2.5f}, {-0.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 1e30f}};
    // Sizes are neither applied nor checked.
    const TarnFloat2_t zero{0.0f, 0.0f};
    const TarnFloat2_t other{1920.0f, 1080.0f};
    std::vector<TarnWarpGridCoord_t> output(input.size(), kUntouched);
    ASSERT_EQ(TarnWarpPoints(input.data(), 3u, &w.warp, &zero, &other, output.data()),
              TARN_WARP_OK);
    EXPECT_TRUE(sameBits(input, output));
    // The second call reads and writes the same array and swaps the two sizes, so the zero size is
    // tried once as input size and once as output size.
    std::vector<TarnWarpGridCoord_t> inPlace = input;
    ASSERT_EQ(TarnWarpPoints(inPlace.data(), 3u, &w.warp, &other, &zero, inPlace.data()),
              TARN_WARP_OK);
    EXPECT_TRUE(sameBits(input, inPlace));
}

TEST(WarpPoints, DirectionDecidesTheStepsAndTheirOrder) {
    struct Case {
        const char* name;
        // Kept as a plain number so that the table can hold 7, which is none of the named
        // directions.
        uint32_t direction;
        bool matrices, grid;
        uint32_t tiles;       // tile columns = rows
        float scale, shiftY;  // expected centred result: (scale x, scale y + shiftY)
    };
    // The shift tells the order of the steps. For IN_2_OUT the grid comes first: y = 250 becomes
    // 314, then 157, which is 0.5 * 250 + 32; the other order would give 189. OUT_2_IN undoes this
    // backwards: 250 becomes 500, then 436, which is 2 * 250 - 64; the other order would give 372.
    const Case cases[] = {
        {"IN_2_OUT, perspective", IN_2_OUT, true, false, 1u, 0.5f, 0.0f},
        {"IN_2_OUT, grid", IN_2_OUT, false, true, 1u, 1.0f, 64.0f},
        {"IN_2_OUT, grid then perspective", IN_2_OUT, true, true, 1u, 0.5f, 32.0f},
        {"direction 7 is IN_2_OUT", 7u, true, true, 1u, 0.5f, 32.0f},
        {"IN_2_OUT, tiling forward", IN_2_OUT, true, true, 3u, 0.5f, 32.0f},
        {"OUT_2_IN, perspective", OUT_2_IN, true, false, 1u, 2.0f, 0.0f},
        {"OUT_2_IN, grid", OUT_2_IN, false, true, 1u, 1.0f, -64.0f},
        {"OUT_2_IN, perspective then grid", OUT_2_IN, true, true, 1u, 2.0f, -64.0f},
        {"OUT_2_IN, tiling through the assist grid", OUT_2_IN, true, false, 3u, 2.0f, 0.0f},
        {"OUT_2_IN, assist grid then grid", OUT_2_IN, true, true, 3u, 2.0f, -64.0f},
        {"OUT_2_IN, nothing", OUT_2_IN, false, false, 1u, 1.0f, 0.0f},
    };
    const std::vector<TarnWarpGridCoord_t> centred = centredPoints();
    std::vector<TarnWarpGridCoord_t> input;
    for (const TarnWarpGridCoord_t& p : centred) {
        // Moves the centred points to an origin in the corner by adding half of 8192 x 6144. The
        // checks below subtract the same amounts again, so the table can speak of centred values
        // only.
        input.push_back(TarnWarpGridCoord_t{p.x + 4096.0f, p.y + 3072.0f});
    }
    for (const Case& c : cases) {
        OrderWarp w;
        w.warp.direction = static_cast<TarnWarpDirection_t>(c.direction);
        w.warp.matrices.enable = c.matrices;
        // The same count goes into columns and rows. With 3 this makes nine tiles, exactly the
        // matrices that OrderWarp provides.
        w.warp.matrices.numColumns = c.tiles;
        w.warp.matrices.numRows = c.tiles;
        w.warp.grid.enable = c.grid;
        std::vector<TarnWarpGridCoord_t> output(input.size(), kUntouched);
        LogCapture capture;
        ASSERT_EQ(TarnWarpPoints(input.data(), static_cast<unsigned>(input.size()), &w.warp,
                                 &kVirtualSize, &kVirtualSize, output.data()),
                  TARN_WARP_OK)
            << c.name;
        EXPECT_TRUE(tarnBodies(capture).empty()) << c.name;
        for (size_t i = 0; i < centred.size(); ++i) {
            // The expected value comes from a closed formula and not from the same chain of
            // rounded steps, so a small tolerance replaces the comparison of bits.
            EXPECT_NEAR(output[i].x - 4096.0f, c.scale * centred[i].x, 0.05f) << c.name << " " << i;
            EXPECT_NEAR(output[i].y - 3072.0f, c.scale * centred[i].y + c.shiftY, 0.05f)
                << c.name << " " << i;
        }
    }
}

TEST(WarpPoints, InPlaceGivesTheSameBitsAsSeparateArrays) {
    // Keeps the OUT_2_IN direction and the enabled grid from OrderWarp. With 3 x 3 tiles this is
    // the case named above as assist grid then grid, so an array overwritten too early by any of
    // these steps would show.
    OrderWarp w;
    w.warp.matrices.numColumns = 3u;
    w.warp.matrices.numRows = 3u;
    const TarnFloat2_t inSize{4000.0f, 3000.0f};
    const TarnFloat2_t outSize{1920.0f, 1080.0f};
    std::vector<TarnWarpGridCoord_t> input;
    for (const TarnWarpGridCoord_t& p : centredPoints()) {
        // The factor 0.45 brings the points into the input size: x runs from about 1168 to 2518 of
        // 4000 and y from about 932 to 1832 of 3000.
        input.push_back(TarnWarpGridCoord_t{(p.x + 4096.0f) * 0.45f, (p.y + 3072.0f) * 0.45f});
    }
    std::vector<TarnWarpGridCoord_t> separate(input.size());
    std::vector<TarnWarpGridCoord_t> inPlace = input;
    const unsigned n = static_cast<unsigned>(input.size());
    ASSERT_EQ(TarnWarpPoints(input.data(), n, &w.warp, &inSize, &outSize, separate.data()),
              TARN_WARP_OK);
    ASSERT_EQ(TarnWarpPoints(inPlace.data(), n, &w.warp, &inSize, &outSize, inPlace.data()),
              TARN_WARP_OK);
    EXPECT_TRUE(sameBits(separate, inPlace));
}

TEST(WarpPoints, ScalingInIsFusedAndScalingOutRoundsTheSumFirst) {
    // Through a unit matrix the point meets only the two scalings. For this point and
    // these sizes each coordinate comes out differently if the scaling in were unfused,
    // the scaling out fused, or the height factor taken as a product by 1/6144.
    float unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Value-initialised, so the grid stays disabled and only the matrix part runs.
    TarnWarp_t warp{};
    warp.matrices = TarnWarpMatrices_t{true, {8192u, 6144u}, CENTERED, 0u, 1u, 1u, unit};
    warp.direction = IN_2_OUT;
    // Scaling in multiplies both axes by 2.048. Scaling out uses 1920 / 8192 = 0.234375, which is
    // exact in binary, and 1088 / 6144, which is not. Only the height can therefore reveal how its
    // factor was formed.
    const TarnFloat2_t inSize{4000.0f, 3000.0f};
    const TarnFloat2_t outSize{1920.0f, 1088.0f};
    const TarnWarpGridCoord_t in{0x1.721678p+10f, 0x1.f412a6p+9f};
    TarnWarpGridCoord_t out = kUntouched;
    ASSERT_EQ(TarnWarpPoints(&in, 1u, &warp, &inSize, &outSize, &out), TARN_WARP_OK);
    // Compared as bits because the variants listed below differ only in the last digits, far below
    // any useful tolerance.
    EXPECT_EQ(bitsOf(out.x), bitsOf(0x1.6348c8p+9f));
    EXPECT_EQ(bitsOf(out.y), bitsOf(0x1.6ab83p+8f));
    // Unfused in: (0x1.6348c6p+9, 0x1.6ab834p+8); fused out: (0x1.6348c6p+9, 0x1.6ab832p+8);
    // height factor 1088 * (1 / 6144): y 0x1.6ab832p+8.
}

}  // namespace
