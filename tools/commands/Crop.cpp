// zaniq crop: map points or regions through a crop scaled to an output size.
#include <CLI/CLI.hpp>
#include <memory>

#include "CommandSupport.h"
#include "Commands.h"
#include "InputRules.h"
#include "PointText.h"
#include "SvgPicture.h"
#include "ToolSupport.h"
#include "VexaHostControl.h"

namespace zaniq {
namespace {

struct CropOptions {
    ZANRectangle crop{};
    std::string cropText;
    ZANDimension outSize{};
    std::string outText;
    std::string pointsPath;
    std::string regionsPath;
    bool haveRatio = false;
    float ratio = 0.0f;
    Format format = Format::kText;
    std::string svgPath;
    bool log = false;
};

void printPoints(Format format, const std::vector<ZANPoint>& in, const std::vector<ZANPoint>& out) {
    if (format == Format::kJson) {
        Stdout::Write("{\"points\": [");
    } else if (format == Format::kCsv) {
        Stdout::Write("x,y,out_x,out_y\n");
    }
    for (size_t i = 0; i < in.size(); ++i) {
        const ZANPoint& p = in[i];
        const ZANPoint& q = out[i];
        if (format == Format::kJson) {
            Stdout::Printf("%s\n {\"in\": [%d, %d], \"out\": [%d, %d]}", i ? "," : "", p.x, p.y,
                           q.x, q.y);
        } else {
            Stdout::Printf(format == Format::kCsv ? "%d,%d,%d,%d\n" : "%8d %8d -> %8d %8d\n", p.x,
                           p.y, q.x, q.y);
        }
    }
    if (format == Format::kJson) {
        Stdout::Write("]}\n");
    }
}

void printRegions(Format format, const std::vector<ZANRectangle>& in,
                  const std::vector<ZANRectangle>& out, const LogRouter& logs) {
    if (format == Format::kJson) {
        Stdout::Write("{\"regions\": [");
    } else if (format == Format::kCsv) {
        Stdout::Write("l,t,w,h,out_l,out_t,out_w,out_h,kept\n");
    }
    for (size_t i = 0; i < in.size(); ++i) {
        const ZANRectangle& r = in[i];
        const ZANRectangle& q = out[i];
        bool kept = logs.RegionKept(static_cast<unsigned>(i));
        if (format == Format::kJson) {
            Stdout::Printf(
                "%s\n {\"in\": [%d, %d, %d, %d], \"out\": [%d, %d, %d, %d], \"kept\": %s}",
                i ? "," : "", r.left, r.top, r.width, r.height, q.left, q.top, q.width, q.height,
                kept ? "true" : "false");
        } else {
            bool csv = format == Format::kCsv;
            Stdout::Printf(
                csv ? "%d,%d,%d,%d,%d,%d,%d,%d,%s\n" : "%6d %6d %6d %6d -> %6d %6d %6d %6d %s\n",
                r.left, r.top, r.width, r.height, q.left, q.top, q.width, q.height,
                csv ? (kept ? "1" : "0") : (kept ? "kept" : "dropped"));
        }
    }
    if (format == Format::kJson) {
        Stdout::Write("]}\n");
    }
}

void runCrop(const CropOptions& o) {
    bool usePoints = !o.pointsPath.empty();
    if (usePoints == !o.regionsPath.empty()) {
        throw UsageError{"give exactly one of --points FILE and --regions FILE"};
    }
    std::string path = usePoints ? o.pointsPath : o.regionsPath;
    std::FILE* input = OpenInput(path);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(
        input == stdin ? nullptr : input, [](std::FILE* f) { return std::fclose(f); });
    LineReader reader(input, path == "-" ? "stdin" : path);
    std::vector<ZANPoint> points;
    std::vector<ZANRectangle> regions;
    if (usePoints) {
        ReadCropPoints(reader, &points);
    } else {
        ReadRegions(reader, &regions);
    }
    closer.reset();

    if (o.haveRatio) {
        VexaHostSetMinRegionRatio(o.ratio);
    }
    LogRouter logs(o.log);
    int32_t code = IQ_RESULT_SUCCESS;
    // Buffers one longer than the input: an empty input still goes to the library
    // (count 0), so that it judges the crop as it would with points or regions.
    std::vector<ZANPoint> pointsIn(points);
    pointsIn.push_back(ZANPoint{0, 0});
    std::vector<ZANPoint> pointsOut(pointsIn.size());
    std::vector<ZANRectangle> regionsIn(regions);
    regionsIn.push_back(ZANRectangle{0, 0, 0, 0});
    std::vector<ZANRectangle> regionsOut(regionsIn.size());
    if (usePoints) {
        code = ZanIQUtils::ConvertToApplyCropForPoints(&o.crop, &o.outSize,
                                                       static_cast<unsigned>(points.size()),
                                                       pointsIn.data(), pointsOut.data());
    } else {
        code = ZanIQUtils::ConvertToApplyCropForRegions(&o.crop, &o.outSize,
                                                        static_cast<unsigned>(regions.size()),
                                                        regionsIn.data(), regionsOut.data());
    }
    VexaHostClearStaticSettings();
    if (code != IQ_RESULT_SUCCESS) {
        throw Failure{"the library refused the crop: " + ResultText(code)};
    }
    if (usePoints) {
        printPoints(o.format, points, pointsOut);
    } else {
        printRegions(o.format, regions, regionsOut, logs);
    }
    if (!o.svgPath.empty()) {
        // The frame is unknown: the picture is drawn around the crop.
        SvgPicture picture =
            SvgPicture::OfCrop("zaniq crop: " + o.cropText + " to " + o.outText, o.crop);
        picture.Crop(o.crop, o.outSize);
        if (logs.HaveAdjustedCrop()) {
            picture.AdjustedCrop(logs.AdjustedCrop());
        }
        for (size_t i = 0; i < regions.size(); ++i) {
            picture.Region(regions[i], regionsOut[i], logs.RegionKept(static_cast<unsigned>(i)),
                           "");
        }
        for (size_t i = 0; i < points.size(); ++i) {
            const ZANPoint& p = points[i];
            picture.Point(ZANPointF{static_cast<float>(p.x), static_cast<float>(p.y)});
            picture.OutputPoint(pointsOut[i]);
        }
        WriteTextFile(o.svgPath, picture.Text(), "picture");
    }
}

}  // namespace

void AddCropCommand(CLI::App& app) {
    auto o = std::make_shared<CropOptions>();
    CLI::App* c =
        app.add_subcommand("crop", "map points or regions through a crop scaled to an output size");
    c->footer(std::string("Points may be fractional: they are rounded half away from zero (the\n"
                          "caller's rounding, not the library's). A csv table with a header line,\n"
                          "such as the output of 'zaniq points --format csv', is read by its\n"
                          "out_x,out_y columns (x,y when there are none).\n\n") +
              kExitCodesHelp);
    AddCropOption(*c, &o->crop, &o->cropText)->required();
    AddOutputSizeOption(*c, &o->outSize, &o->outText)->required();
    c->add_option("--points", o->pointsPath,
                  "points 'x y' per line, or a csv table with out_x,out_y\n('-': standard input)")
        ->option_text("FILE");
    c->add_option("--regions", o->regionsPath,
                  "regions 'l t w h' per line, whole numbers\n('-': standard input)")
        ->option_text("FILE");
    c->add_option_function<std::string>(
         "--min-region-ratio",
         [o](const std::string& text) {
             std::string message;
             std::string warning;
             double value = 0.0;
             if (!ParseNumber(text, &value, &message) ||
                 !AcceptMinRegionRatio(value, &o->ratio, &message, &warning)) {
                 throw CLI::ValidationError("--min-region-ratio", message);
             }
             if (!warning.empty()) {
                 Warn("zaniq crop", warning);
             }
             o->haveRatio = true;
         },
         "share of each side a region must keep to be kept (default:\n"
         "none, read as 0.0); any finite value, outside 0..1 with a warning")
        ->option_text("R");
    AddFormatOption(*c, &o->format);
    c->add_option("--svg", o->svgPath,
                  "picture of the crop, the adjusted crop, the input and the output\nframe; " +
                      SvgMarksNote())
        ->option_text("FILE");
    c->add_flag("--log", o->log, "show the library's log lines on stderr");
    c->callback([o] { runCrop(*o); });
}

}  // namespace zaniq
