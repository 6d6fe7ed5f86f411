// Validity rules of the warp records.
#include <gtest/gtest.h>

#include "TarnWarpInternal.h"

namespace {

// Runs the input check and the virtual-domain check of matrices and grid records over tables of
// small changes. Each pass builds a fresh valid record, applies one case's change to it and
// compares both verdicts, so no change carries over to the next case. The records point into the
// shared buffers here; the cases swap pointers, sizes and flags but never write the buffers. A
// last test pins enum storage, the count product and result codes.
float g_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
TarnWarpGridCoord_t g_nodes[4];
TarnWarpGridCoord_t g_corners[4];

// Weight 256 sits on the limit: it passes here, and the table's 257 fails both checks.
TarnWarpMatrices_t validMatrices() {
    return TarnWarpMatrices_t{true, {8192u, 6144u}, CENTERED, 256u, 1u, 1u, g_matrix};
}

// Four-corner extrapolation makes gridExtrapolate required, so the case that nulls it has
// something to break.
TarnWarpGrid_t validGrid() {
    return TarnWarpGrid_t{true, {8192u, 6144u}, 2u, 2u, g_nodes, EXTRAPOLATION_TYPE_FOUR_CORNERS,
                          g_corners};
}

struct MatricesCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture.
    void (*change)(TarnWarpMatrices_t&);
    bool passesInputCheck;
    bool isVirtual;
};

TEST(Validity, MatricesRules) {
    // The two verdicts are independent: 4000 x 3000 is valid input but not virtual, while
    // centerType 2 is virtual but invalid input.
    const MatricesCase cases[] = {
        {"valid", [](TarnWarpMatrices_t&) {}, true, true},
        {"weight 257", [](TarnWarpMatrices_t& m) { m.weight = 257u; }, false, false},
        {"centerType 1", [](TarnWarpMatrices_t& m) { m.centerType = NOT_CENTERED; }, true, true},
        {"centerType 2",
         [](TarnWarpMatrices_t& m) { m.centerType = static_cast<TarnWarpCenterType_t>(2u); },
         false, true},
        {"no rows", [](TarnWarpMatrices_t& m) { m.numRows = 0u; }, false, false},
        {"no columns", [](TarnWarpMatrices_t& m) { m.numColumns = 0u; }, false, false},
        {"no buffer", [](TarnWarpMatrices_t& m) { m.perspMatrices = nullptr; }, false, false},
        {"8192 x 6143", [](TarnWarpMatrices_t& m) { m.transformDefinedOn.height = 6143u; }, true,
         false},
        {"4000 x 3000", [](TarnWarpMatrices_t& m) { m.transformDefinedOn = {4000u, 3000u}; },
         true, false},
        {"zero width", [](TarnWarpMatrices_t& m) { m.transformDefinedOn.width = 0u; }, false,
         false},
        {"disabled, zero width",
         [](TarnWarpMatrices_t& m) {
             // Disabling satisfies the virtual check, yet the zero width still fails the input
             // check.
             m.enable = false;
             m.transformDefinedOn.width = 0u;
         },
         false, true},
    };
    for (const MatricesCase& c : cases) {
        TarnWarpMatrices_t m = validMatrices();
        c.change(m);
        EXPECT_EQ(TARN_WARP_SUCCEEDED(checkInputTarnWarpMatrices(&m)), c.passesInputCheck)
            << c.name;
        EXPECT_EQ(isVirtualTarnWarpMatrices(&m), c.isVirtual) << c.name;
    }
}

struct GridCase {
    const char* name;
    void (*change)(TarnWarpGrid_t&);
    bool passesInputCheck;
    bool isVirtual;
};

TEST(Validity, GridRules) {
    // Unlike disabled matrices of zero width, a disabled, empty grid passes both checks.
    const GridCase cases[] = {
        {"valid", [](TarnWarpGrid_t&) {}, true, true},
        {"8192 x 6143", [](TarnWarpGrid_t& g) { g.transformDefinedOn.height = 6143u; }, true,
         false},
        {"four corners without points", [](TarnWarpGrid_t& g) { g.gridExtrapolate = nullptr; },
         false, false},
        {"outer ring without points",
         [](TarnWarpGrid_t& g) {
             // An outer ring needs no separate points, so null is accepted here.
             g.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
             g.gridExtrapolate = nullptr;
         },
         true, true},
        {"no nodes", [](TarnWarpGrid_t& g) { g.grid = nullptr; }, false, false},
        {"no rows", [](TarnWarpGrid_t& g) { g.numRows = 0u; }, false, false},
        {"no columns", [](TarnWarpGrid_t& g) { g.numColumns = 0u; }, false, false},
        {"disabled and empty",
         [](TarnWarpGrid_t& g) { g = TarnWarpGrid_t{}; }, true, true},
    };
    for (const GridCase& c : cases) {
        TarnWarpGrid_t g = validGrid();
        c.change(g);
        EXPECT_EQ(TARN_WARP_SUCCEEDED(checkInputTarnWarpGrid(&g)), c.passesInputCheck) << c.name;
        EXPECT_EQ(isVirtualTarnWarpGrid(&g), c.isVirtual) << c.name;
    }
}

TEST(Validity, EnumerationsHoldAnyCallerValue) {
    TarnWarp_t warp{};
    warp.direction = static_cast<TarnWarpDirection_t>(5u);
    EXPECT_EQ(static_cast<uint32_t>(warp.direction), 5u);
    // (2^32 - 1)^2 = 2^64 - 2^33 + 1 needs the full 64 bits; a 32-bit product would wrap to 1.
    EXPECT_EQ(TarnCountProduct(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFE00000001ull);
    EXPECT_TRUE(TARN_WARP_SUCCEEDED(TARN_WARP_OK));
    EXPECT_FALSE(TARN_WARP_SUCCEEDED(TARN_WARP_ERR_TRANSFORM));
    // In decimal this is 67108866, the number the conversion's error messages print.
    EXPECT_EQ(TARN_WARP_ERR_INVALID_INPUT, 0x4000002u);
}

}  // namespace
