// Calibrations as users hand them over: values from the command line or Python, OpenCV's
// own calibration files (YAML or XML), and (desk JSON library) a JSON file. One rule and
// one message text per value, so the tool and the module refuse the same input in the
// same words (messages without a prefix, as in InputRules.h).
#pragma once

#include <string>
#include <vector>

#include "Calibration.h"

namespace zaniq {

// The camera matrix as fx, fy, cx, cy[, skew].
bool AcceptCameraMatrix(const std::vector<double>& values, Calibration* calibration,
                        std::string* message);
// The coefficients of calibration->model, in its own order (count checked per model).
bool AcceptCoefficients(const std::vector<double>& values, Calibration* calibration,
                        std::string* message);
// "pinhole", "fisheye", ...
bool AcceptModelName(const std::string& name, LensModel* model, std::string* message);
// "keep", "inside", "whole"
bool AcceptOutputCamera(const std::string& name, OutputCamera* camera, std::string* message);
// A rotation as roll, pitch, yaw in degrees.
bool AcceptRotation(const std::vector<double>& values, Rotation* rotation, std::string* message);

// Reads a calibration file written by OpenCV (camera_matrix, distortion_coefficients,
// image_width, image_height), in its YAML or XML form. `model` says which model the
// coefficients are for (OpenCV's files do not say). False with `error` naming the path
// and the reason.
bool ReadOpenCvCalibration(const std::string& path, LensModel model, Calibration* calibration,
                           std::string* error);

}  // namespace zaniq
