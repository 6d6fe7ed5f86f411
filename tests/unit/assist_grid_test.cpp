// Assist-grid construction: the request checks, the sampling lattice and the warp copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnLines.h"
#include "TarnWarpInternal.h"

namespace {

// Stops just before the file name, so tests match it as a prefix and do not depend on the path and
// line that follow.
std::string assertionBody(const char* expression) {
    return std::string("Assertion failed: ") + expression + ", file ";
}

constexpr float kSentinel = 0x1.5p+7f;  // 168.0, a value no sample takes here

// A warp with a perspective part, its own grid part and a destination for the copy, each
// in buffers the test can inspect afterwards.
struct Fixture {
    // Room for nine matrices of nine floats each, stored one after another. Only the first is in
    // use until a test raises the tile counts.
    float matrices[9 * 9];
    TarnWarpGridCoord_t gridNodes[4];
    TarnWarpGridCoord_t gridCorners[4];
    TarnWarp_t warp;

    // Sized for the largest lattice built in these tests, 67 columns by 51 rows; smaller ones fill
    // the front and leave the sentinel behind them.
    TarnWarpGridCoord_t assistNodes[67 * 51];
    TarnWarpGridCoord_t assistCorners[4];
    TarnWarpGrid_t assist;

    float copyMatrices[9 * 9];
    TarnWarpGridCoord_t copyNodes[4];
    TarnWarpGridCoord_t copyCorners[4];
    TarnWarp_t copy;

    // warp, assist and copy point into arrays of this same object, so a copied Fixture would still
    // refer to the original's buffers. Each test therefore constructs its own in place.
    Fixture() {
        // All nine matrices become the identity, not just the one in use, so a test that only
        // raises the tile counts still has valid matrices to sample.
        for (int k = 0; k < 9; ++k) {
            const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            std::memcpy(matrices + 9 * k, identity, sizeof identity);
        }
        for (int k = 0; k < 4; ++k) {
            // Each node has its own values, and y is the negative of x, so a copy that mixed up
            // nodes or swapped the coordinates would show.
            gridNodes[k] = TarnWarpGridCoord_t{static_cast<float>(k), -static_cast<float>(k)};
            gridCorners[k] = TarnWarpGridCoord_t{10.0f + static_cast<float>(k), 20.0f};
        }
        warp = TarnWarp_t{};
        warp.matrices = TarnWarpMatrices_t{true, {8192u, 6144u}, CENTERED, 200u, 1u, 1u, matrices};
        warp.grid = TarnWarpGrid_t{
            true, {8192u, 6144u}, 2u, 2u, gridNodes, EXTRAPOLATION_TYPE_FOUR_CORNERS, gridCorners};
        warp.direction = OUT_2_IN;

        for (TarnWarpGridCoord_t& n : assistNodes) {
            n = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        for (TarnWarpGridCoord_t& n : assistCorners) {
            n = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        // The destination starts enabled, with a size and type that differ from what a default
        // build() writes. Both disabling it and filling it can therefore be seen.
        assist = TarnWarpGrid_t{
            true, {1u, 2u}, 3u, 4u, assistNodes, EXTRAPOLATION_TYPE_OUTER_RING, assistCorners};

        for (float& m : copyMatrices) {
            m = kSentinel;
        }
        for (int k = 0; k < 4; ++k) {
            copyNodes[k] = TarnWarpGridCoord_t{kSentinel, kSentinel};
            copyCorners[k] = TarnWarpGridCoord_t{kSentinel, kSentinel};
        }
        copy = TarnWarp_t{};
        // The destination differs from the warp in nearly every plain field: weight 7 against 200,
        // 8 rows against 1, the other centre type, a disabled grid and the other direction. A
        // field that was not copied cannot match by accident.
        copy.matrices = TarnWarpMatrices_t{true, {5u, 6u}, NOT_CENTERED, 7u, 8u, 9u, copyMatrices};
        copy.grid = TarnWarpGrid_t{false,      {5u, 6u}, 7u, 8u, copyNodes, EXTRAPOLATION_TYPE_NONE,
                                   copyCorners};
        copy.direction = IN_2_OUT;
    }

    // The request holds the address of warp, so whatever a test changed in it beforehand is what
    // gets built. Without a copy the output pointer is null, which the builder accepts.
    TarnWarpResult_t build(uint32_t columns = 16u, uint32_t rows = 16u, bool withCopy = true) {
        const TarnWarpBuildAssistGridIn_t in{&warp, columns, rows};
        TarnWarpBuildAssistGridOut_t out{&assist, withCopy ? &copy : nullptr};
        return TarnWarpBuildAssistGrid(&in, &out);
    }

    // Compares against the values set by the constructor, so a test that expects one field to
    // change must put that field back before calling this. Exact comparison works because nothing
    // is computed: the sentinel is stored and read back unchanged.
    bool assistUntouched() const {
        if (!assist.enable || assist.transformDefinedOn.width != 1u || assist.numRows != 3u ||
            assist.numColumns != 4u || assist.extrapolateType != EXTRAPOLATION_TYPE_OUTER_RING ||
            assist.grid != assistNodes || assist.gridExtrapolate != assistCorners) {
            return false;
        }
        for (const TarnWarpGridCoord_t& n : assistNodes) {
            if (n.x != kSentinel || n.y != kSentinel) {
                return false;
            }
        }
        return true;
    }

    // The fields compared are ones a copy of the default warp would alter: matrices.numRows would
    // go from 8 to 1, grid.numRows from 7 to 2, and the direction would flip.
    bool copyUntouched() const {
        if (!copy.matrices.enable || copy.matrices.numRows != 8u || copy.grid.enable ||
            copy.grid.numRows != 7u || copy.direction != IN_2_OUT) {
            return false;
        }
        for (float m : copyMatrices) {
            if (m != kSentinel) {
                return false;
            }
        }
        for (const TarnWarpGridCoord_t& n : copyNodes) {
            if (n.x != kSentinel) {
                return false;
            }
        }
        return true;
    }
};

TEST(AssistGrid, MissingPointersAreReportedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        bool nullIn, nullOut, nullAssist, nullWarp;
    };
    // Each row makes one pointer valid that the row before left null, and keeps the later ones
    // null. The name in the message therefore proves the order of the checks, not merely that each
    // exists.
    const Case cases[] = {
        {"in", true, true, true, true},
        {"out", false, true, true, true},
        {"out->assistGrid", false, false, true, true},
        {"in->in", false, false, false, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        LogCapture capture;
        const TarnWarpBuildAssistGridIn_t in{c.nullWarp ? nullptr : &f.warp, 16u, 16u};
        TarnWarpBuildAssistGridOut_t out{c.nullAssist ? nullptr : &f.assist, &f.copy};
        EXPECT_EQ(TarnWarpBuildAssistGrid(c.nullIn ? nullptr : &in, c.nullOut ? nullptr : &out),
                  TARN_WARP_ERR_INVALID_INPUT)
            << c.name;
        const std::vector<TarnLine> lines = tarnLines(capture);
        // Exactly one line means that checking stops at the first null pointer, although the first
        // three rows contain several.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].body, std::string("NULL pointer: ") + c.name);
        EXPECT_EQ(lines[0].function, "TarnWarpBuildAssistGrid");
        EXPECT_TRUE(f.assistUntouched()) << c.name;
        EXPECT_TRUE(f.copyUntouched()) << c.name;
    }
}

TEST(AssistGrid, WithoutPerspectivePartOnlyDisablesTheGridAndCopiesTheWarp) {
    Fixture f;
    f.warp.matrices.enable = false;
    f.warp.matrices.numRows = 0u;  // a disabled part is not examined
    // With the perspective part enabled this direction is refused, as the rejection cases show.
    // Here it passes and must reach the copy unchanged.
    f.warp.direction = static_cast<TarnWarpDirection_t>(5u);
    LogCapture capture;
    // 0 x 0 passes: the size only matters when something is sampled.
    EXPECT_EQ(f.build(0u, 0u), TARN_WARP_OK);
    EXPECT_TRUE(tarnLines(capture).empty());

    EXPECT_FALSE(f.assist.enable);
    // Undoes the one expected change so that assistUntouched() can vouch for all the other fields
    // it compares.
    f.assist.enable = true;
    EXPECT_TRUE(f.assistUntouched()) << "only enable may change";

    EXPECT_EQ(f.copy.direction, 5u);
    EXPECT_FALSE(f.copy.matrices.enable);
    EXPECT_EQ(f.copy.matrices.numRows, 8u) << "a disabled part copies only enable";
    EXPECT_EQ(f.copy.matrices.transformDefinedOn.width, 5u);
    EXPECT_EQ(f.copyMatrices[0], kSentinel);
    EXPECT_TRUE(f.copy.grid.enable);
    EXPECT_EQ(f.copy.grid.numRows, 2u);
    EXPECT_EQ(f.copy.grid.extrapolateType, EXTRAPOLATION_TYPE_FOUR_CORNERS);
    EXPECT_EQ(f.copy.grid.grid, f.copyNodes) << "the copy keeps its own buffers";
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f.copyNodes[k].x, f.gridNodes[k].x);
        EXPECT_EQ(f.copyNodes[k].y, f.gridNodes[k].y);
        EXPECT_EQ(f.copyCorners[k].x, f.gridCorners[k].x);
    }
}

TEST(AssistGrid, RejectedRequestsWriteNothing) {
    struct Case {
        const char* name;
        uint32_t columns, rows;
        // Applied to a fresh fixture just before the call, so each row breaks one thing in an
        // otherwise valid warp.
        void (*change)(TarnWarp_t&);
        std::string body;
    };
    const Case cases[] = {
        {"one column", 1u, 16u, [](TarnWarp_t&) {}, "Invalid numColumns: 1, numRows: 16"},
        {"one row", 16u, 0u, [](TarnWarp_t&) {}, "Invalid numColumns: 16, numRows: 0"},
        {"grid without nodes", 16u, 16u, [](TarnWarp_t& w) { w.grid.grid = nullptr; },
         assertionBody("TARN_WARP_SUCCEEDED(checkInputTarnWarpGrid(&in->in->grid))")},
        {"weight 257", 16u, 16u, [](TarnWarp_t& w) { w.matrices.weight = 257u; },
         assertionBody("TARN_WARP_SUCCEEDED(checkInputTarnWarpMatrices(&in->in->matrices))")},
        {"IN_2_OUT", 16u, 16u, [](TarnWarp_t& w) { w.direction = IN_2_OUT; },
         assertionBody("in->in->direction == OUT_2_IN")},
        {"direction 5", 16u, 16u,
         [](TarnWarp_t& w) { w.direction = static_cast<TarnWarpDirection_t>(5u); },
         assertionBody("in->in->direction == OUT_2_IN")},
        // Ten matrices would overrun every nine-matrix buffer, the copy's included.
        {"2 x 5 tiling", 16u, 16u,
         [](TarnWarp_t& w) {
             // 2 x 5 is 10, just above the limit of nine, so this row tests the boundary itself.
             w.matrices.numColumns = 2u;
             w.matrices.numRows = 5u;
         },
         "invalid number of matrices numColumns:2, numRows:5"},
        {"65536 x 65536 tiling", 16u, 16u,
         [](TarnWarp_t& w) {
             // The product is 2^32, which wraps to 0 in 32 bits. A check on the wrapped product
             // would find 0 within the limit and let the request through.
             w.matrices.numColumns = 65536u;
             w.matrices.numRows = 65536u;
         },
         "invalid number of matrices numColumns:65536, numRows:65536"},
        {"2^32 grid nodes", 16u, 16u,
         [](TarnWarp_t& w) {
             // The node count wraps to 0 in the same way, so it has to be judged at full width to
             // be refused.
             w.grid.numColumns = 65536u;
             w.grid.numRows = 65536u;
         },
         "invalid number of nodes numColumns:65536, numRows:65536"},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.change(f.warp);
        LogCapture capture;
        EXPECT_EQ(f.build(c.columns, c.rows), TARN_WARP_ERR_INVALID_INPUT) << c.name;
        const std::vector<TarnLine> lines = tarnLines(capture);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        // Compares only as many characters as the expected text has, since an assertion line goes
        // on with the file name.
        EXPECT_EQ(lines[0].body.compare(0, c.body.size(), c.body), 0)
            << c.name << ": " << lines[0].body;
        EXPECT_EQ(lines[0].function, "TarnWarpBuildAssistGrid") << c.name;
        EXPECT_TRUE(f.assistUntouched()) << c.name;
        // These faults are found before the warp is copied, so the copy must be intact too. A
        // wrong centre type is found later, and there the copy is made.
        EXPECT_TRUE(f.copyUntouched()) << c.name;
    }
}

TEST(AssistGrid, IdentityMatrixSamplesTheSharedLattice) {
    Fixture f;
    LogCapture capture;
    ASSERT_EQ(f.build(16u, 16u, false), TARN_WARP_OK);
    EXPECT_TRUE(tarnLines(capture).empty());

    EXPECT_TRUE(f.assist.enable);
    EXPECT_EQ(f.assist.numColumns, 16u);
    EXPECT_EQ(f.assist.numRows, 16u);
    EXPECT_EQ(f.assist.extrapolateType, EXTRAPOLATION_TYPE_NONE);
    EXPECT_EQ(f.assist.transformDefinedOn.width, 8192u);
    EXPECT_EQ(f.assist.transformDefinedOn.height, 6144u);
    EXPECT_EQ(f.assist.grid, f.assistNodes);
    EXPECT_EQ(f.assist.gridExtrapolate, f.assistCorners);
    EXPECT_EQ(f.assistCorners[0].x, kSentinel) << "no extrapolation points for NONE";

    // The inverse grid mapping assumes exactly these positions; an unfused lattice
    // differs from them in the last bit on some nodes.
    const float stepX = 8192.0f / 15.0f;
    // 16 nodes span 15 intervals, so the step is 409.6 in y and about 546.13 in x. Neither is
    // exact in binary, which is what lets rounding differences appear.
    const float stepY = 6144.0f / 15.0f;
    int unfusedDiffers = 0;
    for (uint32_t r = 0; r < 16u; ++r) {
        for (uint32_t c = 0; c < 16u; ++c) {
            const TarnWarpGridCoord_t node = f.assistNodes[r * 16u + c];
            const float x = TarnInternalLatticePosition(c, stepX, -4096.0f);
            const float y = TarnInternalLatticePosition(r, stepY, -3072.0f);
            // Comparing bit patterns demands the very same rounding, and unlike == it also tells
            // -0 from +0.
            EXPECT_EQ(bitsOf(node.x), bitsOf(x)) << r << "," << c;
            EXPECT_EQ(bitsOf(node.y), bitsOf(y)) << r << "," << c;
            // The product is rounded before the sum here. If the compiler fused the two
            // operations, the count would stay at 0 and the check after the loops would fail.
            const float unfusedX = static_cast<float>(c) * stepX + -4096.0f;
            unfusedDiffers += bitsOf(unfusedX) != bitsOf(x) ? 1 : 0;
        }
    }
    EXPECT_GT(unfusedDiffers, 0) << "the fixture cannot tell a fused lattice from an unfused one";
    EXPECT_EQ(bitsOf(f.assistNodes[0].x), bitsOf(-4096.0f));
    EXPECT_EQ(bitsOf(f.assistNodes[0].y), bitsOf(-3072.0f));
    // Index 256 is the first element after the 16 x 16 nodes.
    EXPECT_EQ(f.assistNodes[16 * 16].x, kSentinel) << "nothing beyond 16 x 16 nodes";
}

TEST(AssistGrid, TilingIsSampledInStorageOrder) {
    Fixture f;
    // Nine translations, tile (r, c) by (100 r + 10 c + 1, -(100 r + 10 c + 1)): a corner
    // lattice point lies beyond the outermost tile centres and takes its corner tile alone.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Matrices are stored row by row, so tile (2, 1) is number 7 and starts at float 63.
            // Its shift is 100 * 2 + 10 * 1 + 1 = 211, and no other tile has that value.
            float* m = f.matrices + 9 * (3 * r + c);
            m[2] = static_cast<float>(100 * r + 10 * c + 1);
            m[5] = -m[2];
        }
    }
    f.warp.matrices.numColumns = 3u;
    f.warp.matrices.numRows = 3u;
    ASSERT_EQ(f.build(), TARN_WARP_OK);
    struct Corner {
        int node;
        float x, y, shift;
    };
    // Node 15 * 16 = 240 is row 15, column 0, the corner of tile (2, 0), hence a shift of 201.
    // Reading the tiles column by column would give 21 there instead.
    const Corner corners[] = {
        {0, -4096.0f, -3072.0f, 1.0f},
        {15, 4096.0f, -3072.0f, 21.0f},
        {15 * 16, -4096.0f, 3072.0f, 201.0f},
        {15 * 16 + 15, 4096.0f, 3072.0f, 221.0f},
    };
    for (const Corner& c : corners) {
        const TarnWarpGridCoord_t node = f.assistNodes[c.node];
        // The tolerance of 2^-10 is two float steps just above 4096. It absorbs rounding but is
        // far below 10, the smallest gap between two tiles' shifts.
        EXPECT_NEAR(node.x, c.x + c.shift, 0x1p-10f) << c.node;
        EXPECT_NEAR(node.y, c.y - c.shift, 0x1p-10f) << c.node;
    }
    // Between the centres the tiles blend: the centre node row sits between the shifts.
    const TarnWarpGridCoord_t middle = f.assistNodes[8 * 16 + 8];
    // Without a shift this node would lie at -4096 + 8 * 546.13, about 273.07. What remains is the
    // blended shift, which must fall strictly between the smallest tile's 1 and the largest tile's
    // 221.
    const float shift = middle.x - (-4096.0f + 8.0f * (8192.0f / 15.0f));
    EXPECT_GT(shift, 1.0f);
    EXPECT_LT(shift, 221.0f);

    // The copy holds exactly the nine tiles.
    EXPECT_EQ(std::memcmp(f.copyMatrices, f.matrices, 9 * 9 * sizeof(float)), 0);
    // The destination started with 9 columns, weight 7 and NOT_CENTERED, so these matches show
    // that the fields were really copied.
    EXPECT_EQ(f.copy.matrices.numColumns, 3u);
    EXPECT_EQ(f.copy.matrices.weight, 200u);
    EXPECT_EQ(f.copy.matrices.centerType, CENTERED);
    EXPECT_EQ(f.copy.direction, OUT_2_IN);
}

TEST(AssistGrid, WarpCopyHoldsOnlyTheTilesOfTheTiling) {
    Fixture f;
    f.warp.matrices.numColumns = 2u;
    f.warp.matrices.numRows = 2u;
    f.warp.matrices.transformDefinedOn = TarnWarpDomain_t{8192u, 6144u};
    ASSERT_EQ(f.build(), TARN_WARP_OK);
    EXPECT_EQ(std::memcmp(f.copyMatrices, f.matrices, 4 * 9 * sizeof(float)), 0);
    // Four tiles take 4 * 9 = 36 floats, so floats 36 to 80 must still hold the sentinel although
    // the source has matrices there.
    for (int k = 4 * 9; k < 9 * 9; ++k) {
        EXPECT_EQ(f.copyMatrices[k], kSentinel) << k;
    }
    // The copy fills the destination's buffer and leaves its pointer alone; taking over the source
    // pointer would make the two warps share storage.
    EXPECT_EQ(f.copy.matrices.perspMatrices, f.copyMatrices);
}

TEST(AssistGrid, NotCenteredFailsTheResamplingButTheCopyIsMade) {
    Fixture f;
    f.warp.matrices.centerType = NOT_CENTERED;
    LogCapture capture;
    // The centre type is checked by the resampling step, not with the request. The order is
    // request checks, warp copy, resampling, so this call fails with the copy already complete.
    EXPECT_EQ(f.build(), TARN_WARP_ERR_INVALID_INPUT);
    const std::vector<TarnLine> lines = tarnLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the body begins with this text.
    EXPECT_EQ(lines[0].body.rfind(assertionBody("in->centerType == CENTERED"), 0), 0u);
    EXPECT_EQ(lines[0].function, "TarnInternalResamplePerspectiveToGrid");
    EXPECT_TRUE(f.assistUntouched());
    EXPECT_TRUE(f.copy.matrices.enable);
    EXPECT_EQ(f.copy.matrices.centerType, NOT_CENTERED);
    EXPECT_EQ(f.copy.matrices.numRows, 1u);
    EXPECT_EQ(f.copy.matrices.transformDefinedOn.width, 8192u);
    EXPECT_EQ(std::memcmp(f.copyMatrices, f.matrices, 9 * sizeof(float)), 0);
    // One tile was copied, nine floats, so index 9 is the first that must stay as it was.
    EXPECT_EQ(f.copyMatrices[9], kSentinel);
    EXPECT_TRUE(f.copy.grid.enable);
    EXPECT_EQ(f.copyNodes[3].x, f.gridNodes[3].x);
}

TEST(AssistGrid, CopyOntoTheWarpItselfCopiesNothing) {
    Fixture f;
    // This saves the fields and pointer values but not the arrays behind them, which is why the
    // matrices are saved separately.
    const TarnWarp_t before = f.warp;
    float matricesBefore[9 * 9];
    std::memcpy(matricesBefore, f.matrices, sizeof matricesBefore);
    const TarnWarpBuildAssistGridIn_t in{&f.warp, 16u, 16u};
    // Source and destination are the same warp here, so their buffers coincide as well. The call
    // must still succeed and build the grid.
    TarnWarpBuildAssistGridOut_t out{&f.assist, &f.warp};
    EXPECT_EQ(TarnWarpBuildAssistGrid(&in, &out), TARN_WARP_OK);
    EXPECT_EQ(std::memcmp(&before, &f.warp, sizeof before), 0);
    EXPECT_EQ(std::memcmp(matricesBefore, f.matrices, sizeof matricesBefore), 0);
    EXPECT_TRUE(f.assist.enable);
    EXPECT_EQ(f.assist.numColumns, 16u);
}

TEST(Resample, AssertionsComeInOrderAndWriteNothing) {
    struct Case {
        const char* name;
        TarnWarpCenterType_t centerType;
        uint32_t columns, rows, tileColumns, tileRows;
        const char* expression;
    };
    // Each of the first three rows corrects what the row before was refused for and keeps the
    // later faults, which fixes the order: centre type, rows, columns. The tiling rows have valid
    // sizes, so only the tile count can stop them.
    const Case cases[] = {
        {"not centred before sizes", NOT_CENTERED, 1u, 1u, 1u, 1u, "in->centerType == CENTERED"},
        {"rows before columns", CENTERED, 1u, 1u, 1u, 1u, "numRows > 1"},
        {"columns", CENTERED, 1u, 16u, 1u, 1u, "numColumns > 1"},
        {"ten tiles", CENTERED, 16u, 16u, 2u, 5u, "(in->numColumns * in->numRows <= 9)"},
        // 65536 x 65536 is 0 in 32 bits.
        {"2^32 tiles", CENTERED, 16u, 16u, 65536u, 65536u, "(in->numColumns * in->numRows <= 9)"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Copies the fields but shares the fixture's nine matrices. A tiling of ten must therefore
        // be refused before any matrix beyond the ninth is read.
        TarnWarpMatrices_t m = f.warp.matrices;
        m.centerType = c.centerType;
        m.numColumns = c.tileColumns;
        m.numRows = c.tileRows;
        LogCapture capture;
        // Calling the resampler directly goes around the request checks, which would refuse these
        // sizes and tilings first and with other messages.
        EXPECT_EQ(TarnInternalResamplePerspectiveToGrid(&m, c.columns, c.rows,
                                                        EXTRAPOLATION_TYPE_NONE, false, &f.assist),
                  TARN_WARP_ERR_INVALID_INPUT)
            << c.name;
        const std::vector<TarnLine> lines = tarnLines(capture);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].body.rfind(assertionBody(c.expression), 0), 0u) << lines[0].body;
        EXPECT_TRUE(f.assistUntouched()) << c.name;
    }
}

TEST(Resample, LatticeExtentFollowsTheTypeAndRing) {
    struct Case {
        const char* name;
        uint32_t type;
        bool narrow;
        uint32_t columns, rows;
        float originX, originY, step;
    };
    // The outer ring adds one step on each side of the domain: 4096 + 128 = 4224 when narrow, 4096
    // + 256 = 4352 when wide. The counts fit the width: 66 * 128 = 8448 is twice 4224, and 34 *
    // 256 = 8704 is twice 4352.
    const Case cases[] = {
        {"outer ring, narrow", EXTRAPOLATION_TYPE_OUTER_RING, true, 67u, 51u, -4224.0f, -3200.0f,
         128.0f},
        {"outer ring, wide", EXTRAPOLATION_TYPE_OUTER_RING, false, 35u, 27u, -4352.0f, -3328.0f,
         256.0f},
        {"four corners ignores the ring", EXTRAPOLATION_TYPE_FOUR_CORNERS, true, 33u, 25u, -4096.0f,
         -3072.0f, 256.0f},
        {"none", EXTRAPOLATION_TYPE_NONE, false, 65u, 49u, -4096.0f, -3072.0f, 128.0f},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_EQ(TarnInternalResamplePerspectiveToGrid(&f.warp.matrices, c.columns, c.rows, c.type,
                                                        c.narrow, &f.assist),
                  TARN_WARP_OK)
            << c.name;
        EXPECT_EQ(f.assist.extrapolateType, c.type) << c.name;
        EXPECT_EQ(f.assist.numColumns, c.columns) << c.name;
        EXPECT_EQ(f.assist.numRows, c.rows) << c.name;
        EXPECT_TRUE(f.assist.enable);
        EXPECT_EQ(f.assistCorners[3].x, kSentinel) << "extrapolation points are not computed";
        for (uint32_t r = 0; r < c.rows; ++r) {
            for (uint32_t col = 0; col < c.columns; ++col) {
                const TarnWarpGridCoord_t node = f.assistNodes[r * c.columns + col];
                // Exact equality is fair here: the matrix is the identity, and with steps of 128
                // or 256 every position is a whole number that a float holds exactly.
                ASSERT_EQ(node.x, c.originX + static_cast<float>(col) * c.step) << c.name;
                ASSERT_EQ(node.y, c.originY + static_cast<float>(r) * c.step) << c.name;
            }
        }
        const TarnWarpGridCoord_t last = f.assistNodes[c.rows * c.columns - 1u];
        // The lattice is symmetric about zero, so the last node mirrors the first: -4224 + 66 *
        // 128 = 4224. A step derived from the node count instead of the interval count would miss
        // this.
        EXPECT_EQ(last.x, -c.originX) << c.name;
        EXPECT_EQ(last.y, -c.originY) << c.name;
    }
}

}  // namespace
