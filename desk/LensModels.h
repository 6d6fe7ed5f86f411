// The calibration models in closed form: a camera matrix and the distortion of normalised
// positions, undistorted to distorted. Internal to the record builder (Calibration.cpp) and
// its tests; every value is computed in double with + - * / and sqrt (and our own arc
// tangent for the fisheye model), so the same inputs give the same bits on every build.
#pragma once

#include <string>
#include <vector>

#include "Calibration.h"

namespace zaniq {
namespace lens {

// K = [[fx, skew, cx], [0, fy, cy], [0, 0, 1]] in pixels of a frame, origin at its top-left.
struct Camera {
    double fx = 0.0;
    double fy = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double skew = 0.0;
};

// Pixel to normalised position (K^-1) and back (K).
void Normalise(const Camera& camera, double u, double v, double* x, double* y);
void Project(const Camera& camera, double x, double y, double* u, double* v);

// A model with its coefficients, checked once (Check) and then evaluated.
class Distortion {
  public:
    Distortion(LensModel model, const std::vector<double>& coefficients);

    // "" when the coefficient count fits the model and every value is finite; else the
    // reason, naming the field.
    std::string Check() const;

    // The distorted normalised position of the undistorted (x, y). False when the model is
    // not defined there: a rational pinhole model whose denominator is not positive, or a
    // position whose radius lies where the model's radius stops growing (the lens folds),
    // or, for the fisheye model, where the arc tangent series leaves its calibrated field.
    bool Distort(double x, double y, double* xd, double* yd) const;

    // The undistorted position whose distortion is (xd, yd): a search of fixed iteration
    // counts (bisection on the radius for the radial models, Newton with a fixed count for
    // the models with tangential terms). False when no position within the model's
    // growing range reaches (xd, yd).
    bool Undistort(double xd, double yd, double* x, double* y) const;

    LensModel model() const { return model_; }

  private:
    // The distorted radius over the undistorted one at squared radius r2; false where the
    // distorted radius no longer grows with the radius (or a rational model's denominator
    // is not positive).
    bool radialAt(double r2, double* factor) const;
    bool distortRadial(double x, double y, double* xd, double* yd) const;
    bool distortTangential(double x, double y, double* xd, double* yd) const;
    bool undistortFisheye(double xd, double yd, double* x, double* y) const;

    LensModel model_;
    std::vector<double> c_;
    // Pinhole / Android: k1..k6 (unused ones 0), p1, p2.
    double k_[6] = {0, 0, 0, 0, 0, 0};
    double p1_ = 0.0;
    double p2_ = 0.0;
};

// The camera matrix the lens-database models stand for: centre at the image centre, radius
// normalised to half the shorter side.
Camera ProfileCamera(double width, double height);

}  // namespace lens
}  // namespace zaniq
