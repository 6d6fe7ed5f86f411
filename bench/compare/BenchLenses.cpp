#include "BenchLenses.h"

#include <cmath>
#include <utility>

namespace zaniqcompare {

namespace {

// Which lens of the database each profile takes: the file, its <model> text (or a unique
// piece of it) and the focal length of the calibration.
struct ProfileChoice {
    const char* key;
    const char* file;
    const char* lens;
    double focal;
    // The same calibration, for machines without the data package.
    const char* builtInDescription;
    zaniq::LensModel model;
    double a;
    double b;
    double c;
};

// Phone main camera: 4.25 mm f/1.8, 4:3 sensor. Its profile bends both ways (slight barrel
// towards the middle of the radius, pincushion in the corners), typical of phone optics.
constexpr ProfileChoice kPhone{"phone",
                               "misc.xml",
                               "iPhone XS back camera 4.25mm",
                               4.25,
                               "Apple iPhone XS back camera 4.25mm f/1.8 (4.25 mm)",
                               zaniq::LensModel::kPtLens,
                               0.02465,
                               -0.089989,
                               0.111108};

// Action camera in its rectilinear mode, 4:3: about 20 % barrel at the frame corner.
constexpr ProfileChoice kBarrel{"barrel",
                                "actioncams.xml",
                                "GoPro Hero3+ black",
                                15.0,
                                "GoPro Hero3+ black & compatibles (15 mm)",
                                zaniq::LensModel::kPtLens,
                                0.01049,
                                0.01663,
                                -0.40901};

LensProfile loadProfile(const std::string& dataDir, const ProfileChoice& choice) {
    LensProfile profile;
    std::string why;
    zaniq::LensQuery query;
    query.lens = choice.lens;
    query.focalMm = choice.focal;
    if (zaniq::ReadLensProfile(dataDir + "/" + choice.file, query, &profile, &why)) {
        profile.key = choice.key;
        return profile;
    }
    profile.key = choice.key;
    profile.description = choice.builtInDescription;
    profile.model = choice.model;
    profile.a = choice.a;
    profile.b = choice.b;
    profile.c = choice.c;
    profile.source = "built-in coefficients (" + why + ")";
    return profile;
}

}  // namespace

LensProfile LoadPhoneProfile(const std::string& dataDir) {
    return loadProfile(dataDir, kPhone);
}

LensProfile LoadBarrelProfile(const std::string& dataDir) {
    return loadProfile(dataDir, kBarrel);
}

RadialPolynomial FitRadialPolynomial(const LensProfile& lens, double maxRadius) {
    // Linear least squares on rd = s ru + (s k1) ru^3 + (s k2) ru^5 + (s k3) ru^7: normal
    // equations, solved by Gaussian elimination with partial pivoting.
    constexpr int kSamples = 4000;
    constexpr int kTerms = 4;
    double normal[kTerms][kTerms + 1] = {};
    for (int i = 0; i < kSamples; ++i) {
        const double r = (i + 0.5) * maxRadius / kSamples;
        const double weight = r;
        const double r2 = r * r;
        const double basis[kTerms] = {r, r * r2, r * r2 * r2, r * r2 * r2 * r2};
        const double target = lens.DistortRadius(r);
        for (int row = 0; row < kTerms; ++row) {
            for (int col = 0; col < kTerms; ++col) {
                normal[row][col] += weight * basis[row] * basis[col];
            }
            normal[row][kTerms] += weight * basis[row] * target;
        }
    }
    for (int pivot = 0; pivot < kTerms; ++pivot) {
        int best = pivot;
        for (int row = pivot + 1; row < kTerms; ++row) {
            if (std::fabs(normal[row][pivot]) > std::fabs(normal[best][pivot])) {
                best = row;
            }
        }
        for (int col = 0; col <= kTerms; ++col) {
            std::swap(normal[pivot][col], normal[best][col]);
        }
        for (int row = pivot + 1; row < kTerms; ++row) {
            const double factor = normal[row][pivot] / normal[pivot][pivot];
            for (int col = pivot; col <= kTerms; ++col) {
                normal[row][col] -= factor * normal[pivot][col];
            }
        }
    }
    double k[kTerms];
    for (int row = kTerms - 1; row >= 0; --row) {
        double sum = normal[row][kTerms];
        for (int col = row + 1; col < kTerms; ++col) {
            sum -= normal[row][col] * k[col];
        }
        k[row] = sum / normal[row][row];
    }
    RadialPolynomial fit;
    fit.scale = k[0];
    fit.k1 = k[1] / k[0];
    fit.k2 = k[2] / k[0];
    fit.k3 = k[3] / k[0];
    fit.maxErrorUnits = FitErrorUnits(lens, fit, maxRadius);
    return fit;
}

double FitErrorUnits(const LensProfile& lens, const RadialPolynomial& fit, double maxRadius) {
    constexpr int kSamples = 4000;
    double worst = 0.0;
    for (int i = 0; i <= kSamples; ++i) {
        const double r = i * maxRadius / kSamples;
        worst = std::fmax(worst, std::fabs(fit.DistortRadius(r) - lens.DistortRadius(r)));
    }
    return worst;
}

}  // namespace zaniqcompare
