// zaniq: see where points, faces and regions land for a given warp and crop, on a desk
// instead of a device, and check a record captured from a device.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DefaultWarp.h"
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

std::string jsonNumber(float v) { return std::isfinite(v) ? FloatText(v) : "null"; }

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

std::string tilingText(const OXAWarpsCropTransform& record) {
    if (record.perspectiveEnable != 1u) {
        return "none";
    }
    return std::to_string(record.perspectiveColumns) + " x " +
           std::to_string(record.perspectiveRows);
}

std::string gridText(const OXAWarpsCropTransform& record) {
    unsigned rows = 0;
    unsigned columns = 0;
    if (record.gridEnable != 1u || NodesForGeometry(record.geometry, &rows, &columns) == 0) {
        return "none";
    }
    return std::to_string(columns) + " x " + std::to_string(rows) + " nodes";
}

void warpFigures(SvgPicture& picture, const OXAWarpsCropTransform& record) {
    picture.Figure("frame: " + std::to_string(record.pointDomain.width) + " x " +
                   std::to_string(record.pointDomain.height));
    picture.Figure("grid: " + gridText(record));
    picture.Figure("tiling: " + tilingText(record));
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
        std::fprintf(stderr, "record written to %s (%zu bytes)\n",
                     args.Get("write-record").c_str(), sizeof record);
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
        SvgPicture picture(record.pointDomain.width, record.pointDomain.height,
                           "zaniq points: where the points land");
        picture.Lattice(record);
        for (size_t i = 0; i < in.size(); ++i) {
            picture.Move(in[i], out[i]);
        }
        warpFigures(picture, record);
        picture.Figure("points: " + std::to_string(in.size()));
        writeSvg(args.Get("svg"), picture);
    }
    return 0;
}

// Draws the crop, the adjusted crop and the regions in the frame's pixels.
void cropShapes(SvgPicture& picture, const ZANRectangle& crop, const LogRouter& logs) {
    picture.Rectangle(crop.left, crop.top, crop.width, crop.height, "crop", "crop");
    if (logs.HaveAdjustedCrop()) {
        ZANRectangle a = logs.AdjustedCrop();
        picture.Rectangle(a.left, a.top, a.width, a.height, "adjusted", "adjusted crop");
    }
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
        code = ZanIQUtils::ConvertToApplyCropForPoints(&crop, &out,
                                                       static_cast<unsigned>(points.size()),
                                                       points.data(), pointsOut.data());
    } else {
        code = ZanIQUtils::ConvertToApplyCropForRegions(&crop, &out,
                                                        static_cast<unsigned>(regions.size()),
                                                        regions.data(), regionsOut.data());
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
            std::printf(csv ? "%d,%d,%d,%d,%d,%d,%d,%d,%s\n"
                            : "%6d %6d %6d %6d -> %6d %6d %6d %6d %s\n",
                        r.left, r.top, r.width, r.height, q.left, q.top, q.width, q.height,
                        csv ? (kept ? "1" : "0") : (kept ? "kept" : "dropped"));
        }
    }
    if (json) {
        std::printf("]}\n");
    }
    if (args.Has("svg")) {
        // The frame is taken as the smallest rectangle from the origin holding everything.
        double width = crop.left + crop.width;
        double height = crop.top + crop.height;
        SvgPicture picture(width > 1 ? width : 1, height > 1 ? height : 1,
                           "zaniq crop: " + args.Get("crop") + " to " + args.Get("out"));
        cropShapes(picture, crop, logs);
        for (size_t i = 0; i < regions.size(); ++i) {
            const ZANRectangle& r = regions[i];
            picture.Rectangle(r.left, r.top, r.width, r.height,
                              logs.RegionKept(static_cast<unsigned>(i)) ? "kept" : "dropped", "");
        }
        for (const ZANPoint& p : points) {
            picture.Point(ZANPointF{static_cast<float>(p.x), static_cast<float>(p.y)}, "move");
        }
        picture.Figure("output: " + std::to_string(out.width) + " x " +
                       std::to_string(out.height));
        writeSvg(args.Get("svg"), picture);
    }
    return 0;
}

int runDemo(int argc, char** argv) {
    Arguments args(argc, argv, 2, {"svg"}, {"log"});
    OXAWarpsCropTransform record;
    ZanIQBuildDefaultRecord(&record);
    const float w = static_cast<float>(record.pointDomain.width);
    const float h = static_cast<float>(record.pointDomain.height);
    struct Named {
        const char* name;
        ZANPointF point;
    };
    // The frame's centre and corners, and a face box right of and above the centre.
    const ZANRectangle face{2300, 900, 400, 400};
    const float fl = static_cast<float>(face.left);
    const float ft = static_cast<float>(face.top);
    const float fr = static_cast<float>(face.left + face.width);
    const float fb = static_cast<float>(face.top + face.height);
    const Named named[] = {
        {"centre", {w / 2, h / 2}},     {"top left", {0, 0}},
        {"top right", {w - 1, 0}},      {"bottom left", {0, h - 1}},
        {"bottom right", {w - 1, h - 1}}, {"face top left", {fl, ft}},
        {"face top right", {fr, ft}},   {"face bottom left", {fl, fb}},
        {"face bottom right", {fr, fb}},
    };
    std::vector<ZANPointF> in;
    for (const Named& n : named) {
        in.push_back(n.point);
    }
    std::vector<ZANPointF> out;
    bool showLog = args.Has("log");
    int32_t code;
    {
        LogRouter logs(showLog);
        code = MapPoints(record, in, &out);
    }
    if (code != IQ_RESULT_SUCCESS) {
        std::fprintf(stderr, "zaniq demo: the library rejected the default warp: %s\n",
                     ResultText(code).c_str());
        return 1;
    }
    PrintTarnVersion();
    std::printf("\n\nDefault warp: %u x %u frame, %s, tiling %s\n\n", record.pointDomain.width,
                record.pointDomain.height, gridText(record).c_str(), tilingText(record).c_str());
    std::printf("%-18s %10s %10s    %10s %10s\n", "point", "x", "y", "warped x", "warped y");
    for (size_t i = 0; i < in.size(); ++i) {
        std::printf("%-18s %10.2f %10.2f -> %10.2f %10.2f\n", named[i].name,
                    static_cast<double>(in[i].x), static_cast<double>(in[i].y),
                    static_cast<double>(out[i].x), static_cast<double>(out[i].y));
    }

    // Then through a crop of the warped frame to 1920 x 1080.
    const ZANRectangle crop{200, 150, 3600, 2700};
    const ZANDimension outSize{1920, 1080};
    std::vector<ZANPoint> cropIn;
    for (const ZANPointF& p : out) {
        cropIn.push_back(ZANPoint{static_cast<int32_t>(std::lround(p.x)),
                                  static_cast<int32_t>(std::lround(p.y))});
    }
    std::vector<ZANPoint> cropOut(cropIn.size());
    // The warped face box, and a region mostly left of the crop.
    ZANRectangle faceWarped{cropIn[5].x, cropIn[5].y, cropIn[8].x - cropIn[5].x,
                            cropIn[8].y - cropIn[5].y};
    const ZANRectangle regions[] = {faceWarped, {0, 1200, 400, 300}};
    ZANRectangle regionsOut[2];
    VexaHostSetMinRegionRatio(0.5f);
    LogRouter logs(showLog);
    int32_t pointsCode = ZanIQUtils::ConvertToApplyCropForPoints(
        &crop, &outSize, static_cast<unsigned>(cropIn.size()), cropIn.data(), cropOut.data());
    ZANRectangle adjusted = logs.AdjustedCrop();
    int32_t regionsCode =
        ZanIQUtils::ConvertToApplyCropForRegions(&crop, &outSize, 2, regions, regionsOut);
    VexaHostClearStaticSettings();
    if (pointsCode != IQ_RESULT_SUCCESS || regionsCode != IQ_RESULT_SUCCESS) {
        std::fprintf(stderr, "zaniq demo: crop failed: %s\n",
                     ResultText(pointsCode != 0 ? pointsCode : regionsCode).c_str());
        return 1;
    }
    std::printf("\nCrop [%d %d %d %d] to %u x %u (adjusted crop [%d %d %d %d])\n", crop.left,
                crop.top, crop.width, crop.height, outSize.width, outSize.height, adjusted.left,
                adjusted.top, adjusted.width, adjusted.height);
    std::printf("%-18s %8s %8s    %8s %8s\n", "point", "x", "y", "out x", "out y");
    for (size_t i = 0; i < cropIn.size(); ++i) {
        std::printf("%-18s %8d %8d -> %8d %8d\n", named[i].name, cropIn[i].x, cropIn[i].y,
                    cropOut[i].x, cropOut[i].y);
    }
    std::printf("\nRegions (minimum region ratio 0.5)\n");
    const char* regionNames[] = {"face box", "left edge"};
    for (unsigned i = 0; i < 2; ++i) {
        const ZANRectangle& r = regions[i];
        const ZANRectangle& q = regionsOut[i];
        std::printf("%-18s [%d %d %d %d] -> [%d %d %d %d] %s\n", regionNames[i], r.left, r.top,
                    r.width, r.height, q.left, q.top, q.width, q.height,
                    logs.RegionKept(i) ? "kept" : "dropped");
    }

    std::string svgPath = args.Get("svg", "demo.svg");
    SvgPicture picture(record.pointDomain.width, record.pointDomain.height,
                       "zaniq demo: default warp, then crop to 1920 x 1080");
    picture.Lattice(record);
    for (size_t i = 0; i < in.size(); ++i) {
        picture.Move(in[i], out[i]);
    }
    cropShapes(picture, crop, logs);
    for (unsigned i = 0; i < 2; ++i) {
        picture.Rectangle(regions[i].left, regions[i].top, regions[i].width, regions[i].height,
                          logs.RegionKept(i) ? "kept" : "dropped", regionNames[i]);
    }
    warpFigures(picture, record);
    picture.Figure("crop output: 1920 x 1080");
    picture.Figure("minimum region ratio: 0.5");
    WriteWholeFile(svgPath, picture.Text());
    std::printf("\nPicture written to %s\n", svgPath.c_str());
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
