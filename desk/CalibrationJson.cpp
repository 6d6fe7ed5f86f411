/*
 * Turns the text of a calibration file into a Calibration and, for Android's form, the two sensor
 * rectangles. ParseCalibrationJson looks at the keys to choose between two readers, and each
 * reader refuses foreign keys first and then puts its values through the rules of
 * CalibrationInput.h. A refusal anywhere below is thrown and ends in that one function, which
 * clears both outputs and returns false with a message. The two file readers load the text first
 * and put the path in front of what the parser says; one of them also hands text that is not JSON
 * to the OpenCV parser.
 */
#include "CalibrationJson.h"

#include <cmath>
#include <vector>

#include "CalibrationInput.h"
#include "InputRules.h"
#include "StrictJson.h"
#include "ToolSupport.h"

namespace zaniq {
namespace {

using nlohmann::json;

constexpr const char* kIntrinsics = "android.lens.intrinsicCalibration";
constexpr const char* kDistortion = "android.lens.distortion";
constexpr const char* kPreCorrection = "android.sensor.info.preCorrectionActiveArraySize";
constexpr const char* kActive = "android.sensor.info.activeArraySize";

// The result refers into `object`, so it is valid only as long as the parsed root lives.
// FailJsonField has to leave by throwing, since the line after the check would otherwise
// dereference end().
const json& require(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        FailJsonField(key, "missing");
    }
    return *it;
}

std::vector<double> numbers(const json& value, const std::string& field) {
    if (!value.is_array()) {
        FailJsonField(field, "must be an array of numbers");
    }
    std::vector<double> out;
    for (size_t i = 0; i < value.size(); ++i) {
        const json& element = value[i];
        // Names the element for the message: the first entry of "camera" is reported as
        // "camera[0]".
        const std::string at = field + "[" + std::to_string(i) + "]";
        // A boolean is not a number to the library either, so the next check would refuse it too;
        // testing it first gives it its own message.
        if (element.is_boolean()) {
            FailJsonField(at, BooleanRefused());
        }
        if (!element.is_number()) {
            FailJsonField(at, "must be a number");
        }
        out.push_back(element.get<double>());
    }
    return out;
}

// Applies a rule of CalibrationInput.h, naming the field on refusal.
void apply(bool accepted, const std::string& field, const std::string& message) {
    if (!accepted) {
        FailJsonField(field, message);
    }
}

void readImageSize(const json& value, const std::string& field, Calibration* calibration) {
    std::vector<double> size = numbers(value, field);
    if (size.size() != 2) {
        FailJsonField(field, "must be [width, height]");
    }
    std::string message;
    // `apply` takes the message by reference and reads it in its body, after AcceptImageSize has
    // run and filled it, so the order in which the arguments are evaluated does not matter.
    apply(AcceptImageSize(size[0], size[1], &calibration->imageWidth, &calibration->imageHeight,
                          &message),
          field, message);
}

// A whole number in 0..65535 (callers checked), as the integer it is.
int32_t smallWholeToInt32(double whole) {
    // Converting a double outside the range of int32_t is undefined, so the range check in
    // readArray must come before this call.
    return static_cast<int32_t>(whole);
}

// [left, top, width, height]: left and top whole numbers in 0..65535, the size by the
// image-size rule.
ZANRectangle readArray(const json& value, const std::string& field) {
    std::vector<double> r = numbers(value, field);
    if (r.size() != 4) {
        FailJsonField(field, "must be [left, top, width, height]");
    }
    const char* names[2] = {"left", "top"};
    for (size_t i = 0; i < 2; ++i) {
        // Written as a negated "in range" test so that a value that compares false with everything
        // is refused too. 12.5 fails because its floor is 12, and 65536 fails the upper bound.
        if (!(r[i] >= 0.0 && r[i] <= 65535.0 && r[i] == std::floor(r[i]))) {
            FailJsonField(field, std::string(names[i]) + " must be a whole number in 0..65535");
        }
    }
    uint32_t width = 0;
    uint32_t height = 0;
    std::string message;
    apply(AcceptImageSize(r[2], r[3], &width, &height, &message), field, message);
    return ZANRectangle{smallWholeToInt32(r[0]), smallWholeToInt32(r[1]),
                        static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

void readOurs(const json& root, Calibration* calibration) {
    // Unknown keys are looked for before required ones, so a misspelt "coefficient" is reported
    // under that name and not as missing "coefficients".
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string& key = it.key();
        if (key != "model" && key != "camera" && key != "coefficients" && key != "imageSize") {
            FailJsonField(key, "unknown field");
        }
    }
    const json& model = require(root, "model");
    if (!model.is_string()) {
        FailJsonField("model", "must be a string");
    }
    std::string message;
    // The model is stored first because the steps below depend on it: ModelHasCameraMatrix reads
    // it, and AcceptCoefficients is handed only the numbers and the calibration.
    apply(AcceptModelName(model.get<std::string>(), &calibration->model, &message), "model",
          message);
    if (ModelHasCameraMatrix(calibration->model)) {
        apply(AcceptCameraMatrix(numbers(require(root, "camera"), "camera"), calibration, &message),
              "camera", message);
    } else if (root.contains("camera")) {
        FailJsonField("camera", "the " + model.get<std::string>() +
                                    " model has no camera matrix (its centre is the image "
                                    "centre)");
    }
    apply(AcceptCoefficients(numbers(require(root, "coefficients"), "coefficients"), calibration,
                             &message),
          "coefficients", message);
    // The check must stay in front of the lookup: on a const object, operator[] with an absent key
    // is undefined. Without the field the image size keeps the value it had after the reset.
    if (root.contains("imageSize")) {
        readImageSize(root["imageSize"], "imageSize", calibration);
    }
}

void readAndroid(const json& root, Calibration* calibration, SensorArrays* arrays) {
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string& key = it.key();
        if (key != kIntrinsics && key != kDistortion && key != kPreCorrection && key != kActive) {
            // With "model" next to "android.lens.distortion", "model" lacks the prefix and gets
            // the longer message; a misspelt "android.lens.distort" gets the short one.
            FailJsonField(key, key.rfind("android.", 0) == 0
                                   ? "unknown field"
                                   : "unknown field (Android's keys and ours do not mix)");
        }
    }
    calibration->model = LensModel::kAndroid;
    std::vector<double> intrinsics = numbers(require(root, kIntrinsics), kIntrinsics);
    // The count is checked here because the skew is optional in our own "camera" but required
    // under Android's key, so four numbers are refused.
    if (intrinsics.size() != 5) {
        FailJsonField(kIntrinsics, "must hold five numbers fx, fy, cx, cy, s");
    }
    std::string message;
    apply(AcceptCameraMatrix(intrinsics, calibration, &message), kIntrinsics, message);
    apply(
        AcceptCoefficients(numbers(require(root, kDistortion), kDistortion), calibration, &message),
        kDistortion, message);
    arrays->given = true;
    arrays->preCorrection = readArray(require(root, kPreCorrection), kPreCorrection);
    // The intrinsics are measured from this array's corner, so its width and height are the image
    // size, and its left and top do not enter the calibration.
    calibration->imageWidth = static_cast<uint32_t>(arrays->preCorrection.width);
    calibration->imageHeight = static_cast<uint32_t>(arrays->preCorrection.height);
    if (root.contains(kActive)) {
        arrays->activeGiven = true;
        // Only stored for the caller; the calibration takes nothing from the active array.
        arrays->active = readArray(root[kActive], kActive);
    }
}

}  // namespace

bool ParseCalibrationJson(const std::string& jsonText, Calibration* calibration,
                          SensorArrays* arrays, std::string* error) {
    *calibration = Calibration();
    *arrays = SensorArrays();
    try {
        json root = ParseStrictJson(jsonText);
        if (!root.is_object()) {
            FailJsonField("(top level)", "must be an object");
        }
        // A single key with the prefix selects Android's form, and that reader then refuses our
        // keys. An empty object has none, so it goes to readOurs and is refused for its missing
        // "model".
        bool android = false;
        for (auto it = root.begin(); it != root.end(); ++it) {
            android = android || it.key().rfind("android.", 0) == 0;
        }
        if (android) {
            readAndroid(root, calibration, arrays);
        } else {
            readOurs(root, calibration);
        }
    } catch (const JsonFieldError& e) {
        *error = e.message;
        *calibration = Calibration();
        *arrays = SensorArrays();
        return false;
    } catch (const json::exception& e) {
        // What the parser itself refuses beyond syntax, e.g. "number overflow parsing
        // '1e400'", without its "[json.exception...] " tag.
        const std::string what = e.what();
        // Finds the end of the tag; adding 2 skips the bracket and the blank. A text without "] "
        // is used whole.
        const size_t tag = what.find("] ");
        *error = "malformed JSON: " + (tag == std::string::npos ? what : what.substr(tag + 2));
        *calibration = Calibration();
        *arrays = SensorArrays();
        return false;
    }
    return true;
}

namespace {

// Clears both outputs before reading, so they are empty when the file can't be read. This reset
// also matters for OpenCV files, whose parser is not given the arrays. The size limit holds for
// those files as well.
bool readText(const std::string& path, std::string* text, Calibration* calibration,
              SensorArrays* arrays, std::string* error) {
    *calibration = Calibration();
    *arrays = SensorArrays();
    try {
        *text = ReadWholeFile(path, kMaxJsonBytes);
    } catch (const UsageError& e) {
        *error = e.message;
        return false;
    }
    return true;
}

bool parseJsonFile(const std::string& path, const std::string& text, Calibration* calibration,
                   SensorArrays* arrays, std::string* error) {
    // The parser knows only field names, so the path is added here.
    if (!ParseCalibrationJson(text, calibration, arrays, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace

bool ReadCalibrationJson(const std::string& path, Calibration* calibration, SensorArrays* arrays,
                         std::string* error) {
    std::string text;
    return readText(path, &text, calibration, arrays, error) &&
           parseJsonFile(path, text, calibration, arrays, error);
}

bool ReadCalibrationFile(const std::string& path, LensModel openCvModel, Calibration* calibration,
                         SensorArrays* arrays, std::string* error) {
    std::string text;
    if (!readText(path, &text, calibration, arrays, error)) {
        return false;
    }
    // The first character after a UTF-8 byte-order mark and blanks.
    const size_t start =
        text.find_first_not_of(" \t\r\n", text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    // An empty or blank text has no first character; it must not be indexed and goes to the OpenCV
    // parser.
    if (start != std::string::npos && text[start] == '{') {
        return parseJsonFile(path, text, calibration, arrays, error);
    }
    return ParseOpenCvCalibration(text, path, openCvModel, calibration, error);
}

}  // namespace zaniq
