// Both crop conversions on arbitrary crops, output sizes, points, regions and minimum region
// ratios (including NaN and a missing settings manager).
//
// Input layout: flags, null choice, crop, output size, ratio (index, raw bits), count, then `count`
// regions and `count` points. Every field has a mode byte choosing between raw bits and plausible
// values, so the fuzzer reaches both the refusals and the arithmetic behind them.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace {

constexpr unsigned kMaxCount = 64;

int32_t coordinate(fuzz::Reader& in, uint8_t mode) {
    switch (mode % 4u) {
        case 0:
            return in.i32();
        case 1:
            return static_cast<int32_t>(static_cast<int16_t>(in.u16())) * 4;
        default:
            return static_cast<int32_t>(in.u16() % 6000u) - 1000;
    }
}

ZANRectangle decodeCrop(fuzz::Reader& in) {
    uint8_t mode = in.u8();
    if (mode % 3u == 0u) {
        return ZANRectangle{in.i32(), in.i32(), in.i32(), in.i32()};
    }
    if (mode % 3u == 1u) {
        return ZANRectangle{coordinate(in, 1), coordinate(in, 1), coordinate(in, 1),
                            coordinate(in, 1)};
    }
    // Around a 4000 x 3000 crop: small offsets keep it valid most of the time.
    int32_t dl = static_cast<int8_t>(in.u8());
    int32_t dt = static_cast<int8_t>(in.u8());
    int32_t dw = static_cast<int8_t>(in.u8()) * 16;
    int32_t dh = static_cast<int8_t>(in.u8()) * 16;
    return ZANRectangle{dl * 8, dt * 8, 4000 + dw, 3000 + dh};
}

ZANDimension decodeDimension(fuzz::Reader& in) {
    uint8_t mode = in.u8();
    switch (mode % 4u) {
        case 0:
            return ZANDimension{in.u32(), in.u32()};
        case 1: {
            static const ZANDimension kTypical[] = {
                {1920, 1080},     {4000, 3000},        {640, 480},
                {1, 1},           {0, 1080},           {1920, 0},
                {0x7FFFFFFFu, 1}, {0x80000000u, 1080}, {1u << 24, 1u << 24},
                {3, 4000}};
            return kTypical[in.u8() % (sizeof kTypical / sizeof kTypical[0])];
        }
        default:
            return ZANDimension{in.u16(), in.u16()};
    }
}

// The ratio fields are always present (an index into typical ratios, then raw bits), so
// the layout does not shift with the mode.
void applySettings(fuzz::Reader& in, uint8_t flags) {
    static const float kRatios[] = {0.0f, 0.5f, 1.0f, 0.33f, 0.34f, 0.99f, 1.01f};
    const float typical = kRatios[in.u8() % (sizeof kRatios / sizeof kRatios[0])];
    const float raw = in.f32();
    VexaHostSetSettingsManagerPresent(1);
    switch (flags & 3u) {
        case 0:
            VexaHostSetMinRegionRatio(raw);
            break;
        case 1:
            VexaHostSetMinRegionRatio(typical);
            break;
        case 2:
            VexaHostClearStaticSettings();
            break;
        default:
            VexaHostSetMinRegionRatio(0.5f);
            VexaHostSetSettingsManagerPresent(0);
            break;
    }
}

// A crop or output the conversions must refuse before writing anything.
bool refusedUpFront(const ZANRectangle& crop, const ZANDimension& dim) {
    return crop.width <= 0 || crop.height <= 0 || dim.width == 0 || dim.height == 0 ||
           dim.width > 0x7FFFFFFFu || dim.height > 0x7FFFFFFFu;
}

// Below 2^24 the output size is exact in float, so no scaled value can pass it.
bool withinOutput(int32_t v, uint32_t size) {
    return size > (1u << 24) || (v >= 0 && static_cast<uint32_t>(v) <= size);
}

bool allZero(const ZANRectangle& r) {
    return r.left == 0 && r.top == 0 && r.width == 0 && r.height == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::enableAllLogsOnce();

    fuzz::Reader in(data, size);
    const uint8_t flags = in.u8();
    const uint8_t nullChoice = in.u8();
    ZANRectangle crop = decodeCrop(in);
    ZANDimension dim = decodeDimension(in);
    applySettings(in, flags);
    const unsigned count = in.u8() % (kMaxCount + 1u);

    fuzz::Guarded cropBuf(sizeof(ZANRectangle));
    fuzz::Guarded dimBuf(sizeof(ZANDimension));
    *cropBuf.as<ZANRectangle>() = crop;
    *dimBuf.as<ZANDimension>() = dim;
    fuzz::Guarded regionsIn(count * sizeof(ZANRectangle));
    fuzz::Guarded regionsOut(count * sizeof(ZANRectangle), 0x5A);
    fuzz::Guarded pointsIn(count * sizeof(ZANPoint));
    fuzz::Guarded pointsOut(count * sizeof(ZANPoint), 0x5A);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t mode = in.u8();
        ZANRectangle& r = regionsIn.as<ZANRectangle>()[i];
        r.left = coordinate(in, mode);
        r.top = coordinate(in, mode);
        r.width = coordinate(in, static_cast<uint8_t>(mode >> 2));
        r.height = coordinate(in, static_cast<uint8_t>(mode >> 4));
        ZANPoint& p = pointsIn.as<ZANPoint>()[i];
        p.x = coordinate(in, static_cast<uint8_t>(mode >> 6));
        p.y = coordinate(in, mode);
    }
    const std::vector<uint8_t> regionsBefore = regionsIn.snapshot();
    const std::vector<uint8_t> pointsBefore = pointsIn.snapshot();
    const std::vector<uint8_t> regionsOutBefore = regionsOut.snapshot();
    const std::vector<uint8_t> pointsOutBefore = pointsOut.snapshot();

    // One pointer of each call may be null (bit 2 of the flags, the choice byte says which).
    const bool withNull = (flags & 4u) != 0;
    const unsigned nulled = nullChoice % 4u;
    auto pick = [&](unsigned index, void* pointer) {
        return withNull && nulled == index ? nullptr : pointer;
    };

    int32_t pointsResult = ZanIQUtils::ConvertToApplyCropForPoints(
        static_cast<const ZANRectangle*>(pick(0, cropBuf.data())),
        static_cast<const ZANDimension*>(pick(1, dimBuf.data())), count,
        static_cast<const ZANPoint*>(pick(2, pointsIn.data())),
        static_cast<ZANPoint*>(pick(3, pointsOut.data())));
    int32_t regionsResult = ZanIQUtils::ConvertToApplyCropForRegions(
        static_cast<const ZANRectangle*>(pick(0, cropBuf.data())),
        static_cast<const ZANDimension*>(pick(1, dimBuf.data())), count,
        static_cast<const ZANRectangle*>(pick(2, regionsIn.data())),
        static_cast<ZANRectangle*>(pick(3, regionsOut.data())));

    cropBuf.checkGuards("crop");
    dimBuf.checkGuards("output dimension");
    regionsIn.checkGuards("input regions");
    regionsOut.checkGuards("output regions");
    pointsIn.checkGuards("input points");
    pointsOut.checkGuards("output points");
    FUZZ_CHECK(regionsIn.equals(regionsBefore));
    FUZZ_CHECK(pointsIn.equals(pointsBefore));
    FUZZ_CHECK(fuzz::sameBits(cropBuf.data(), &crop, sizeof crop));
    FUZZ_CHECK(fuzz::sameBits(dimBuf.data(), &dim, sizeof dim));

    if (withNull) {
        FUZZ_CHECK(pointsResult == IQ_RESULT_INVALID_POINTER);
        FUZZ_CHECK(regionsResult == IQ_RESULT_INVALID_POINTER);
        FUZZ_CHECK(pointsOut.equals(pointsOutBefore));
        FUZZ_CHECK(regionsOut.equals(regionsOutBefore));
        return 0;
    }
    // The adjusted crop is the same for both calls, so they refuse or accept together.
    FUZZ_CHECK(pointsResult == regionsResult);
    FUZZ_CHECK(pointsResult == IQ_RESULT_SUCCESS || pointsResult == IQ_RESULT_INVALID_ARG);
    if (refusedUpFront(crop, dim)) {
        FUZZ_CHECK(pointsResult == IQ_RESULT_INVALID_ARG);
    }
    if (pointsResult != IQ_RESULT_SUCCESS) {
        FUZZ_CHECK(pointsOut.equals(pointsOutBefore));
        FUZZ_CHECK(regionsOut.equals(regionsOutBefore));
        return 0;
    }
    for (unsigned i = 0; i < count; ++i) {
        const ZANPoint& p = pointsOut.as<ZANPoint>()[i];
        FUZZ_CHECK(withinOutput(p.x, dim.width) && withinOutput(p.y, dim.height));
        const ZANRectangle& src = regionsIn.as<ZANRectangle>()[i];
        const ZANRectangle& r = regionsOut.as<ZANRectangle>()[i];
        if (src.width <= 0 || src.height <= 0) {
            FUZZ_CHECK(allZero(r));
        }
        FUZZ_CHECK(withinOutput(r.left, dim.width) && withinOutput(r.width, dim.width));
        FUZZ_CHECK(withinOutput(r.top, dim.height) && withinOutput(r.height, dim.height));
    }
    return 0;
}
