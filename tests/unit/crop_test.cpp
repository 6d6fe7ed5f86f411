// Crop conversions of points and regions: the adjusted crop, clamp and scale, the kept
// fraction and the drop decision, argument checks, messages and hostile inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "VexaHostControl.h"
#include "ZanIQCropMath.h"
#include "ZanIQUtils.h"

namespace {

// These limits serve both as hostile inputs and as expected results. A scaled value of 2^31 kept
// as its low 32 bits reads back as kMin, which is why kMin appears among the expected outputs of
// the full-range cases.
constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;
// Used together with kOut16x9, this crop has one adjusted form throughout the tests: 3000 * 1920 /
// 1080 = 5333.33 gives width 5333, and half of the growth of 1333, cut to 666, moves left to -666.
// Changing either constant invalidates the expected numbers in almost every table below.
constexpr ZANRectangle kCrop4x3{0, 0, 4000, 3000};
constexpr ZANDimension kOut16x9{1920, 1080};
// No ratio in the static settings: the conversion must read 0.0.
constexpr float kNoSettings = -1.0f;

// The attribute lets the compiler check the arguments against the format string, which a plain
// variadic function would not get.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    // Text longer than 511 characters is cut here without a sign of it, so a longer expected
    // message needs a larger buffer. The messages built now stay well below that even with
    // ten-digit numbers.
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

std::string cropMessage(const ZANRectangle& crop, const ZANDimension& out,
                        const ZANRectangle& adjusted) {
    // This is the expected text of the crop record, compared character for character. The output
    // size is unsigned in ZANDimension but printed with %d, hence the casts.
    return format(
        "CropDEBUG: Crop need apply[%d %d %d %d] dim[%dx%d] adjusted apply crop [%d %d %d %d]",
        crop.left, crop.top, crop.width, crop.height, static_cast<int>(out.width),
        static_cast<int>(out.height), adjusted.left, adjusted.top, adjusted.width, adjusted.height);
}

// The result is both a hint in failure output and a piece of expected log messages, so its spacing
// and field order are part of what the region tests compare.
std::string rect(const ZANRectangle& r) {
    return format("%d %d %d %d", r.left, r.top, r.width, r.height);
}

// Repeats the expected text beside tag and function mismatches, since those two alone would not
// tell which record went wrong. The checks are EXPECT, so one bad record does not end the calling
// test.
void expectRecord(const CapturedLog& record, const char* levelTag, const char* function,
                  const std::string& text) {
    EXPECT_EQ(record.tag, levelTag) << text;
    EXPECT_EQ(record.function, function) << text;
    EXPECT_EQ(record.text, text);
}

bool sameRect(const ZANRectangle& a, const ZANRectangle& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Static settings back to the process defaults around every test.
class Crop : public ::testing::Test {
  protected:
    // Settings live outside the fixture and outlast a test. Clearing them both before and after
    // also covers a test that left early through a failed ASSERT and so skipped its own
    // restoreSettings call.
    void SetUp() override { restoreSettings(); }
    void TearDown() override { restoreSettings(); }
    static void restoreSettings() {
        VexaHostClearStaticSettings();
        VexaHostSetSettingsManagerPresent(1);
    }
    static void setRatio(float ratio) {
        // Exact float comparison is fine here because callers pass the very constant kNoSettings
        // and not a computed value. That value means the absence of a setting and is not handed to
        // the host as a ratio.
        if (ratio == kNoSettings) {
            VexaHostClearStaticSettings();
        } else {
            VexaHostSetMinRegionRatio(ratio);
        }
    }
};

// ---- Points ------------------------------------------------------------------------------

struct PointCase {
    const char* what;
    ZANRectangle crop;
    ZANDimension out;
    // Not returned by the conversion; it can be checked only through the crop record, which
    // cropMessage rebuilds from it.
    ZANRectangle adjusted;
    std::vector<ZANPoint> in;
    // Runs parallel to in and must have the same length, because the test indexes both with one
    // counter.
    std::vector<ZANPoint> expected;
};

// A point is taken relative to the adjusted crop, limited to 0 up to size - 1, divided by the
// adjusted size, multiplied by the output size and rounded. Traced for x = 0 in the first case: 0
// + 666 = 666, 666 / 5333 * 1920 = 239.8, expected 240. For x = 10000 the offset is limited to
// 5332, and 5332 / 5333 * 1920 = 1919.6 gives 1920.
TEST_F(Crop, PointsMapThroughTheAdjustedCrop) {
    // The last cases sit at the ends of int32_t. With a crop starting at INT32_MIN, a point at
    // INT32_MAX has the offset 2^32 - 1, which would wrap in 32-bit arithmetic and land at the
    // wrong edge; limiting it to 99 is what gives the expected 99.
    const PointCase cases[] = {
        {"wider output: crop grows sideways, far edge maps onto the output size",
         kCrop4x3,
         kOut16x9,
         {-666, 0, 5333, 3000},
         {{0, 0}, {4000, 3000}, {-5000, -5000}, {10000, 10000}, {2000, 1500}},
         {{240, 0}, {1680, 1080}, {0, 0}, {1920, 1080}, {960, 540}}},
        {"taller output: odd growth 4111 moves the origin by 2055",
         kCrop4x3,
         {1080, 1920},
         {0, -2055, 4000, 7111},
         {{0, 0}, {1234, -2055}, {4000, 3000}},
         {{0, 555}, {333, 0}, {1080, 1365}}},
        {"grown width 5336.89 rounds up to 5337",
         {0, 0, 4000, 3002},
         kOut16x9,
         {-668, 0, 5337, 3002},
         {{0, 0}, {4000, 3002}},
         {{240, 0}, {1679, 1080}}},
        {"quotient before product: 1275 / 1589 * 5645 gives 4530, not 4529",
         {0, 0, 1589, 1589},
         {5645, 5645},
         {0, 0, 1589, 1589},
         {{1275, 1275}},
         {{4530, 4530}}},
        {"equal aspect ratios: the crop itself",
         {100, 50, 1920, 1080},
         {960, 540},
         {100, 50, 1920, 1080},
         {{100, 50}, {1060, 590}, {99, 49}},
         {{0, 0}, {480, 270}, {0, 0}}},
        {"float rounding shrinks the width by 1: the signed halving keeps the origin",
         {0, 0, 25972317, 7},
         {3710331, 1},
         {0, 0, 25972316, 7},
         {{0, 0}, {25972316, 7}, {12986158, 3}},
         {{0, 0}, {3710331, 1}, {1855166, 0}}},
        {"adjusted origin exactly INT32_MIN is still valid",
         {kMin + 666, 0, 4000, 3000},
         kOut16x9,
         {kMin, 0, 5333, 3000},
         {{kMin, kMin}, {kMax, kMax}},
         {{0, 0}, {1920, 1080}}},
        {"full int32 crop and output: the far edge rounds to 2^31, stored as its low 32 bits",
         {0, 0, kMax, kMax},
         {static_cast<uint32_t>(kMax), static_cast<uint32_t>(kMax)},
         {0, 0, kMax, kMax},
         {{kMax, kMax}, {kMin, kMin}, {1000, 1000}, {kMax - 1, 0}},
         {{kMin, kMin}, {0, 0}, {1000, 1000}, {kMin, 0}}},
        {"crop at INT32_MIN: offsets of INT32_MAX points need 33 bits",
         {kMin, kMin, 100, 100},
         {100, 100},
         {kMin, kMin, 100, 100},
         {{kMax, kMax}, {kMin, kMin}},
         {{99, 99}, {0, 0}}},
        {"crop at INT32_MAX: offsets of INT32_MIN points need 33 bits",
         {kMax - 99, kMax - 99, 100, 100},
         {100, 100},
         {kMax - 99, kMax - 99, 100, 100},
         {{kMin, kMin}, {kMax, kMax}},
         {{0, 0}, {99, 99}}},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        // Seven is not an expected coordinate in this table, so an element the conversion fails to
        // write shows up as a mismatch.
        std::vector<ZANPoint> out(c.in.size(), ZANPoint{7, 7});
        ASSERT_EQ(ZanIQUtils::ConvertToApplyCropForPoints(
                      &c.crop, &c.out, static_cast<unsigned>(c.in.size()), c.in.data(), out.data()),
                  IQ_RESULT_SUCCESS);
        auto records = capture.records(VEXA_HOST_SINK_ZAN_LOG);
        // One record for the crop, then one for each point in input order. This has to be an
        // ASSERT because the code below indexes records by these positions.
        ASSERT_EQ(records.size(), 1 + c.in.size());
        expectRecord(records[0], "[ INFO]", "ConvertToApplyCropForPoints",
                     cropMessage(c.crop, c.out, c.adjusted));
        for (size_t i = 0; i < c.in.size(); ++i) {
            EXPECT_EQ(out[i].x, c.expected[i].x) << "point " << i;
            EXPECT_EQ(out[i].y, c.expected[i].y) << "point " << i;
            expectRecord(records[1 + i], "[ INFO]", "ConvertToApplyCropForPoints",
                         format("CropDEBUG: point idx - %d Point In[%d %d], Point Out[%d %d]",
                                static_cast<int>(i), c.in[i].x, c.in[i].y, c.expected[i].x,
                                c.expected[i].y));
        }
    }
}

// ---- Regions -----------------------------------------------------------------------------

struct RegionCase {
    const char* what;
    ZANRectangle crop;
    ZANDimension out;
    // The smallest share of its size a region must keep inside the adjusted crop, tested on both
    // axes.
    float ratio;  // kNoSettings: none in the static settings
    ZANRectangle in;
    // Decides how expected is read and whether domainLine is used; domainLine is nullptr for
    // dropped cases and must be set for kept ones.
    bool dropped;
    // Dropped: the values of the drop message. Kept: the output region.
    ZANRectangle expected;
    // Kept: the crop-domain line (start, kept size, centre, radius).
    const char* domainLine;
};

// The kept part of a side is its end, limited to the crop, minus its limited start, and at least
// 1. For left -1000 and width 500 the start is -334 and the end 166, so 166 of 500 columns stay.
// The fraction 0.332 is rounded to two decimals, 0.33, before it is compared with the ratio, and a
// region is dropped only when it is strictly below.
TEST_F(Crop, RegionsAreKeptOrDroppedByTheRoundedKeptFraction) {
    const ZANDimension fullOut{static_cast<uint32_t>(kMax), static_cast<uint32_t>(kMax)};
    const ZANRectangle fullCrop{0, 0, kMax, kMax};
    // In the domain lines the centre is the start plus half the kept size in integer division, and
    // the radius is the smaller kept side: [0 200 199 300] has x centre 99 and radius 199. A kept
    // region may still scale to nothing: 1 column of 5333 over 1920 output columns is 0.36, so the
    // expected width is 0.
    const RegionCase cases[] = {
        {"whole region inside",
         kCrop4x3,
         kOut16x9,
         0.5f,
         {100, 200, 400, 300},
         false,
         {276, 72, 144, 108},
         "[766 200 400 300], Center: x-966, y-350, rad-300 "},
        {"keeps 166 of 500 columns (0.33) below 0.5",
         kCrop4x3,
         kOut16x9,
         0.5f,
         {-1000, 200, 500, 300},
         true,
         {0, 200, 500, 300},
         nullptr},
        {"the same region with ratio 0",
         kCrop4x3,
         kOut16x9,
         0.0f,
         {-1000, 200, 500, 300},
         false,
         {0, 72, 60, 108},
         "[0 200 166 300], Center: x-83, y-350, rad-166 "},
        {"0.334 rounds down to 0.33, below 0.333",
         kCrop4x3,
         kOut16x9,
         0.333f,
         {-999, 200, 500, 300},
         true,
         {0, 200, 500, 300},
         nullptr},
        {"0.995 rounds up to 1.00, not below 1.0",
         kCrop4x3,
         kOut16x9,
         1.0f,
         {-667, 200, 200, 300},
         false,
         {0, 72, 72, 108},
         "[0 200 199 300], Center: x-99, y-350, rad-199 "},
        {"y keeps 100 of 3000 rows (0.03): equal to the ratio stays",
         kCrop4x3,
         kOut16x9,
         0.03f,
         {100, -2900, 400, 3000},
         false,
         {276, 0, 144, 36},
         "[766 0 400 100], Center: x-966, y-50, rad-100 "},
        {"y keeps 0.03, below 0.031",
         kCrop4x3,
         kOut16x9,
         0.031f,
         {100, -2900, 400, 3000},
         true,
         {766, 0, 400, 3000},
         nullptr},
        {"right of the crop keeps 1 column (0.02)",
         kCrop4x3,
         kOut16x9,
         0.02f,
         {10000, 200, 50, 300},
         false,
         {1920, 72, 0, 108},
         "[5332 200 1 300], Center: x-5332, y-350, rad-1 "},
        {"right of the crop, 0.02 below 0.021",
         kCrop4x3,
         kOut16x9,
         0.021f,
         {10000, 200, 50, 300},
         true,
         {5332, 200, 50, 300},
         nullptr},
        {"zero width is dropped even at ratio 0",
         kCrop4x3,
         kOut16x9,
         0.0f,
         {100, 200, 0, 300},
         true,
         {766, 200, 0, 300},
         nullptr},
        {"negative height is dropped without settings",
         kCrop4x3,
         kOut16x9,
         kNoSettings,
         {100, 200, 400, -5},
         true,
         {766, 200, 400, -5},
         nullptr},
        {"INT32_MIN corner, INT32_MAX size",
         kCrop4x3,
         kOut16x9,
         0.0f,
         {kMin, kMin, kMax, kMax},
         false,
         {0, 0, 239, 0},
         "[0 0 665 1], Center: x-332, y-0, rad-1 "},
        {"INT32_MAX corner and size",
         kCrop4x3,
         kOut16x9,
         0.0f,
         {kMax, kMax, kMax, kMax},
         false,
         {1920, 1080, 0, 0},
         "[5332 2999 1 1], Center: x-5332, y-2999, rad-1 "},
        {"INT32_MIN everywhere",
         kCrop4x3,
         kOut16x9,
         0.0f,
         {kMin, kMin, kMin, kMin},
         true,
         {0, 0, kMin, kMin},
         nullptr},
        {"INT32_MAX left, zero width",
         kCrop4x3,
         kOut16x9,
         0.0f,
         {kMax, kMin, 0, kMax},
         true,
         {5332, 0, 0, kMax},
         nullptr},
        {"full int32 crop: kept size scales to 2^31, stored as its low 32 bits",
         fullCrop,
         fullOut,
         1.0f,
         {0, 0, kMax, kMax},
         false,
         {0, 0, kMin, kMin},
         "[0 0 2147483647 2147483647], Center: x-1073741823, y-1073741823, rad-2147483647 "},
        {"full int32 crop, region ending just before it",
         fullCrop,
         fullOut,
         0.0f,
         {kMin, kMin, kMax, kMax},
         false,
         {0, 0, 1, 1},
         "[0 0 1 1], Center: x-0, y-0, rad-1 "},
        {"full int32 crop, region at its last pixel",
         fullCrop,
         fullOut,
         1.0f,
         {kMax, kMax, 1, 1},
         false,
         {kMin, kMin, 1, 1},
         "[2147483646 2147483646 1 1], Center: x-2147483646, y-2147483646, rad-1 "},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each row, since the decision depends on it; a row with kNoSettings runs with the
        // settings cleared.
        setRatio(c.ratio);
        LogCapture capture;
        ZANRectangle out{7, 7, 7, 7};
        ASSERT_EQ(ZanIQUtils::ConvertToApplyCropForRegions(&c.crop, &c.out, 1, &c.in, &out),
                  IQ_RESULT_SUCCESS);
        auto records = capture.records(VEXA_HOST_SINK_ZAN_LOG);
        // Both outcomes log at least two records, so this guards records[0] and records[1]. The
        // exact count, which differs between dropped and kept, is asserted in each branch.
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[0].tag, "[VERBOSE]");
        // Asking rfind to search at position 0 makes this a prefix test. The rest of the line
        // holds the adjusted crop, which a RegionCase does not carry.
        EXPECT_EQ(records[0].text.rfind("CropDEBUG: Crop need apply[", 0), 0u);
        if (c.dropped) {
            // A dropped region is not left alone in the output: it is overwritten with zeros, and
            // the call still returns success.
            EXPECT_TRUE(sameRect(out, ZANRectangle{0, 0, 0, 0})) << rect(out);
            ASSERT_EQ(records.size(), 2u);
            // The drop message mixes two forms: left and top are already limited to the adjusted
            // crop, while width and height are those of the input. Left -1000 with width 500
            // therefore reads 0 and 500, not 0 and 166.
            expectRecord(records[1], "[ INFO]", "ConvertToApplyCropForRegions",
                         "Drop region l/t/w/h " + rect(c.expected));
        } else {
            EXPECT_TRUE(sameRect(out, c.expected)) << rect(out);
            ASSERT_EQ(records.size(), 3u);
            expectRecord(
                records[1], "[VERBOSE]", "ConvertToApplyCropForRegions",
                std::string("CropDEBUG: region idx - 0 Crop domain region:") + c.domainLine);
            expectRecord(records[2], "[VERBOSE]", "ConvertToApplyCropForRegions",
                         "CropDEBUG: region idx - 0 Region In[" + rect(c.in) + "], Region Out[" +
                             rect(c.expected) + "]");
        }
        // Has to follow the checks of each row so that no ratio carries over to the next one.
        restoreSettings();
    }
}

TEST_F(Crop, ADroppedRegionDoesNotStopTheCall) {
    VexaHostSetMinRegionRatio(0.5f);
    LogCapture capture;
    // The first region is dropped for its kept fraction, the second for its zero width, and the
    // third is kept. Putting the kept one last shows that the loop goes on after both kinds of
    // drop.
    const ZANRectangle in[] = {{-1000, 200, 500, 300}, {100, 200, 0, 300}, {100, 200, 400, 300}};
    ZANRectangle out[3] = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
    ASSERT_EQ(ZanIQUtils::ConvertToApplyCropForRegions(&kCrop4x3, &kOut16x9, 3, in, out),
              IQ_RESULT_SUCCESS);
    EXPECT_TRUE(sameRect(out[0], ZANRectangle{0, 0, 0, 0})) << rect(out[0]);
    EXPECT_TRUE(sameRect(out[1], ZANRectangle{0, 0, 0, 0})) << rect(out[1]);
    // Results stay at the index of their input; the output is not compacted when regions are
    // dropped.
    EXPECT_TRUE(sameRect(out[2], ZANRectangle{276, 72, 144, 108})) << rect(out[2]);
    // A dropped region leaves one record and a kept one two, after the single crop record, which
    // makes five. The kept region is logged with index 2, so dropped ones still count.
    const std::vector<std::string> expected = {
        cropMessage(kCrop4x3, kOut16x9, ZANRectangle{-666, 0, 5333, 3000}),
        "Drop region l/t/w/h 0 200 500 300",
        "Drop region l/t/w/h 766 200 0 300",
        "CropDEBUG: region idx - 2 Crop domain region:[766 200 400 300], Center: x-966, y-350, "
        "rad-300 ",
        "CropDEBUG: region idx - 2 Region In[100 200 400 300], Region Out[276 72 144 108]",
    };
    EXPECT_EQ(capture.texts(VEXA_HOST_SINK_ZAN_LOG), expected);
}

TEST_F(Crop, MinimumRegionRatioIsReadFromTheStaticSettings) {
    // Keeps 0.33 of its width.
    const ZANRectangle region{-1000, 200, 500, 300};
    // The ratios 0.3 and 0.34 lie on either side of the kept fraction 0.33, so the value itself
    // must be read, not just its presence. Without a settings manager the stored 0.5 has no effect
    // and the region is kept, as with ratio 0.
    struct {
        const char* what;
        int managerPresent;
        float ratio;
        bool dropped;
    } cases[] = {
        {"no static settings", 1, kNoSettings, false},
        {"0.5 in the settings", 1, 0.5f, true},
        {"0.3 in the settings", 1, 0.3f, false},
        {"0.34 in the settings", 1, 0.34f, true},
        {"no settings manager, 0.5 behind it", 0, 0.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setRatio(c.ratio);
        // The ratio is stored in either case; only the access to it is switched off, which is the
        // situation the last row needs.
        VexaHostSetSettingsManagerPresent(c.managerPresent);
        LogCapture capture;
        ZANRectangle out{7, 7, 7, 7};
        ASSERT_EQ(ZanIQUtils::ConvertToApplyCropForRegions(&kCrop4x3, &kOut16x9, 1, &region, &out),
                  IQ_RESULT_SUCCESS);
        // Comparing with c.dropped checks both directions: the message must appear for a dropped
        // region and be absent for a kept one.
        EXPECT_EQ(capture.contains(VEXA_HOST_SINK_ZAN_LOG, "Drop region l/t/w/h 0 200 500 300"),
                  c.dropped);
        EXPECT_TRUE(
            sameRect(out, c.dropped ? ZANRectangle{0, 0, 0, 0} : ZANRectangle{0, 72, 60, 108}))
            << rect(out);
        restoreSettings();
    }
}

// ---- Shared behaviour of both functions ---------------------------------------------------

int32_t callPoints(const ZANRectangle* crop, const ZANDimension* out, unsigned count, void* in,
                   void* result) {
    // Casts the untyped element pointers back, so that both conversions fit the one function
    // pointer type in Conversion. A null pointer stays null through static_cast, which the null
    // pointer test relies on.
    return ZanIQUtils::ConvertToApplyCropForPoints(
        crop, out, count, static_cast<const ZANPoint*>(in), static_cast<ZANPoint*>(result));
}

// The region counterpart of callPoints; in and result must point to storage for count rectangles.
int32_t callRegions(const ZANRectangle* crop, const ZANDimension* out, unsigned count, void* in,
                    void* result) {
    return ZanIQUtils::ConvertToApplyCropForRegions(
        crop, out, count, static_cast<const ZANRectangle*>(in), static_cast<ZANRectangle*>(result));
}

// Holds what differs between the two conversions, so that the shared tests can run the same steps
// on both.
struct Conversion {
    const char* function;
    int32_t (*call)(const ZANRectangle*, const ZANDimension*, unsigned, void*, void*);
    // The crop record is logged at info level for points but at verbose level for regions.
    const char* cropLevel;
    const char* nullFormat;
};

const Conversion kConversions[] = {
    {"ConvertToApplyCropForPoints", callPoints, "[ INFO]",
     "NULL input params, pWarpsCrop:%pK, pPointsIn:%pK, pPointsOut:%pK, pDimensionOut:%pK"},
    {"ConvertToApplyCropForRegions", callRegions, "[VERBOSE]",
     "NULL input params, pWarpsCrop:%pK, pRegionsIn:%pK, pRegionsOut:%pK, pDimensionOut:%pK"},
};

// Element storage large enough for two points or one region, filled with a marker.
struct Elements {
    // Four int32_t values are handed over as void pointers and read as x, y pairs or as one left,
    // top, width, height. The shared tests pass a count of at most 1, which fits either reading.
    int32_t values[4] = {7, 7, 7, 7};
    bool untouched() const {
        return values[0] == 7 && values[1] == 7 && values[2] == 7 && values[3] == 7;
    }
};

TEST_F(Crop, CountZeroLogsTheCropAndReturnsSuccess) {
    for (const Conversion& f : kConversions) {
        SCOPED_TRACE(f.function);
        LogCapture capture;
        Elements in;
        Elements out;
        // All pointers are valid here, so the count of zero is the only unusual input. The crop is
        // still adjusted and logged before there is nothing left to convert.
        ASSERT_EQ(f.call(&kCrop4x3, &kOut16x9, 0, in.values, out.values), IQ_RESULT_SUCCESS);
        EXPECT_TRUE(out.untouched());
        auto records = capture.records(VEXA_HOST_SINK_ZAN_LOG);
        ASSERT_EQ(records.size(), 1u);
        expectRecord(records[0], f.cropLevel, f.function,
                     cropMessage(kCrop4x3, kOut16x9, ZANRectangle{-666, 0, 5333, 3000}));
    }
}

TEST_F(Crop, NullPointersAreRefusedBeforeTheCropIsLookedAt) {
    // The crop is invalid too: the pointer check must come first.
    const ZANRectangle badCrop{0, 0, 0, 0};
    for (const Conversion& f : kConversions) {
        // The number follows the parameter order of call: crop, output size, input, output.
        // Exactly one pointer is null in each round, so every check is reached on its own.
        for (int missing = 0; missing < 4; ++missing) {
            SCOPED_TRACE(std::string(f.function) + " missing " + std::to_string(missing));
            LogCapture capture;
            Elements in;
            Elements out;
            const ZANRectangle* crop = missing == 0 ? nullptr : &badCrop;
            const ZANDimension* dim = missing == 1 ? nullptr : &kOut16x9;
            void* inPtr = missing == 2 ? nullptr : in.values;
            void* outPtr = missing == 3 ? nullptr : out.values;
            // The crop of zero size would lead to IQ_RESULT_INVALID_ARG if it were examined first,
            // so the result code also proves the order of the checks.
            EXPECT_EQ(f.call(crop, dim, 1, inPtr, outPtr), IQ_RESULT_INVALID_POINTER);
            EXPECT_TRUE(out.untouched());
            auto records = capture.records(VEXA_HOST_SINK_ZAN_LOG);
            ASSERT_EQ(records.size(), 1u);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            // Addresses change from run to run, so the text is built from the same format string
            // at run time. The message lists crop, input, output and then the output size, which
            // is not the order of the call's parameters.
            char expected[256];
            std::snprintf(expected, sizeof expected, f.nullFormat, static_cast<const void*>(crop),
                          inPtr, outPtr, static_cast<const void*>(dim));
#pragma GCC diagnostic pop
            expectRecord(records[0], "[ERROR]", f.function, expected);
        }
    }
}

TEST_F(Crop, InvalidCropsAndOutputsAreRefused) {
    // The message shows the crop as passed in, not the adjusted one. Output sizes print as signed
    // numbers, so 0xFFFFFFFF reads -1. For the adjusted width case, height 2^30 times the aspect
    // ratio 4 / 1 is 2^32, which no int32_t holds; for adjusted left, INT32_MIN - 666 is out of
    // range although the crop itself is representable.
    const struct {
        const char* what;
        ZANRectangle crop;
        ZANDimension out;
        const char* message;
    } cases[] = {
        {"zero crop width", {0, 0, 0, 3000}, kOut16x9, "Invalid crop [0 0 0 3000] dim[1920x1080]"},
        {"negative crop height",
         {0, 0, 4000, -1},
         kOut16x9,
         "Invalid crop [0 0 4000 -1] dim[1920x1080]"},
        {"INT32_MIN crop width",
         {5, 6, kMin, 3000},
         kOut16x9,
         "Invalid crop [5 6 -2147483648 3000] dim[1920x1080]"},
        {"zero output width", kCrop4x3, {0, 1080}, "Invalid crop [0 0 4000 3000] dim[0x1080]"},
        {"zero output height", kCrop4x3, {1920, 0}, "Invalid crop [0 0 4000 3000] dim[1920x0]"},
        {"output width above INT32_MAX",
         kCrop4x3,
         {0x80000000u, 1080},
         "Invalid crop [0 0 4000 3000] dim[-2147483648x1080]"},
        {"output height above INT32_MAX",
         kCrop4x3,
         {1920, 0xFFFFFFFFu},
         "Invalid crop [0 0 4000 3000] dim[1920x-1]"},
        {"adjusted width 2^32",
         {0, 0, 1, 1 << 30},
         {4, 1},
         "Invalid crop [0 0 1 1073741824] dim[4x1]"},
        {"adjusted left below INT32_MIN",
         {kMin, 0, 4000, 3000},
         kOut16x9,
         "Invalid crop [-2147483648 0 4000 3000] dim[1920x1080]"},
        {"adjusted top below INT32_MIN",
         {0, kMin, 4000, 3000},
         {1080, 1920},
         "Invalid crop [0 -2147483648 4000 3000] dim[1080x1920]"},
    };
    for (const Conversion& f : kConversions) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.function) + ": " + c.what);
            setRatio(1.0f);
            LogCapture capture;
            Elements in;
            Elements out;
            EXPECT_EQ(f.call(&c.crop, &c.out, 1, in.values, out.values), IQ_RESULT_INVALID_ARG);
            // A refused call leaves the output alone, unlike a dropped region, whose output is set
            // to zeros.
            EXPECT_TRUE(out.untouched());
            auto records = capture.records(VEXA_HOST_SINK_ZAN_LOG);
            // One record only: the error takes the place of the crop record and no element is
            // processed.
            ASSERT_EQ(records.size(), 1u);
            expectRecord(records[0], "[ERROR]", f.function, c.message);
            restoreSettings();
        }
    }
}

// ---- Conversion helpers ------------------------------------------------------------------

TEST(CropConversionHelpers, TruncationAndLowBitsAreDefinedForEveryInput) {
    // A plain cast from double is undefined for NaN and for values outside int64_t. The expected
    // results are 0 for NaN and the nearest limit otherwise. 2^63 is one past INT64_MAX and goes
    // to the limit, while the largest double below it, 2^63 - 1024, converts exactly.
    const struct {
        double in;
        int64_t expected;
    } truncations[] = {
        {std::nan(""), 0},
        {-std::nan(""), 0},
        {HUGE_VAL, INT64_MAX},
        {-HUGE_VAL, INT64_MIN},
        {0x1p63, INT64_MAX},
        {-0x1p63, INT64_MIN},
        {0x1.fffffffffffffp62, 0x7ffffffffffffc00},
        {-1e300, INT64_MIN},
        {2.9, 2},
        {-2.9, -2},
        {-0.0, 0},
        {2147483648.5, 2147483648},
    };
    for (const auto& t : truncations) {
        // Hexfloat prints the exact double, so neighbours such as 2^63 and the value just below it
        // can be told apart in a failure.
        EXPECT_EQ(ZanIQCrop::TruncToInt64(t.in), t.expected) << std::hexfloat << t.in;
    }
    // The low 32 bits are read as a signed number: 0x100000005 gives 5, and -0x80000001 ends in
    // 0x7FFFFFFF and gives INT32_MAX. The first entry, 2^31 to INT32_MIN, is the step behind the
    // kMin results in the full-range point and region cases.
    const struct {
        int64_t in;
        int32_t expected;
    } lowBits[] = {
        {0x80000000, kMin}, {0xFFFFFFFF, -1}, {0x100000005, 5}, {-1, -1},
        {INT64_MIN, 0},     {INT64_MAX, -1},  {kMax, kMax},     {-0x80000001LL, kMax},
    };
    for (const auto& t : lowBits) {
        EXPECT_EQ(ZanIQCrop::LowBits32(t.in), t.expected) << t.in;
    }
}

}  // namespace
