/*
 * Supplies the lens profiles of the comparison and the radial maths on them. Loading searches the
 * lens database as plain text, first for the model name and then for a calibration at the wanted
 * focal length, and falls back to built-in coefficients with the reason noted in the source field.
 * The resulting model and its a, b and c drive the forward polynomial, its derivative and the
 * Newton inverse, so those formulas must change together. The fit then samples the forward
 * polynomial to express a profile in the peer's radial form and measures the remaining error.
 */
#include "LensProfile.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

namespace zaniqcompare {

namespace {

// Which lens of the database each profile takes: the file, a unique piece of the lens's
// <model> text and the focal length of the calibration.
struct ProfileChoice {
    const char* key;
    const char* file;
    // Matched as a case-sensitive piece of the unescaped model text; the first hit in the file
    // wins, so it has to be specific enough.
    const char* modelNeedle;
    // Kept as text because it is also printed in the description; the search compares it as a
    // number.
    const char* focal;
    // The same calibration, for machines without the data package.
    const char* builtInDescription;
    // Model and coefficients of the fallback; what a, b and c mean depends on the model.
    DistortionModel model;
    double a;
    double b;
    double c;
};

// Phone main camera: 4.25 mm f/1.8, 4:3 sensor. Its profile bends both ways (slight barrel
// towards the middle of the radius, pincushion in the corners), typical of phone optics.
constexpr ProfileChoice kPhone{"phone",
                               "misc.xml",
                               "iPhone XS back camera 4.25mm",
                               "4.25",
                               "Apple iPhone XS back camera 4.25mm f/1.8 (4.25 mm)",
                               DistortionModel::kPtLens,
                               0.02465,
                               -0.089989,
                               0.111108};

// Action camera in its rectilinear mode, 4:3: about 20 % barrel at the frame corner.
constexpr ProfileChoice kBarrel{"barrel",
                                "actioncams.xml",
                                "GoPro Hero3+ black",
                                "15",
                                "GoPro Hero3+ black & compatibles (15 mm)",
                                DistortionModel::kPtLens,
                                0.01049,
                                0.01663,
                                -0.40901};

bool readFile(const std::string& path, std::string* text) {
    // Binary mode keeps the bytes as they are. Only a failed open returns false; an empty file is
    // read as empty text and fails later in parseProfile.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

std::string unescapeXml(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (const auto& entity : entities) {
        const std::string from = entity.first;
        size_t pos = 0;
        while ((pos = s.find(from, pos)) != std::string::npos) {
            s.replace(pos, from.size(), entity.second);
            // Each replacement is one character, so this steps just past it and the loop always
            // moves forward: "black &amp; compatibles" becomes "black & compatibles".
            pos += 1;
        }
    }
    return s;
}

// Value of attribute `name` inside one element's text (between '<' and '>'), or "".
std::string attribute(const std::string& element, const std::string& name) {
    // The leading space stops a short name from matching the end of a longer one: "a" looks for a
    // space, then a=", and so passes over beta=". Values must be in double quotes.
    const std::string pattern = " " + name + "=\"";
    const size_t start = element.find(pattern);
    if (start == std::string::npos) {
        return "";
    }
    const size_t valueStart = start + pattern.size();
    const size_t valueEnd = element.find('"', valueStart);
    if (valueEnd == std::string::npos) {
        return "";
    }
    return element.substr(valueStart, valueEnd - valueStart);
}

double number(const std::string& text) {
    if (text.empty()) {
        return 0.0;  // an absent coefficient is zero in every model
    }
    return std::strtod(text.c_str(), nullptr);
}

// Finds the lens whose <model> contains the needle and, inside its <lens> element, the
// distortion calibration at the given focal length.
bool parseProfile(const std::string& xml, const ProfileChoice& choice, LensProfile* out,
                  std::string* why) {
    const std::string modelTag = "<model>";
    size_t pos = 0;
    size_t modelAt = std::string::npos;
    while ((pos = xml.find(modelTag, pos)) != std::string::npos) {
        const size_t textEnd = xml.find("</model>", pos);
        if (textEnd == std::string::npos) {
            break;
        }
        // Unescaped before the comparison because the needle is written as plain text.
        const std::string text =
            unescapeXml(xml.substr(pos + modelTag.size(), textEnd - pos - modelTag.size()));
        if (text.find(choice.modelNeedle) != std::string::npos) {
            modelAt = pos;
            // Stays set even if no calibration is found below; loadProfile then overwrites it
            // together with the model and coefficients.
            out->description = text;
            break;
        }
        pos = textEnd;
    }
    if (modelAt == std::string::npos) {
        *why = std::string("lens \"") + choice.modelNeedle + "\" not found";
        return false;
    }
    // Limits the search to this lens, so that a calibration of the next one is never taken. Only
    // entries after the model tag are seen.
    const size_t lensEnd = xml.find("</lens>", modelAt);
    size_t at = modelAt;
    while ((at = xml.find("<distortion", at)) != std::string::npos && at < lensEnd) {
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) {
            break;
        }
        const std::string element = xml.substr(at, end - at);
        at = end;
        // Comparing numbers lets "4.25" match "4.250". An entry without a focal length counts as 0
        // and matches neither profile.
        if (number(attribute(element, "focal")) != number(choice.focal)) {
            continue;
        }
        const std::string model = attribute(element, "model");
        if (model == "ptlens") {
            out->model = DistortionModel::kPtLens;
            out->a = number(attribute(element, "a"));
            out->b = number(attribute(element, "b"));
            out->c = number(attribute(element, "c"));
        } else if (model == "poly3") {
            // Coefficients a model does not use keep their default of 0 from LensProfile.
            out->model = DistortionModel::kPoly3;
            out->a = number(attribute(element, "k1"));
        } else if (model == "poly5") {
            out->model = DistortionModel::kPoly5;
            out->a = number(attribute(element, "k1"));
            out->b = number(attribute(element, "k2"));
        } else {
            *why = "unsupported distortion model \"" + model + "\"";
            // The first entry at the right focal length decides; later ones are not tried, and the
            // caller falls back to the built-in copy.
            return false;
        }
        out->description += std::string(" (") + choice.focal + " mm)";
        return true;
    }
    *why = std::string("no distortion at ") + choice.focal + " mm";
    return false;
}

// Always returns a usable profile: an unreadable file, a lens not found and an unsupported model
// all end in the built-in coefficients, with the reason in the source field.
LensProfile loadProfile(const std::string& dataDir, const ProfileChoice& choice) {
    LensProfile profile;
    profile.key = choice.key;
    const std::string path = dataDir + "/" + choice.file;
    std::string xml;
    std::string why;
    if (!readFile(path, &xml)) {
        why = "cannot read " + path;
    } else if (parseProfile(xml, choice, &profile, &why)) {
        profile.source = path;
        return profile;
    }
    profile.description = choice.builtInDescription;
    profile.model = choice.model;
    profile.a = choice.a;
    profile.b = choice.b;
    profile.c = choice.c;
    profile.source = "built-in coefficients (" + why + ")";
    return profile;
}

// Slope of DistortRadius, needed for the Newton steps; a change to one formula must be made in the
// other. For ptlens it is 4a r^3 + 3b r^2 + 2c r + (1 - a - b - c), in Horner form.
double distortDerivative(const LensProfile& lens, double r) {
    switch (lens.model) {
        case DistortionModel::kPtLens:
            return ((4.0 * lens.a * r + 3.0 * lens.b) * r + 2.0 * lens.c) * r +
                   (1.0 - lens.a - lens.b - lens.c);
        case DistortionModel::kPoly3:
            return (1.0 - lens.a) + 3.0 * lens.a * r * r;
        case DistortionModel::kPoly5:
            return 1.0 + r * r * (3.0 * lens.a + 5.0 * lens.b * r * r);
    }
    return 1.0;
}

}  // namespace

double LensProfile::DistortRadius(double ru) const {
    switch (model) {
        case DistortionModel::kPtLens:
            // The constant term makes the bracket 1 at ru = 1, so that radius stays fixed. For the
            // barrel coefficients the bracket is about 0.795 at the frame corner (ru = 1.667),
            // giving rd of about 1.325.
            return ru * (((a * ru + b) * ru + c) * ru + (1.0 - a - b - c));
        case DistortionModel::kPoly3:
            return ru * ((1.0 - a) + a * ru * ru);
        case DistortionModel::kPoly5:
            return ru * (1.0 + ru * ru * (a + b * ru * ru));
    }
    return ru;
}

double LensProfile::UndistortRadius(double rd) const {
    // The distorted radius is a close first guess because the profiles stay near the identity. For
    // rd = 0 the first step is 0 and the loop returns at once.
    double r = rd;
    for (int i = 0; i < 50; ++i) {
        const double f = DistortRadius(r) - rd;
        const double step = f / distortDerivative(*this, r);
        r -= step;
        // The tolerance is absolute near 0 and grows with r. A NaN step never passes this test, so
        // such a run ends in the NaN below.
        if (std::fabs(step) < 1e-14 * (1.0 + std::fabs(r))) {
            return r;
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

LensProfile LoadPhoneProfile(const std::string& dataDir) {
    return loadProfile(dataDir, kPhone);
}

LensProfile LoadBarrelProfile(const std::string& dataDir) {
    return loadProfile(dataDir, kBarrel);
}

std::string DefaultLensDataDir() {
    const char* dir = std::getenv("ZANIQ_LENS_DATA_DIR");
    return dir != nullptr ? std::string(dir) : std::string("/usr/share/lensfun/version_1");
}

RadialPolynomial FitRadialPolynomial(const LensProfile& lens, double maxRadius) {
    // Linear least squares on rd = s ru + (s k1) ru^3 + (s k2) ru^5 + (s k3) ru^7: normal
    // equations, solved by Gaussian elimination with partial pivoting.
    constexpr int kSamples = 4000;
    constexpr int kTerms = 4;
    // Four equations with the right-hand side as a fifth column, so that row swaps and
    // eliminations carry it along.
    double normal[kTerms][kTerms + 1] = {};
    for (int i = 0; i < kSamples; ++i) {
        // Samples sit in the middle of 4000 equal intervals, so neither 0 nor maxRadius itself is
        // used; maxRadius must be above 0.
        const double r = (i + 0.5) * maxRadius / kSamples;
        const double weight = r;
        const double r2 = r * r;
        const double basis[kTerms] = {r, r * r2, r * r2 * r2, r * r2 * r2 * r2};
        const double target = lens.DistortRadius(r);
        for (int row = 0; row < kTerms; ++row) {
            for (int col = 0; col < kTerms; ++col) {
                // The weight enters once per product, which makes the fit minimise the sum of r
                // times the squared error.
                normal[row][col] += weight * basis[row] * basis[col];
            }
            normal[row][kTerms] += weight * basis[row] * target;
        }
    }
    for (int pivot = 0; pivot < kTerms; ++pivot) {
        // Taking the largest remaining entry as pivot limits rounding error; the four odd powers
        // are similar in shape, which makes the equations sensitive to it.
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
            // Starts at the pivot column because the entries to its left are already zero.
            for (int col = pivot; col <= kTerms; ++col) {
                normal[row][col] -= factor * normal[pivot][col];
            }
        }
    }
    double k[kTerms];
    // Solves from the last row up, since each row then needs only the unknowns already found.
    for (int row = kTerms - 1; row >= 0; --row) {
        double sum = normal[row][kTerms];
        for (int col = row + 1; col < kTerms; ++col) {
            sum -= normal[row][col] * k[col];
        }
        k[row] = sum / normal[row][row];
    }
    RadialPolynomial fit;
    // The solution holds s, s k1, s k2 and s k3, so dividing by the first recovers the peer's
    // coefficients: 0.95 and 0.019 give scale 0.95 and k1 = 0.02.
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
    // Runs to kSamples inclusive, so both ends of the range are tested. The result is in lens
    // units; on the benchmark frame 0.0001 is 0.15 pixels.
    for (int i = 0; i <= kSamples; ++i) {
        const double r = i * maxRadius / kSamples;
        worst = std::fmax(worst, std::fabs(fit.DistortRadius(r) - lens.DistortRadius(r)));
    }
    return worst;
}

}  // namespace zaniqcompare
