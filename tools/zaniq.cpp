// zaniq: see where points, faces and regions land for a given warp and crop, on a desk
// instead of a device, and check a record captured from a device.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Demo.h"
#include "PointText.h"
#include "SvgPicture.h"
#include "ToolSupport.h"
#include "VexaHostControl.h"
#include "WarpDescription.h"
#include "ZanIQUtils.h"

namespace zaniq {
namespace {

const char kMainUsage[] =
    "usage: zaniq <command> [options]\n"
    "\n"
    "commands:\n"
    "  demo     map points and a face box through the embedded default warp and a crop\n"
    "  points   map points through a warp (--record FILE or --warp FILE.json)\n"
    "  crop     map points or regions through a crop scaled to an output size\n"
    "\n"
    "'zaniq <command> --help' describes each command.\n";

const char kDemoUsage[] =
    "usage: zaniq demo [--svg FILE] [--log]\n"
    "  Maps the centre, the corners and a face box of a 4000 x 3000 frame through the\n"
    "  embedded default warp (67 x 51 lens grid, 3 x 3 stabilisation tiling), then through a\n"
    "  crop to 1920 x 1080 with a minimum region ratio of 0.5.\n"
    "  --svg FILE   picture of the result (default: demo.svg)\n"
    "  --log        show the library's log lines on stderr\n";

const char kPointsUsage[] =
    "usage: zaniq points (--record FILE | --warp FILE.json) [--in FILE] [--format text|csv|json]\n"
    "                    [--svg FILE] [--write-record FILE] [--log]\n"
    "  --record FILE        raw record as a device dumps it (exactly 27840 bytes)\n"
    "  --warp FILE.json     readable warp description (see the README)\n"
    "  --in FILE            points, one 'x y' or 'x,y' per line (default: standard input)\n"
    "  --format F           text (default), csv or json\n"
    "  --svg FILE           picture of the frame, the warp lattice and the moves\n"
    "  --write-record FILE  write the warp as a raw record (no points are read)\n"
    "  --log                show the library's log lines on stderr\n";

const char kCropUsage[] =
    "usage: zaniq crop --crop l,t,w,h --out WxH (--points FILE | --regions FILE)\n"
    "                  [--min-region-ratio R] [--format text|csv|json] [--svg FILE] [--log]\n"
    "  --points FILE          integer points 'x y' per line ('-': standard input)\n"
    "  --regions FILE         regions 'l t w h' per line ('-': standard input)\n"
    "  --min-region-ratio R   share of each side a region must keep (default: none, 0.0)\n";

bool wantsHelp(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

std::string jsonNumber(float v) {
    return std::isfinite(v) ? FloatText(v) : "null";
}

void printMoves(const std::vector<ZANPointF>& in, const std::vector<ZANPointF>& out,
                const std::string& format) {
    if (format == "csv") {
        std::printf("x,y,out_x,out_y\n");
        for (size_t i = 0; i < in.size(); ++i) {
            std::printf("%s,%s,%s,%s\n", FloatText(in[i].x).c_str(), FloatText(in[i].y).c_str(),
                        FloatText(out[i].x).c_str(), FloatText(out[i].y).c_str());
        }
    } else if (format == "json") {
        std::printf("{\"points\": [");
        for (size_t i = 0; i < in.size(); ++i) {
            std::printf("%s\n {\"in\": [%s, %s], \"out\": [%s, %s]}", i == 0 ? "" : ",",
                        jsonNumber(in[i].x).c_str(), jsonNumber(in[i].y).c_str(),
                        jsonNumber(out[i].x).c_str(), jsonNumber(out[i].y).c_str());
        }
        std::printf("]}\n");
    } else {
        std::printf("%14s %14s    %14s %14s\n", "x", "y", "out x", "out y");
        for (size_t i = 0; i < in.size(); ++i) {
            std::printf("%14s %14s -> %14s %14s\n", FloatText(in[i].x).c_str(),
                        FloatText(in[i].y).c_str(), FloatText(out[i].x).c_str(),
                        FloatText(out[i].y).c_str());
        }
    }
}

void checkFormat(const std::string& format) {
    if (format != "text" && format != "csv" && format != "json") {
        throw UsageError{"--format must be text, csv or json, not '" + format + "'"};
    }
}

OXAWarpsCropTransform loadWarp(const Arguments& args) {
    OXAWarpsCropTransform record;
    std::string error;
    if (args.Has("record") == args.Has("warp")) {
        throw UsageError{"give exactly one of --record FILE and --warp FILE.json"};
    }
    if (args.Has("record")) {
        std::string bytes = ReadWholeFile(args.Get("record"));
        if (!RecordFromBytes(bytes.data(), bytes.size(), &record, &error)) {
            throw UsageError{args.Get("record") + ": " + error};
        }
    } else if (!ParseWarpDescription(ReadWholeFile(args.Get("warp")), &record, &error)) {
        throw UsageError{args.Get("warp") + ": " + error};
    }
    return record;
}

void writeSvg(const std::string& path, const SvgPicture& picture) {
    WriteWholeFile(path, picture.Text());
    std::fprintf(stderr, "picture written to %s\n", path.c_str());
}

int runPoints(int argc, char** argv) {
    Arguments args(argc, argv, 2, {"record", "warp", "in", "format", "svg", "write-record"},
                   {"log"});
    std::string format = args.Get("format", "text");
    checkFormat(format);
    OXAWarpsCropTransform record = loadWarp(args);
    if (args.Has("write-record")) {
        WriteWholeFile(args.Get("write-record"),
                       std::string(reinterpret_cast<const char*>(&record), sizeof record));
        std::fprintf(stderr, "record written to %s (%zu bytes)\n", args.Get("write-record").c_str(),
                     sizeof record);
        return 0;
    }
    std::FILE* input = OpenInput(args.Get("in"));
    std::vector<ZANPointF> in;
    std::string error;
    bool ok = ReadFloatPoints(input, &in, &error);
    if (input != stdin) {
        std::fclose(input);
    }
    if (!ok) {
        throw UsageError{(args.Has("in") ? args.Get("in") : std::string("stdin")) + ": " + error};
    }
    std::vector<ZANPointF> out;
    int32_t code;
    {
        LogRouter logs(args.Has("log"));
        code = MapPoints(record, in, &out);
    }
    if (code != IQ_RESULT_SUCCESS) {
        throw UsageError{"the library rejected the warp: " + ResultText(code)};
    }
    printMoves(in, out, format);
    if (args.Has("svg")) {
        SvgPicture picture =
            SvgPicture::OfFrame("zaniq points: where the points land", record.pointDomain.width,
                                record.pointDomain.height);
        picture.Lattice(record);
        for (size_t i = 0; i < in.size(); ++i) {
            picture.Move(in[i], out[i]);
        }
        WarpFigures(picture, record);
        picture.Figure("points: " + std::to_string(in.size()));
        writeSvg(args.Get("svg"), picture);
    }
    return 0;
}

int runCrop(int argc, char** argv) {
    Arguments args(argc, argv, 2,
                   {"crop", "out", "points", "regions", "min-region-ratio", "format", "svg"},
                   {"log"});
    std::string format = args.Get("format", "text");
    checkFormat(format);
    ZANRectangle crop{};
    ZANDimension out{};
    if (!ParseRectangle(args.Get("crop"), &crop)) {
        throw UsageError{"--crop must be l,t,w,h (integers)"};
    }
    if (!ParseDimension(args.Get("out"), &out)) {
        throw UsageError{"--out must be WxH (non-negative integers)"};
    }
    if (args.Has("points") == args.Has("regions")) {
        throw UsageError{"give exactly one of --points FILE and --regions FILE"};
    }
    if (args.Has("min-region-ratio")) {
        char* end = nullptr;
        std::string text = args.Get("min-region-ratio");
        float ratio = std::strtof(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(ratio)) {
            throw UsageError{"--min-region-ratio must be a finite number"};
        }
        VexaHostSetMinRegionRatio(ratio);
    }
    std::string path = args.Get(args.Has("points") ? "points" : "regions");
    std::FILE* input = OpenInput(path);
    std::string error;
    std::vector<ZANPoint> points;
    std::vector<ZANRectangle> regions;
    bool ok = args.Has("points") ? ReadIntPoints(input, &points, &error)
                                 : ReadRegions(input, &regions, &error);
    if (input != stdin) {
        std::fclose(input);
    }
    if (!ok) {
        throw UsageError{path + ": " + error};
    }
    LogRouter logs(args.Has("log"));
    int32_t code;
    std::vector<ZANPoint> pointsOut(points.size());
    std::vector<ZANRectangle> regionsOut(regions.size());
    if (args.Has("points")) {
        code = ZanIQUtils::ConvertToApplyCropForPoints(
            &crop, &out, static_cast<unsigned>(points.size()), points.data(), pointsOut.data());
    } else {
        code = ZanIQUtils::ConvertToApplyCropForRegions(
            &crop, &out, static_cast<unsigned>(regions.size()), regions.data(), regionsOut.data());
    }
    VexaHostClearStaticSettings();
    if (code != IQ_RESULT_SUCCESS) {
        throw UsageError{"the library rejected the crop: " + ResultText(code)};
    }
    bool csv = format == "csv";
    bool json = format == "json";
    if (json) {
        std::printf("{\"%s\": [", args.Has("points") ? "points" : "regions");
    } else if (csv) {
        std::printf(args.Has("points") ? "x,y,out_x,out_y\n"
                                       : "l,t,w,h,out_l,out_t,out_w,out_h,kept\n");
    }
    for (size_t i = 0; i < points.size(); ++i) {
        const ZANPoint& p = points[i];
        const ZANPoint& q = pointsOut[i];
        if (json) {
            std::printf("%s\n {\"in\": [%d, %d], \"out\": [%d, %d]}", i ? "," : "", p.x, p.y, q.x,
                        q.y);
        } else {
            std::printf(csv ? "%d,%d,%d,%d\n" : "%8d %8d -> %8d %8d\n", p.x, p.y, q.x, q.y);
        }
    }
    for (size_t i = 0; i < regions.size(); ++i) {
        const ZANRectangle& r = regions[i];
        const ZANRectangle& q = regionsOut[i];
        bool kept = logs.RegionKept(static_cast<unsigned>(i));
        if (json) {
            std::printf("%s\n {\"in\": [%d, %d, %d, %d], \"out\": [%d, %d, %d, %d], \"kept\": %s}",
                        i ? "," : "", r.left, r.top, r.width, r.height, q.left, q.top, q.width,
                        q.height, kept ? "true" : "false");
        } else {
            std::printf(
                csv ? "%d,%d,%d,%d,%d,%d,%d,%d,%s\n" : "%6d %6d %6d %6d -> %6d %6d %6d %6d %s\n",
                r.left, r.top, r.width, r.height, q.left, q.top, q.width, q.height,
                csv ? (kept ? "1" : "0") : (kept ? "kept" : "dropped"));
        }
    }
    if (json) {
        std::printf("]}\n");
    }
    if (args.Has("svg")) {
        SvgPicture picture =
            SvgPicture::OfCrop("zaniq crop: " + args.Get("crop") + " to " + args.Get("out"), crop);
        ZANRectangle adjusted = logs.AdjustedCrop();
        picture.Crop(crop, logs.HaveAdjustedCrop() ? &adjusted : nullptr, out);
        for (size_t i = 0; i < regions.size(); ++i) {
            picture.Region(regions[i], regionsOut[i], logs.RegionKept(static_cast<unsigned>(i)),
                           "");
        }
        for (size_t i = 0; i < points.size(); ++i) {
            const ZANPoint& p = points[i];
            picture.Point(ZANPointF{static_cast<float>(p.x), static_cast<float>(p.y)});
            picture.OutputPoint(pointsOut[i]);
        }
        writeSvg(args.Get("svg"), picture);
    }
    return 0;
}

int runDemo(int argc, char** argv) {
    Arguments args(argc, argv, 2, {"svg"}, {"log"});
    std::string report;
    std::string error;
    if (!RunDemo(args.Get("svg", "demo.svg"), args.Has("log"), &report, &error)) {
        std::fprintf(stderr, "zaniq demo: %s\n", error.c_str());
        return 1;
    }
    std::fputs(report.c_str(), stdout);
    return 0;
}

}  // namespace
}  // namespace zaniq

int main(int argc, char** argv) {
    using namespace zaniq;
    if (argc < 2) {
        std::fputs(kMainUsage, stderr);
        return 2;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kMainUsage, stdout);
        return 0;
    }
    struct Command {
        const char* name;
        const char* usage;
        int (*run)(int, char**);
    };
    const Command commands[] = {
        {"demo", kDemoUsage, runDemo},
        {"points", kPointsUsage, runPoints},
        {"crop", kCropUsage, runCrop},
    };
    for (const Command& c : commands) {
        if (command != c.name) {
            continue;
        }
        if (wantsHelp(argc, argv)) {
            std::fputs(c.usage, stdout);
            return 0;
        }
        try {
            return c.run(argc, argv);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "zaniq %s: %s\n", c.name, e.message.c_str());
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zaniq %s: %s\n", c.name, e.what());
            return 2;
        }
    }
    std::fprintf(stderr, "zaniq: unknown command '%s' (try 'zaniq --help')\n", command.c_str());
    return 2;
}
