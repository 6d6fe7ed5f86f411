// A calibration in a JSON file (desk JSON library), read strictly like a warp description:
// unknown fields and keys given twice are refused, and every message names the field.
// Two forms, told apart by their keys:
//
// Ours, for every model:
//   {"model": "pinhole",                     // pinhole fisheye android ptlens poly3 poly5
//    "camera": [fx, fy, cx, cy, skew],       // skew optional; none for ptlens/poly3/poly5
//    "coefficients": [k1, k2, p1, p2, k3],   // the model's own order and count
//    "imageSize": [width, height]}           // optional: the size the calibration was
//                                            // made at; left out, the frame's
//
// Android's camera characteristics, under their own keys (the model is "android"):
//   {"android.lens.intrinsicCalibration": [fx, fy, cx, cy, s],
//    "android.lens.distortion": [kappa1, kappa2, kappa3, kappa4, kappa5],
//    "android.sensor.info.preCorrectionActiveArraySize": [left, top, width, height],
//    "android.sensor.info.activeArraySize": [left, top, width, height]}   // optional
// The intrinsics are in pixels of the pre-correction active array (origin at its top-left),
// whose width and height become the calibration's image size. Rectangles are as the camera
// metadata holds them (left, top, width, height, in pixels of the pixel array; Java's Rect
// gives right and bottom instead). Both rectangles are returned as given: positions an
// application reports are in the active array, which can be offset inside the
// pre-correction array, by (active.left - preCorrection.left, active.top -
// preCorrection.top).
//
// Values pass the rules of CalibrationInput.h, with the field in front of their message.
#pragma once

#include <string>

#include "Calibration.h"
#include "ZanIQUtils.h"

namespace zaniq {

// Android's arrays, when the calibration came in Android's form.
struct SensorArrays {
    bool given = false;  // the Android form was read
    ZANRectangle preCorrection{};
    bool activeGiven = false;  // android.sensor.info.activeArraySize was there
    ZANRectangle active{};
};

// Fills *calibration (reset first) and *arrays from JSON text. False with `error` naming
// the field ("field 'camera[0]': fx 0 is not above 0").
bool ParseCalibrationJson(const std::string& jsonText, Calibration* calibration,
                          SensorArrays* arrays, std::string* error);
// The same from a file; `error` starts with the path ("PATH: field 'model': missing").
bool ReadCalibrationJson(const std::string& path, Calibration* calibration, SensorArrays* arrays,
                         std::string* error);

// A calibration file in any form the desk reads: JSON (either form above) when its first
// character other than a blank (after a UTF-8 byte-order mark) is '{', else OpenCV's YAML or XML
// file (CalibrationInput.h), whose coefficients are taken for `openCvModel` (pinhole or fisheye:
// OpenCV's files do not say). Errors start with the path.
bool ReadCalibrationFile(const std::string& path, LensModel openCvModel, Calibration* calibration,
                         SensorArrays* arrays, std::string* error);

}  // namespace zaniq
