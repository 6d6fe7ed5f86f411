// Calibrations as users hand them over: values from the command line or Python, OpenCV's
// own calibration files (YAML or XML), and (desk JSON library, CalibrationJson.h) a JSON
// file. One rule and one message text per value, so the tool and the module refuse the
// same input in the same words (messages without a prefix, as in InputRules.h: the caller
// puts the option, the field or the path in front).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Calibration.h"

namespace zaniq {

// The camera matrix as fx, fy, cx, cy[, skew], in pixels: fx and fy finite and above 0,
// cx, cy and the skew finite. Fills fx..skew (skew 0 when not given).
bool AcceptCameraMatrix(const std::vector<double>& values, Calibration* calibration,
                        std::string* message);
// The coefficients of calibration->model, in its own order: pinhole 4, 5 or 8, fisheye 4,
// android 5, ptlens 3, poly3 1, poly5 2; all finite. Fills calibration->coefficients.
bool AcceptCoefficients(const std::vector<double>& values, Calibration* calibration,
                        std::string* message);
// "pinhole", "fisheye", "android", "ptlens", "poly3", "poly5".
bool AcceptModelName(const std::string& name, LensModel* model, std::string* message);
// "keep", "inside", "whole".
bool AcceptOutputCamera(const std::string& name, OutputCamera* camera, std::string* message);
// A rotation as roll, pitch, yaw in degrees, each within 45 either way (a stabilisation
// correction is a few degrees; record building takes no more).
bool AcceptRotation(const std::vector<double>& values, Rotation* rotation, std::string* message);
// A frame or calibration image size: whole numbers in 1..65536 (pixels of one side).
bool AcceptImageSize(double width, double height, uint32_t* imageWidth, uint32_t* imageHeight,
                     std::string* message);

// Whether the model comes with a camera matrix (the lens-database models do not: their
// centre is the image centre and their radius is normalised to half the shorter side).
bool ModelHasCameraMatrix(LensModel model);
// The coefficients' names in the model's order, e.g. "k1, k2, p1, p2[, k3[, k4, k5, k6]]".
const char* CoefficientNames(LensModel model);

// Reads a calibration file written by OpenCV (camera_matrix, distortion_coefficients,
// image_width, image_height), in its YAML form ("%YAML:1.0" header, !!opencv-matrix nodes)
// or its XML form (<opencv_storage>, type_id="opencv-matrix"); which one is told by the
// text, not the file name. `model` says which model the coefficients are for (OpenCV's
// files do not say): pinhole (4, 5 or 8 coefficients) or fisheye (4). The values pass the
// rules above. False with `error` naming the path and the reason; a form whose library
// was not built in says which Debian package it needs.
bool ReadOpenCvCalibration(const std::string& path, LensModel model, Calibration* calibration,
                           std::string* error);
// The same on text already read; `name` stands for the path in messages.
bool ParseOpenCvCalibration(const std::string& text, const std::string& name, LensModel model,
                            Calibration* calibration, std::string* error);

// Whether this build reads the YAML and the XML form.
bool OpenCvYamlSupported();
bool OpenCvXmlSupported();

}  // namespace zaniq
