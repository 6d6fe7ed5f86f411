// Hostile numbers through the public functions: NaN, infinities, denormals, +-FLT_MAX,
// INT32_MIN/INT32_MAX coordinates, zero and huge domains, counts of 0 and 1, 255 tile rows,
// geometries 0 and 3. Each case must give a defined result code, and each point must come
// out in its expected class: finite, unmapped (NaN in both coordinates), infinite where the
// arithmetic of the warp itself overflows, or untouched where the call refuses. Exact bits
// are pinned elsewhere; here the point is that nothing is undefined (the sanitize preset
// runs this under UndefinedBehaviorSanitizer) and no value escapes its class.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TarnWarp.h"
#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace {

// Comparisons with this value are false even against itself, so the checks below rely on
// std::isnan or on the raw bits, not on ==.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// The smallest positive float, 2^-149: halving it rounds to 0, and dividing an ordinary size by it
// overflows to infinity.
const float kDenormal = std::numeric_limits<float>::denorm_min();
constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;
// Cast once so that a refusal fits the same int32_t field of RecordCase as the success code 0.
constexpr int32_t kInvalid = static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT);

// Finite, Unmapped and Infinite judge the output alone, while Untouched compares it with kSentinel
// and Unchanged with the input. An output of (NaN, infinity) counts as Infinite, and one of (NaN,
// 5) fits none of the first three.
enum class Class {
    Finite,     // both coordinates finite
    Unmapped,   // both coordinates NaN
    Infinite,   // at least one coordinate infinite
    Any,        // only the result code is checked (the arithmetic is defined, its class is not)
    Untouched,  // the output element still holds what the caller put there
    Unchanged,  // the output equals the input
};

// Used only in failure messages. The default branch stands for Unchanged here and in inClass, so a
// new enumerator needs its own case in both switches, or it is silently treated as Unchanged.
const char* name(Class c) {
    switch (c) {
        case Class::Finite:
            return "finite";
        case Class::Unmapped:
            return "unmapped";
        case Class::Infinite:
            return "infinite";
        case Class::Any:
            return "any";
        case Class::Untouched:
            return "untouched";
        default:
            return "unchanged";
    }
}

// Both values are exactly representable and no case uses them as input, so finding these bits
// after a call means the element was not overwritten by a copied point.
const ZANPointF kSentinel{-12345.5f, 67890.25f};

// Compares bits because NaN == NaN is false and -0 == 0 is true. The Unchanged case with the point
// (NaN, infinity) could not pass with a comparison by value.
bool sameBits(const ZANPointF& a, const ZANPointF& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The input matters only for Unchanged. Unmapped needs NaN in both coordinates, whereas a single
// infinite coordinate is enough for Infinite.
bool inClass(const ZANPointF& in, const ZANPointF& out, Class c) {
    switch (c) {
        case Class::Finite:
            return std::isfinite(out.x) && std::isfinite(out.y);
        case Class::Unmapped:
            return std::isnan(out.x) && std::isnan(out.y);
        case Class::Infinite:
            return std::isinf(out.x) || std::isinf(out.y);
        case Class::Any:
            return true;
        case Class::Untouched:
            return sameBits(out, kSentinel);
        default:
            return sameBits(out, in);
    }
}

struct Point {
    ZANPointF in;
    Class expected;
};

std::string describe(const ZANPointF& p) {
    char text[96];
    // Hexadecimal floats show the exact value, so a denormal does not print as 0. The longest
    // float in this form, -0x1.fffffep+127, has 16 characters, so two of them fit the buffer
    // easily.
    std::snprintf(text, sizeof text, "(%a, %a)", static_cast<double>(p.x),
                  static_cast<double>(p.y));
    return text;
}

// ---- Records --------------------------------------------------------------------------------

// A 4000 x 3000 frame with a lightly swirled outer-ring grid defined on 4096 x 3072.
void addGrid(OXAWarpsCropTransform& r, uint32_t geometry) {
    // The counts follow from the step: 8192 / 256 = 32 cells give 33 nodes, and one more ring node
    // on either side makes 35; 6144 / 256 = 24 gives 27 rows. With step 128 the same sum gives 67
    // and 51. A change to one of these three values needs the others changed too.
    const uint32_t columns = geometry == 1 ? 35 : 67;
    const uint32_t rows = geometry == 1 ? 27 : 51;
    const float step = geometry == 1 ? 256.0f : 128.0f;
    r.gridEnable = 1;
    r.geometry = geometry;
    // Half of 8192 x 6144 in each direction, which is why the node values below are multiplied by
    // 0.5.
    r.gridDefinedOn = ZANDimension{4096, 3072};
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t c = 0; c < columns; ++c) {
            // The subtraction of 1 puts column 0 one step outside the domain: with step 256 the
            // columns run from -4352 to 4352.
            const float x = -4096.0f + (static_cast<float>(c) - 1.0f) * step;
            const float y = -3072.0f + (static_cast<float>(row) - 1.0f) * step;
            // Nodes are stored row by row. The swirl moves x by 30 at y = 3072 and y by -30 at x =
            // 4096, so before halving, the position (4096, 0) becomes (4096, -30), and the stored
            // node is (2048, -15).
            r.gridNodes[row * columns + c] =
                ZANPointF{(x + 30.0f * y / 3072.0f) * 0.5f, (y - 30.0f * x / 4096.0f) * 0.5f};
        }
    }
}

// Columns and rows go into the record unchecked, so that a case can ask for counts the conversion
// has to refuse. The matrix is given in row-major order.
void addMatrices(OXAWarpsCropTransform& r, uint32_t columns, uint8_t rows, const float m[9]) {
    r.perspectiveEnable = 1;
    r.perspectiveColumns = columns;
    r.perspectiveRows = rows;
    r.perspectiveWeight = 128;
    r.perspectiveDefinedOn = ZANDimension{8192, 6144};
    // The bound is fixed at nine and does not follow columns and rows: counts such as 255 rows or
    // 2^31 columns reach the record without this loop writing that many matrices.
    for (uint32_t t = 0; t < 9; ++t) {
        std::memcpy(r.perspectiveMatrices[t], m, 9 * sizeof(float));
    }
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// The determinant is 0, so this matrix has no inverse.
const float kZero[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
// Its inverse has the bottom row (-2^-10, 0, 1): the projective divisor vanishes at virtual
// x = 1024, which a frame of the virtual size puts at pixel x = 5120.
const float kVanishingInverse[9] = {1, 0, 0, 0, 1, 0, 0x1p-10f, 0, 1};
// The NaN is in the third row, second column. In the determinant it is multiplied by a 0, and 0 *
// NaN is still NaN, so the identity elements around it do not hide it.
const float kNaNElement[9] = {1, 0, 0, 0, 1, 0, 0, kNaN, 1};

// One record and the points sent through it in a single call. The builder is a plain function
// pointer, so its lambda cannot capture anything and may use only its argument, constants at
// namespace scope and macros.
struct RecordCase {
    const char* what;
    void (*build)(OXAWarpsCropTransform&);
    std::vector<Point> points;  // empty: count 0
    int32_t code;
};

// Each builder receives a zeroed record whose point domain is already 4000 x 3000, and so states
// only what differs from that.
std::vector<RecordCase> recordCases() {
    using C = Class;
    // Shortens the point lists only. The builders write FLT_MAX itself, since a lambda without
    // captures cannot read this local.
    const float big = FLT_MAX;
    return {
        {"35 x 27 grid: NaN and infinite coordinates are unmapped, denormals map",
         [](OXAWarpsCropTransform& r) { addGrid(r, 1); },
         {{{kNaN, 1500}, C::Unmapped},
          {{2000, kNaN}, C::Unmapped},
          {{kInf, 1500}, C::Unmapped},
          {{-kInf, -kInf}, C::Unmapped},
          {{big, 0}, C::Unmapped},  // FLT_MAX scales beyond the float range
          {{-big, big}, C::Unmapped},
          {{kDenormal, -kDenormal}, C::Finite},
          {{FLT_MIN, 0}, C::Finite},
          {{2000, 1500}, C::Finite},
          {{-1e6f, 5e5f}, C::Finite},
          {{1e30f, -1e30f}, C::Finite}},
         0},
        {"67 x 51 grid, refined: the same classes",
         [](OXAWarpsCropTransform& r) { addGrid(r, 2); },
         {{{kNaN, kNaN}, C::Unmapped},
          {{-kInf, 10}, C::Unmapped},
          {{big, big}, C::Unmapped},
          {{kDenormal, 3000}, C::Finite},
          {{3999.5f, 2999.5f}, C::Finite},
          {{-1e6f, 5e5f}, C::Finite}},
         0},
        {"a single point (count 1)",
         [](OXAWarpsCropTransform& r) { addGrid(r, 2); },
         {{{100, 100}, C::Finite}},
         0},
        {"count 0 writes nothing", [](OXAWarpsCropTransform& r) { addGrid(r, 1); }, {}, 0},
        {"every grid node NaN: every point unmapped",
         [](OXAWarpsCropTransform& r) {
             // The helper comes first because it also sets the enable flag, geometry and domain;
             // only the node values are then replaced.
             addGrid(r, 1);
             // Covers the whole array, including the entries beyond the 945 that this geometry
             // uses.
             for (ZANPointF& node : r.gridNodes) {
                 node = ZANPointF{kNaN, kNaN};
             }
         },
         {{{2000, 1500}, C::Unmapped}, {{0, 0}, C::Unmapped}},
         0},
        {"grid nodes at +-FLT_MAX",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             // 945 is 35 * 27. As the row length is odd, every second index forms a checkerboard:
             // an extreme node has ordinary neighbours to its left, right, top and bottom, so
             // interpolation mixes both kinds of value.
             for (size_t i = 0; i < 945; i += 2) {
                 r.gridNodes[i] = ZANPointF{FLT_MAX, -FLT_MAX};
             }
         },
         {{{2000, 1500}, C::Any}, {{kNaN, 0}, C::Unmapped}},
         0},
        {"grid domain 1 x 1 (nodes scaled by 8192)",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             // Has to follow addGrid, which sets this field itself. The outermost node x of about
             // 2192 grows to about 1.8e7, still far from overflow.
             r.gridDefinedOn = ZANDimension{1, 1};
         },
         {{{2000, 1500}, C::Any}, {{kInf, 0}, C::Unmapped}},
         0},
        {"grid domain UINT32_MAX x UINT32_MAX (nodes scaled to nearly 0)",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             // The horizontal factor is 8192 / (2^32 - 1), about 1.9e-6, so all nodes shrink to
             // within about 0.005 of the origin and the grid has almost no extent.
             r.gridDefinedOn = ZANDimension{0xFFFFFFFFu, 0xFFFFFFFFu};
         },
         {{{2000, 1500}, C::Any}, {{kNaN, 0}, C::Unmapped}},
         0},
        {"grid domain of zero width is refused",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             // The height stays valid, which shows that one zero side is enough for a refusal.
             r.gridDefinedOn = ZANDimension{0, 3072};
         },
         {{{2000, 1500}, C::Untouched}},
         kInvalid},
        {"point domain 0 x 0 with a grid is refused",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             // The grid itself is valid here, so the refusal can come only from the empty point
             // domain. The next case has the same domain but no part enabled.
             r.pointDomain = ZANDimension{0, 0};
         },
         {{{2000, 1500}, C::Untouched}},
         kInvalid},
        {"point domain 0 x 0 without parts copies the points",
         [](OXAWarpsCropTransform& r) {
             // No helper is called, so the zeroed enable flags stay off. The points must keep
             // their exact bits, NaN and infinity included.
             r.pointDomain = ZANDimension{0, 0};
         },
         {{{kNaN, kInf}, C::Unchanged}, {{-big, kDenormal}, C::Unchanged}},
         0},
        {"point domain UINT32_MAX x UINT32_MAX",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             // Here 4e9 is an ordinary coordinate inside the frame, while (2000, 1500) lies almost
             // on its first corner.
             r.pointDomain = ZANDimension{0xFFFFFFFFu, 0xFFFFFFFFu};
         },
         {{{2000, 1500}, C::Finite}, {{4e9f, 4e9f}, C::Finite}},
         0},
        {"point domain 1 x 1",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             // The point (0.5, 0.5) is the middle of this frame, and (4000, 3000) lies thousands
             // of frame sizes outside it, yet must still give a finite result.
             r.pointDomain = ZANDimension{1, 1};
         },
         {{{0.5f, 0.5f}, C::Finite}, {{4000, 3000}, C::Finite}},
         0},
        {"geometry 0 is refused",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             // Overwritten after a complete grid for geometry 1, so the number of the geometry is
             // the only thing wrong with the record.
             r.geometry = 0;
         },
         {{{2000, 1500}, C::Untouched}},
         kInvalid},
        {"geometry 3 is refused",
         [](OXAWarpsCropTransform& r) {
             addGrid(r, 1);
             r.geometry = 3;
         },
         {{{2000, 1500}, C::Untouched}},
         kInvalid},
        {"255 tile rows are refused",
         [](OXAWarpsCropTransform& r) { addMatrices(r, 1, 255, kIdentity); },
         {{{2000, 1500}, C::Untouched}},
         kInvalid},
        {"2^31 tile columns x 2 rows: the product wraps to 0 in 32 bits and is still refused",
         [](OXAWarpsCropTransform& r) { addMatrices(r, 0x80000000u, 2, kIdentity); },
         {{{2000, 1500}, C::Untouched}},
         kInvalid},
        {"0 tile rows: no matrix to apply, refused",
         [](OXAWarpsCropTransform& r) { addMatrices(r, 3, 0, kIdentity); },
         {{{2000, 1500}, C::Untouched}},
         kInvalid},
        {"single matrix whose inverse divides by zero at x = 5120",
         [](OXAWarpsCropTransform& r) {
             addMatrices(r, 1, 1, kVanishingInverse);
             // With the frame equal to the virtual domain, a pixel is its virtual position plus
             // (4096, 3072), without scaling. At x = 5120 the divisor is 1 - 1024 / 1024 = 0: y =
             // 3172 gives 100 / 0, infinite, and y = 3072 gives 0 / 0, NaN, but x is infinite in
             // both. At x = 0 the divisor is 1 + 4 = 5.
             r.pointDomain = ZANDimension{8192, 6144};
         },
         {{{5120, 3172}, C::Infinite}, {{5120, 3072}, C::Infinite}, {{0, 0}, C::Finite}},
         0},
        {"single matrix with a NaN element: every point unmapped",
         [](OXAWarpsCropTransform& r) { addMatrices(r, 1, 1, kNaNElement); },
         {{{2000, 1500}, C::Unmapped}, {{0, 0}, C::Unmapped}},
         0},
        {"3 x 3 tiles of zeros: the assist grid is all NaN, every point unmapped",
         [](OXAWarpsCropTransform& r) { addMatrices(r, 3, 3, kZero); },
         {{{2000, 1500}, C::Unmapped}, {{kDenormal, 0}, C::Unmapped}},
         0},
        {"3 x 3 tiles and a grid with hostile points",
         [](OXAWarpsCropTransform& r) {
             // The two helpers write separate fields, so their order does not matter, and both
             // parts are enabled together.
             addGrid(r, 2);
             addMatrices(r, 3, 3, kIdentity);
         },
         {{{kNaN, 0}, C::Unmapped},
          {{kInf, kInf}, C::Unmapped},
          {{2000, 1500}, C::Finite},
          {{-1e6f, 1e6f}, C::Finite}},
         0},
    };
}

class HostileInput : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on without its
    // warp memory.
    void SetUp() override { ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(1, warps_), 0); }
    // Runs even when SetUp has failed. The count must match the one used for the allocation.
    void TearDown() override { ZanIQUtils::DeAllocateTarnWarpsMemory(1, warps_); }
    void* warps_[1] = {nullptr};
};

TEST_F(HostileInput, WarpsForPointsGiveDefinedCodesAndPointClasses) {
    for (const RecordCase& c : recordCases()) {
        SCOPED_TRACE(c.what);
        // On the heap because the record holds at least the 3417 nodes of the larger grid, about
        // 27 KB.
        auto record = std::make_unique<OXAWarpsCropTransform>();
        // Must come before the builder: it switches off the parts that a case does not enable and
        // gives every unset field a definite value.
        std::memset(record.get(), 0, sizeof *record);
        record->pointDomain = ZANDimension{4000, 3000};
        c.build(*record);

        std::vector<ZANPointF> in;
        for (const Point& p : c.points) {
            in.push_back(p.in);
        }
        // One element more than the count, to see that nothing is written past it.
        std::vector<ZANPointF> out(in.size() + 1, kSentinel);
        const unsigned count = static_cast<unsigned>(in.size());
        // The data pointer of an empty vector may be null, so count 0 borrows the output buffer,
        // which has at least one element.
        const ZANPointF* source = in.empty() ? out.data() : in.data();
        // The same warp memory serves all cases in turn, so a result must not depend on what an
        // earlier, possibly refused, record left there. A wrong code does not end the case; the
        // points are still checked.
        EXPECT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), count, source, out.data(),
                                                           warps_[0]),
                  c.code);
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_TRUE(inClass(c.points[i].in, out[i], c.points[i].expected))
                << describe(c.points[i].in) << " -> " << describe(out[i]) << ", expected "
                << name(c.points[i].expected);
        }
        // With count 0 this is the only element, and the check then shows that nothing was written
        // at all.
        EXPECT_TRUE(sameBits(out.back(), kSentinel));
    }
}

// ---- Point warping with hostile image sizes ---------------------------------------------

TEST_F(HostileInput, WarpPointsImageSizes) {
    // A virtual 35 x 27 outer-ring grid through the interface's own conversion.
    auto record = std::make_unique<OXAWarpsCropTransform>();
    std::memset(record.get(), 0, sizeof *record);
    record->pointDomain = ZANDimension{4000, 3000};
    addGrid(*record, 1);
    ZANPointF probe{2000, 1500};
    // Called for its side effect: it leaves the converted warp in warps_[0], which every case
    // below uses. The mapped probe, written in place, is not looked at.
    ASSERT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 1, &probe, &probe, warps_[0]),
              0);
    const TarnWarp_t* warp = static_cast<const TarnWarp_t*>(warps_[0]);

    using C = Class;
    // The sizes are the only thing that varies. In the denormal case the ratio 8192 / 2^-149 =
    // 2^162 is beyond the float range, and 0 times infinity is NaN, so even the point (0, 0) ends
    // unmapped.
    const struct {
        const char* what;
        TarnFloat2_t inSize;
        TarnFloat2_t outSize;
        TarnWarpResult_t code;
        Class expected;
    } cases[] = {
        {"denormal input size: every scaled point is infinite or NaN, so unmapped",
         {kDenormal, kDenormal},
         {4000, 3000},
         TARN_WARP_OK,
         C::Unmapped},
        {"FLT_MAX output size: scaled back without overflow",
         {4000, 3000},
         {FLT_MAX, FLT_MAX},
         TARN_WARP_OK,
         C::Finite},
        {"FLT_MAX input size", {FLT_MAX, FLT_MAX}, {4000, 3000}, TARN_WARP_OK, C::Finite},
        {"NaN input width", {kNaN, 3000}, {4000, 3000}, TARN_WARP_ERR_INVALID_INPUT, C::Untouched},
        {"infinite output height",
         {4000, 3000},
         {4000, kInf},
         TARN_WARP_ERR_INVALID_INPUT,
         C::Untouched},
        {"-0 input width", {-0.0f, 3000}, {4000, 3000}, TARN_WARP_ERR_INVALID_INPUT, C::Untouched},
        {"negative output width",
         {4000, 3000},
         {-4000, 3000},
         TARN_WARP_ERR_INVALID_INPUT,
         C::Untouched},
    };
    // Well inside the frame: near its far edge an FLT_MAX output size overflows, as it must.
    const ZANPointF points[] = {{0, 0}, {2000, 1500}, {1000, 800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Renewed for each case, so Untouched cannot be confused by earlier results. The fourth
        // element guards the end of the three points.
        ZANPointF out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
        EXPECT_EQ(TarnWarpPoints(points, 3, warp, &c.inSize, &c.outSize, out), c.code);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(inClass(points[i], out[i], c.expected))
                << describe(points[i]) << " -> " << describe(out[i]);
        }
        EXPECT_TRUE(sameBits(out[3], kSentinel));
    }
}

// ---- Crop conversions with extreme coordinates ------------------------------------------

// KeptWrapped: a kept region whose whole-crop size scales to (float)INT32_MAX = 2^31; the
// stored low 32 bits of that are INT32_MIN.
enum class Region { Kept, KeptWrapped, Dropped };

// Rectangles are left, top, width, height. Either list may be empty, as in the cases that concern
// only the ratio.
struct CropCase {
    const char* what;
    ZANRectangle crop;
    ZANDimension output;
    float ratio;
    std::vector<ZANPoint> points;
    std::vector<std::pair<ZANRectangle, Region>> regions;
};

// The upper bound is inclusive, since a coordinate or a width may equal the full size. The
// comparison is made in 64 bits because int32_t and uint32_t would otherwise be compared as
// unsigned.
bool withinOutput(int32_t v, uint32_t size) {
    return v >= 0 && static_cast<int64_t>(v) <= static_cast<int64_t>(size);
}

TEST(HostileCrop, ExtremeCoordinatesStayWithinTheOutput) {
    // Several rectangles are chosen for their sums: left INT32_MIN plus width INT32_MAX is -1,
    // which ends before a crop starting at 0, while INT32_MAX plus INT32_MAX does not fit 32 bits.
    const CropCase cases[] = {
        {"INT32 extremes on an ordinary crop",
         {0, 0, 4000, 3000},
         {1920, 1080},
         0.5f,
         {{kMin, kMin}, {kMax, kMax}, {kMin, kMax}, {0, 0}},
         {{{kMin, kMin, kMax, kMax}, Region::Dropped},
          {{kMin, 0, 1, 1}, Region::Kept},  // clamped to one pixel of a one-pixel region
          {{kMax, kMax, kMax, kMax}, Region::Dropped},
          {{100, 200, 400, 300}, Region::Kept}}},
        {"crop spanning the whole int32 range",
         {kMin, kMin, kMax, kMax},
         {1, 1},
         0.0f,
         {{kMin, kMin}, {kMax, kMax}},
         {{{kMin, kMin, kMax, kMax}, Region::Kept}, {{0, 0, 1, 1}, Region::Kept}}},
        {"crop at the far end of the int32 range",
         {kMax - 4000, kMax - 3000, 4000, 3000},
         {1920, 1080},
         0.0f,
         {{kMax, kMax}, {kMin, kMin}},
         {{{kMax - 100, kMax - 100, kMax, kMax}, Region::Kept}}},
        {"output of INT32_MAX x INT32_MAX",
         {0, 0, 4000, 3000},
         {static_cast<uint32_t>(kMax), static_cast<uint32_t>(kMax)},
         1.0f,
         {{kMax, kMax}, {kMin, 0}, {2000, 1500}},
         {{{0, -500, 4000, 4000}, Region::KeptWrapped},
          {{-100, -500, 4000, 4000}, Region::Dropped},
          {{0, -500, 2000, 1000}, Region::Kept}}},
        {"NaN ratio drops nothing",
         {0, 0, 4000, 3000},
         {1920, 1080},
         kNaN,
         {},
         {{{-1000, 200, 500, 300}, Region::Kept}, {{kMin, kMin, 10, 10}, Region::Kept}}},
        {"infinite ratio drops everything",
         {0, 0, 4000, 3000},
         {1920, 1080},
         kInf,
         {},
         {{{100, 200, 400, 300}, Region::Dropped}}},
        {"-infinite ratio drops nothing but regions without area",
         {0, 0, 4000, 3000},
         {1920, 1080},
         -kInf,
         {},
         {{{kMin, kMin, 1, 1}, Region::Kept},
          {{100, 200, 0, 300}, Region::Dropped},
          {{100, 200, 400, kMin}, Region::Dropped}}},
        {"denormal ratio keeps a region of one pixel",
         {0, 0, 4000, 3000},
         {1920, 1080},
         kDenormal,
         {},
         {{{kMax, kMax, 1, 1}, Region::Kept}}},
    };
    for (const CropCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The ratio is a setting outside the call's arguments, so it has to be set before the
        // conversions of each case.
        VexaHostSetMinRegionRatio(c.ratio);
        if (!c.points.empty()) {
            std::vector<ZANPoint> out(c.points.size());
            ASSERT_EQ(ZanIQUtils::ConvertToApplyCropForPoints(
                          &c.crop, &c.output, static_cast<unsigned>(c.points.size()),
                          c.points.data(), out.data()),
                      IQ_RESULT_SUCCESS);
            for (size_t i = 0; i < out.size(); ++i) {
                EXPECT_TRUE(withinOutput(out[i].x, c.output.width) &&
                            withinOutput(out[i].y, c.output.height))
                    << "point " << i << " -> " << out[i].x << ", " << out[i].y;
            }
        }
        // One region per call: the drop message tells a dropped region from a kept one that
        // scales to nothing.
        for (size_t i = 0; i < c.regions.size(); ++i) {
            const ZANRectangle& in = c.regions[i].first;
            const Region expected = c.regions[i].second;
            // A new capture for each region, so that a drop message from an earlier one is not
            // counted for this one.
            LogCapture capture;
            // Starts with nonzero values, so the zeros expected of a dropped region must really be
            // written by the call.
            ZANRectangle r{7, 7, 7, 7};
            ASSERT_EQ(ZanIQUtils::ConvertToApplyCropForRegions(&c.crop, &c.output, 1, &in, &r),
                      IQ_RESULT_SUCCESS);
            const bool dropped = capture.contains(VEXA_HOST_SINK_ZAN_LOG, "Drop region");
            // Compares both ways: a missing drop message fails just as an unexpected one does.
            EXPECT_EQ(dropped, expected == Region::Dropped) << "region " << i;
            // Handled apart because the stored width and height are negative here and would fail
            // the range check at the end of the loop.
            if (expected == Region::KeptWrapped) {
                EXPECT_EQ(r.left, 0);
                EXPECT_EQ(r.width, kMin);
                EXPECT_EQ(r.height, kMin);
                continue;
            }
            if (dropped) {
                EXPECT_TRUE(r.left == 0 && r.top == 0 && r.width == 0 && r.height == 0);
            }
            // Each of the four values is checked on its own; the sum of left and width is not.
            EXPECT_TRUE(
                withinOutput(r.left, c.output.width) && withinOutput(r.width, c.output.width) &&
                withinOutput(r.top, c.output.height) && withinOutput(r.height, c.output.height))
                << "region " << i << " -> " << r.left << " " << r.top << " " << r.width << " "
                << r.height;
        }
    }
    // Removes the last case's ratio, so that tests run later in the same process do not inherit
    // it.
    VexaHostClearStaticSettings();
}

}  // namespace
