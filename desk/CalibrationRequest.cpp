/*
 * Turns a user's options into a warp request and has the record built from it. requestFrom takes
 * the calibration from a file, a text or separate values, then settles sizes, grid, output camera,
 * tiles and rotations in an order where later steps use earlier results. The checks throw Refused,
 * which BuildWarpFromArguments turns into an error text and a verdict. Messages take the option
 * names from the ArgumentNames passed in, so one set of checks serves both callers.
 */
#include "CalibrationRequest.h"

#include <cstdio>

#include "CalibrationInput.h"
#include "InputRules.h"
#include "ToolSupport.h"

namespace zaniq {

// Filled by position, so the order must be that of the fields in ArgumentNames. All of them are
// const char*, and a swapped pair would compile and put the wrong option into messages.
const ArgumentNames kToolArgumentNames = {
    "--model",         "--camera",   "--coefficients",  "--calibration", "--calibration-size",
    "--frame",         "--geometry", "--output-camera", "--rotation",    "--tiles",
    "--fold-rotation",
};
const ArgumentNames kModuleArgumentNames = {
    "model",    "camera",        "coefficients", "calibration", "calibration_size", "frame",
    "geometry", "output_camera", "rotation",     "tiles",       "fold_rotation",
};

const char* OutputCameraName(OutputCamera camera) {
    switch (camera) {
        case OutputCamera::kKeepFocal:
            return "keep";
        case OutputCamera::kFitInside:
            return "inside";
        case OutputCamera::kWholeSensor:
            return "whole";
    }
    // Reached only with a value that is none of the enumerators.
    return "";
}

namespace {

// A refusal of the arguments, carried out of the nested checks.
struct Refused {
    std::string message;
};

// Shortest %g text of a value as the user may have given it (4, 1.5, 1e+300).
std::string numberText(double value) {
    char buffer[32];
    // Tries more digits until the text reads back as the same value. 1234567 gives 1.23457e+06
    // with six digits, which differs, and 1234567 with seven. Seventeen digits are enough for any
    // finite double; a NaN never equals itself, so it runs to the end and keeps the last text.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        double back = 0.0;
        if (std::sscanf(buffer, "%lf", &back) == 1 && back == value) {
            break;
        }
    }
    return buffer;
}

// Whether a calibration file's text is JSON: its first character other than a blank
// (after a UTF-8 byte-order mark) is '{'. Anything else is taken for OpenCV's YAML or XML.
bool looksLikeJson(const std::string& text) {
    // rfind with position 0 tests only the start of the text, and the mark is three bytes long.
    size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    at = text.find_first_not_of(" \t\r\n", at);
    return at != std::string::npos && text[at] == '{';
}

// A width and height (frame, calibration size) under the image size rule.
void acceptSize(const std::vector<double>& values, const char* name, uint32_t* width,
                uint32_t* height) {
    std::string message;
    if (values.size() != 2) {
        throw Refused{std::string(name) + ": must be a width and a height"};
    }
    if (!AcceptImageSize(values[0], values[1], width, height, &message)) {
        throw Refused{std::string(name) + ": " + message};
    }
}

// `model` is null when the user named none. A JSON calibration states its model, so a given one
// only has to agree with it; an OpenCV file needs it to be given. That `a.model` is set whenever
// `model` is not null comes from requestFrom, and the messages rely on it.
Calibration calibrationFromFile(const CalibrationArguments& a, const ArgumentNames& n,
                                const LensModel* model, std::string* source, SensorArrays* arrays) {
    if (a.camera || a.coefficients) {
        throw Refused{std::string("give either ") + n.calibration + " FILE or " + n.camera +
                      " and " + n.coefficients};
    }
    std::string text;
    std::string where;
    if (a.calibrationPath) {
        where = *a.calibrationPath;
        try {
            text = ReadWholeFile(where);
        } catch (const UsageError& e) {
            // Rethrown as Refused because that is the type BuildWarpFromArguments catches.
            throw Refused{e.message};
        }
    } else {
        where = "the calibration text";
        text = *a.calibrationText;
    }
    // Messages start with the path, or for text with the option's name.
    std::string prefix = a.calibrationPath ? where : std::string(n.calibration);
    Calibration calibration;
    std::string error;
    // Text given directly is parsed as JSON whatever it starts with; only a file can be taken for
    // OpenCV's.
    if (!a.calibrationPath || looksLikeJson(text)) {
        if (!ParseCalibrationJson(text, &calibration, arrays, &error)) {
            // The JSON parser names the field but not where the text came from, so the prefix is
            // added here.
            throw Refused{prefix + ": " + error};
        }
        if (model && *model != calibration.model) {
            throw Refused{std::string(n.model) + " " + *a.model + ": " + where +
                          " holds a calibration of the " + LensModelName(calibration.model) +
                          " model"};
        }
        *source = a.calibrationPath ? "JSON calibration " + where : "JSON calibration text";
        return calibration;
    }
    if (!model) {
        throw Refused{where + ": an OpenCV calibration file does not say its model: give " +
                      n.model + " pinhole or " + n.model + " fisheye"};
    }
    if (!ParseOpenCvCalibration(text, where, *model, &calibration, &error)) {
        // No prefix is added, as the parser was given `where` for its messages.
        throw Refused{error};
    }
    *source = "OpenCV calibration " + where;
    return calibration;
}

Calibration calibrationFromValues(const CalibrationArguments& a, const ArgumentNames& n,
                                  const LensModel* model) {
    if (!model) {
        throw Refused{std::string("give ") + n.model + " with " + n.camera + " and " +
                      n.coefficients + " (or a " + n.calibration + " file)"};
    }
    if (!a.coefficients) {
        throw Refused{std::string("give ") + n.coefficients + " (or a " + n.calibration + " file)"};
    }
    Calibration calibration;
    // Set before the values are judged, because AcceptCoefficients gets the model only through the
    // calibration.
    calibration.model = *model;
    std::string message;
    if (ModelHasCameraMatrix(*model) && !a.camera) {
        throw Refused{std::string("give ") + n.camera + " fx,fy,cx,cy[,s]: the " + *a.model +
                      " model needs its camera matrix"};
    }
    // A camera matrix the model would not use is refused, not ignored, as in the JSON form.
    if (!ModelHasCameraMatrix(*model) && a.camera) {
        throw Refused{std::string(n.camera) + ": the " + *a.model +
                      " model has no camera matrix (its centre is the image centre)"};
    }
    if (a.camera && !AcceptCameraMatrix(*a.camera, &calibration, &message)) {
        throw Refused{std::string(n.camera) + ": " + message};
    }
    if (!AcceptCoefficients(*a.coefficients, &calibration, &message)) {
        throw Refused{std::string(n.coefficients) + ": " + message};
    }
    return calibration;
}

WarpRequest requestFrom(const CalibrationArguments& a, const ArgumentNames& n, std::string* source,
                        SensorArrays* arrays) {
    std::string message;
    LensModel model = LensModel::kPinhole;
    if (a.model && !AcceptModelName(*a.model, &model, &message)) {
        throw Refused{std::string(n.model) + ": " + message};
    }
    // A pointer keeps "not given" apart from the kPinhole that `model` starts with.
    const LensModel* given = a.model ? &model : nullptr;
    WarpRequest request;
    if (a.calibrationPath || a.calibrationText) {
        request.calibration = calibrationFromFile(a, n, given, source, arrays);
    } else {
        request.calibration = calibrationFromValues(a, n, given);
        *source = "the command line";
    }
    Calibration& calibration = request.calibration;
    if (a.calibrationSize) {
        uint32_t width = 0;
        uint32_t height = 0;
        acceptSize(*a.calibrationSize, n.calibrationSize, &width, &height);
        // The option may fill in a missing size or repeat the stated one, but not contradict it.
        // For a calibration made at 4000x3000, giving 4000x3000 passes and 2000x1500 is refused.
        bool stated = calibration.imageWidth != 0 || calibration.imageHeight != 0;
        if (stated && (calibration.imageWidth != width || calibration.imageHeight != height)) {
            throw Refused{std::string(n.calibrationSize) + " " + std::to_string(width) + "x" +
                          std::to_string(height) + ": the calibration says it was made at " +
                          std::to_string(calibration.imageWidth) + "x" +
                          std::to_string(calibration.imageHeight)};
        }
        calibration.imageWidth = width;
        calibration.imageHeight = height;
    }
    // Comes after the calibration size is settled, because that size is the frame's fallback. With
    // neither known, the request keeps its default frame.
    if (a.frame) {
        acceptSize(*a.frame, n.frame, &request.frameWidth, &request.frameHeight);
    } else if (calibration.imageWidth != 0 && calibration.imageHeight != 0) {
        request.frameWidth = calibration.imageWidth;
        request.frameHeight = calibration.imageHeight;
    }
    if (a.geometry == "67x51" || a.geometry == "2") {
        request.geometry = 2;
    } else if (a.geometry == "35x27" || a.geometry == "1") {
        request.geometry = 1;
    } else {
        throw Refused{std::string(n.geometry) + ": " + QuoteLine(a.geometry) +
                      " is not a grid: give 67x51 (or 2) or 35x27 (or 1)"};
    }
    if (!AcceptOutputCamera(a.outputCamera, &request.outputCamera, &message)) {
        throw Refused{std::string(n.outputCamera) + ": " + message};
    }
    if (a.tiles) {
        if (a.rotations.empty()) {
            throw Refused{std::string(n.tiles) + ": a tiling holds the homographies of a " +
                          n.rotation + ": give one"};
        }
        const std::vector<double>& t = *a.tiles;
        if (t.size() != 2) {
            throw Refused{std::string(n.tiles) + ": must be columns and rows"};
        }
        for (double v : t) {
            // Exact comparison lets through just 1, 2 and 3, so 2.5, 0 and NaN are refused. The
            // conversion below relies on this when it takes whatever is not 1 or 2 for 3.
            if (!(v == 1.0 || v == 2.0 || v == 3.0)) {
                throw Refused{std::string(n.tiles) + ": " +
                              QuoteLine(numberText(t[0]) + "x" + numberText(t[1])) +
                              " is not a tiling CxR of 1 to 3 columns and rows, e.g. 3x3"};
            }
        }
        request.tileColumns = t[0] == 1.0 ? 1u : t[0] == 2.0 ? 2u : 3u;
        request.tileRows = t[1] == 1.0 ? 1u : t[1] == 2.0 ? 2u : 3u;
    }
    // The order given is kept, since several rotations stand for one per tile row.
    for (const std::vector<double>& values : a.rotations) {
        Rotation rotation;
        if (!AcceptRotation(values, &rotation, &message)) {
            throw Refused{std::string(n.rotation) + ": " + message};
        }
        request.rotations.push_back(rotation);
    }
    // Tests whether the tiles option was given, not how many there are, so even 1x1 is refused
    // together with folding.
    if (a.foldRotation && (request.rotations.size() != 1 || a.tiles)) {
        throw Refused{std::string(n.foldRotation) + " folds one " + n.rotation +
                      " into the grid nodes: give exactly one, and no " + n.tiles};
    }
    request.foldRotationIntoGrid = a.foldRotation;
    size_t count = request.rotations.size();
    // None or one passes with every tiling. Three need three tile rows, so three rotations without
    // the tiles option are refused. The tiles must be read before this check.
    if (count > 1 && count != request.tileRows) {
        throw Refused{std::string(n.rotation) + ": given " + std::to_string(count) +
                      " times: give one rotation, or one per tile row (" +
                      std::to_string(request.tileRows) + ")"};
    }
    return request;
}

}  // namespace

CalibrationVerdict BuildWarpFromArguments(const CalibrationArguments& arguments,
                                          const ArgumentNames& names, CalibrationWarp* warp,
                                          std::string* error) {
    try {
        // `source` and `arrays` are written through pointers while later checks can still refuse,
        // so *warp may be partly filled after a refusal. Use it only when the verdict is kBuilt.
        warp->request = requestFrom(arguments, names, &warp->source, &warp->arrays);
    } catch (const Refused& refused) {
        *error = refused.message;
        return CalibrationVerdict::kRefusedInput;
    }
    std::string why;
    // The arguments passed every check by now, so a failure here gets its own verdict, which
    // callers can tell from wrong input.
    if (!BuildRecordFromCalibration(warp->request, &warp->record, &warp->report, &why)) {
        *error = "the calibration gives no warp: " + why;
        return CalibrationVerdict::kRefusedBuilder;
    }
    return CalibrationVerdict::kBuilt;
}

}  // namespace zaniq
