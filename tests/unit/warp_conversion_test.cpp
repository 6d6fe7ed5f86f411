// Warp-and-crop point conversion: filling the scratch warp from the caller's record, the
// rejections, the codes passed through, and round trips through realistic warps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "FloatBits.h"
#include "LogCapture.h"
#include "TarnLines.h"
#include "TarnWarpInternal.h"
#include "TestRandom.h"
#include "ZanIQUtils.h"

namespace {

constexpr int32_t kInvalidInput = static_cast<int32_t>(TARN_WARP_ERR_INVALID_INPUT);
const ZANPointF kUntouched{-0x1.5p+3f, 0x1.5p+3f};
constexpr float kSentinel = 0x1.5p+7f;

// Interface messages as "level tag + body"; every one is the conversion's own.
std::vector<std::string> interfaceLines(const LogCapture& capture) {
    std::vector<std::string> lines;
    for (const CapturedLog& r : capture.records(VEXA_HOST_SINK_ZAN_LOG)) {
        EXPECT_EQ(r.function, "ConvertToApplyWarpsForPoints") << r.text;
        lines.push_back(r.tag + " " + r.text);
    }
    return lines;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// ---- Records --------------------------------------------------------------------------

constexpr uint32_t kFrameWidth = 4000u;
constexpr uint32_t kFrameHeight = 3000u;

// An outer-ring grid of a 4000 x 3000 frame in centred pixel coordinates: node (r, c) is
// where the output lattice position samples the input, here a barrel-distortion
// correction of 2 % at the corners and a rotation of 3 milliradians.
void fillSmoothGrid(OXAWarpsCropTransform* record, uint32_t geometry) {
    const uint32_t columns = geometry == 1u ? 35u : 67u;
    const uint32_t rows = geometry == 1u ? 27u : 51u;
    const float step = geometry == 1u ? 125.0f : 62.5f;
    record->gridEnable = 1u;
    record->geometry = geometry;
    record->gridDefinedOn = ZANDimension{kFrameWidth, kFrameHeight};
    const float cosine = 0x1.ffffb2p-1f;  // cos 0.003
    const float sine = 0x1.89372p-9f;     // sin 0.003
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const float x = static_cast<float>(c) * step - (2000.0f + step);
            const float y = static_cast<float>(r) * step - (1500.0f + step);
            const float factor = 1.0f - 0.02f * (x * x + y * y) / 6250000.0f;
            const float qx = x * factor;
            const float qy = y * factor;
            record->gridNodes[r * columns + c] =
                ZANPointF{cosine * qx - sine * qy, sine * qx + cosine * qy};
        }
    }
}

// Stabilisation matrices in centred pixel coordinates: one projective matrix, or a 3 x 3
// tiling sharing a rotation whose shifts are a column profile plus a row profile.
const float kColumnShiftX[3] = {-1.0f, 0.25f, 1.0f};
const float kColumnShiftY[3] = {0.5f, 0.0f, -0.25f};
const float kRowShiftX[3] = {0.25f, -0.5f, 0.0f};
const float kRowShiftY[3] = {0.5f, -0.25f, 0.75f};

void fillMatrices(OXAWarpsCropTransform* record, uint32_t tiles) {
    record->perspectiveEnable = 1u;
    record->perspectiveColumns = tiles;
    record->perspectiveRows = static_cast<uint8_t>(tiles);
    record->perspectiveWeight = 256u;
    record->perspectiveDefinedOn = ZANDimension{kFrameWidth, kFrameHeight};
    const float cosine = 0x1.ffffdep-1f;  // cos 0.002
    const float sine = 0x1.0624dcp-9f;    // sin 0.002
    if (tiles == 1u) {
        const float m[9] = {cosine, -sine, 3.0f, sine, cosine, -2.0f, 2e-7f, -1e-7f, 1.0f};
        std::memcpy(record->perspectiveMatrices[0], m, sizeof m);
        return;
    }
    for (uint32_t r = 0; r < tiles; ++r) {
        for (uint32_t c = 0; c < tiles; ++c) {
            const float m[9] = {cosine, -sine,  kColumnShiftX[c] + kRowShiftX[r],
                                sine,   cosine, kColumnShiftY[c] + kRowShiftY[r],
                                0.0f,   0.0f,   1.0f};
            std::memcpy(record->perspectiveMatrices[r * tiles + c], m, sizeof m);
        }
    }
}

std::unique_ptr<OXAWarpsCropTransform> newRecord() {
    auto record = std::make_unique<OXAWarpsCropTransform>();
    std::memset(record.get(), 0, sizeof *record);
    record->pointDomain = ZANDimension{kFrameWidth, kFrameHeight};
    return record;
}

class WarpConversion : public ::testing::Test {
  protected:
    void SetUp() override {
        VexaHostSetHwInterface(1, 7u, 0x0206u);
        ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(1u, &scratch_), IQ_RESULT_SUCCESS);
        warp_ = static_cast<TarnWarp_t*>(scratch_);
    }
    void TearDown() override {
        ZanIQUtils::DeAllocateTarnWarpsMemory(1u, &scratch_);
        VexaHostSetHwInterface(1, 7u, 0x0206u);
    }

    void* scratch_ = nullptr;
    TarnWarp_t* warp_ = nullptr;
};

TEST_F(WarpConversion, MissingPointersReturn5AndWriteNothing) {
    auto record = newRecord();
    std::vector<ZANPointF> in = {{1.0f, 2.0f}};
    std::vector<ZANPointF> out = {kUntouched};
    struct Case {
        bool record, in, out, scratch;
    };
    const Case cases[] = {{false, true, true, true},
                          {true, false, true, true},
                          {true, true, false, true},
                          {true, true, true, false},
                          {false, false, false, false}};
    for (const Case& c : cases) {
        const OXAWarpsCropTransform* r = c.record ? record.get() : nullptr;
        const ZANPointF* pin = c.in ? in.data() : nullptr;
        ZANPointF* pout = c.out ? out.data() : nullptr;
        void* s = c.scratch ? scratch_ : nullptr;
        LogCapture capture;
        EXPECT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(r, 1u, pin, pout, s),
                  IQ_RESULT_INVALID_POINTER);
        const std::string expected = format(
            "[ERROR] NULL input params, pWarpsCrop:%pK, pPointsIn:%pK, pPointsOut:%pK, "
            "pTempWarps:%pK",
            static_cast<const void*>(r), static_cast<const void*>(pin),
            static_cast<const void*>(pout), s);
        EXPECT_EQ(interfaceLines(capture), std::vector<std::string>{expected});
        EXPECT_EQ(out[0].x, kUntouched.x);
        EXPECT_FALSE(warp_->grid.enable);
    }
}

TEST_F(WarpConversion, LargeGridFillsTheScratchWarpWithAnOuterRing) {
    auto record = newRecord();
    fillSmoothGrid(record.get(), 2u);
    record->perspectiveEnable = 0u;
    warp_->direction = IN_2_OUT;
    warp_->matrices.enable = true;
    for (int k = 0; k < 4; ++k) {
        warp_->grid.gridExtrapolate[k] = TarnWarpGridCoord_t{kSentinel, kSentinel};
    }
    std::vector<ZANPointF> points = {{2000.0f, 1500.0f}, {10.0f, 2990.0f}};
    LogCapture capture;
    ASSERT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 2u, points.data(),
                                                       points.data(), scratch_),
              IQ_RESULT_SUCCESS);

    const TarnWarpGrid_t& grid = warp_->grid;
    EXPECT_TRUE(grid.enable);
    EXPECT_EQ(grid.numRows, 51u);
    EXPECT_EQ(grid.numColumns, 67u);
    EXPECT_EQ(grid.extrapolateType, EXTRAPOLATION_TYPE_OUTER_RING);
    EXPECT_EQ(grid.transformDefinedOn.width, 8192u) << "converted in place";
    EXPECT_EQ(grid.transformDefinedOn.height, 6144u);
    const float scale = 8192.0f / 4000.0f;
    for (uint32_t k = 0; k < 67u * 51u; ++k) {
        ASSERT_EQ(grid.grid[k].x, scale * record->gridNodes[k].x) << k;
        ASSERT_EQ(grid.grid[k].y, (6144.0f / 3000.0f) * record->gridNodes[k].y) << k;
    }
    EXPECT_EQ(grid.gridExtrapolate[0].x, kSentinel) << "extrapolation points are left alone";
    EXPECT_FALSE(warp_->matrices.enable);
    EXPECT_EQ(warp_->direction, OUT_2_IN);

    const ZANPointF* n = record->gridNodes;
    const std::vector<std::string> expected = {
        "[VERBOSE] Grid transform enabled",
        format("[VERBOSE] Warp %pK Grid enable:1 , w 4000, h 3000, c 67, r 51 grid: %f, %f, %f, "
               "%f, %f, %f, %f, %f, %f, %f",
               scratch_, static_cast<double>(n[0].x), static_cast<double>(n[0].y),
               static_cast<double>(n[1].x), static_cast<double>(n[1].y),
               static_cast<double>(n[2].x), static_cast<double>(n[2].y),
               static_cast<double>(n[3].x), static_cast<double>(n[3].y),
               static_cast<double>(n[4].x), static_cast<double>(n[4].y)),
        "[VERBOSE] Perspective transform not enabled",
    };
    EXPECT_EQ(interfaceLines(capture), expected);
    EXPECT_TRUE(tarnBodies(capture).empty());
    // The centre of the frame is a fixed point of a centred radial model and rotation.
    EXPECT_NEAR(points[0].x, 2000.0f, 0.3f);
    EXPECT_NEAR(points[0].y, 1500.0f, 0.3f);
}

TEST_F(WarpConversion, SmallGridCopiesOnlyItsNodes) {
    auto record = newRecord();
    fillSmoothGrid(record.get(), 1u);
    for (uint32_t k = 945u; k < 3417u; ++k) {
        record->gridNodes[k] = ZANPointF{1e6f, 1e6f};
        warp_->grid.grid[k] = TarnWarpGridCoord_t{kSentinel, kSentinel};
    }
    ZANPointF point{123.0f, 456.0f};
    ASSERT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 1u, &point, &point, scratch_),
              IQ_RESULT_SUCCESS);
    EXPECT_EQ(warp_->grid.numRows, 27u);
    EXPECT_EQ(warp_->grid.numColumns, 35u);
    EXPECT_EQ(warp_->grid.extrapolateType, EXTRAPOLATION_TYPE_OUTER_RING);
    EXPECT_EQ(warp_->grid.grid[944].x, 2.048f * record->gridNodes[944].x);
    EXPECT_EQ(warp_->grid.grid[945].x, kSentinel);
    EXPECT_EQ(warp_->grid.grid[3416].y, kSentinel);
}

TEST_F(WarpConversion, WithoutPartsPointsComeBackUnchanged) {
    struct Case {
        uint32_t gridEnable, perspectiveEnable;
    };
    const Case cases[] = {{0u, 0u}, {2u, 2u}, {0u, 2u}};
    for (const Case& c : cases) {
        auto record = newRecord();
        fillSmoothGrid(record.get(), 2u);
        fillMatrices(record.get(), 1u);
        record->gridEnable = c.gridEnable;
        record->perspectiveEnable = c.perspectiveEnable;
        record->pointDomain = ZANDimension{0u, 0u};  // not used when nothing is warped
        const std::vector<ZANPointF> in = {{1.25f, -7.5f}, {-0.0f, 4000.0f}, {1e9f, NAN}};
        std::vector<ZANPointF> out(in.size(), kUntouched);
        LogCapture capture;
        ASSERT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 3u, in.data(), out.data(),
                                                           scratch_),
                  IQ_RESULT_SUCCESS)
            << c.gridEnable << " " << c.perspectiveEnable;
        EXPECT_TRUE(sameBits(in, out));
        EXPECT_FALSE(warp_->grid.enable);
        EXPECT_FALSE(warp_->matrices.enable);
        const std::vector<std::string> expected = {"[VERBOSE] Grid not enabled",
                                                   "[VERBOSE] Perspective transform not enabled"};
        EXPECT_EQ(interfaceLines(capture), expected);
    }
}

TEST_F(WarpConversion, SingleMatrixIsCopiedAndDescribed) {
    auto record = newRecord();
    fillMatrices(record.get(), 1u);
    record->perspectiveWeight = 77u;
    ZANPointF point{2000.0f, 1500.0f};
    LogCapture capture;
    ASSERT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 1u, &point, &point, scratch_),
              IQ_RESULT_SUCCESS);
    const TarnWarpMatrices_t& m = warp_->matrices;
    EXPECT_TRUE(m.enable);
    EXPECT_EQ(m.numColumns, 1u);
    EXPECT_EQ(m.numRows, 1u);
    EXPECT_EQ(m.centerType, CENTERED);
    EXPECT_EQ(m.weight, 77u);
    EXPECT_EQ(m.transformDefinedOn.width, 8192u);
    EXPECT_EQ(m.perspMatrices[0], record->perspectiveMatrices[0][0]);
    EXPECT_EQ(m.perspMatrices[2], static_cast<float>(2.048 * 3.0)) << "shift scaled to virtual";
    const float* a = record->perspectiveMatrices[0];
    const std::string described = format(
        "[VERBOSE] Warp %pK: perspective IN 1 , w 4000, h 3000, c 1, r 1, matrix [%lf %lf %lf] "
        "[%lf %lf %lf] [%lf %lf %lf] ",
        scratch_, static_cast<double>(a[0]), static_cast<double>(a[1]), static_cast<double>(a[2]),
        static_cast<double>(a[3]), static_cast<double>(a[4]), static_cast<double>(a[5]),
        static_cast<double>(a[6]), static_cast<double>(a[7]), static_cast<double>(a[8]));
    const std::vector<std::string> expected = {
        "[VERBOSE] Grid not enabled", "[VERBOSE] Perspective transform enabled", described};
    EXPECT_EQ(interfaceLines(capture), expected);
    // The inverse of a shift by (3, -2) pixels, rotated slightly about the centre.
    EXPECT_NEAR(point.x, 1997.0f, 0.1f);
    EXPECT_NEAR(point.y, 1502.0f, 0.1f);
}

TEST_F(WarpConversion, CountZeroStillConvertsTheScratchWarp) {
    auto record = newRecord();
    fillSmoothGrid(record.get(), 2u);
    ZANPointF out = kUntouched;
    const ZANPointF in{1.0f, 1.0f};
    LogCapture capture;
    EXPECT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 0u, &in, &out, scratch_),
              IQ_RESULT_SUCCESS);
    EXPECT_EQ(warp_->grid.transformDefinedOn.width, 8192u);
    EXPECT_EQ(warp_->grid.grid[0].x, 2.048f * record->gridNodes[0].x);
    EXPECT_EQ(out.x, kUntouched.x);
    EXPECT_TRUE(tarnBodies(capture).empty());
}

TEST_F(WarpConversion, HardwareInterfaceMayBeAbsent) {
    VexaHostSetHwInterface(0, 0u, 0u);
    auto record = newRecord();
    fillSmoothGrid(record.get(), 2u);
    ZANPointF point{2000.0f, 1500.0f};
    EXPECT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 1u, &point, &point, scratch_),
              IQ_RESULT_SUCCESS);
    EXPECT_NEAR(point.x, 2000.0f, 0.3f);
}

TEST_F(WarpConversion, RecordsTheLibraryCannotTakeAreRefusedUpFront) {
    struct Case {
        const char* name;
        void (*change)(OXAWarpsCropTransform*);
        const char* error;
    };
    const Case cases[] = {
        {"geometry 3", [](OXAWarpsCropTransform* r) { r->geometry = 3u; }, "Invalid geometry 3"},
        {"geometry 0", [](OXAWarpsCropTransform* r) { r->geometry = 0u; }, "Invalid geometry 0"},
        {"2 x 5 tiles",
         [](OXAWarpsCropTransform* r) {
             r->perspectiveColumns = 2u;
             r->perspectiveRows = 5u;
         },
         "Invalid perspective tiling c 2, r 5"},
        // 2^31 columns x 2 rows is 0 in 32 bits.
        {"2^32 tiles",
         [](OXAWarpsCropTransform* r) {
             r->perspectiveColumns = 0x80000000u;
             r->perspectiveRows = 2u;
         },
         "Invalid perspective tiling c 2147483648, r 2"},
        {"huge tiling",
         [](OXAWarpsCropTransform* r) {
             r->perspectiveColumns = 0xFFFFFFFFu;
             r->perspectiveRows = 255u;
         },
         "Invalid perspective tiling c 4294967295, r 255"},
    };
    for (const Case& c : cases) {
        auto record = newRecord();
        fillSmoothGrid(record.get(), 2u);
        fillMatrices(record.get(), 1u);
        for (int k = 0; k < 81; ++k) {
            record->perspectiveMatrices[k / 9][k % 9] = 1.0f;
            warp_->matrices.perspMatrices[k] = kSentinel;
        }
        c.change(record.get());
        warp_->grid.enable = true;  // left over from an earlier call
        std::vector<ZANPointF> in = {{100.0f, 100.0f}};
        std::vector<ZANPointF> out = {kUntouched};
        LogCapture capture;
        EXPECT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 1u, in.data(), out.data(),
                                                           scratch_),
                  kInvalidInput)
            << c.name;
        size_t errors = 0;
        for (const CapturedLog& r : capture.records(VEXA_HOST_SINK_ZAN_LOG)) {
            if (r.tag == "[ERROR]") {
                ++errors;
                EXPECT_EQ(r.text, c.error) << c.name;
            }
        }
        EXPECT_EQ(errors, 1u) << c.name;
        EXPECT_TRUE(tarnBodies(capture).empty()) << c.name << ": the library is not called";
        EXPECT_EQ(out[0].x, kUntouched.x) << c.name;
        EXPECT_FALSE(warp_->matrices.enable) << c.name;
        for (int k = 0; k < 81; ++k) {
            ASSERT_EQ(warp_->matrices.perspMatrices[k], kSentinel) << c.name << ": nothing copied";
        }
        if (std::string(c.name).rfind("geometry", 0) == 0) {
            EXPECT_FALSE(warp_->grid.enable) << c.name;
        }
    }
}

TEST_F(WarpConversion, FailuresOfTheLibraryArePassedThrough) {
    struct Case {
        const char* name;
        void (*change)(OXAWarpsCropTransform*);
        std::vector<std::string> library;
        const char* error;
    };
    const Case cases[] = {
        {"zero grid width",
         [](OXAWarpsCropTransform* r) { r->gridDefinedOn.width = 0u; },
         {"Invalid transformDefinedOn 0, 3000", "Convert grid to virtual failed"},
         "Warp points failed by ConvertToVirtualDomain, return error: 67108866"},
        {"no tile rows",
         [](OXAWarpsCropTransform* r) {
             r->perspectiveEnable = 1u;
             r->perspectiveColumns = 3u;
             r->perspectiveRows = 0u;
             r->perspectiveDefinedOn = ZANDimension{4000u, 3000u};
         },
         {"warp.matrices should be virtual"},
         "Warp points failed, return error: 67108866"},
        {"no frame size",
         [](OXAWarpsCropTransform* r) {
             r->pointDomain = ZANDimension{0u, 3000u};
         },
         {"Invalid size 0.000000 x 3000.000000"},
         "Warp points failed, return error: 67108866"},
    };
    for (const Case& c : cases) {
        auto record = newRecord();
        fillSmoothGrid(record.get(), 2u);
        c.change(record.get());
        std::vector<ZANPointF> in = {{100.0f, 100.0f}};
        std::vector<ZANPointF> out = {kUntouched};
        LogCapture capture;
        EXPECT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), 1u, in.data(), out.data(),
                                                           scratch_),
                  kInvalidInput)
            << c.name;
        EXPECT_EQ(tarnBodies(capture), c.library) << c.name;
        std::vector<std::string> errors;
        for (const CapturedLog& r : capture.records(VEXA_HOST_SINK_ZAN_LOG)) {
            if (r.tag == "[ERROR]") {
                errors.push_back(r.text);
            }
        }
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.name;
        EXPECT_EQ(out[0].x, kUntouched.x) << c.name;
    }
}

// ---- Assembly of the scratch warp -----------------------------------------------------

// The scratch warp as copying the record's nodes and tiles in and then converting the warp
// in place makes it: the plain reference for the interface's one-pass assembly (the grid
// converted straight from the record). Valid geometry and tiling only.
int32_t assembleByCopying(const OXAWarpsCropTransform& r, TarnWarp_t* w) {
    if (r.gridEnable == 1u) {
        w->grid.enable = true;
        w->grid.numRows = r.geometry == 1u ? 27u : 51u;
        w->grid.numColumns = r.geometry == 1u ? 35u : 67u;
        w->grid.transformDefinedOn =
            TarnWarpDomain_t{r.gridDefinedOn.width, r.gridDefinedOn.height};
        std::memcpy(w->grid.grid, r.gridNodes,
                    w->grid.numRows * w->grid.numColumns * sizeof(TarnWarpGridCoord_t));
        w->grid.extrapolateType = EXTRAPOLATION_TYPE_OUTER_RING;
    } else {
        w->grid.enable = false;
    }
    w->direction = OUT_2_IN;
    if (r.perspectiveEnable == 1u) {
        w->matrices.enable = true;
        w->matrices.numRows = r.perspectiveRows;
        w->matrices.numColumns = r.perspectiveColumns;
        w->matrices.transformDefinedOn =
            TarnWarpDomain_t{r.perspectiveDefinedOn.width, r.perspectiveDefinedOn.height};
        w->matrices.centerType = CENTERED;
        w->matrices.weight = r.perspectiveWeight;
        std::memcpy(w->matrices.perspMatrices, r.perspectiveMatrices,
                    r.perspectiveRows * r.perspectiveColumns * 9u * sizeof(float));
    } else {
        w->matrices.enable = false;
    }
    return static_cast<int32_t>(TarnWarpConvertToVirtualDomain(w, w));
}

// Every field of the scratch warp, and the whole of its three buffers bit for bit.
void expectSameScratchWarp(const TarnWarp_t& a, const TarnWarp_t& b, const char* name) {
    auto header = [](const TarnWarp_t& w) {
        const TarnWarpMatrices_t& m = w.matrices;
        const TarnWarpGrid_t& g = w.grid;
        return std::make_tuple(
            w.direction, m.enable, m.transformDefinedOn.width, m.transformDefinedOn.height,
            m.centerType, m.weight, m.numRows, m.numColumns, g.enable, g.transformDefinedOn.width,
            g.transformDefinedOn.height, g.numRows, g.numColumns, g.extrapolateType);
    };
    EXPECT_EQ(header(a), header(b)) << name;
    EXPECT_EQ(std::memcmp(a.matrices.perspMatrices, b.matrices.perspMatrices, 324u), 0) << name;
    EXPECT_EQ(std::memcmp(a.grid.gridExtrapolate, b.grid.gridExtrapolate, 32u), 0) << name;
    for (uint32_t k = 0; k < 3417u; ++k) {
        ASSERT_EQ(std::memcmp(&a.grid.grid[k], &b.grid.grid[k], sizeof(TarnWarpGridCoord_t)), 0)
            << name << ": node " << k;
    }
}

// The scratch warp ends exactly as copying the record in and converting it in place leaves
// it, on success and on a failed conversion, and the points agree bit for bit. Both scratch
// warps start with the same leftovers of an earlier call, so that whatever the call must
// leave alone is checked too.
TEST_F(WarpConversion, ScratchWarpEqualsTheCopiedAndConvertedRecord) {
    struct Case {
        const char* name;
        uint32_t geometry;  // 0: no grid
        ZANDimension gridDomain;
        uint32_t tiles;  // 0: no perspective part
        ZANDimension matricesDomain;
        int32_t code;
    };
    const ZANDimension frame{kFrameWidth, kFrameHeight};
    const ZANDimension virtualDomain{8192u, 6144u};
    const Case cases[] = {
        {"67 x 51 grid", 2u, frame, 0u, frame, IQ_RESULT_SUCCESS},
        {"35 x 27 grid and a matrix", 1u, frame, 1u, frame, IQ_RESULT_SUCCESS},
        {"virtual grid and tiling", 2u, virtualDomain, 3u, virtualDomain, IQ_RESULT_SUCCESS},
        {"grid on 1920 x 1080", 2u, {1920u, 1080u}, 3u, frame, IQ_RESULT_SUCCESS},
        {"matrix alone", 0u, frame, 1u, frame, IQ_RESULT_SUCCESS},
        {"grid of zero width", 2u, {0u, 3000u}, 1u, frame, kInvalidInput},
        {"matrices of zero height", 1u, frame, 3u, {4000u, 0u}, kInvalidInput},
    };
    void* referenceScratch = nullptr;
    ASSERT_EQ(ZanIQUtils::AllocateTarnWarpsMemory(1u, &referenceScratch), IQ_RESULT_SUCCESS);
    TarnWarp_t* reference = static_cast<TarnWarp_t*>(referenceScratch);
    TestRandom random(TestRandom::SeedFromEnvironment(0x5c7a7c4ull));
    for (const Case& c : cases) {
        // Leftovers of an earlier call, the same in both scratch warps.
        const uint64_t leftoverSeed = random.next();
        for (TarnWarp_t* w : {warp_, reference}) {
            TestRandom leftovers(leftoverSeed);
            w->grid = TarnWarpGrid_t{true,
                                     {8192u, 6144u},
                                     51u,
                                     67u,
                                     w->grid.grid,
                                     EXTRAPOLATION_TYPE_OUTER_RING,
                                     w->grid.gridExtrapolate};
            w->matrices = TarnWarpMatrices_t{true, {8192u, 6144u},           NOT_CENTERED, 3u, 2u,
                                             2u,   w->matrices.perspMatrices};
            w->direction = IN_2_OUT;
            for (uint32_t k = 0; k < 3417u; ++k) {
                w->grid.grid[k] = TarnWarpGridCoord_t{leftovers.uniform(-1e4f, 1e4f),
                                                      leftovers.uniform(-1e4f, 1e4f)};
            }
            for (uint32_t k = 0; k < 81u; ++k) {
                w->matrices.perspMatrices[k] = leftovers.uniform(-2.0f, 2.0f);
            }
            for (uint32_t k = 0; k < 4u; ++k) {
                w->grid.gridExtrapolate[k] = TarnWarpGridCoord_t{kSentinel, -kSentinel};
            }
        }

        auto record = newRecord();
        if (c.geometry != 0u) {
            fillSmoothGrid(record.get(), c.geometry);
            record->gridDefinedOn = c.gridDomain;
            // Past the used nodes the record holds values that must never be read.
            const uint32_t used = c.geometry == 1u ? 945u : 3417u;
            for (uint32_t k = used; k < 3417u; ++k) {
                record->gridNodes[k] = ZANPointF{1e6f, -1e6f};
            }
        }
        if (c.tiles != 0u) {
            fillMatrices(record.get(), c.tiles);
            record->perspectiveDefinedOn = c.matricesDomain;
        }
        std::vector<ZANPointF> points(64);
        for (ZANPointF& p : points) {
            p = ZANPointF{random.uniform(0.0f, 4000.0f), random.uniform(0.0f, 3000.0f)};
        }
        std::vector<ZANPointF> out(points.size(), kUntouched);
        const unsigned n = static_cast<unsigned>(points.size());
        EXPECT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), n, points.data(),
                                                           out.data(), scratch_),
                  c.code)
            << c.name;

        const int32_t referenceCode = assembleByCopying(*record, reference);
        expectSameScratchWarp(*warp_, *reference, c.name);
        std::vector<ZANPointF> expected(points.size(), kUntouched);
        if (referenceCode == IQ_RESULT_SUCCESS) {
            const TarnFloat2_t size{4000.0f, 3000.0f};
            ASSERT_EQ(TarnWarpPoints(points.data(), n, reference, &size, &size, expected.data()),
                      TARN_WARP_OK)
                << c.name;
        }
        EXPECT_EQ(referenceCode, c.code) << c.name;
        EXPECT_TRUE(sameBits(out, expected)) << c.name;
    }
    ZanIQUtils::DeAllocateTarnWarpsMemory(1u, &referenceScratch);
}

// ---- Round trips ----------------------------------------------------------------------

// Pixels per virtual unit on both axes of a 4000 x 3000 frame.
constexpr double kPixelsPerUnit = 4000.0 / 8192.0;

struct Distribution {
    size_t count = 0;
    size_t skipped = 0;
    double max = 0, mean = 0, p50 = 0, p90 = 0, p99 = 0;
};

Distribution describe(std::vector<double> errors, size_t skipped) {
    Distribution d;
    d.count = errors.size();
    d.skipped = skipped;
    if (errors.empty()) {
        return d;
    }
    std::sort(errors.begin(), errors.end());
    double sum = 0;
    for (double e : errors) {
        sum += e;
    }
    d.mean = sum / static_cast<double>(errors.size());
    d.max = errors.back();
    auto at = [&](double q) {
        return errors[static_cast<size_t>(q * static_cast<double>(errors.size() - 1))];
    };
    d.p50 = at(0.5);
    d.p90 = at(0.9);
    d.p99 = at(0.99);
    return d;
}

// Frame points: a 20-pixel lattice over the whole frame, borders included, and random ones.
std::vector<ZANPointF> framePoints() {
    std::vector<ZANPointF> points;
    for (uint32_t y = 0; y <= kFrameHeight; y += 20u) {
        for (uint32_t x = 0; x <= kFrameWidth; x += 20u) {
            points.push_back(ZANPointF{static_cast<float>(x), static_cast<float>(y)});
        }
    }
    TestRandom random(TestRandom::SeedFromEnvironment(0x51ed5eedull));
    for (int k = 0; k < 4000; ++k) {
        const float x = random.uniform(0.0f, 4000.0f);
        const float y = random.uniform(0.0f, 3000.0f);
        points.push_back(ZANPointF{x, y});
    }
    return points;
}

// Bound of the piecewise-linear inverse through the 16 x 16 assist grid, for tiles that
// share their linear part and whose shifts are a column profile plus a row profile. The
// blended map is then the linear part plus A(x) + B(y), A and B piecewise linear between
// the tile centres and constant beyond the outer ones. Every assist triangle has two
// vertices on one lattice row and two on one lattice column, so its interpolant of A is the
// chord of A over the triangle's x span (546.13, less than the centre spacing 2731, so at
// most one kink), which misses A by at most |slope jump| * span / 4; likewise for B.
double assistBound(const TarnWarpMatrices_t& m) {
    auto shift = [&](uint32_t r, uint32_t c, int axis) {
        return static_cast<double>(m.perspMatrices[9u * (r * 3u + c) + (axis == 0 ? 2u : 5u)]);
    };
    // Slopes of each profile between neighbouring centres (0 beyond the outer ones).
    auto largestJump = [&](bool alongX, double spacing, double span) {
        double slopes[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
        for (uint32_t k = 0; k < 2u; ++k) {
            for (int axis = 0; axis < 2; ++axis) {
                const double a = alongX ? shift(0, k, axis) : shift(k, 0, axis);
                const double b = alongX ? shift(0, k + 1u, axis) : shift(k + 1u, 0, axis);
                slopes[k + 1][axis] = (b - a) / spacing;
            }
        }
        double jump = 0;
        for (int k = 0; k < 3; ++k) {
            jump = std::max(
                jump, std::hypot(slopes[k + 1][0] - slopes[k][0], slopes[k + 1][1] - slopes[k][1]));
        }
        return jump * span / 4.0;
    };
    return largestJump(true, 2731.0, 8192.0 / 15.0) + largestJump(false, 2048.0, 6144.0 / 15.0);
}

struct RoundTripCase {
    const char* name;
    bool grid;
    uint32_t tiles;  // 0: no perspective part
};

class RoundTrip : public WarpConversion, public ::testing::WithParamInterface<RoundTripCase> {};

// Frame points mapped backwards by the conversion and forwards again through the same
// virtual warp with direction IN_2_OUT land where they started, within what the inverse
// can promise:
// - the refinement stops once the forward image of its estimate lies within 0.5 virtual
//   units of the point (squared distance below 0.25);
// - between the two calls the estimate is scaled to pixels and back, which moves it by a few
//   ulps; the forward grid evaluation rounds positions to 1/16 unit, so the moved estimate
//   can fall into the neighbouring 1/16 step on each axis: at most sqrt(2) / 16 times the
//   local stretch of the grid, below 1.1 for this 2 % barrel model;
// - a tiled perspective part is inverted through its assist grid without refinement: its
//   interpolation bound (assistBound) adds to the above;
// - the single matrix is inverted in single precision, and the scalings round: 0.01 units
//   covers these and the stretch (below 1.01) of the stabilisation matrices.
// Points where the refinement did not converge (4 iterations spent, or an extrapolated
// first estimate) promise nothing and are reported separately.
TEST_P(RoundTrip, BackwardsThenForwardsLandsWhereItStarted) {
    const RoundTripCase& c = GetParam();
    auto record = newRecord();
    if (c.grid) {
        fillSmoothGrid(record.get(), 2u);
    }
    if (c.tiles != 0u) {
        fillMatrices(record.get(), c.tiles);
    }
    const std::vector<ZANPointF> start = framePoints();
    const unsigned n = static_cast<unsigned>(start.size());
    std::vector<ZANPointF> backwards(n);
    ASSERT_EQ(ZanIQUtils::ConvertToApplyWarpsForPoints(record.get(), n, start.data(),
                                                       backwards.data(), scratch_),
              IQ_RESULT_SUCCESS);

    // Replay the inverse steps on the virtual points to see where the refinement converged.
    const TarnFloat2_t size{4000.0f, 3000.0f};
    std::vector<TarnWarpGridCoord_t> beforeGrid(n);
    const float sx = 8192.0f / size.x;
    const float sy = 6144.0f / size.y;
    for (unsigned i = 0; i < n; ++i) {
        beforeGrid[i] = TarnWarpGridCoord_t{std::fmaf(start[i].x, sx, -4096.0f),
                                            std::fmaf(start[i].y, sy, -3072.0f)};
    }
    TarnWarpGridCoord_t assistNodes[256] = {};
    TarnWarpGrid_t assist{};
    assist.grid = assistNodes;
    if (c.tiles == 1u) {
        const TarnWarpTopologyStep_t step{nullptr, &warp_->matrices, INVERSE};
        ASSERT_EQ(TarnInternalApplyTopologyOnPoints(&step, 1u, beforeGrid.data(), n, true,
                                                    beforeGrid.data()),
                  TARN_WARP_OK);
    } else if (c.tiles > 1u) {
        const TarnWarpBuildAssistGridIn_t request{warp_, 16u, 16u};
        TarnWarpBuildAssistGridOut_t result{&assist, nullptr};
        ASSERT_EQ(TarnWarpBuildAssistGrid(&request, &result), TARN_WARP_OK);
        const TarnWarpTopologyStep_t step{&assist, nullptr, INVERSE};
        ASSERT_EQ(TarnInternalApplyTopologyOnPoints(&step, 1u, beforeGrid.data(), n, true,
                                                    beforeGrid.data()),
                  TARN_WARP_OK);
    }
    std::vector<TarnWarpGridCoord_t> estimate = beforeGrid;
    std::vector<bool> converged(n, true);
    if (c.grid) {
        const TarnWarpTopologyStep_t step{&warp_->grid, nullptr, INVERSE};
        ASSERT_EQ(
            TarnInternalApplyTopologyOnPoints(&step, 1u, estimate.data(), n, true, estimate.data()),
            TARN_WARP_OK);
        for (unsigned i = 0; i < n; ++i) {
            TarnWarpGridCoord_t image;
            gridTransform(estimate[i], &warp_->grid, &image);
            const float dx = image.x - beforeGrid[i].x;
            const float dy = image.y - beforeGrid[i].y;
            converged[i] = dx * dx + dy * dy < 0.25f;
        }
    }
    // The replay must be what the conversion did, or the classification means nothing.
    for (unsigned i = 0; i < n; ++i) {
        const float x = (estimate[i].x + 4096.0f) * (size.x * 0x1p-13f);
        const float y = (estimate[i].y + 3072.0f) * (size.y / 6144.0f);
        ASSERT_EQ(std::memcmp(&x, &backwards[i].x, sizeof x), 0) << i;
        ASSERT_EQ(std::memcmp(&y, &backwards[i].y, sizeof y), 0) << i;
    }

    warp_->direction = IN_2_OUT;
    std::vector<ZANPointF> forwards(n);
    ASSERT_EQ(TarnWarpPoints(backwards.data(), n, warp_, &size, &size, forwards.data()),
              TARN_WARP_OK);

    const double gridBound = c.grid ? 0.5 + std::sqrt(2.0) * 1.1 / 16.0 : 0.0;
    const double tilingBound = c.tiles > 1u ? assistBound(warp_->matrices) : 0.0;
    const double bound = ((gridBound + 0.01) * 1.01 + tilingBound) * kPixelsPerUnit;
    std::vector<double> errors;
    double skippedMax = 0;
    for (unsigned i = 0; i < n; ++i) {
        const double e = std::hypot(static_cast<double>(forwards[i].x) - start[i].x,
                                    static_cast<double>(forwards[i].y) - start[i].y);
        if (converged[i]) {
            errors.push_back(e);
            EXPECT_LE(e, bound) << c.name << ": point " << start[i].x << ", " << start[i].y;
        } else {
            skippedMax = std::max(skippedMax, e);
        }
    }
    const Distribution d = describe(errors, n - errors.size());
    std::printf(
        "%s: bound %.4f px; %zu points: max %.4f, mean %.4f, p50 %.4f, p90 %.4f, "
        "p99 %.4f px; not converged %zu (max %.4f px)\n",
        c.name, bound, d.count, d.max, d.mean, d.p50, d.p90, d.p99, d.skipped, skippedMax);
    // Nearly every frame point must converge, or the bound above says little.
    EXPECT_LE(d.skipped * 200u, static_cast<size_t>(n)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Warps, RoundTrip,
                         ::testing::Values(RoundTripCase{"grid", true, 0u},
                                           RoundTripCase{"grid and one matrix", true, 1u},
                                           RoundTripCase{"3 x 3 tiling", false, 3u},
                                           RoundTripCase{"grid and 3 x 3 tiling", true, 3u}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
