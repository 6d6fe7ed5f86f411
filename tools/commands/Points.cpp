// zaniq points: map points through a warp, optionally then through a crop, or from the
// output back to the sensor; streaming.
#include <CLI/CLI.hpp>
#include <cmath>
#include <memory>

#include "CommandSupport.h"
#include "Commands.h"
#include "InputRules.h"
#include "PointColumns.h"
#include "PointText.h"
#include "SensorMap.h"
#include "SvgPicture.h"
#include "ToolSupport.h"
#include "VexaHostControl.h"
#include "WarpDescription.h"

namespace zaniq {
namespace {

// Points read, mapped and written per chunk: memory stays bounded for any input.
constexpr size_t kChunk = 65536;

// Filled while the command line is parsed, then read by runPoints. An empty cropText or outText is
// what marks the option as absent; the zeroed crop and outSize are not tested for that.
struct PointsOptions {
    WarpSource warp;
    std::string inPath;
    Format format = Format::kText;
    std::string svgPath;
    std::string recordOut;
    std::string jsonOut;
    ZANRectangle crop{};
    std::string cropText;
    ZANDimension outSize{};
    std::string outText;
    bool log = false;
    bool reverse = false;
};

// JSON has no token for nan or infinity, so a coordinate without a finite value becomes null.
std::string jsonNumber(float v) {
    return std::isfinite(v) ? FloatText(v) : "null";
}

// Writes the table of one run, row by row.
// Columns are named by domain in both directions: x,y sensor positions, out_x,out_y output
// positions (after a crop, warped_x,warped_y the warp's output and out_x,out_y the crop's).
// The given point comes first.
class MoveTable {
  public:
    // Calls must come as Header, then Row per point, then Footer: in JSON the first opens the
    // array, the rows fill it and the last closes it. The other formats need no closing text.
    MoveTable(Format format, bool cropped, bool reverse)
        : format_(format), cropped_(cropped), reverse_(reverse) {}

    void Header() {
        if (reverse_) {
            if (format_ == Format::kCsv) {
                Stdout::Write("out_x,out_y,x,y\n");
            } else if (format_ == Format::kJson) {
                Stdout::Write("{\"points\": [");
            } else {
                // The four blanks between the pairs take the place of the " -> " that Row prints,
                // so titles and numbers line up.
                Stdout::Printf("%14s %14s    %14s %14s\n", "out x", "out y", "x", "y");
            }
            return;
        }
        if (format_ == Format::kCsv) {
            Stdout::Write(cropped_ ? "x,y,warped_x,warped_y,out_x,out_y\n" : "x,y,out_x,out_y\n");
        } else if (format_ == Format::kJson) {
            Stdout::Write("{\"points\": [");
        } else if (cropped_) {
            Stdout::Printf("%14s %14s    %14s %14s    %8s %8s\n", "x", "y", "warped x", "warped y",
                           "out x", "out y");
        } else {
            Stdout::Printf("%14s %14s    %14s %14s\n", "x", "y", "out x", "out y");
        }
    }

    // `final` is the crop's output, when there is a crop and the warped point reached it.
    void Row(ZANPointF in, ZANPointF out, const ZANPoint* final) {
        // Kept in locals because the Printf calls below take c_str() pointers, which must stay
        // valid until the call ends.
        std::string ix = FloatText(in.x);
        std::string iy = FloatText(in.y);
        std::string ox = FloatText(out.x);
        std::string oy = FloatText(out.y);
        // The crop answers in integers, so "nan" here is plain text for csv and the text table.
        // JSON tests final itself and writes null instead. Without a crop these two strings go
        // unused.
        std::string fx = final ? std::to_string(final->x) : "nan";
        std::string fy = final ? std::to_string(final->y) : "nan";
        if (format_ == Format::kCsv) {
            if (cropped_) {
                Stdout::Printf("%s,%s,%s,%s,%s,%s\n", ix.c_str(), iy.c_str(), ox.c_str(),
                               oy.c_str(), fx.c_str(), fy.c_str());
            } else {
                Stdout::Printf("%s,%s,%s,%s\n", ix.c_str(), iy.c_str(), ox.c_str(), oy.c_str());
            }
        } else if (format_ == Format::kJson) {
            // "in" is the sensor position, "out" the output position, the given one first.
            std::string given = std::string(reverse_ ? "\"out\"" : "\"in\"") + ": [" +
                                jsonNumber(in.x) + ", " + jsonNumber(in.y) + "], ";
            // The comma goes in front of a row rather than behind it, so the last row needs no
            // special case: the first row gets none, the second begins with ",".
            std::string row = std::string(rows_ == 0 ? "" : ",") + "\n {" + given;
            if (reverse_) {
                // In reverse the mapped point is the sensor position, so out, the answer, is
                // written under the key "in", while the given point already stands under "out".
                row += "\"in\": [" + jsonNumber(out.x) + ", " + jsonNumber(out.y) + "]}";
            } else if (cropped_) {
                row += "\"warped\": [" + jsonNumber(out.x) + ", " + jsonNumber(out.y) +
                       "], \"out\": " + (final ? "[" + fx + ", " + fy + "]" : "null") + "}";
            } else {
                row += "\"out\": [" + jsonNumber(out.x) + ", " + jsonNumber(out.y) + "]}";
            }
            Stdout::Write(row);
        } else if (cropped_) {
            Stdout::Printf("%14s %14s -> %14s %14s -> %8s %8s\n", ix.c_str(), iy.c_str(),
                           ox.c_str(), oy.c_str(), fx.c_str(), fy.c_str());
        } else {
            Stdout::Printf("%14s %14s -> %14s %14s\n", ix.c_str(), iy.c_str(), ox.c_str(),
                           oy.c_str());
        }
        // Counted in all formats, though only the JSON separator reads it.
        ++rows_;
    }

    void Footer() {
        if (format_ == Format::kJson) {
            Stdout::Write("]}\n");
        }
    }

  private:
    Format format_;
    bool cropped_;
    bool reverse_;
    size_t rows_ = 0;
};

// The two outputs are independent and the raw record comes first, so a record that cannot be
// described in JSON still leaves its raw file written.
void writeWarpFiles(const PointsOptions& o, const OXAWarpsCropTransform& record) {
    if (!o.recordOut.empty()) {
        // The bytes are the struct as it lies in memory, so the file follows this build's layout
        // and byte order.
        WriteWholeFile(o.recordOut,
                       std::string(reinterpret_cast<const char*>(&record), sizeof record));
        std::fprintf(stderr, "record written to %s (%zu bytes)\n", o.recordOut.c_str(),
                     sizeof record);
    }
    if (!o.jsonOut.empty()) {
        std::string error;
        // Checked before the write, so a refusal leaves the description file untouched.
        if (!CheckDescribable(record, &error)) {
            throw Failure{o.jsonOut + ": the record cannot be described in JSON: " + error};
        }
        WriteTextFile(o.jsonOut, DescribeWarp(record) + "\n", "description");
    }
}

// Maps one chunk in the command's direction; the library's code.
class ChunkMapper {
  public:
    // The direction is fixed for the whole run. Both mappers are members, so the one in use is the
    // same object for every chunk.
    explicit ChunkMapper(bool reverse) : reverse_(reverse) {}
    int32_t Map(const OXAWarpsCropTransform& record, const ZANPointF* in, size_t count,
                ZANPointF* out) {
        return reverse_ ? toSensor_.Map(record, in, count, out)
                        : toOutput_.Map(record, in, count, out);
    }

  private:
    bool reverse_;
    PointMapper toOutput_;
    SensorMapper toSensor_;
};

// Checks the options, loads the warp, then either writes the warp files and returns or streams
// points. Each pass of the loop reads a chunk, warps it, crops what can be cropped and writes the
// rows; the picture collects moves along the way and is saved at the end. Errors leave as
// UsageError or Failure exceptions.
void runPoints(const PointsOptions& o) {
    const std::string command = "zaniq points";
    bool cropped = !o.cropText.empty();
    // True when exactly one of the two was given: with --crop alone this compares true with false,
    // with both or neither the sides are equal.
    if (cropped != !o.outText.empty()) {
        throw UsageError{"--crop and --out go together"};
    }
    if (o.reverse && cropped) {
        // The crop acts on output positions; undoing it is not a mapping the library has.
        throw UsageError{
            "--reverse maps output positions of the warp back to the sensor: --crop and "
            "--out do not apply (undo the crop first)"};
    }
    OXAWarpsCropTransform record = LoadWarp(o.warp, command);
    if (!o.recordOut.empty() || !o.jsonOut.empty()) {
        // The options ruled out here are those that concern points, since this branch returns
        // before any input is opened.
        if (!o.inPath.empty() || !o.svgPath.empty() || cropped || o.reverse) {
            throw UsageError{
                "--write-record and --write-json write the warp only: no points "
                "are read, so --in, --svg, --crop and --reverse do not apply"};
        }
        writeWarpFiles(o, record);
        return;
    }
    std::FILE* input = OpenInput(o.inPath);
    // A unique_ptr does not call its deleter on null, so standard input is left open while a named
    // file is closed on every way out, exceptions included. Being declared before the readers, it
    // is destroyed after them.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(
        input == stdin ? nullptr : input, [](std::FILE* f) { return std::fclose(f); });
    LineReader lines(input, o.inPath.empty() || o.inPath == "-" ? "stdin" : o.inPath);
    PointColumnReader reader(lines, o.reverse ? Direction::kToSensor : Direction::kToOutput);

    // Stays null without --svg; the later tests of picture rely on that.
    std::unique_ptr<SvgPicture> picture;
    if (!o.svgPath.empty()) {
        std::string title = o.reverse ? "zaniq points --reverse: where output points come from "
                                        "on the sensor (moves drawn sensor to output)"
                                      : "zaniq points: where the points land";
        // Cannot happen together with the reverse title, because --reverse with a crop was refused
        // above.
        if (cropped) {
            title += ", then crop " + o.cropText + " to " + o.outText;
        }
        picture = std::make_unique<SvgPicture>(
            SvgPicture::OfFrame(title, record.pointDomain.width, record.pointDomain.height));
        picture->Lattice(record);
        if (cropped) {
            picture->Crop(o.crop, o.outSize);
        }
    }
    // The header waits for the first chunk, so that a bad line among the first points
    // leaves standard output empty.
    MoveTable table(o.format, cropped, o.reverse);
    // Set up before the first library call and kept until after the loop, because the adjusted
    // crop is asked of it when the picture is finished.
    LogRouter logs(o.log);
    ChunkMapper mapper(o.reverse);
    Progress progress;
    std::vector<ZANPointF> in;
    std::vector<ZANPointF> out;
    std::vector<ZANPoint> cropIn;
    std::vector<ZANPoint> cropOut;
    // Filled in rising order, which the row loop depends on to pair answers with rows in a single
    // pass.
    std::vector<size_t> cropRow;  // row of each point handed to the crop
    size_t total = 0;
    size_t unCropped = 0;  // warped points the crop cannot take (beyond int32)
    // clear() keeps the capacity, so this one allocation serves all chunks.
    in.reserve(kChunk);
    for (;;) {
        in.clear();
        size_t read = reader.Read(kChunk, &in);
        // The end of an input that had points. With exactly 65536 points the first pass reads them
        // all and the second reads 0 and stops here; with none, total is still 0 and the pass goes
        // on.
        if (read == 0 && total > 0) {
            break;
        }
        // An empty input still goes to the library (count 0, a spare buffer), so that it
        // judges the warp and the crop as it would with points.
        ZANPointF spare{0.0f, 0.0f};
        // One element more than needed keeps data() usable when the chunk is empty.
        out.assign(in.size() + 1, ZANPointF{0.0f, 0.0f});
        int32_t code = mapper.Map(record, read == 0 ? &spare : in.data(), read, out.data());
        if (code != IQ_RESULT_SUCCESS) {
            throw Failure{"the library refused the warp: " + ResultText(code)};
        }
        cropIn.clear();
        cropRow.clear();
        if (cropped) {
            // Warped points are rounded as the crop input rules say; a point the warp did
            // not map (NaN) does not reach the crop.
            for (size_t i = 0; i < read; ++i) {
                ZANPoint p;
                std::string why;
                // A refused point gets no entry in cropIn or cropRow, and its row later shows no
                // crop output.
                if (AcceptCropPoint(out[i].x, out[i].y, &p, &why)) {
                    cropIn.push_back(p);
                    cropRow.push_back(i);
                } else if (!std::isnan(out[i].x) && !std::isnan(out[i].y) && unCropped++ == 0) {
                    Warn(command, "point " + std::to_string(total + i + 1) + " warped to (" +
                                      FloatText(out[i].x) + ", " + FloatText(out[i].y) +
                                      "): " + why + ", so it is not cropped (out is nan)");
                }
            }
            // Taken before the padding element is added, so the library handles real points only.
            // The padding keeps both buffers non-null when no point qualified; the conversion
            // refuses null pointers even for a count of 0.
            size_t count = cropIn.size();
            cropIn.push_back(ZANPoint{0, 0});
            cropOut.assign(cropIn.size(), ZANPoint{0, 0});
            // Called for each chunk, also with a count of 0: the crop and output size are checked
            // before the points are looked at, so an invalid crop is refused even if no warped
            // point reached it.
            code = ZanIQUtils::ConvertToApplyCropForPoints(
                &o.crop, &o.outSize, static_cast<unsigned>(count), cropIn.data(), cropOut.data());
            if (code != IQ_RESULT_SUCCESS) {
                throw Failure{"the library refused the crop: " + ResultText(code)};
            }
        }
        // Placed after both library calls, so a refused warp or crop leaves standard output
        // without a header. It runs once, since total grows with the first chunk that has points
        // and an empty input ends just below.
        if (total == 0) {
            table.Header();
        }
        // An empty input still gets its header and footer, which in JSON makes {"points": []}.
        if (read == 0) {
            break;
        }
        // Walks cropRow alongside the rows. If row 1 of three was not mapped, cropRow is {0, 2}:
        // row 0 takes cropOut[0], row 1 gets null and row 2 takes cropOut[1].
        size_t next = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const ZANPoint* final = nullptr;
            if (next < cropRow.size() && cropRow[next] == i) {
                final = &cropOut[next++];
            }
            table.Row(in[i], out[i], final);
            if (picture && o.reverse) {
                // The same move as to-output draws: from the sensor position to the output
                // position; a point with no sensor position is marked where it was given.
                bool found = std::isfinite(out[i].x) && std::isfinite(out[i].y);
                // The mapper's answer is the sensor position here, so the arguments are swapped to
                // keep the sensor end first. When nothing was found, the given point comes first
                // instead.
                picture->Move(found ? out[i] : in[i], found ? in[i] : out[i]);
            } else if (picture) {
                picture->Move(in[i], out[i]);
                if (final != nullptr) {
                    picture->OutputPoint(*final);
                }
            }
        }
        // Hands over the finished chunk before the next read, which may wait on a slow input or
        // fail on a bad line.
        Stdout::Flush();
        // Raised only after the rows are written: the header test and the point number in the
        // warning need the count of earlier chunks.
        total += in.size();
        progress.Update(total);
    }
    table.Footer();
    // A single such point has already been reported in full, so the sum is worth a line only from
    // two on.
    if (unCropped > 1) {
        Warn(command, std::to_string(unCropped) +
                          " warped points in all lie beyond the int32 range and are not cropped");
    }
    if (picture) {
        WarpFigures(*picture, record);
        // The widened crop is known only from the library's log message, so it can be drawn only
        // after the conversions have run.
        if (cropped && logs.HaveAdjustedCrop()) {
            picture->AdjustedCrop(logs.AdjustedCrop());
        }
        // Written last, so a run that fails earlier writes no picture.
        WriteTextFile(o.svgPath, picture->Text(), "picture");
    }
}

}  // namespace

// Registers the subcommand and ties its options to one PointsOptions object. Rules between
// options, such as --crop needing --out, are left to runPoints.
void AddPointsCommand(CLI::App& app) {
    // Shared because the options are bound to the addresses of its fields and used after this
    // function has returned; the callback's copy of the pointer keeps it alive.
    auto o = std::make_shared<PointsOptions>();
    CLI::App* c = app.add_subcommand(
        "points", "map points through a warp, and optionally a crop, or back to the sensor");
    // The 65536 in this text is typed by hand and has to follow kChunk if that changes.
    c->footer(std::string(
                  "Points are read, mapped and written in chunks of 65536, so any number of\n"
                  "points takes bounded memory; rows before a bad line are already written.\n"
                  "With --crop and --out each warped point is rounded to whole pixels (half\n"
                  "away from zero: the caller's rounding, not the library's) and mapped\n"
                  "through the crop; csv then has the columns x,y,warped_x,warped_y,out_x,out_y.\n"
                  "\n"
                  "Columns are named by domain in both directions: x,y are sensor positions,\n"
                  "out_x,out_y output positions; csv is x,y,out_x,out_y, with --reverse\n"
                  "out_x,out_y,x,y (json: \"in\" sensor, \"out\" output, the given point\n"
                  "first). --in takes such a csv table too: its header picks the columns,\n"
                  "x,y to the output, out_x,out_y (warped_x,warped_y after a crop) with\n"
                  "--reverse, so the answers of one direction feed the other (and both\n"
                  "feed 'zaniq crop --points', which takes out_x,out_y). A table of 'zaniq\n"
                  "crop' names the crop's own input x,y: it does not feed points.\n"
                  "Progress is shown on stderr when it is a terminal.\n"
                  "\n"
                  "Examples:\n"
                  "  zaniq points --warp default --format csv --in face.txt > out.csv\n"
                  "  zaniq points --warp default --reverse --in out.csv   # back to the sensor\n"
                  "  zaniq points --record warp.bin --crop 200,150,3600,2700 --out 1920x1080\n"
                  "\n") +
              StdinNote("--in") + "\n" + kExitCodesHelp);
    AddWarpOptions(*c, &o->warp);
    CheckPath(c->add_option("--in", o->inPath,
                            "points, one 'x y' or 'x,y' per line, '#' starts a comment,\n"
                            "or a csv table with a header (see below)\n"
                            "(default or '-': standard input)")
                  ->option_text("FILE"),
              PathUse::kTableInput);
    AddFormatOption(*c, &o->format);
    CheckPath(
        c->add_option("--svg", o->svgPath,
                      "picture of the frame, the warp lattice and the moves (and the\noutput frame "
                      "with --crop); " +
                          SvgMarksNote())
            ->option_text("FILE"),
        PathUse::kFileOutput);
    CheckPath(c->add_option("--write-record", o->recordOut,
                            "write the warp as a raw record (no points are read)")
                  ->option_text("FILE"),
              PathUse::kFileOutput);
    CheckPath(c->add_option("--write-json", o->jsonOut,
                            "write the warp as a JSON description (no points are read)")
                  ->option_text("FILE"),
              PathUse::kFileOutput);
    // Both helpers take the value and its text; runPoints needs the text to tell whether the
    // option was given and to title the picture.
    AddCropOption(*c, &o->crop, &o->cropText);
    AddOutputSizeOption(*c, &o->outSize, &o->outText);
    c->add_flag("--reverse", o->reverse,
                "map output positions to the sensor: where on the sensor an output\n"
                "pixel comes from (the warp evaluated forward, grid then tiles);\n"
                "not with --crop");
    c->add_flag("--log", o->log, "show the library's log lines on stderr");
    // CLI11 runs this once parsing has filled the fields. Capturing o by value matters: a
    // reference would dangle by then.
    c->callback([o] { runPoints(*o); });
}

}  // namespace zaniq
