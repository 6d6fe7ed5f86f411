// The measured lens profiles of the comparison benchmarks, read from the lens database
// through the desk library, with built-in copies of the same coefficients when the data
// package (Debian's liblensfun-data-v1) or libxml2 is missing.
#pragma once

#include <string>

#include "LensProfile.h"

namespace zaniqcompare {

struct LensProfile : zaniq::LensProfile {
    std::string key;  // short name used in benchmark names: "phone" or "barrel"
};

// The two profiles of the comparison: a phone main camera (mild, wavy distortion) and a
// strong barrel lens. dataDir is the lens database directory; when a file or lens is
// missing the built-in coefficients are used and `source` says so.
LensProfile LoadPhoneProfile(const std::string& dataDir);
LensProfile LoadBarrelProfile(const std::string& dataDir);

using zaniq::DefaultLensDataDir;

// Radial polynomial of the peer library's 5-coefficient camera model (k1, k2, k3; the two
// tangential terms are zero), fitted by least squares to a profile, with the scale of the
// distorted side: the profiles keep radius 1 fixed, so near the centre they scale by
// 1 - a - b - c, which the peer's model expresses as the focal length of the camera matrix
// of the distorted image (scale x that of the undistorted one).
struct RadialPolynomial {
    double scale = 1.0;
    double k1 = 0.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double maxErrorUnits = 0.0;  // largest |fit - profile| of the distorted radius

    double DistortRadius(double ru) const {
        const double r2 = ru * ru;
        return scale * ru * (1.0 + r2 * (k1 + r2 * (k2 + r2 * k3)));
    }
};

// Fits over undistorted radii 0..maxRadius, weighting each radius by the frame area it
// stands for (proportional to the radius).
RadialPolynomial FitRadialPolynomial(const LensProfile& lens, double maxRadius);

// Largest |fit - profile| of the distorted radius over undistorted radii 0..maxRadius.
double FitErrorUnits(const LensProfile& lens, const RadialPolynomial& fit, double maxRadius);

}  // namespace zaniqcompare
