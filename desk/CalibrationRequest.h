// A warp request from what a user gives `zaniq make-warp` or the Python module's
// Warp.from_calibration: the same rules and the same words for both, with each one's own
// names for the options in the messages. Text parsing (the tool's "WxH", "a,b,c") stays
// with the caller; values arrive here as numbers and names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Calibration.h"
#include "CalibrationJson.h"
#include "ZanIQUtils.h"

namespace zaniq {

struct CalibrationArguments {
    std::optional<std::string> model;
    std::optional<std::vector<double>> camera;        // fx, fy, cx, cy[, skew]
    std::optional<std::vector<double>> coefficients;  // the model's, in its own order
    // A calibration file: JSON when its first character other than a blank (after a
    // UTF-8 byte-order mark) is '{', else OpenCV's YAML or XML (which needs the model).
    std::optional<std::string> calibrationPath;
    std::optional<std::string> calibrationText;          // or the text of a JSON calibration
    std::optional<std::vector<double>> calibrationSize;  // width, height
    // Left out: the size the calibration was made at, if it says one, else 4000 x 3000.
    std::optional<std::vector<double>> frame;
    std::string geometry = "67x51";  // "67x51" or "2", "35x27" or "1"
    std::string outputCamera = "keep";
    std::vector<std::vector<double>> rotations;  // none, one, or one per tile row
    std::optional<std::vector<double>> tiles;    // columns, rows; left out 1 x 1
    bool foldRotation = false;  // the one rotation into the grid nodes instead of tiles
};

// How the caller's options are called in messages.
struct ArgumentNames {
    const char* model;
    const char* camera;
    const char* coefficients;
    const char* calibration;
    const char* calibrationSize;
    const char* frame;
    const char* geometry;
    const char* outputCamera;
    const char* rotation;
    const char* tiles;
    const char* foldRotation;
};
extern const ArgumentNames kToolArgumentNames;    // "--model", "--camera", ...
extern const ArgumentNames kModuleArgumentNames;  // "model", "camera", ...

// What was built and from what.
struct CalibrationWarp {
    WarpRequest request;
    WarpBuildReport report;
    OXAWarpsCropTransform record;
    std::string source;   // "the command line", "JSON calibration PATH", ...
    SensorArrays arrays;  // Android's arrays, when the calibration came in Android's form
};

enum class CalibrationVerdict {
    kBuilt,
    kRefusedInput,    // the arguments or the calibration file (the tool's exit status 2)
    kRefusedBuilder,  // the builder found no warp for them (exit status 1)
};

// Judges the arguments, reads the calibration and builds the record. On refusal `error`
// is one line without a prefix, naming the option (by `names`) or the path.
CalibrationVerdict BuildWarpFromArguments(const CalibrationArguments& arguments,
                                          const ArgumentNames& names, CalibrationWarp* warp,
                                          std::string* error);

// The output-camera rule's name as the options spell it ("keep", "inside", "whole").
const char* OutputCameraName(OutputCamera camera);

}  // namespace zaniq
