// Reference camera models for the independent check of calibration records: where an ideal
// (undistorted) ray lands on the sensor, and back, computed in double apart from the desk
// library. Two implementations: the formulas of the calibration models written out here
// (with a Newton inverse), and OpenCV's own projection and undistortion when the check is
// built with OpenCV.
#pragma once

#include <memory>
#include <vector>

#include "Calibration.h"

namespace check {

struct Point2 {
    double x;
    double y;
};

// pixel = K n for a normalised position n: u = fx x + skew y + cx, v = fy y + cy.
struct CameraMatrix {
    double fx;
    double fy;
    double cx;
    double cy;
    double skew;
};

// A calibration as it acts on the frame: the lens model, its coefficients, and the camera
// matrix in frame pixels: the calibration's own (for lens-database profiles the image centre
// and half the shorter side, the units their radius is normalised to), moved to the region
// of the calibration image the frame shows and scaled axis by axis to the frame's size. A rotation
// of the ray before the distortion can be part of it (a stabilisation folded into the grid), as
// OpenCV's rotation vector: axis times angle in radians; the ray (x, y, 1) becomes R (x, y, 1).
struct FrameLens {
    zaniq::LensModel model;
    std::vector<double> coefficients;
    CameraMatrix sensor;
    double rotation[3] = {0.0, 0.0, 0.0};
};

FrameLens LensOnFrame(const zaniq::Calibration& calibration, unsigned frameWidth,
                      unsigned frameHeight);

class LensReference {
  public:
    virtual ~LensReference() = default;
    virtual const char* Name() const = 0;
    // False for a lens this reference has no model of.
    virtual bool Covers(const FrameLens& lens) const = 0;
    // Sensor positions (frame pixels) of normalised undistorted positions, their rays turned
    // by the lens's rotation first.
    virtual std::vector<Point2> Distort(const FrameLens& lens,
                                        const std::vector<Point2>& normalised) const = 0;
    // Positions in the pixels of the output camera `output` of sensor positions; NaN where
    // the reference's inverse does not reach the point (its answer does not project back
    // within its stopping distance).
    virtual std::vector<Point2> Undistort(const FrameLens& lens, const std::vector<Point2>& sensor,
                                          const CameraMatrix& output) const = 0;
    // How far from its point on the sensor an undistorted answer may project (px).
    virtual double UndistortStopPx() const = 0;
};

// The models' formulas in double; the inverse by Newton's method to 1e-9 px.
constexpr double kNewtonStopPx = 1e-9;
std::unique_ptr<LensReference> MakeAnalyticReference();
// OpenCV's cv::projectPoints / cv::undistortPoints (pinhole and Android) and
// cv::fisheye::projectPoints / undistortPoints; null when built without OpenCV.
std::unique_ptr<LensReference> MakeOpenCvReference();

// Every reference this build has, the analytic one first.
std::vector<std::shared_ptr<LensReference>> AllReferences();

// How far OpenCV's undistortion is run: its answer reprojects within this distance (px).
constexpr double kUndistortStopPx = 0.002;

}  // namespace check
