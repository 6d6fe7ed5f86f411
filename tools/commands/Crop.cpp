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

// Maps a table of points or regions through a crop scaled to an output size, prints the rows and
// can draw them. Parsing fills one CropOptions, and the subcommand's callback passes it to
// runCrop, which loops over chunks: read, map in the library, print, draw. One LogRouter lives
// across the loop and answers which regions were kept, so the print and draw steps must ask it
// before the next chunk makes it forget them. The table is opened only after the library has
// accepted the crop once, so a refused crop puts no rows on stdout.
struct CropOptions {
    ZANRectangle crop{};
    std::string cropText;
    ZANDimension outSize{};
    std::string outText;
    std::string pointsPath;
    std::string regionsPath;
    // Tells an option left out from a given 0.0: the host's setting is touched only when this is
    // true.
    bool haveRatio = false;
    float ratio = 0.0f;
    Format format = Format::kText;
    std::string svgPath;
    bool log = false;
};

// Items read, mapped and written per chunk: memory stays bounded for any input.
constexpr size_t kChunk = 65536;

// The text format has no header, so nothing is written for it. The JSON array opened here stays
// open until tableEnd closes it.
void tableStart(Format format, const char* jsonKey, const char* csvHeader) {
    if (format == Format::kJson) {
        Stdout::Printf("{\"%s\": [", jsonKey);
    } else if (format == Format::kCsv) {
        Stdout::Write(csvHeader);
    }
}

void tableEnd(Format format) {
    if (format == Format::kJson) {
        Stdout::Write("]}\n");
    }
}

// `first` is the number of rows written before this chunk.
void printPoints(Format format, size_t first, const std::vector<ZANPoint>& in,
                 const std::vector<ZANPoint>& out) {
    for (size_t i = 0; i < in.size(); ++i) {
        const ZANPoint& p = in[i];
        const ZANPoint& q = out[i];
        if (format == Format::kJson) {
            // The comma goes before a row, since the last row is not known in advance. Only the
            // first row of the whole table has first + i == 0; the second chunk starts with first
            // = 65536, i = 0 and so gets its comma.
            Stdout::Printf("%s\n {\"in\": [%d, %d], \"out\": [%d, %d]}", first + i ? "," : "", p.x,
                           p.y, q.x, q.y);
        } else {
            Stdout::Printf(format == Format::kCsv ? "%d,%d,%d,%d\n" : "%8d %8d -> %8d %8d\n", p.x,
                           p.y, q.x, q.y);
        }
    }
}

void printRegions(Format format, size_t first, const std::vector<ZANRectangle>& in,
                  const std::vector<ZANRectangle>& out, const LogRouter& logs) {
    for (size_t i = 0; i < in.size(); ++i) {
        const ZANRectangle& r = in[i];
        const ZANRectangle& q = out[i];
        // The index counts within the chunk, without `first`, because runCrop makes the router
        // forget its regions before each library call.
        bool kept = logs.RegionKept(static_cast<unsigned>(i));
        if (format == Format::kJson) {
            Stdout::Printf(
                "%s\n {\"in\": [%d, %d, %d, %d], \"out\": [%d, %d, %d, %d], \"kept\": %s}",
                first + i ? "," : "", r.left, r.top, r.width, r.height, q.left, q.top, q.width,
                q.height, kept ? "true" : "false");
        } else {
            bool csv = format == Format::kCsv;
            Stdout::Printf(
                csv ? "%d,%d,%d,%d,%d,%d,%d,%d,%s\n" : "%6d %6d %6d %6d -> %6d %6d %6d %6d %s\n",
                r.left, r.top, r.width, r.height, q.left, q.top, q.width, q.height,
                csv ? (kept ? "1" : "0") : (kept ? "kept" : "dropped"));
        }
    }
}

void runCrop(const CropOptions& o) {
    bool usePoints = !o.pointsPath.empty();
    // Equal flags mean both options or neither: with both, true == true; with neither, false ==
    // false.
    if (usePoints == !o.regionsPath.empty()) {
        throw UsageError{"give exactly one of --points FILE and --regions FILE"};
    }
    if (usePoints && o.haveRatio) {
        Warn("zaniq crop", "--min-region-ratio has no effect on points");
    }
    std::string path = usePoints ? o.pointsPath : o.regionsPath;
    std::FILE* input = OpenInput(path);
    // A unique_ptr holding null does not call its deleter, so stdin stays open while a real file
    // is closed also when something below throws. Being declared before the reader, it is
    // destroyed after it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(
        input == stdin ? nullptr : input, [](std::FILE* f) { return std::fclose(f); });
    LineReader reader(input, path == "-" ? "stdin" : path);
    CropPointReader pointReader(reader);

    std::unique_ptr<SvgPicture> picture;
    if (!o.svgPath.empty()) {
        // The frame is unknown: the picture is drawn around the crop.
        picture = std::make_unique<SvgPicture>(
            SvgPicture::OfCrop("zaniq crop: " + o.cropText + " to " + o.outText, o.crop));
        picture->Crop(o.crop, o.outSize);
    }
    // Set once before the loop, because each chunk's library call works under it. The setting is
    // static and would outlast this run, hence the clearing after the loop and on a refusal.
    if (o.haveRatio) {
        VexaHostSetMinRegionRatio(o.ratio);
    }
    LogRouter logs(o.log);
    std::vector<ZANPoint> points;
    std::vector<ZANPoint> pointsOut;
    std::vector<ZANRectangle> regions;
    std::vector<ZANRectangle> regionsOut;
    size_t total = 0;
    for (;;) {
        points.clear();
        regions.clear();
        size_t read =
            usePoints ? pointReader.Read(kChunk, &points) : ReadRegions(reader, kChunk, &regions);
        // Zero rows end the loop only after an earlier chunk. With exactly 65536 rows the second
        // pass reads 0 and stops here; an empty input has total == 0 and goes on to one library
        // call.
        if (read == 0 && total > 0) {
            break;
        }
        // Buffers one longer than the chunk: an empty input still goes to the library
        // (count 0), so that it judges the crop as it would with points or regions.
        int32_t code = IQ_RESULT_SUCCESS;
        logs.ForgetRegions();
        if (usePoints) {
            // data() of an empty vector may be null; the spare element gives the library a real
            // address. The count passed is still `read`, so the spare is not announced to it.
            points.push_back(ZANPoint{0, 0});
            pointsOut.assign(points.size(), ZANPoint{0, 0});
            code = ZanIQUtils::ConvertToApplyCropForPoints(
                &o.crop, &o.outSize, static_cast<unsigned>(read), points.data(), pointsOut.data());
            // Without this the print loop, which runs over in.size(), would show the spare as an
            // extra row of zeros.
            points.pop_back();
            pointsOut.pop_back();
        } else {
            regions.push_back(ZANRectangle{0, 0, 0, 0});
            regionsOut.assign(regions.size(), ZANRectangle{0, 0, 0, 0});
            code = ZanIQUtils::ConvertToApplyCropForRegions(&o.crop, &o.outSize,
                                                            static_cast<unsigned>(read),
                                                            regions.data(), regionsOut.data());
            regions.pop_back();
            regionsOut.pop_back();
        }
        if (code != IQ_RESULT_SUCCESS) {
            // The clearing after the loop is skipped by the throw, so it is done here first.
            VexaHostClearStaticSettings();
            throw Failure{"the library refused the crop: " + ResultText(code)};
        }
        // True on one pass only, also for an empty input, which therefore prints a header and, in
        // JSON, an empty array.
        if (total == 0) {
            tableStart(o.format, usePoints ? "points" : "regions",
                       usePoints ? "x,y,out_x,out_y\n" : "l,t,w,h,out_l,out_t,out_w,out_h,kept\n");
        }
        if (usePoints) {
            printPoints(o.format, total, points, pointsOut);
        } else {
            printRegions(o.format, total, regions, regionsOut, logs);
        }
        if (picture) {
            // One of the two vectors is empty in every pass, so both loops can stand here without
            // asking usePoints.
            for (size_t i = 0; i < regions.size(); ++i) {
                picture->Region(regions[i], regionsOut[i],
                                logs.RegionKept(static_cast<unsigned>(i)), "");
            }
            for (size_t i = 0; i < points.size(); ++i) {
                const ZANPoint& p = points[i];
                // A float holds whole numbers exactly up to 16777216; larger coordinates may be
                // rounded in the picture, not in the table.
                picture->Point(ZANPointF{static_cast<float>(p.x), static_cast<float>(p.y)});
                picture->OutputPoint(pointsOut[i]);
            }
        }
        Stdout::Flush();
        total += read;
        // Reached with 0 only by an empty input. total would stay 0, so without this break the
        // loop would print headers for ever.
        if (read == 0) {
            break;
        }
    }
    VexaHostClearStaticSettings();
    tableEnd(o.format);
    if (picture) {
        if (logs.HaveAdjustedCrop()) {
            picture->AdjustedCrop(logs.AdjustedCrop());
        }
        WriteTextFile(o.svgPath, picture->Text(), "picture");
    }
}

}  // namespace

// The callback runs after this function has returned, while the options write through plain
// pointers into *o; the lambdas' shared_ptr copies keep it alive.
void AddCropCommand(CLI::App& app) {
    auto o = std::make_shared<CropOptions>();
    CLI::App* c =
        app.add_subcommand("crop", "map points or regions through a crop scaled to an output size");
    c->footer(std::string("Points and regions are read, mapped and written in chunks of 65536, so\n"
                          "any number takes bounded memory; rows before a bad line are already\n"
                          "written.\n"
                          "Points may be fractional: they are rounded half away from zero (the\n"
                          "caller's rounding, not the library's). A csv table with a header line,\n"
                          "such as the output of 'zaniq points --format csv', is read by its\n"
                          "out_x,out_y columns (x,y when there are none).\n") +
              StdinNote("--points and --regions") + "\n" + kExitCodesHelp);
    AddCropOption(*c, &o->crop, &o->cropText)->required();
    AddOutputSizeOption(*c, &o->outSize, &o->outText)->required();
    CheckPath(c->add_option(
                   "--points", o->pointsPath,
                   "points 'x y' per line, or a csv table with out_x,out_y\n('-': standard input)")
                  ->option_text("FILE"),
              PathUse::kTableInput);
    CheckPath(c->add_option("--regions", o->regionsPath,
                            "regions 'l t w h' per line, whole numbers\n('-': standard input)")
                  ->option_text("FILE"),
              PathUse::kTableInput);
    c->add_option_function<std::string>(
         "--min-region-ratio",
         [o](const std::string& text) {
             std::string message;
             std::string warning;
             double value = 0.0;
             // The order matters: `value` is judged only once the text has parsed. Whichever rule
             // refuses it leaves its reason in `message`.
             if (!ParseNumber(text, &value, &message) ||
                 !AcceptMinRegionRatio(value, &o->ratio, &message, &warning)) {
                 throw CLI::ValidationError("--min-region-ratio", message);
             }
             if (!warning.empty()) {
                 Warn("zaniq crop", warning);
             }
             o->haveRatio = true;
         },
         "share of each side a region must keep to be kept (regions only;\n"
         "default: none, read as 0.0); any finite value, outside 0..1 with\na warning")
        ->option_text("R");
    AddFormatOption(*c, &o->format);
    CheckPath(
        c->add_option("--svg", o->svgPath,
                      "picture of the crop, the adjusted crop, the input and the output\nframe; " +
                          SvgMarksNote())
            ->option_text("FILE"),
        PathUse::kFileOutput);
    c->add_flag("--log", o->log, "show the library's log lines on stderr");
    c->callback([o] { runCrop(*o); });
}

}  // namespace zaniq
