// Measured lens distortion profiles for the comparison benchmarks, read from the XML lens
// database of Debian's liblensfun-data-v1 (one <distortion .../> element of one lens), with
// built-in copies of the same coefficients when the data package is missing.
//
// The profiles map an undistorted radius to a distorted one, both normalised so that 1 is
// half the shorter side of the frame. That is the direction an OUT_2_IN grid stores: the
// node of an undistorted output position holds the distorted input position.
#pragma once

#include <string>

namespace zaniqcompare {

enum class DistortionModel {
    kPtLens,  // rd = ru * (a ru^3 + b ru^2 + c ru + 1 - a - b - c)
    kPoly3,   // rd = ru * (1 - k1 + k1 ru^2)
    kPoly5,   // rd = ru * (1 + k1 ru^2 + k2 ru^4)
};

struct LensProfile {
    std::string key;          // short name used in benchmark names: "phone" or "barrel"
    std::string description;  // the lens as the database names it, with its focal length
    std::string source;       // file it came from, or why the built-in copy was used
    DistortionModel model = DistortionModel::kPtLens;
    double a = 0.0;  // ptlens a, or k1 of the polynomial models
    double b = 0.0;  // ptlens b, or k2 of poly5
    double c = 0.0;  // ptlens c

    // Distorted radius of an undistorted normalised radius.
    double DistortRadius(double ru) const;
    // Inverse of DistortRadius by Newton's method (the profiles used here are monotonic over
    // the radii the benchmarks need); NaN when it does not converge.
    double UndistortRadius(double rd) const;
};

// The two profiles of the comparison: a phone main camera (mild, wavy distortion) and a
// strong barrel lens. dataDir is the lens database directory; when a file or lens is
// missing the built-in coefficients are used and `source` says so.
LensProfile LoadPhoneProfile(const std::string& dataDir);
LensProfile LoadBarrelProfile(const std::string& dataDir);

// The database directory: $ZANIQ_LENS_DATA_DIR if set, else the Debian location.
std::string DefaultLensDataDir();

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
