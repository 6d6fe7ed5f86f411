// Conversion of warps to the virtual domain: scaling of both parts, the copies of parts that
// are already virtual, the checks and what each failure leaves written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnLines.h"
#include "TarnWarpInternal.h"

namespace {

// Runs the Tarn conversion functions on small hand-built warps and compares the result code, the
// captured log messages and the records with exact expectations. A WarpStorage owns the buffers
// its record points to; a test fills one as source, leaves another at its sentinel values as
// destination, and makes the call. Many expectations are built by snapshotting a storage and
// editing just the fields the call may write, so an unplanned write shows up as a difference. The
// tests go from the whole-warp conversion to the two part conversions and end with the grid copy.
constexpr TarnWarpResult_t kInvalid = TARN_WARP_ERR_INVALID_INPUT;

// Compares bit patterns because float equality would accept -0.0 for 0.0 and would fail a NaN
// against itself, and the copy tests use both. A mismatch does not stop the loop, so one run lists
// each differing element with its index.
void expectSameFloats(const float* actual, const float* expected, size_t count,
                      const std::string& what) {
    for (size_t k = 0; k < count; ++k) {
        EXPECT_EQ(bitsOf(actual[k]), bitsOf(expected[k]))
            << what << " element " << k << ": " << hexOf(actual[k]) << " expected "
            << hexOf(expected[k]);
    }
}

// Views the points as a flat run of floats, x then y, so four points become eight elements and a
// reported element 5 is the y of point 2. This relies on TarnWarpGridCoord_t holding two floats
// without padding.
void expectSamePoints(const TarnWarpGridCoord_t* actual, const TarnWarpGridCoord_t* expected,
                      size_t count, const std::string& what) {
    expectSameFloats(reinterpret_cast<const float*>(actual),
                     reinterpret_cast<const float*>(expected), 2 * count, what);
}

// Compares the address in perspMatrices, not the matrices behind it. A caller that expects a
// destination to keep its own buffer must therefore put that buffer's address into the expected
// record first.
void expectSameMatricesHeader(const TarnWarpMatrices_t& a, const TarnWarpMatrices_t& b,
                              const std::string& what) {
    EXPECT_EQ(a.enable, b.enable) << what;
    EXPECT_EQ(a.transformDefinedOn.width, b.transformDefinedOn.width) << what;
    EXPECT_EQ(a.transformDefinedOn.height, b.transformDefinedOn.height) << what;
    EXPECT_EQ(a.centerType, b.centerType) << what;
    EXPECT_EQ(a.weight, b.weight) << what;
    EXPECT_EQ(a.numRows, b.numRows) << what;
    EXPECT_EQ(a.numColumns, b.numColumns) << what;
    EXPECT_EQ(a.perspMatrices, b.perspMatrices) << what;
}

// Both buffer addresses are compared as pointers, so a destination that took over the source's
// node pointer would fail here even though the node values agree.
void expectSameGridHeader(const TarnWarpGrid_t& a, const TarnWarpGrid_t& b,
                          const std::string& what) {
    EXPECT_EQ(a.enable, b.enable) << what;
    EXPECT_EQ(a.transformDefinedOn.width, b.transformDefinedOn.width) << what;
    EXPECT_EQ(a.transformDefinedOn.height, b.transformDefinedOn.height) << what;
    EXPECT_EQ(a.numRows, b.numRows) << what;
    EXPECT_EQ(a.numColumns, b.numColumns) << what;
    EXPECT_EQ(a.grid, b.grid) << what;
    EXPECT_EQ(a.extrapolateType, b.extrapolateType) << what;
    EXPECT_EQ(a.gridExtrapolate, b.gridExtrapolate) << what;
}

// A warp with its own buffers: up to 9 matrices, 3 x 3 nodes and 4 extrapolation points.
// Unused storage holds a sentinel so that stray writes show.
struct WarpStorage {
    // Exactly representable, so plain equality works on it, and different from the values the
    // tests put in or expect out.
    static constexpr float kSentinel = -123.5f;
    float matrices[9 * 9];
    TarnWarpGridCoord_t nodes[9];
    TarnWarpGridCoord_t corners[4];
    TarnWarp_t warp;

    // A new storage can serve directly as a destination: both parts are disabled, the domain is 1
    // x 1 and the pointers already lead to this object's buffers. Its header values, such as
    // weight 7, differ from those of fillWarp, so a field overwritten by a failed call is noticed.
    WarpStorage() {
        for (float& m : matrices) {
            m = kSentinel;
        }
        for (TarnWarpGridCoord_t& p : nodes) {
            p = {kSentinel, kSentinel};
        }
        for (TarnWarpGridCoord_t& p : corners) {
            p = {kSentinel, kSentinel};
        }
        warp.matrices = {false, {1u, 1u}, CENTERED, 7u, 1u, 1u, matrices};
        warp.grid = {false, {1u, 1u}, 1u, 1u, nodes, EXTRAPOLATION_TYPE_NONE, corners};
        warp.direction = IN_2_OUT;
    }
    // The record holds pointers into this same object. A member-wise copy would point at the
    // original's buffers, so copying has to go through snapshotOf, where that is intended.
    WarpStorage(const WarpStorage&) = delete;
    WarpStorage& operator=(const WarpStorage&) = delete;

    // Copies the buffers and the record as they are, pointers included, so that the other
    // storage can later be compared with this snapshot.
    void snapshotOf(const WarpStorage& other) {
        std::memcpy(matrices, other.matrices, sizeof matrices);
        std::memcpy(nodes, other.nodes, sizeof nodes);
        std::memcpy(corners, other.corners, sizeof corners);
        // From here on this record leads to the other storage's buffers. Passing a snapshot to a
        // conversion would write there and not into the snapshot.
        warp = other.warp;
    }
    // Covers the full buffers and not just the elements in use, so a write past the converted part
    // fails too. The argument may also be an edited snapshot that describes an expected result.
    void expectUnchangedFrom(const WarpStorage& before, const std::string& what) const {
        expectSameMatricesHeader(warp.matrices, before.warp.matrices, what);
        expectSameGridHeader(warp.grid, before.warp.grid, what);
        EXPECT_EQ(warp.direction, before.warp.direction) << what;
        expectSameFloats(matrices, before.matrices, 81, what + " matrices");
        expectSamePoints(nodes, before.nodes, 9, what + " nodes");
        expectSamePoints(corners, before.corners, 4, what + " corners");
    }
};

// A two-tile perspective part and a four-corner 2 x 2 grid defined on (w, h).
void fillWarp(WarpStorage& s, uint32_t w, uint32_t h) {
    // Two 3 x 3 matrices, row by row. The values are short binary fractions, so scaling by a power
    // of two stays exact. Elements 2 and 5 of a tile are offsets and grow with the domain, while 6
    // and 7 are perspective terms and shrink with it.
    const float tiles[18] = {1.5f, 0.25f, 40.0f, -0.125f, 0.75f, -24.0f, 0x1p-10f, -0x1p-12f, 1.0f,
                             0.5f, -2.0f, -8.0f, 4.0f,    3.0f,  12.0f,  -0x1p-9f, 0x1p-11f,  2.0f};
    std::memcpy(s.matrices, tiles, sizeof tiles);
    const TarnWarpGridCoord_t nodes[4] = {
        {-100.0f, -75.0f}, {100.0f, -75.5f}, {-99.0f, 75.0f}, {101.25f, 74.0f}};
    // The size comes from the local array, not from the nine-node member: four nodes are copied
    // and nodes 4 to 8 keep the sentinel.
    std::memcpy(s.nodes, nodes, sizeof nodes);
    const TarnWarpGridCoord_t corners[4] = {
        {-150.0f, -80.0f}, {150.0f, -80.0f}, {-150.0f, 80.0f}, {150.0f, 80.25f}};
    std::memcpy(s.corners, corners, sizeof corners);
    // Each part carries its own domain, so a test can change one and leave the other valid. One
    // row by two columns matches the two tiles above.
    s.warp.matrices = {true, {w, h}, NOT_CENTERED, 256u, 1u, 2u, s.matrices};
    s.warp.grid = {true, {w, h}, 2u, 2u, s.nodes, EXTRAPOLATION_TYPE_FOUR_CORNERS, s.corners};
    s.warp.direction = OUT_2_IN;
}

// ---- Scaling ------------------------------------------------------------------------------

struct PowerOfTwoCase {
    // The domain is the input, handed to fillWarp. The remaining fields are the results expected
    // for fillWarp's fixed values.
    uint32_t width;
    uint32_t height;
    float tiles[18];
    TarnWarpGridCoord_t nodes[4];
    TarnWarpGridCoord_t corners[4];
};

// Domains whose scale factors are powers of two: every product is exact, so each element
// shows which factor it was scaled by.
TEST(ConvertToVirtual, PowerOfTwoDomainsScaleEachElementByItsFactor) {
    // For 4096 x 3072 both factors are 2: node (-100, -75) becomes (-200, -150), offset 40 becomes
    // 80 and perspective term 2^-10 becomes 2^-11. For 8192 x 3072 the factors are 1 for x and 2
    // for y: element 1 is halved (0.25 to 0.125), element 3 doubled (-0.125 to -0.25), element 5
    // doubled and element 7 halved. Elements 0, 4 and 8 stay in both. A domain with just one
    // virtual side is still converted.
    const PowerOfTwoCase cases[] = {
        {4096u,
         3072u,
         {1.5f, 0.25f, 80.0f, -0.125f, 0.75f, -48.0f, 0x1p-11f, -0x1p-13f, 1.0f,  //
          0.5f, -2.0f, -16.0f, 4.0f, 3.0f, 24.0f, -0x1p-10f, 0x1p-12f, 2.0f},
         {{-200.0f, -150.0f}, {200.0f, -151.0f}, {-198.0f, 150.0f}, {202.5f, 148.0f}},
         {{-300.0f, -160.0f}, {300.0f, -160.0f}, {-300.0f, 160.0f}, {300.0f, 160.5f}}},
        {8192u,
         3072u,
         {1.5f, 0.125f, 40.0f, -0.25f, 0.75f, -48.0f, 0x1p-10f, -0x1p-13f, 1.0f,  //
          0.5f, -1.0f, -8.0f, 8.0f, 3.0f, 24.0f, -0x1p-9f, 0x1p-12f, 2.0f},
         {{-100.0f, -150.0f}, {100.0f, -151.0f}, {-99.0f, 150.0f}, {101.25f, 148.0f}},
         {{-150.0f, -160.0f}, {150.0f, -160.0f}, {-150.0f, 160.0f}, {150.0f, 160.5f}}},
    };
    for (const PowerOfTwoCase& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        WarpStorage s;
        fillWarp(s, c.width, c.height);
        LogCapture capture;
        // The same record is source and destination, so the call overwrites its input and each
        // case needs a freshly filled storage.
        ASSERT_EQ(TarnWarpConvertToVirtualDomain(&s.warp, &s.warp), TARN_WARP_OK) << name;
        EXPECT_TRUE(tarnMessages(capture).empty()) << name;
        expectSameFloats(s.matrices, c.tiles, 18, name + " matrices");
        expectSamePoints(s.nodes, c.nodes, 4, name + " nodes");
        expectSamePoints(s.corners, c.corners, 4, name + " corners");
        EXPECT_EQ(s.matrices[18], WarpStorage::kSentinel) << name << ": only two tiles";
        EXPECT_EQ(s.warp.matrices.transformDefinedOn.width, 8192u) << name;
        EXPECT_EQ(s.warp.matrices.transformDefinedOn.height, 6144u) << name;
        EXPECT_EQ(s.warp.grid.transformDefinedOn.width, 8192u) << name;
        EXPECT_EQ(s.warp.grid.transformDefinedOn.height, 6144u) << name;
        EXPECT_EQ(s.warp.matrices.weight, 256u) << name;
        EXPECT_EQ(s.warp.matrices.centerType, NOT_CENTERED) << name;
        EXPECT_EQ(s.warp.direction, OUT_2_IN) << name;
    }
}

// The floats are given in hexadecimal so that each literal names one exact bit pattern and no
// decimal rounding can move the last bit, which is what the test is about.
struct ExactBitsCase {
    uint32_t width;
    uint32_t height;
    float in[9];
    float out[9];
    TarnWarpGridCoord_t node;
    TarnWarpGridCoord_t scaledNode;
};

// Domains whose factors are not exact. The inputs sit where the last bit of the result
// tells the evaluation apart: reciprocals of the computed factors (not w / 8192), the inner
// product first, double precision for matrices and single precision for nodes.
TEST(ConvertToVirtual, InexactFactorsGiveExactBits) {
    // The factors are about 8.095 and 8.727 for 1012 x 704, and about 5.224 and 8.641 for 1568 x
    // 711. In the first case element 2 goes from about 100.3 to 811.9 and the node's x from about
    // 459.6 to 3720.5. Reordering the arithmetic or changing its precision can give results that
    // look the same when rounded like this and still fail.
    const ExactBitsCase cases[] = {
        {1012u,
         704u,
         {0x1.4p+0f, 0x1p-5f, 0x1.913334p+6f, -0x1.45cd4p-12f, 0x1.8p-1f, -0x1.4d999ap+5f,
          0x1.3a92a4p-13f, -0x1.0624dep-12f, 0x1.004p+0f},
         {0x1.4p+0f, 0x1.dae608p-6f, 0x1.95f514p+9f, -0x1.5f414ap-12f, 0x1.8p-1f, -0x1.6bed62p+8f,
          0x1.36e2ecp-16f, -0x1.e098ecp-16f, 0x1.004p+0f},
         {0x1.cb9e66p+8f, 0x1.cb9e66p+8f},
         {0x1.d1119cp+11f, 0x1.f566fcp+11f}},
        {1568u,
         711u,
         {0x1.4p+0f, 0x1.4b2f04p-1f, 0x1.913334p+6f, -0x1p-4f, 0x1.8p-1f, -0x1.4d999ap+5f,
          0x1.ac014p-2f, -0x1.0624dep-12f, 0x1.004p+0f},
         {0x1.4p+0f, 0x1.90763ep-2f, 0x1.060218p+9f, -0x1.a76d18p-4f, 0x1.8p-1f, -0x1.685824p+8f,
          0x1.47b0f6p-4f, -0x1.e56044p-16f, 0x1.004p+0f},
         {0x1.34f07p+10f, 0x1.f00c7cp+7f},
         {0x1.93832ep+12f, 0x1.0be87ep+11f}},
    };
    for (const ExactBitsCase& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        for (bool inPlace : {true, false}) {
            const std::string what = name + (inPlace ? " in place" : " into another record");
            WarpStorage in;
            WarpStorage other;
            // In the in-place run the source is overwritten while it is being converted, yet the
            // bits must equal those written to a separate destination. So no result may depend on
            // an element that was already scaled.
            WarpStorage& out = inPlace ? in : other;
            std::memcpy(in.matrices, c.in, sizeof c.in);
            in.nodes[0] = c.node;
            // CENTERED here and NOT_CENTERED in fillWarp lead to the same pure scaling: the centre
            // type adds no shift to the offsets.
            in.warp.matrices = {true, {c.width, c.height}, CENTERED, 100u, 1u, 1u, in.matrices};
            // Without extrapolation the point pointer may be null. A separate destination keeps
            // its own pointer and does not take over this null, which is checked below.
            in.warp.grid = {true,     {c.width, c.height},     1u,     1u,
                            in.nodes, EXTRAPOLATION_TYPE_NONE, nullptr};
            ASSERT_EQ(TarnWarpConvertToVirtualDomain(&in.warp, &out.warp), TARN_WARP_OK) << what;
            expectSameFloats(out.matrices, c.out, 9, what);
            expectSamePoints(out.nodes, &c.scaledNode, 1, what);
            EXPECT_EQ(out.warp.matrices.perspMatrices, out.matrices) << what;
            EXPECT_EQ(out.warp.grid.grid, out.nodes) << what;
            EXPECT_EQ(out.warp.matrices.weight, 100u) << what;
            EXPECT_EQ(out.warp.grid.numRows, 1u) << what;
            EXPECT_EQ(out.warp.grid.extrapolateType, EXTRAPOLATION_TYPE_NONE) << what;
            if (!inPlace) {
                expectSameFloats(in.matrices, c.in, 9, what + " source");
                EXPECT_EQ(in.warp.matrices.transformDefinedOn.width, c.width) << what;
                EXPECT_EQ(out.warp.grid.gridExtrapolate, out.corners) << what;
                EXPECT_EQ(out.corners[0].x, WarpStorage::kSentinel) << what;
            }
        }
    }
}

// Zero rows by three columns is a count of 0, which is accepted: the domain becomes 8192 x 6144
// and no matrix is written. The grid is still disabled from the constructor and plays no part.
TEST(ConvertToVirtual, EmptyTilingConvertsNothingAndBecomesVirtual) {
    WarpStorage s;
    s.warp.matrices = {true, {4096u, 3072u}, CENTERED, 0u, 0u, 3u, s.matrices};
    ASSERT_EQ(TarnWarpConvertToVirtualDomain(&s.warp, &s.warp), TARN_WARP_OK);
    EXPECT_EQ(s.warp.matrices.transformDefinedOn.width, 8192u);
    EXPECT_EQ(s.warp.matrices.transformDefinedOn.height, 6144u);
    for (float m : s.matrices) {
        ASSERT_EQ(m, WarpStorage::kSentinel);
    }
}

// ---- Parts already virtual ----------------------------------------------------------------

TEST(ConvertToVirtual, VirtualWarpIsKeptInPlaceAndCopiedBitForBit) {
    // A warp already defined on 8192 x 6144 needs no arithmetic. Onto itself nothing may change;
    // into another record the contents are copied while the destination keeps its own buffer
    // pointers.
    WarpStorage in;
    fillWarp(in, 8192u, 6144u);
    // Values a conversion through arithmetic would disturb.
    in.matrices[1] = fromBits(0x7fc12345u);  // NaN with a payload
    in.matrices[3] = -0.0f;
    // The smallest positive float, a subnormal. Arithmetic that flushes subnormals would turn it
    // into zero.
    in.matrices[6] = 0x1p-149f;
    // A signalling NaN: the exponent bits are all set and the top fraction bit is clear.
    // Floating-point arithmetic would normally set that bit, so its survival shows that the node
    // was copied as bits.
    in.nodes[1].y = fromBits(0xffa00001u);
    in.corners[2].x = -0.0f;

    WarpStorage before;
    before.snapshotOf(in);
    {
        LogCapture capture;
        ASSERT_EQ(TarnWarpConvertToVirtualDomain(&in.warp, &in.warp), TARN_WARP_OK);
        EXPECT_TRUE(tarnMessages(capture).empty());
        in.expectUnchangedFrom(before, "in place");
    }

    WarpStorage out;
    ASSERT_EQ(TarnWarpConvertToVirtualDomain(&in.warp, &out.warp), TARN_WARP_OK);
    in.expectUnchangedFrom(before, "source");
    // The expected destination is the source with its three buffer pointers replaced by the
    // destination's own. Without the replacement the header comparison would demand that both
    // records share buffers.
    WarpStorage expected;
    expected.snapshotOf(in);
    expected.warp.matrices.perspMatrices = out.matrices;
    expected.warp.grid.grid = out.nodes;
    expected.warp.grid.gridExtrapolate = out.corners;
    out.expectUnchangedFrom(expected, "into another record");
}

// ---- Disabled parts and unchecked pointers ------------------------------------------------

TEST(ConvertToVirtual, DisabledPartsAreNotExamined) {
    WarpStorage in;
    // Null buffers, a zero-sized domain and huge counts are refused in an enabled part. Success
    // without a message therefore shows that enable is looked at before the other fields.
    in.warp.matrices = {false,  {0u, 0u},    static_cast<TarnWarpCenterType_t>(9u),
                        999u,   0xFFFFFFFFu, 0xFFFFFFFFu,
                        nullptr};
    in.warp.grid = {false,       {0u, 7u}, 0xFFFFFFFFu,
                    0xFFFFFFFFu, nullptr,  EXTRAPOLATION_TYPE_FOUR_CORNERS,
                    nullptr};
    // The direction belongs to neither part and is copied without a range check: 5 must arrive in
    // the destination as it is.
    in.warp.direction = static_cast<TarnWarpDirection_t>(5u);

    WarpStorage out;
    // The destination starts enabled and with values of its own, which separates clearing enable
    // from copying the whole header. Just the two enable flags and the direction may change; 10 x
    // 20, weight 30 and the rest must stay.
    out.warp.matrices = {true, {10u, 20u}, CENTERED, 30u, 2u, 3u, nullptr};
    out.warp.grid = {true, {40u, 50u}, 4u, 5u, nullptr, EXTRAPOLATION_TYPE_OUTER_RING, nullptr};
    WarpStorage expected;
    expected.snapshotOf(out);

    LogCapture capture;
    ASSERT_EQ(TarnWarpConvertToVirtualDomain(&in.warp, &out.warp), TARN_WARP_OK);
    EXPECT_TRUE(tarnMessages(capture).empty());
    expected.warp.matrices.enable = false;
    expected.warp.grid.enable = false;
    expected.warp.direction = static_cast<TarnWarpDirection_t>(5u);
    out.expectUnchangedFrom(expected, "disabled parts");
}

// Unlike the four-corner type, the outer ring type accepts a null point pointer, and points that
// are given stay unscaled: the last y remains 80.25 where the four-corner case gives 160.5. The
// nodes are converted as usual, node 3 from (101.25, 74) to (202.5, 148).
TEST(ConvertToVirtual, OuterRingGridNeitherNeedsNorTouchesExtrapolationPoints) {
    for (bool withPoints : {false, true}) {
        const std::string what = withPoints ? "points given" : "no points";
        WarpStorage s;
        fillWarp(s, 4096u, 3072u);
        s.warp.matrices.enable = false;
        s.warp.grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
        s.warp.grid.gridExtrapolate = withPoints ? s.corners : nullptr;
        ASSERT_EQ(TarnWarpConvertToVirtualDomain(&s.warp, &s.warp), TARN_WARP_OK) << what;
        EXPECT_EQ(s.nodes[3].x, 202.5f) << what;
        EXPECT_EQ(s.nodes[3].y, 148.0f) << what;
        EXPECT_EQ(s.corners[0].x, -150.0f) << what;
        EXPECT_EQ(s.corners[3].y, 80.25f) << what;
        EXPECT_EQ(s.warp.grid.gridExtrapolate, withPoints ? s.corners : nullptr) << what;
    }
}

// ---- Failures -----------------------------------------------------------------------------

struct RejectionCase {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. It may alter either
    // record, for instance by removing a buffer pointer.
    void (*change)(WarpStorage& in, WarpStorage& out);
    // The call gets a null pointer in place of the record. The storage itself still exists and is
    // compared afterwards.
    bool nullIn;
    bool nullOut;
    // The text that follows the function name and the word Tarn; the test puts that prefix in
    // front.
    const char* message;
};

// Every check of the top-level conversion runs before anything is written.
TEST(ConvertToVirtual, RejectsBeforeWritingAnything) {
    // The combined cases fix the order of the checks: in before out, matrix pointers before the
    // tile count, the tile count before the grid pointers, and corner pointers before the node
    // count. Each case expects a single message, so the first failing check must also be the last
    // one that runs.
    const RejectionCase cases[] = {
        {"null in", [](WarpStorage&, WarpStorage&) {}, true, false, "NULL pointer: in"},
        {"null out", [](WarpStorage&, WarpStorage&) {}, false, true, "NULL pointer: out"},
        {"null in and out", [](WarpStorage&, WarpStorage&) {}, true, true, "NULL pointer: in"},
        {"source matrices missing",
         [](WarpStorage& in, WarpStorage&) { in.warp.matrices.perspMatrices = nullptr; }, false,
         false, "wrong settings, in->matrices.enable = true, but in/out perspMatrices is NULL"},
        {"destination matrices missing",
         [](WarpStorage&, WarpStorage& out) { out.warp.matrices.perspMatrices = nullptr; }, false,
         false, "wrong settings, in->matrices.enable = true, but in/out perspMatrices is NULL"},
        {"source nodes missing", [](WarpStorage& in, WarpStorage&) { in.warp.grid.grid = nullptr; },
         false, false, "wrong settings, in->grid.enable = true, but grid is NULL"},
        {"destination nodes missing",
         [](WarpStorage&, WarpStorage& out) { out.warp.grid.grid = nullptr; }, false, false,
         "wrong settings, in->grid.enable = true, but grid is NULL"},
        {"source corner points missing",
         [](WarpStorage& in, WarpStorage&) { in.warp.grid.gridExtrapolate = nullptr; }, false,
         false, "in->grid.enable = true, but in/out gridExtrapolate is NULL"},
        {"destination corner points missing",
         [](WarpStorage&, WarpStorage& out) { out.warp.grid.gridExtrapolate = nullptr; }, false,
         false, "in->grid.enable = true, but in/out gridExtrapolate is NULL"},
        {"ten tiles",
         [](WarpStorage& in, WarpStorage&) {
             // Five rows by two columns is ten tiles, one more than the storage holds, so the
             // count has to be refused before the matrices are read.
             in.warp.matrices.numRows = 5u;
             in.warp.matrices.numColumns = 2u;
         },
         false, false, "invalid number of matrices numColumns:2, numRows:5"},
        {"tile product wrapping to 1 in 32 bits",
         [](WarpStorage& in, WarpStorage&) {
             // 0xAAAAAAAB times 3 is 0x200000001, whose low 32 bits are 1. A count computed in 32
             // bits would pass as a single tile, so the check must not depend on a wrapped
             // product.
             in.warp.matrices.numRows = 0xAAAAAAABu;
             in.warp.matrices.numColumns = 3u;
         },
         false, false, "invalid number of matrices numColumns:3, numRows:2863311531"},
        // The tile count is checked before the grid's pointers are looked at.
        {"ten tiles and no nodes",
         [](WarpStorage& in, WarpStorage&) {
             in.warp.matrices.numRows = 10u;
             in.warp.grid.grid = nullptr;
         },
         false, false, "invalid number of matrices numColumns:2, numRows:10"},
        {"tiles missing and too many",
         [](WarpStorage& in, WarpStorage&) {
             in.warp.matrices.numRows = 10u;
             in.warp.matrices.perspMatrices = nullptr;
         },
         false, false,
         "wrong settings, in->matrices.enable = true, but in/out perspMatrices is NULL"},
        {"2^32 nodes",
         [](WarpStorage& in, WarpStorage&) {
             // 65536 times 65536 is 2^32, which wraps to 0 in 32 bits and would look like an empty
             // grid.
             in.warp.grid.numRows = 65536u;
             in.warp.grid.numColumns = 65536u;
         },
         false, false, "invalid number of nodes numColumns:65536, numRows:65536"},
        {"2^32 nodes without corner points",
         [](WarpStorage& in, WarpStorage&) {
             in.warp.grid.numRows = 65536u;
             in.warp.grid.numColumns = 65536u;
             in.warp.grid.gridExtrapolate = nullptr;
         },
         false, false, "in->grid.enable = true, but in/out gridExtrapolate is NULL"},
    };
    for (const RejectionCase& c : cases) {
        WarpStorage in;
        fillWarp(in, 4096u, 3072u);
        WarpStorage out;
        // Must run before the snapshots: a pointer or count changed on purpose then belongs to the
        // starting state and is not reported as a write.
        c.change(in, out);
        WarpStorage inBefore;
        inBefore.snapshotOf(in);
        WarpStorage outBefore;
        outBefore.snapshotOf(out);

        LogCapture capture;
        EXPECT_EQ(TarnWarpConvertToVirtualDomain(c.nullIn ? nullptr : &in.warp,
                                                 c.nullOut ? nullptr : &out.warp),
                  kInvalid)
            << c.name;
        EXPECT_EQ(tarnMessages(capture),
                  std::vector<std::string>{std::string("TarnWarpConvertToVirtualDomain() Tarn ") +
                                           c.message})
            << c.name;
        in.expectUnchangedFrom(inBefore, std::string(c.name) + ", source");
        out.expectUnchangedFrom(outBefore, std::string(c.name) + ", destination");
    }
}

// The domain size is not among the checks made up front, so the failure arises inside the matrix
// conversion and is logged twice, by the inner function and then by the outer one. A zero height
// is enough, even with the width at 8192. After such a failure the destination is partly written,
// and a caller cannot take it as unchanged.
TEST(ConvertToVirtual, ZeroSizedPerspectiveDomainStopsBeforeTheGrid) {
    WarpStorage in;
    fillWarp(in, 4096u, 3072u);
    in.warp.matrices.transformDefinedOn = {8192u, 0u};
    WarpStorage out;
    WarpStorage outBefore;
    outBefore.snapshotOf(out);

    LogCapture capture;
    EXPECT_EQ(TarnWarpConvertToVirtualDomain(&in.warp, &out.warp), kInvalid);
    EXPECT_EQ(tarnMessages(capture),
              (std::vector<std::string>{
                  "TarnConvertMatricesToVirtualDomain() Tarn Invalid matrices transformDefinedOn "
                  "8192, 0",
                  "TarnWarpConvertToVirtualDomain() Tarn Convert matrices to virtual failed"}));
    // Written: the direction and the perspective part's enable; the grid is not converted.
    WarpStorage expected;
    // A snapshot of a snapshot still holds the addresses of out's buffers, as the header
    // comparison requires.
    expected.snapshotOf(outBefore);
    expected.warp.direction = OUT_2_IN;
    expected.warp.matrices.enable = true;
    out.expectUnchangedFrom(expected, "destination");
}

// The matrices are converted before the grid's domain is examined, and they are not rolled back.
// The destination ends with a complete virtual perspective part, while its grid has enable set but
// keeps its old 1 x 1 domain, nodes and corners. After a failure, enable alone does not mean that
// the grid was converted.
TEST(ConvertToVirtual, ZeroSizedGridDomainFailsAfterThePerspectivePart) {
    WarpStorage in;
    fillWarp(in, 4096u, 3072u);
    in.warp.grid.transformDefinedOn = {0u, 6144u};
    WarpStorage out;
    WarpStorage outBefore;
    outBefore.snapshotOf(out);

    LogCapture capture;
    EXPECT_EQ(TarnWarpConvertToVirtualDomain(&in.warp, &out.warp), kInvalid);
    EXPECT_EQ(tarnMessages(capture),
              (std::vector<std::string>{
                  "TarnConvertGridToVirtualDomain() Tarn Invalid transformDefinedOn 0, 6144",
                  "TarnWarpConvertToVirtualDomain() Tarn Convert grid to virtual failed"}));
    WarpStorage expected;
    expected.snapshotOf(outBefore);
    expected.warp.direction = OUT_2_IN;
    expected.warp.matrices = {true, {8192u, 6144u}, NOT_CENTERED, 256u, 1u, 2u, out.matrices};
    expected.warp.grid.enable = true;
    // The same results as in the 4096 x 3072 scaling case: offsets doubled, perspective terms
    // halved. The remaining 63 floats must still be the sentinel.
    const float converted[18] = {1.5f,     0.25f,     80.0f, -0.125f,   0.75f,    -48.0f,
                                 0x1p-11f, -0x1p-13f, 1.0f,  0.5f,      -2.0f,    -16.0f,
                                 4.0f,     3.0f,      24.0f, -0x1p-10f, 0x1p-12f, 2.0f};
    std::memcpy(expected.matrices, converted, sizeof converted);
    out.expectUnchangedFrom(expected, "destination");
}

// ---- The part conversions called directly ---------------------------------------------------

TEST(ConvertPartToVirtual, MatricesChecksComeBeforeAnyWrite) {
    struct Case {
        const char* name;
        bool nullIn;
        bool nullOut;
        bool nullInBuffer;
        bool nullOutBuffer;
        // Combined with the two columns from fillWarp: 1 gives two tiles, 5 gives ten.
        uint32_t numRows;
        const char* message;
    };
    const Case cases[] = {
        {"null in", true, false, false, false, 1u, "NULL pointer: in"},
        {"null out", false, true, false, false, 1u, "NULL pointer: out"},
        {"no source matrices", false, false, true, false, 1u,
         "wrong settings, in->matrices.enable = true, but in/out perspMatrices is NULL"},
        {"no destination matrices", false, false, false, true, 1u,
         "wrong settings, in->matrices.enable = true, but in/out perspMatrices is NULL"},
        {"ten tiles", false, false, false, false, 5u,
         "invalid number of matrices numColumns:2, numRows:5"},
    };
    // The part conversion repeats the pointer and count checks for direct callers and logs them
    // under its own name, so a message tells which level refused the input.
    for (const Case& c : cases) {
        WarpStorage in;
        fillWarp(in, 4096u, 3072u);
        in.warp.matrices.numRows = c.numRows;
        if (c.nullInBuffer) {
            in.warp.matrices.perspMatrices = nullptr;
        }
        WarpStorage out;
        if (c.nullOutBuffer) {
            out.warp.matrices.perspMatrices = nullptr;
        }
        // A copy of the header is enough here, as the matrix buffer is checked separately through
        // its first sentinel.
        const TarnWarpMatrices_t outBefore = out.warp.matrices;
        LogCapture capture;
        EXPECT_EQ(TarnConvertMatricesToVirtualDomain(c.nullIn ? nullptr : &in.warp.matrices,
                                                     c.nullOut ? nullptr : &out.warp.matrices),
                  kInvalid)
            << c.name;
        EXPECT_EQ(tarnMessages(capture),
                  std::vector<std::string>{
                      std::string("TarnConvertMatricesToVirtualDomain() Tarn ") + c.message})
            << c.name;
        expectSameMatricesHeader(out.warp.matrices, outBefore, c.name);
        EXPECT_EQ(out.matrices[0], WarpStorage::kSentinel) << c.name;
    }
}

TEST(ConvertPartToVirtual, GridChecksComeBeforeAnyWrite) {
    struct Case {
        const char* name;
        bool nullIn;
        bool nullOut;
        void (*change)(TarnWarpGrid_t& in, TarnWarpGrid_t& out);
        const char* message;
    };
    const Case cases[] = {
        {"null in", true, false, [](TarnWarpGrid_t&, TarnWarpGrid_t&) {}, "NULL pointer: in"},
        {"null out", false, true, [](TarnWarpGrid_t&, TarnWarpGrid_t&) {}, "NULL pointer: out"},
        {"no source nodes", false, false,
         [](TarnWarpGrid_t& in, TarnWarpGrid_t&) { in.grid = nullptr; },
         "wrong settings, in->grid.enable = true, but grid is NULL"},
        {"no destination nodes", false, false,
         [](TarnWarpGrid_t&, TarnWarpGrid_t& out) { out.grid = nullptr; },
         "wrong settings, in->grid.enable = true, but grid is NULL"},
        // Virtual four-corner grids would otherwise reach the copy, which only asserts.
        {"virtual four-corner grid, no source points", false, false,
         [](TarnWarpGrid_t& in, TarnWarpGrid_t&) {
             // The grid already has the virtual size, so there is nothing to scale, but its corner
             // points are still required.
             in.transformDefinedOn = {8192u, 6144u};
             in.gridExtrapolate = nullptr;
         },
         "in->grid.enable = true, but in/out gridExtrapolate is NULL"},
        {"virtual four-corner grid, no destination points", false, false,
         [](TarnWarpGrid_t& in, TarnWarpGrid_t& out) {
             in.transformDefinedOn = {8192u, 6144u};
             out.gridExtrapolate = nullptr;
         },
         "in->grid.enable = true, but in/out gridExtrapolate is NULL"},
        {"2^32 nodes", false, false,
         [](TarnWarpGrid_t& in, TarnWarpGrid_t&) {
             in.numRows = 0x10000u;
             in.numColumns = 0x10000u;
         },
         "invalid number of nodes numColumns:65536, numRows:65536"},
        {"2^32 + 2^16 nodes", false, false,
         [](TarnWarpGrid_t& in, TarnWarpGrid_t&) {
             // 0x10001 times 0x10000 is 2^32 + 2^16, which wraps to 65536 in 32 bits. Unlike the
             // previous case it does not wrap to 0, so testing the wrapped product for zero would
             // miss it.
             in.numRows = 0x10001u;
             in.numColumns = 0x10000u;
         },
         "invalid number of nodes numColumns:65536, numRows:65537"},
    };
    for (const Case& c : cases) {
        WarpStorage in;
        fillWarp(in, 4096u, 3072u);
        WarpStorage out;
        // Runs before outBefore is taken, so a destination pointer removed here is expected to be
        // null after the call as well.
        c.change(in.warp.grid, out.warp.grid);
        const TarnWarpGrid_t outBefore = out.warp.grid;
        LogCapture capture;
        EXPECT_EQ(TarnConvertGridToVirtualDomain(c.nullIn ? nullptr : &in.warp.grid,
                                                 c.nullOut ? nullptr : &out.warp.grid),
                  kInvalid)
            << c.name;
        EXPECT_EQ(tarnMessages(capture),
                  std::vector<std::string>{std::string("TarnConvertGridToVirtualDomain() Tarn ") +
                                           c.message})
            << c.name;
        expectSameGridHeader(out.warp.grid, outBefore, c.name);
        EXPECT_EQ(out.nodes[0].x, WarpStorage::kSentinel) << c.name;
        EXPECT_EQ(out.corners[0].x, WarpStorage::kSentinel) << c.name;
    }
}

// ---- Grid copy ----------------------------------------------------------------------------

TEST(MemcpyGrid, CopiesIntoTheDestinationsOwnBuffers) {
    WarpStorage in;
    fillWarp(in, 8192u, 6144u);
    WarpStorage out;
    LogCapture capture;
    // The destination comes first here, the reverse of the conversion functions, which take the
    // source first.
    memcpyGrid(&out.warp.grid, &in.warp.grid);
    EXPECT_TRUE(tarnMessages(capture).empty());
    // The header fields come from the source, but both pointers must remain the destination's own;
    // otherwise the two records would share buffers and a later write to one would change the
    // other.
    TarnWarpGrid_t expected = in.warp.grid;
    expected.grid = out.nodes;
    expected.gridExtrapolate = out.corners;
    expectSameGridHeader(out.warp.grid, expected, "header");
    expectSamePoints(out.nodes, in.nodes, 4, "nodes");
    expectSamePoints(out.corners, in.corners, 4, "corners");
    EXPECT_EQ(out.nodes[4].x, WarpStorage::kSentinel);

    // A disabled grid copies its header only.
    WarpStorage disabled;
    // The null buffers go with a four-corner type, yet they are neither followed nor copied,
    // because the grid is disabled. The destination keeps its pointers, and the nodes from the
    // first copy survive under the new header.
    disabled.warp.grid = {false,  {3u, 4u}, 2u, 2u, nullptr, EXTRAPOLATION_TYPE_FOUR_CORNERS,
                          nullptr};
    memcpyGrid(&out.warp.grid, &disabled.warp.grid);
    expected = disabled.warp.grid;
    expected.grid = out.nodes;
    expected.gridExtrapolate = out.corners;
    expectSameGridHeader(out.warp.grid, expected, "disabled header");
    expectSamePoints(out.nodes, in.nodes, 4, "nodes kept");
}

// The assertion logs a message and execution continues: the corner points are skipped and the rest
// of the grid is still copied. With both pointers null just the destination is named, so it is
// tested first and the source is not reported as well.
TEST(MemcpyGrid, MissingCornerPointsAreAssertedAndSkipped) {
    struct Case {
        bool nullIn;
        bool nullOut;
        const char* expression;
    };
    const Case cases[] = {
        {false, true, "out->gridExtrapolate"},
        {true, false, "in->gridExtrapolate"},
        {true, true, "out->gridExtrapolate"},
    };
    for (const Case& c : cases) {
        WarpStorage in;
        fillWarp(in, 8192u, 6144u);
        WarpStorage out;
        if (c.nullIn) {
            in.warp.grid.gridExtrapolate = nullptr;
        }
        if (c.nullOut) {
            out.warp.grid.gridExtrapolate = nullptr;
        }
        LogCapture capture;
        memcpyGrid(&out.warp.grid, &in.warp.grid);
        const std::vector<std::string> messages = tarnMessages(capture);
        // Stops the test here if the list is empty, since messages[0] is read below.
        ASSERT_EQ(messages.size(), 1u) << c.expression;
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test. The rest of the message contains a file path, which can differ between builds.
        EXPECT_EQ(
            messages[0].rfind(
                std::string("memcpyGrid() Tarn Assertion failed: ") + c.expression + ", file ", 0),
            0u)
            << messages[0];
        // Header and nodes are copied before the points are looked at.
        EXPECT_EQ(out.warp.grid.numRows, 2u) << c.expression;
        EXPECT_EQ(out.warp.grid.transformDefinedOn.height, 6144u) << c.expression;
        expectSamePoints(out.nodes, in.nodes, 4, c.expression);
        EXPECT_EQ(out.corners[0].x, WarpStorage::kSentinel) << c.expression;
    }
}

// Source and destination are one record, as in an in-place conversion. In C++ memcpy on
// overlapping buffers is undefined, so the function has to return before it copies, and the empty
// log shows that it did not get as far as the corner check.
TEST(MemcpyGrid, SameRecordIsLeftAlone) {
    WarpStorage s;
    fillWarp(s, 8192u, 6144u);
    s.warp.grid.gridExtrapolate = nullptr;  // would be asserted if the copy ran
    LogCapture capture;
    memcpyGrid(&s.warp.grid, &s.warp.grid);
    EXPECT_TRUE(tarnMessages(capture).empty());
}

}  // namespace
