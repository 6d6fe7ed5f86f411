/*
 * Turns user-supplied names and numbers into the fields of a calibration request, refusing bad
 * ones with a message. Each Accept function checks its whole input before it writes, so a refusal
 * leaves the target as it was. The model rules come from one table, which supplies the accepted
 * counts, the coefficient names and the list of known models in the messages. The coefficients are
 * judged by the model already stored in the calibration, so that must be set before
 * AcceptCoefficients is called.
 */
#include "CalibrationInput.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zaniq {
namespace {

// The largest rotation a record is built for (a stabilisation correction is a few degrees;
// far beyond, the tiles' homographies bend the frame past any use) and the largest frame
// side, as record building takes them.
constexpr double kLargestRotationDegrees = 45.0;
// Kept as a double because a side is compared with it before being converted to an integer.
constexpr double kLargestSide = 65536.0;

// The shortest of %.15g and %.17g that reads back to the value.
std::string numberText(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    // 0.1 reads back from 15 digits and prints as 0.1, while the sum 0.1 + 0.2 does not and prints
    // as 0.30000000000000004. A refused value is thus never shown rounded to one that would be
    // accepted.
    if (std::strtod(buffer, nullptr) != value) {
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
    }
    return buffer;
}

// Always returns false, so a caller can set the message and leave in one statement.
bool refuse(std::string* message, const std::string& text) {
    *message = text;
    return false;
}

// A whole number in 0..2^32-1 (callers checked), as the unsigned it is.
uint32_t wholeToUint32(double whole) {
    // Converting a double outside the target's range is undefined in C++, so the range test has to
    // come first.
    return static_cast<uint32_t>(whole);
}

bool finiteValue(const std::string& name, double value, std::string* message) {
    if (!std::isfinite(value)) {
        return refuse(message, name + " " + numberText(value) + " is not finite");
    }
    return true;
}

// What the input rules know of each model; its name is Calibration.h's.
struct ModelFacts {
    LensModel model;
    const char* coefficientNames;
    // Accepted coefficient counts (0 ends the list).
    unsigned counts[4];
    bool cameraMatrix;
};

// Brackets in the names mark optional coefficients, and coefficientName strips them. The names
// must follow the order of the coefficient values, since they are looked up by index. The row
// order is also the order in which AcceptModelName lists the models.
constexpr ModelFacts kModels[] = {
    {LensModel::kPinhole, "k1, k2, p1, p2[, k3[, k4, k5, k6]]", {4, 5, 8, 0}, true},
    {LensModel::kFisheye, "k1, k2, k3, k4", {4, 0, 0, 0}, true},
    {LensModel::kAndroid, "kappa1, kappa2, kappa3, kappa4, kappa5", {5, 0, 0, 0}, true},
    {LensModel::kPtLens, "a, b, c", {3, 0, 0, 0}, false},
    {LensModel::kPoly3, "k1", {1, 0, 0, 0}, false},
    {LensModel::kPoly5, "k1, k2", {2, 0, 0, 0}, false},
};

const ModelFacts& factsOf(LensModel model) {
    for (const ModelFacts& facts : kModels) {
        if (facts.model == model) {
            return facts;
        }
    }
    return kModels[0];  // every enumerator is in the table
}

// Joins the counts for a message: 4, 5, 8 becomes "4, 5 or 8", and a single count stands alone.
std::string countsText(const ModelFacts& facts) {
    std::string text;
    size_t n = 0;
    while (n < 4 && facts.counts[n] != 0) {
        ++n;
    }
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            text += i + 1 == n ? " or " : ", ";
        }
        text += std::to_string(facts.counts[i]);
    }
    return text;
}

// The i-th coefficient's name: the list of names without the brackets, split at commas.
std::string coefficientName(const ModelFacts& facts, size_t index) {
    // For pinhole this leaves "k1, k2, p1, p2, k3, k4, k5, k6", so index 4 gives k3.
    std::string names;
    for (const char* c = facts.coefficientNames; *c != '\0'; ++c) {
        if (*c != '[' && *c != ']') {
            names += *c;
        }
    }
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        start = names.find(", ", start);
        // Fewer names than the index asks for: falls back to a number counted from 1.
        if (start == std::string::npos) {
            return "coefficient " + std::to_string(index + 1);
        }
        start += 2;
    }
    // For the last name find returns npos. The length is then still at least what remains, and
    // substr stops at the end of the string.
    return names.substr(start, names.find(", ", start) - start);
}

}  // namespace

bool ModelHasCameraMatrix(LensModel model) {
    return factsOf(model).cameraMatrix;
}

const char* CoefficientNames(LensModel model) {
    return factsOf(model).coefficientNames;
}

bool AcceptCameraMatrix(const std::vector<double>& values, Calibration* calibration,
                        std::string* message) {
    if (values.size() != 4 && values.size() != 5) {
        return refuse(message, "the camera matrix takes fx, fy, cx, cy and an optional skew: " +
                                   std::to_string(values.size()) + " values given");
    }
    const char* names[5] = {"fx", "fy", "cx", "cy", "skew"};
    // All values are tested for finiteness before any sign is looked at, so an fx of -1 together
    // with a NaN cy is reported as the cy problem.
    for (size_t i = 0; i < values.size(); ++i) {
        if (!finiteValue(names[i], values[i], message)) {
            return false;
        }
    }
    for (size_t i = 0; i < 2; ++i) {
        if (!(values[i] > 0.0)) {
            return refuse(message,
                          std::string(names[i]) + " " + numberText(values[i]) + " is not above 0");
        }
    }
    calibration->fx = values[0];
    calibration->fy = values[1];
    calibration->cx = values[2];
    calibration->cy = values[3];
    // Four values reset the skew to 0, so one from an earlier call does not linger.
    calibration->skew = values.size() == 5 ? values[4] : 0.0;
    return true;
}

bool AcceptCoefficients(const std::vector<double>& values, Calibration* calibration,
                        std::string* message) {
    const ModelFacts& facts = factsOf(calibration->model);
    bool countKnown = false;
    for (unsigned count : facts.counts) {
        // The zeros that pad the table are skipped. Without that test an empty list would match
        // them and pass as a valid count.
        countKnown = countKnown || (count != 0 && count == values.size());
    }
    if (!countKnown) {
        const std::string counts = countsText(facts);
        // For poly3 with two values this reads "the poly3 model takes 1 coefficient (k1): 2
        // given".
        return refuse(message, std::string("the ") + LensModelName(facts.model) + " model takes " +
                                   counts + (counts == "1" ? " coefficient (" : " coefficients (") +
                                   facts.coefficientNames + "): " + std::to_string(values.size()) +
                                   " given");
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (!finiteValue(coefficientName(facts, i), values[i], message)) {
            return false;
        }
    }
    calibration->coefficients = values;
    return true;
}

// On a refusal the message lists every name in the table, so a new row shows up there by itself.
bool AcceptModelName(const std::string& name, LensModel* model, std::string* message) {
    if (LensModelFromName(name, model)) {
        return true;
    }
    std::string known;
    for (const ModelFacts& facts : kModels) {
        known += std::string(known.empty() ? "" : ", ") + LensModelName(facts.model);
    }
    return refuse(message, "'" + name + "' is not a lens model (" + known + ")");
}

bool AcceptOutputCamera(const std::string& name, OutputCamera* camera, std::string* message) {
    if (name == "keep") {
        *camera = OutputCamera::kKeepFocal;
    } else if (name == "inside") {
        *camera = OutputCamera::kFitInside;
    } else if (name == "whole") {
        *camera = OutputCamera::kWholeSensor;
    } else {
        return refuse(message, "'" + name + "' is not an output camera (keep, inside, whole)");
    }
    return true;
}

bool AcceptRotation(const std::vector<double>& values, Rotation* rotation, std::string* message) {
    if (values.size() != 3) {
        return refuse(message, "a rotation takes roll, pitch, yaw in degrees: " +
                                   std::to_string(values.size()) + " values given");
    }
    const char* names[3] = {"roll", "pitch", "yaw"};
    // This pass has to precede the range test: a NaN compares false with the limit and would get
    // through it.
    for (size_t i = 0; i < 3; ++i) {
        if (!finiteValue(names[i], values[i], message)) {
            return false;
        }
    }
    for (size_t i = 0; i < 3; ++i) {
        if (std::fabs(values[i]) > kLargestRotationDegrees) {
            return refuse(message, std::string(names[i]) + " " + numberText(values[i]) +
                                       " is beyond 45 degrees either way");
        }
    }
    *rotation = Rotation{values[0], values[1], values[2]};
    return true;
}

bool AcceptImageSize(double width, double height, uint32_t* imageWidth, uint32_t* imageHeight,
                     std::string* message) {
    const char* names[2] = {"width", "height"};
    const double values[2] = {width, height};
    for (size_t i = 0; i < 2; ++i) {
        // Infinity equals its own floor and would pass the whole-number test, so it is caught here
        // and described as not finite.
        if (!finiteValue(names[i], values[i], message)) {
            return false;
        }
        if (values[i] != std::floor(values[i])) {
            return refuse(message, std::string(names[i]) + " " + numberText(values[i]) +
                                       " is not a whole number");
        }
        // Both ends are accepted. A side of 0 is refused, so the 0 x 0 that stands for the frame's
        // own size cannot be given through this function.
        if (values[i] < 1.0 || values[i] > kLargestSide) {
            return refuse(message, std::string(names[i]) + " " + numberText(values[i]) +
                                       " is not in 1..65536");
        }
    }
    *imageWidth = wholeToUint32(width);
    *imageHeight = wholeToUint32(height);
    return true;
}

}  // namespace zaniq
