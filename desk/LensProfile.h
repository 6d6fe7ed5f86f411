// Radial lens profiles of the XML lens database (Debian's liblensfun-data-v1): the
// <distortion .../> calibration of one lens at one focal length, read through libxml2.
//
// The profiles map an undistorted radius to a distorted one, both normalised so that 1 is
// half the shorter side of the frame, centred on the frame: the direction a grid node
// stores (the node of an undistorted output position holds the distorted input position).
#pragma once

#include <string>

#include "Calibration.h"

namespace zaniq {

struct LensProfile {
    std::string description;               // maker, lens as the database names them, focal length
    std::string source;                    // the file it came from
    LensModel model = LensModel::kPtLens;  // kPtLens, kPoly3 or kPoly5
    double a = 0.0;                        // ptlens a, or k1 of the polynomial models
    double b = 0.0;                        // ptlens b, or k2 of poly5
    double c = 0.0;                        // ptlens c
    double cropFactor = 0.0;               // of the camera the profile was made on (0: none given)

    // Distorted radius of an undistorted normalised radius:
    //   ptlens rd = ru (a ru^3 + b ru^2 + c ru + 1 - a - b - c)
    //   poly3  rd = ru (1 - k1 + k1 ru^2)
    //   poly5  rd = ru (1 + k1 ru^2 + k2 ru^4)
    double DistortRadius(double ru) const;
    // Inverse of DistortRadius by Newton's method (for profiles monotonic over the radii
    // asked); NaN when it does not converge.
    double UndistortRadius(double rd) const;
    // The profile as a calibration: its model and coefficients (a, b, c; k1; k1, k2), no
    // camera matrix, the frame's size.
    Calibration ToCalibration() const;
};

// Which profile to read.
struct LensQuery {
    // The lens as its <model> element names it (translations, <model lang="...">, are not
    // names): the lenses whose name is this exactly, else those whose name contains it
    // (all of them of one name).
    std::string lens;
    // A focal length the database calibrated the lens at (no interpolation between them).
    double focalMm = 0.0;
    // The <cropfactor> of the calibration, when the database lists the lens more than once
    // (calibrated on several cameras) with a profile at that focal length; 0: any.
    double cropFactor = 0.0;
};

// Reads the profile `query` names from one database file. An attribute the element leaves
// out is 0. False with `error` naming the path and the reason (no such lens, several
// match, no profile at that focal length and which there are, several at it and their
// crop factors, a model other than ptlens/poly3/poly5, ...).
bool ReadLensProfile(const std::string& path, const LensQuery& query, LensProfile* profile,
                     std::string* error);
// The same on text already read; `name` stands for the path.
bool ParseLensProfile(const std::string& xmlText, const std::string& name, const LensQuery& query,
                      LensProfile* profile, std::string* error);

// Whether this build reads the database (it needs libxml2).
bool LensDatabaseSupported();

// The database directory: $ZANIQ_LENS_DATA_DIR if set, else Debian's location.
std::string DefaultLensDataDir();

}  // namespace zaniq
