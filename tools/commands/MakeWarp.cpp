// zaniq make-warp: a warp record from a camera calibration (and a stabilisation rotation),
// written as a raw record and/or a JSON description.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "Calibration.h"
#include "CalibrationInput.h"
#include "CalibrationJson.h"
#include "CalibrationRequest.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "InputRules.h"
#include "PointText.h"
#include "SvgPicture.h"
#include "ToolSupport.h"
#include "WarpDescription.h"

namespace zaniq {
namespace {

// Builds a warp record from a camera calibration and optional rotations, and writes it as raw
// bytes, as a JSON description or both. The command line is kept as text while parsing;
// argumentsFrom then turns it into numbers and leaves their meaning to the shared rules behind
// BuildWarpFromArguments. runMakeWarp drives this: it builds the warp, prepares the JSON in
// memory, composes the summary, writes the files and prints the summary last. Bad input ends as a
// UsageError, a refusal by the builder as a Failure.
struct MakeWarpOptions {
    std::string model;
    std::string cameraText;
    std::string coefficientsText;
    std::string calibrationPath;
    std::string calibrationSizeText;
    std::string frameText;
    std::string geometryText = "67x51";
    std::string outputCameraText = "keep";
    // One text per --rotation in the order given, which is the order of the tile rows from the
    // top.
    std::vector<std::string> rotationTexts;
    std::string tilesText;  // 1x1 when not given
    bool foldRotation = false;
    std::string jsonOut;
    std::string recordOut;
    // Not owned. AddMakeWarpCommand sets it before parsing, and given() dereferences it without a
    // test, so it must be set before the run.
    const CLI::App* command = nullptr;
    // Whether the option was given, also as an empty value (which its rule then judges).
    bool given(const char* option) const { return command->count(option) > 0; }
};

// "a,b,c" as numbers (commas or blanks between them); the option named in the message.
std::vector<double> numberList(const std::string& option, const std::string& text) {
    std::vector<double> values;
    std::string field;
    std::string message;
    // Goes one step past the end, where a comma is supplied, so the last field is closed by the
    // same code as the others. For "3000, 2000" the comma closes 3000, the blank finds an empty
    // field and is skipped, and the supplied comma closes 2000.
    for (size_t i = 0; i <= text.size(); ++i) {
        char ch = i < text.size() ? text[i] : ',';
        if (ch != ',' && ch != ' ' && ch != '\t') {
            field += ch;
            continue;
        }
        // Separators in a row count as one: "1,,2" gives 1 and 2, and a trailing comma adds
        // nothing.
        if (field.empty()) {
            continue;
        }
        double value = 0.0;
        if (!ParseNumber(field, &value, &message)) {
            throw UsageError{option + ": " + message};
        }
        values.push_back(value);
        field.clear();
    }
    // Reached by an option given with an empty value or with separators only, since neither brings
    // a field to ParseNumber.
    if (values.empty()) {
        throw UsageError{option + ": " + QuoteLine(text) + " holds no numbers"};
    }
    return values;
}

// WxH as two numbers; the calibration rules judge them.
std::vector<double> sizeArgument(const std::string& option, const std::string& text) {
    // For "4000x3000" the separator is at 4: substr(0, 4) is the width text and substr(5) the
    // height text. Both cases of the letter are taken.
    size_t x = text.find_first_of("xX");
    double w = 0.0;
    double h = 0.0;
    std::string message;
    // The test for npos must come first, since npos + 1 wraps to 0 and the other tests rely on a
    // found position. The second search refuses a text with two separators, such as 1x2x3.
    if (x == std::string::npos || text.find_first_of("xX", x + 1) != std::string::npos ||
        !ParseNumber(text.substr(0, x), &w, &message) ||
        !ParseNumber(text.substr(x + 1), &h, &message)) {
        throw UsageError{option + ": " + QuoteLine(text) + " is not WxH, e.g. 4000x3000"};
    }
    return {w, h};
}

// The options' texts as the values the shared make-warp rules judge.
CalibrationArguments argumentsFrom(const MakeWarpOptions& o) {
    // An option that was not given leaves its member as constructed, so the shared rules can tell
    // it from one given with an empty value. Texts that are not numbers at all are refused here;
    // ranges and combinations are left to those rules.
    CalibrationArguments a;
    if (o.given("--model")) {
        a.model = o.model;
    }
    if (o.given("--camera")) {
        a.camera = numberList("--camera", o.cameraText);
    }
    if (o.given("--coefficients")) {
        a.coefficients = numberList("--coefficients", o.coefficientsText);
    }
    if (o.given("--calibration")) {
        a.calibrationPath = o.calibrationPath;
    }
    if (o.given("--calibration-size")) {
        a.calibrationSize = sizeArgument("--calibration-size", o.calibrationSizeText);
    }
    if (o.given("--frame")) {
        a.frame = sizeArgument("--frame", o.frameText);
    }
    // Passed on without asking given(), because both members start with a usable text, 67x51 and
    // keep.
    a.geometry = o.geometryText;
    a.outputCamera = o.outputCameraText;
    // Each text becomes one list of its own. How many lists there may be, and how many numbers
    // each must hold, is not checked here.
    for (const std::string& text : o.rotationTexts) {
        a.rotations.push_back(numberList("--rotation", text));
    }
    if (o.given("--tiles")) {
        // sizeArgument's own message offers 4000x3000 as its example, which would mislead for a
        // tiling, so it is replaced. Only the form CxR is tested here, not the range 1 to 3.
        try {
            a.tiles = sizeArgument("--tiles", o.tilesText);
        } catch (const UsageError&) {
            throw UsageError{"--tiles: " + QuoteLine(o.tilesText) +
                             " is not a tiling CxR of 1 to 3 columns and rows, e.g. 3x3"};
        }
    }
    a.foldRotation = o.foldRotation;
    return a;
}

std::string number(double value) {
    char buffer[32];
    // Six significant digits, for reading only: 3000.1234 is shown as 3000.12. The record itself
    // keeps its own values.
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

std::string rectangleText(const ZANRectangle& r) {
    return "[" + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.width) + " " + std::to_string(r.height) + "]";
}

const char* outputCameraRule(OutputCamera camera) {
    switch (camera) {
        case OutputCamera::kKeepFocal:
            return "keep (the calibration's focal length and centre)";
        case OutputCamera::kFitInside:
            return "inside (the whole output frame maps inside the sensor)";
        case OutputCamera::kWholeSensor:
            return "whole (the whole sensor is seen in the output)";
    }
    // Reached only by a value outside the three enumerators. The caller makes a std::string of the
    // result, which must not be given a null pointer, hence an empty text.
    return "";
}

void runMakeWarp(const MakeWarpOptions& o) {
    // Checked first, so that a run with nowhere to put its result ends before any option text is
    // parsed or the warp built.
    if (o.jsonOut.empty() && o.recordOut.empty()) {
        throw UsageError{"give --write-record FILE and/or --write-json FILE"};
    }
    CalibrationWarp built;
    std::string error;
    // argumentsFrom runs first and may itself throw a UsageError. The two refusals stay apart:
    // input that breaks a rule is the user's to correct, while a refusal by the builder is
    // reported as a Failure.
    switch (BuildWarpFromArguments(argumentsFrom(o), kToolArgumentNames, &built, &error)) {
        case CalibrationVerdict::kRefusedInput:
            throw UsageError{error};
        case CalibrationVerdict::kRefusedBuilder:
            throw Failure{error};
        case CalibrationVerdict::kBuilt:
            break;
    }
    // References into `built`, which lives to the end of the function; nothing below may replace
    // it while they are in use.
    const WarpRequest& request = built.request;
    const WarpBuildReport& report = built.report;
    const OXAWarpsCropTransform& record = built.record;
    const SensorArrays& arrays = built.arrays;
    // Both outputs are checked before either is written.
    std::string description;
    if (!o.jsonOut.empty()) {
        // Runs before DescribeWarp and before the raw record is written, so a record that JSON
        // cannot express leaves no file behind, even when --write-record was given too.
        if (!CheckDescribable(record, &error)) {
            throw Failure{o.jsonOut + ": the record cannot be described in JSON: " + error};
        }
        description = DescribeWarp(record) + "\n";
    }
    const Calibration& c = request.calibration;
    std::string summary =
        "model: " + std::string(LensModelName(c.model)) + " from " + built.source + "\n";
    summary += "frame: " + std::to_string(request.frameWidth) + " x " +
               std::to_string(request.frameHeight);
    // A width of 0 means that no calibration size is known, and nothing is said. A calibration
    // made at 2000 x 1500 for a 4000 x 3000 frame gets the note; one made at the frame's size does
    // not.
    if (c.imageWidth != 0 &&
        (c.imageWidth != request.frameWidth || c.imageHeight != request.frameHeight)) {
        summary += " (calibration made at " + std::to_string(c.imageWidth) + " x " +
                   std::to_string(c.imageHeight) + ": camera matrix scaled)";
    }
    summary += "\n";
    if (arrays.given) {
        summary += "arrays: the calibration is over the pre-correction active array " +
                   rectangleText(arrays.preCorrection) + "\n";
    }
    // The offset is the active array's corner less the pre-correction array's. With corners at 8
    // and 0 it is 8, so an application's x of 100 is 108 for the record. The cast makes the
    // subtraction 64 bits wide, so that far apart corners cannot overflow a 32-bit int.
    if (arrays.activeGiven) {
        // Applications report positions in the active array; the record's are in the
        // pre-correction array the intrinsics are measured in.
        summary +=
            "arrays: the active array " + rectangleText(arrays.active) + " lies at offset (" +
            std::to_string(static_cast<int64_t>(arrays.active.left) - arrays.preCorrection.left) +
            ", " +
            std::to_string(static_cast<int64_t>(arrays.active.top) - arrays.preCorrection.top) +
            ") in it: add the offset to an application's position before mapping it,\n"
            "        subtract it from a to-sensor answer\n";
    }
    summary += "grid: " + GridText(record) + "\n";
    summary += "output camera: " + std::string(outputCameraRule(request.outputCamera)) + ": fx " +
               number(report.outputFx) + ", fy " + number(report.outputFy) + ", cx " +
               number(report.outputCx) + ", cy " + number(report.outputCy) +
               (report.outputSkew != 0.0 ? ", skew " + number(report.outputSkew) : std::string()) +
               " (frame pixels)\n";
    // The order of the cases matters: without a rotation there is nothing to fold or tile,
    // whatever the fold flag says. Only the last case prints a tiling error, because tiles
    // approximate what folding does exactly at the nodes.
    if (request.rotations.empty()) {
        summary += "tiling: none (no rotation)\n";
    } else if (request.foldRotationIntoGrid) {
        summary += "tiling: none; the rotation is folded into the grid nodes (exact)\n";
    } else {
        summary += "tiling: " + TilingText(record) + ", " +
                   (request.rotations.size() == 1 ? std::string("one rotation")
                                                  : std::to_string(request.rotations.size()) +
                                                        " rotations, one per tile row") +
                   "; tiling error " + number(report.tilingErrorPx) +
                   " px (largest, against the exact rotation over the frame)\n";
    }
    // The file is the record's image in memory, with the byte order and padding of the program
    // that writes it. The length is passed explicitly because the bytes may include zeros, which
    // would end a C string early.
    if (!o.recordOut.empty()) {
        WriteWholeFile(o.recordOut,
                       std::string(reinterpret_cast<const char*>(&record), sizeof record));
        std::fprintf(stderr, "record written to %s (%zu bytes)\n", o.recordOut.c_str(),
                     sizeof record);
    }
    // The text was made before the first write, so all that is left to do here is the writing
    // itself.
    if (!o.jsonOut.empty()) {
        WriteTextFile(o.jsonOut, description, "description");
    }
    // The notes about the files go to stderr, which leaves stdout to the summary alone.
    Stdout::Write(summary);
}

// The models' lines of the help, their coefficients named as the rules name them.
std::string modelsHelp() {
    struct Line {
        LensModel model;
        const char* what;
    };
    // The help lists the models in this order. Nothing ties the table to LensModel, so a model
    // added there shows up in the help only once it has a line here.
    static const Line kLines[] = {
        {LensModel::kPinhole, "OpenCV's pinhole model"},
        {LensModel::kFisheye, "OpenCV's fisheye model"},
        {LensModel::kAndroid,
         "android.lens.distortion; --camera is android.lens.intrinsicCalibration\n"
         "           (fx,fy,cx,cy,s) over the pre-correction active array"},
        {LensModel::kPtLens, "lens database profile: rd = ru (a ru^3 + b ru^2 + c ru + 1-a-b-c)"},
        {LensModel::kPoly3, "lens database profile: rd = ru (1 - k1 + k1 ru^2)"},
        {LensModel::kPoly5, "lens database profile: rd = ru (1 + k1 ru^2 + k2 ru^4)"},
    };
    std::string text;
    for (const Line& line : kLines) {
        char name[16];
        // Two blanks, a name padded to 8 and one blank make 11 characters, which fit the buffer
        // with its end mark. The following line is indented by the same 11 so that it starts under
        // the coefficient names; changing one width means changing the other, and the indent
        // inside the android text too.
        std::snprintf(name, sizeof name, "  %-8s ", LensModelName(line.model));
        text +=
            std::string(name) + CoefficientNames(line.model) + "\n           " + line.what + "\n";
    }
    text +=
        "The lens database profiles take no --camera: their centre is the image centre\n"
        "and their radius is normalised to half the shorter side.\n";
    return text;
}

}  // namespace

// Registers the options as plain texts, so that form and meaning are judged together in
// runMakeWarp. The callback holds the shared options, which keeps the members that the parser
// writes to alive after this function returns.
void AddMakeWarpCommand(CLI::App& app) {
    auto o = std::make_shared<MakeWarpOptions>();
    CLI::App* c = app.add_subcommand("make-warp", "build a warp from a camera calibration");
    c->footer(
        std::string(
            "The grid's node at each undistorted (output) lattice position holds the distorted\n"
            "sensor position the calibration gives; a rotation adds a tiling of homographies.\n"
            "\n"
            "Models and their --coefficients, in the model's own order:\n") +
        modelsHelp() +
        std::string(
            "\n"
            "A --calibration file is told by its content, not its name. It is JSON when its\n"
            "first character other than a blank is '{': {\"model\": NAME, \"camera\": [fx, fy,\n"
            "cx, cy, s], \"coefficients\": [...], \"imageSize\": [w, h]} (camera and\n"
            "imageSize optional as above), or Android's keys android.lens.intrinsicCalibration,\n"
            "android.lens.distortion, android.sensor.info.preCorrectionActiveArraySize and\n"
            "optionally android.sensor.info.activeArraySize (the summary then says the active\n"
            "array's offset); the model is in the file and --model, if given, must agree.\n"
            "Any other file is OpenCV's calibration file, YAML or XML (camera_matrix,\n"
            "distortion_coefficients, image_width, image_height), and needs --model.\n"
            "The frame defaults to the size the calibration was made at, if it says one,\n"
            "else 4000x3000; a calibration made at another size than the frame has its\n"
            "camera matrix scaled to the frame (--calibration-size says the size when the\n"
            "calibration does not).\n"
            "The summary (model, frame, grid, output camera chosen, tiling error) is\n"
            "printed on stdout once the files are written.\n"
            "\n"
            "Examples:\n"
            "  zaniq make-warp --model pinhole --camera 3000,3000,2000,1500 \\\n"
            "      --coefficients=-0.12,0.03,0,0 --frame 4000x3000 --write-record lens.bin\n"
            "  zaniq make-warp --calibration camera.yml --model pinhole --frame 4000x3000 \\\n"
            "      --output-camera inside --rotation 0.5,-0.2,0.1 --tiles 3x3 --write-json w.json\n"
            "  zaniq make-warp --calibration lens.json --tiles 1x3 --rotation 0,0,0.2 \\\n"
            "      --rotation 0,0,0.3 --rotation 0,0,0.4 --write-record rs.bin  # rolling shutter\n"
            "\n") +
        kExitCodesHelp);
    c->add_option("--model", o->model,
                  "pinhole, fisheye, android, ptlens, poly3 or poly5 (see below)")
        ->option_text("NAME");
    // Kept as one text, because the number of values varies: four, or five with the skew.
    // numberList splits it later.
    c->add_option("--camera", o->cameraText,
                  "camera matrix in pixels of the image the calibration was made at\n"
                  "(s: skew, 0 when left out); not for ptlens, poly3, poly5")
        ->option_text("fx,fy,cx,cy[,s]");
    c->add_option("--coefficients", o->coefficientsText,
                  "the model's distortion coefficients, comma-separated\n"
                  "(a list starting with '-': --coefficients=-0.1,...)")
        ->option_text("LIST");
    CheckPath(c->add_option("--calibration", o->calibrationPath,
                            "calibration file: JSON, or OpenCV's YAML or XML (see below)")
                  ->option_text("FILE"),
              PathUse::kFileInput);
    c->add_option("--calibration-size", o->calibrationSizeText,
                  "size of the image the calibration was made at, when it differs\n"
                  "from the frame and the calibration does not say it")
        ->option_text("WxH");
    c->add_option("--frame", o->frameText, "frame the warp describes (its point domain)")
        ->option_text("WxH");
    // The short forms '2' and '1' are not translated here; the text goes on as typed.
    c->add_option("--geometry", o->geometryText,
                  "grid nodes with the outer ring: 67x51 (default, also '2') or 35x27\n"
                  "(also '1')")
        ->option_text("67x51|35x27");
    c->add_option("--output-camera", o->outputCameraText,
                  "the corrected output's camera: keep (default) the calibration's\n"
                  "focal length; inside: the whole output frame maps inside the sensor\n"
                  "(no black corners); whole: the whole sensor is seen in the output")
        ->option_text("keep|inside|whole");
    // expected(1) lets each --rotation take a single argument, where a vector option would
    // otherwise go on taking those that follow. TakeAll then gathers the repeats, so "--rotation
    // 0,0,0.2 --rotation 0,0,0.3" gives two texts.
    c->add_option("--rotation", o->rotationTexts,
                  "stabilisation rotation roll,pitch,yaw in degrees; once for the frame,\n"
                  "or once per tile row, top row first (rolling shutter)")
        ->option_text("r,p,y")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    c->add_flag("--fold-rotation", o->foldRotation,
                "fold the one --rotation into the grid nodes instead of tiles: exact\n"
                "for every lens (tiles act on distorted positions: exact only without\n"
                "distortion, the summary says their error)");
    // The member stays empty when the option is left out, and argumentsFrom then passes no tiling
    // at all rather than a 1x1.
    c->add_option("--tiles", o->tilesText,
                  "tiling of the rotation's homographies, columns x rows, 1..3 each\n"
                  "(default 1x1)")
        ->option_text("CxR");
    CheckPath(c->add_option("--write-record", o->recordOut, "write the warp as a raw record")
                  ->option_text("FILE"),
              PathUse::kFileOutput);
    CheckPath(c->add_option("--write-json", o->jsonOut, "write the warp as a JSON description")
                  ->option_text("FILE"),
              PathUse::kFileOutput);
    // Must be done before the callback can run, since given() counts options through it. A plain
    // pointer is enough: the app owns the subcommand, and a shared one would tie the two into a
    // cycle.
    o->command = c;
    c->callback([o] { runMakeWarp(*o); });
}

}  // namespace zaniq
