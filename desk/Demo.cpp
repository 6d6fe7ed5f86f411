/*
 * Sends nine named points of a built-in 4000 x 3000 frame through the default warp, rounds the
 * results to whole pixels and passes them, with two regions, through a crop to 1920 x 1080. Each
 * stage adds a table to the caller's report, and the same arrays then feed an SVG picture. The
 * tables and the picture match names to points purely by index, so the order of the point list has
 * to hold throughout. The minimum region ratio is a host-wide setting: it is set before the crop
 * calls and cleared right after them.
 */
#include "Demo.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "DefaultWarp.h"
#include "SvgPicture.h"
#include "ToolSupport.h"
#include "VexaHostControl.h"
#include "ZanIQUtils.h"

namespace zaniq {
namespace {

void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string* out, const char* format, ...) {
    // vsnprintf never writes past this buffer: one call appends at most 511 characters and cuts
    // the rest.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
}

struct NamedPoint {
    const char* name;
    ZANPointF point;
};

int32_t roundToInt(float v) {
    // Demo positions are well inside the int32 range.
    return static_cast<int32_t>(std::lround(v));
}

}  // namespace

bool RunDemo(const std::string& svgPath, bool showLog, std::string* report, std::string* error) {
    OXAWarpsCropTransform record;
    ZanIQBuildDefaultRecord(&record);
    const float w = static_cast<float>(record.pointDomain.width);
    const float h = static_cast<float>(record.pointDomain.height);
    // The frame's centre and corners, and a face box right of and above the centre.
    const ZANRectangle face{2300, 900, 400, 400};
    // The face box becomes edges: left 2300, top 900, right 2700, bottom 1300. Right and bottom
    // are left + width and top + height, while the frame corners below use w - 1 and h - 1, the
    // last pixel.
    const float fl = static_cast<float>(face.left);
    const float ft = static_cast<float>(face.top);
    const float fr = static_cast<float>(face.left + face.width);
    const float fb = static_cast<float>(face.top + face.height);
    // The order matters: entries 5 and 8, the face box's top left and bottom right, are picked by
    // number further down to build a region.
    const NamedPoint named[] = {
        {"centre", {w / 2, h / 2}},       {"top left", {0, 0}},
        {"top right", {w - 1, 0}},        {"bottom left", {0, h - 1}},
        {"bottom right", {w - 1, h - 1}}, {"face top left", {fl, ft}},
        {"face top right", {fr, ft}},     {"face bottom left", {fl, fb}},
        {"face bottom right", {fr, fb}},
    };
    std::vector<ZANPointF> in;
    for (const NamedPoint& n : named) {
        in.push_back(n.point);
    }
    std::vector<ZANPointF> out;
    int32_t code;
    {
        // The block ends this router as soon as the mapping is done, before another one is created
        // for the crop calls.
        LogRouter logs(showLog);
        code = MapPoints(record, in, &out);
    }
    // Nothing has been appended to the report yet, so a rejected warp leaves it as the caller
    // passed it.
    if (code != IQ_RESULT_SUCCESS) {
        *error = "the library rejected the default warp: " + ResultText(code);
        return false;
    }
    appendf(report, "Tarn version: %s\n\n", TARN_VERSION_STRING);
    appendf(report, "Default warp: %u x %u frame, grid %s, tiling %s\n\n", record.pointDomain.width,
            record.pointDomain.height, GridText(record).c_str(), TilingText(record).c_str());
    appendf(report, "%-18s %10s %10s    %10s %10s\n", "point", "x", "y", "warped x", "warped y");
    for (size_t i = 0; i < in.size(); ++i) {
        appendf(report, "%-18s %10.2f %10.2f -> %10.2f %10.2f\n", named[i].name,
                static_cast<double>(in[i].x), static_cast<double>(in[i].y),
                static_cast<double>(out[i].x), static_cast<double>(out[i].y));
    }

    // Then through a crop of the warped frame to 1920 x 1080.
    const ZANRectangle crop{200, 150, 3600, 2700};
    // The crop is 4:3 and the output 16:9, so plain scaling would differ per axis: 1920 / 3600 =
    // 0.533 against 1080 / 2700 = 0.4.
    const ZANDimension outSize{1920, 1080};
    std::vector<ZANPoint> cropIn;
    for (const ZANPointF& p : out) {
        // The crop call takes integer points, so the fraction is lost here; a half rounds away
        // from zero.
        cropIn.push_back(ZANPoint{roundToInt(p.x), roundToInt(p.y)});
    }
    std::vector<ZANPoint> cropOut(cropIn.size());
    // The warped face box, and a region mostly above the crop.
    const ZANRectangle regions[] = {
        {cropIn[5].x, cropIn[5].y, cropIn[8].x - cropIn[5].x, cropIn[8].y - cropIn[5].y},
        {1800, -100, 400, 300}};
    // The face box region is spanned by two opposite warped corners only. The top edge region
    // covers rows -100 to 199 and the requested crop starts at row 150, so 50 of its 300 rows lie
    // inside, about 0.17 against the ratio of 0.5 set next.
    const char* regionNames[] = {"face box", "top edge"};
    ZANRectangle regionsOut[2];
    VexaHostSetMinRegionRatio(0.5f);
    LogRouter logs(showLog);
    int32_t pointsCode = ZanIQUtils::ConvertToApplyCropForPoints(
        &crop, &outSize, static_cast<unsigned>(cropIn.size()), cropIn.data(), cropOut.data());
    // Read between the two calls, so this is what the router holds after the point call, before
    // the region call can log anything.
    ZANRectangle adjusted = logs.AdjustedCrop();
    bool haveAdjusted = logs.HaveAdjustedCrop();
    int32_t regionsCode =
        ZanIQUtils::ConvertToApplyCropForRegions(&crop, &outSize, 2, regions, regionsOut);
    // Cleared before the results are checked, so the failing return leaves no setting behind
    // either.
    VexaHostClearStaticSettings();
    if (pointsCode != IQ_RESULT_SUCCESS || regionsCode != IQ_RESULT_SUCCESS) {
        *error = "crop failed: " + ResultText(pointsCode != 0 ? pointsCode : regionsCode);
        return false;
    }
    appendf(report, "\nCrop [%d %d %d %d] to %u x %u (adjusted crop [%d %d %d %d])\n", crop.left,
            crop.top, crop.width, crop.height, outSize.width, outSize.height, adjusted.left,
            adjusted.top, adjusted.width, adjusted.height);
    appendf(report, "%-18s %8s %8s    %8s %8s\n", "point", "x", "y", "out x", "out y");
    for (size_t i = 0; i < cropIn.size(); ++i) {
        appendf(report, "%-18s %8d %8d -> %8d %8d\n", named[i].name, cropIn[i].x, cropIn[i].y,
                cropOut[i].x, cropOut[i].y);
    }
    appendf(report, "\nRegions (minimum region ratio 0.5)\n");
    for (unsigned i = 0; i < 2; ++i) {
        const ZANRectangle& r = regions[i];
        const ZANRectangle& q = regionsOut[i];
        appendf(report, "%-18s [%d %d %d %d] -> [%d %d %d %d] %s\n", regionNames[i], r.left, r.top,
                r.width, r.height, q.left, q.top, q.width, q.height,
                logs.RegionKept(i) ? "kept" : "dropped");
    }

    SvgPicture picture = SvgPicture::OfFrame("zaniq demo: default warp, then crop to 1920 x 1080",
                                             record.pointDomain.width, record.pointDomain.height);
    picture.Lattice(record);
    for (size_t i = 0; i < in.size(); ++i) {
        picture.Move(in[i], out[i]);
    }
    picture.Crop(crop, outSize);
    if (haveAdjusted) {
        picture.AdjustedCrop(adjusted);
    }
    for (const ZANPoint& p : cropOut) {
        picture.OutputPoint(p);
    }
    // RegionKept is asked of the router that was alive during the region call, which is why that
    // router is not confined to a block like the first.
    for (unsigned i = 0; i < 2; ++i) {
        picture.Region(regions[i], regionsOut[i], logs.RegionKept(i), regionNames[i]);
    }
    WarpFigures(picture, record);
    picture.Figure("minimum region ratio: 0.5");
    // WriteWholeFile reports trouble by throwing Failure; it is turned into the false and error
    // text that callers expect. The tables are already in the report by then.
    try {
        WriteWholeFile(svgPath, picture.Text());
    } catch (const Failure& e) {
        *error = e.message;
        return false;
    }
    appendf(report, "\nPicture written to %s\n", svgPath.c_str());
    return true;
}

}  // namespace zaniq
