/*
 * Finds the distortion coefficients of one lens at one focal length in an XML lens database, and
 * maps radii through the resulting polynomial in both directions. Reading runs from
 * ReadLensProfile through ParseLensProfile to readProfile, which picks the matching lens elements,
 * then the distortion element, and copies its coefficients out. The helpers on that path report
 * trouble by throwing Refusal, which ParseLensProfile turns into error text after resetting the
 * profile. Without libxml2 the helpers are compiled out and parsing reports what to install, while
 * the radius functions work as before.
 */
#include "LensProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "InputRules.h"
#include "ToolSupport.h"

#if ZANIQ_HAVE_LIBXML2
#include "XmlDocument.h"
#endif

namespace zaniq {
namespace {

// The slope of DistortRadius at r, which UndistortRadius divides by, so a change to either
// polynomial must be made in both. For ptlens, rd = a r^4 + b r^3 + c r^2 + (1 - a - b - c) r is
// differentiated term by term and evaluated from the highest power down. With a = 0.01, b = c = 0
// and r = 1 it gives 0.04 + 0.99 = 1.03.
double distortDerivative(const LensProfile& lens, double r) {
    switch (lens.model) {
        case LensModel::kPtLens:
            return ((4.0 * lens.a * r + 3.0 * lens.b) * r + 2.0 * lens.c) * r +
                   (1.0 - lens.a - lens.b - lens.c);
        case LensModel::kPoly3:
            return (1.0 - lens.a) + 3.0 * lens.a * r * r;
        case LensModel::kPoly5:
            return 1.0 + r * r * (3.0 * lens.a + 5.0 * lens.b * r * r);
        default:
            return 1.0;
    }
}

#if ZANIQ_HAVE_LIBXML2
// Fifteen significant digits keep decimal input readable in messages: 1.5 prints as 1.5 and 50 as
// 50, with no trailing zeros.
std::string numberText(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// Carries a reason without the file's name; ParseLensProfile puts that in front.
struct Refusal {
    std::string message;
};

// An attribute as a number; absent is 0 (as in every model of the database).
double numberAttribute(const xmlNode* element, const char* name, const std::string& where) {
    std::string text;
    if (!XmlAttribute(element, name, &text)) {
        return 0.0;
    }
    double value = 0.0;
    std::string message;
    if (!ParseNumber(text, &value, &message)) {
        throw Refusal{where + ": attribute " + name + ": " + message};
    }
    // A NaN focal length would equal no request and not even itself, and a non-finite coefficient
    // would spread through the whole polynomial, so both stop here.
    if (!std::isfinite(value)) {
        throw Refusal{where + ": attribute " + name + ": " + text + " is not finite"};
    }
    return value;
}

// The names of a <lens>: its <model> texts, less the translations (lang="..."), which are
// words like "fixed lens" that many lenses share.
std::vector<std::string> modelNames(const xmlNode* lens) {
    std::vector<std::string> names;
    std::string language;
    for (const xmlNode* model : XmlChildren(lens, "model")) {
        // Only the presence of lang counts; the language read is not used.
        if (!XmlAttribute(model, "lang", &language)) {
            names.push_back(XmlText(model));
        }
    }
    return names;
}

// A lens's <cropfactor> (0 when it gives none).
double cropFactorOf(const xmlNode* lens, const std::string& where) {
    // The first cropfactor element decides. The 0 for a missing one is the same value that means
    // "any" in a query, so a request cannot single out lenses that give none.
    const std::vector<const xmlNode*> crop = XmlChildren(lens, "cropfactor");
    if (crop.empty()) {
        return 0.0;
    }
    double value = 0.0;
    std::string message;
    if (!ParseNumber(XmlText(crop.front()), &value, &message)) {
        throw Refusal{where + ": cropfactor: " + message};
    }
    return value;
}

// The lenses `query` names: those whose name is query.lens exactly, else those whose name
// contains it (all of one name), then those of the crop factor asked for.
std::vector<const xmlNode*> findLenses(const xmlNode* root, const LensQuery& query,
                                       std::string* matchedName) {
    // Both lists are gathered in one pass, but the containing names matter only if no exact match
    // turns up. Asking for "50mm" therefore finds the lens of that name even when "50mm Macro" is
    // also listed.
    std::vector<const xmlNode*> exact;
    std::vector<std::pair<const xmlNode*, std::string>> containing;
    for (const xmlNode* lens : XmlChildren(root, "lens")) {
        const std::vector<std::string> names = modelNames(lens);
        if (std::find(names.begin(), names.end(), query.lens) != names.end()) {
            exact.push_back(lens);
            continue;
        }
        // Stopping at the first containing name enters a lens once, even when several of its names
        // contain the query.
        for (const std::string& name : names) {
            if (name.find(query.lens) != std::string::npos) {
                containing.emplace_back(lens, name);
                break;
            }
        }
    }
    std::vector<const xmlNode*> found = exact;
    *matchedName = query.lens;
    if (found.empty()) {
        std::vector<std::string> distinct;
        // Names are counted here, not elements: a lens listed once per camera gives several
        // elements under one name, and that is still an unambiguous match.
        for (const auto& lens : containing) {
            if (std::find(distinct.begin(), distinct.end(), lens.second) == distinct.end()) {
                distinct.push_back(lens.second);
            }
            found.push_back(lens.first);
        }
        if (distinct.empty()) {
            throw Refusal{"no lens named '" + query.lens + "'"};
        }
        if (distinct.size() > 1) {
            std::string names;
            // At most five names are spelled out; with seven, the message gives the total, five
            // names and an ellipsis.
            for (size_t i = 0; i < distinct.size() && i < 5; ++i) {
                names += (i == 0 ? "" : "; ") + distinct[i];
            }
            throw Refusal{"'" + query.lens + "' is part of the names of " +
                          std::to_string(distinct.size()) + " lenses (" + names +
                          (distinct.size() > 5 ? "; ..." : "") + "): name one whole"};
        }
        *matchedName = distinct.front();
    }
    // With no crop factor asked for, all matches go on, and readProfile decides whether more than
    // one of them has the focal length.
    if (query.cropFactor == 0.0) {
        return found;
    }
    std::vector<const xmlNode*> ofCrop;
    std::string crops;
    for (const xmlNode* lens : found) {
        const double crop = cropFactorOf(lens, "lens '" + *matchedName + "'");
        // The comparison is exact, without tolerance: a request for 1.5 does not match a lens at
        // 1.53. Rejected values are collected so that the refusal can list what would have
        // matched.
        if (crop == query.cropFactor) {
            ofCrop.push_back(lens);
        } else {
            crops += (crops.empty() ? "" : ", ") + numberText(crop);
        }
    }
    if (ofCrop.empty()) {
        throw Refusal{"lens '" + *matchedName + "' has no calibration at crop factor " +
                      numberText(query.cropFactor) + " (it has " + crops + ")"};
    }
    return ofCrop;
}

// The <distortion> of `lens` at `focal`, or null; the focal lengths it has go to `focals`.
const xmlNode* distortionAt(const xmlNode* lens, double focalMm, const std::string& where,
                            std::vector<double>* focals) {
    // The first distortion element at the focal length wins, in document order. The list of focal
    // lengths is complete only when null is returned, and it is shared between calls, so lengths
    // that several lenses have in common are entered once.
    for (const xmlNode* calibration : XmlChildren(lens, "calibration")) {
        for (const xmlNode* distortion : XmlChildren(calibration, "distortion")) {
            const double focal = numberAttribute(distortion, "focal", where);
            if (focal == focalMm) {
                return distortion;
            }
            if (std::find(focals->begin(), focals->end(), focal) == focals->end()) {
                focals->push_back(focal);
            }
        }
    }
    return nullptr;
}

// Fills the profile field by field and may throw after some are set, so the caller has to discard
// the profile on a Refusal.
void readProfile(const xmlNode* root, const LensQuery& query, LensProfile* profile) {
    if (XmlName(root) != "lensdatabase") {
        throw Refusal{"not a lens database (the root element is <" + XmlName(root) +
                      ">, not <lensdatabase>)"};
    }
    std::string name;
    const std::vector<const xmlNode*> lenses = findLenses(root, query, &name);
    const std::string where = "lens '" + name + "'";
    std::vector<double> focals;
    std::vector<std::pair<const xmlNode*, const xmlNode*>> profiles;  // lens, distortion
    // Lenses without this focal length drop out before matches are counted, so of two entries with
    // the same name, the one that has the focal length is chosen without a crop factor.
    for (const xmlNode* lens : lenses) {
        if (const xmlNode* distortion = distortionAt(lens, query.focalMm, where, &focals)) {
            profiles.emplace_back(lens, distortion);
        }
    }
    if (profiles.empty()) {
        // The lengths arrive in document order, possibly from several lenses, and are sorted for
        // the message.
        std::sort(focals.begin(), focals.end());
        std::string list;
        for (double focal : focals) {
            list += (list.empty() ? "" : ", ") + numberText(focal);
        }
        throw Refusal{where + " has no distortion profile at " + numberText(query.focalMm) + " mm" +
                      (list.empty() ? " (it has none)" : " (it has " + list + " mm)")};
    }
    if (profiles.size() > 1) {
        // The database lists some lenses once per camera they were calibrated on.
        std::string crops;
        for (const auto& found : profiles) {
            crops += (crops.empty() ? "" : ", ") + numberText(cropFactorOf(found.first, where));
        }
        throw Refusal{std::to_string(profiles.size()) + " lenses named '" + name +
                      "' have a profile at " + numberText(query.focalMm) + " mm (crop factors " +
                      crops + "): give the crop factor"};
    }
    const xmlNode* lens = profiles.front().first;
    const xmlNode* distortion = profiles.front().second;
    const std::string at = where + " at " + numberText(query.focalMm) + " mm";
    std::string model;
    XmlAttribute(distortion, "model", &model);
    // The models share the fields a, b and c: k1 goes to a and k2 to b, where DistortRadius and
    // ToCalibration expect them. Fields a model does not use keep the 0 they were reset to.
    if (model == "ptlens") {
        profile->model = LensModel::kPtLens;
        profile->a = numberAttribute(distortion, "a", at);
        profile->b = numberAttribute(distortion, "b", at);
        profile->c = numberAttribute(distortion, "c", at);
    } else if (model == "poly3") {
        profile->model = LensModel::kPoly3;
        profile->a = numberAttribute(distortion, "k1", at);
    } else if (model == "poly5") {
        profile->model = LensModel::kPoly5;
        profile->a = numberAttribute(distortion, "k1", at);
        profile->b = numberAttribute(distortion, "k2", at);
    } else {
        throw Refusal{at + ": distortion model '" + model + "' is not one of ptlens, poly3, poly5"};
    }
    profile->cropFactor = cropFactorOf(lens, where);
    // The maker in front, unless the name starts with it.
    const std::vector<const xmlNode*> makers = XmlChildren(lens, "maker");
    const std::string maker = makers.empty() ? "" : XmlText(makers.front());
    // rfind from position 0 can match only at the start, which makes it a prefix test. An empty
    // maker counts as already named, so no stray blank is put in front.
    const bool named = maker.empty() || name.rfind(maker, 0) == 0;
    profile->description =
        (named ? "" : maker + " ") + name + " (" + numberText(query.focalMm) + " mm)";
}
#endif

}  // namespace

// The constant term of ptlens and poly3 makes radius 1 map to exactly 1 in formula, whatever the
// coefficients; poly5 instead maps 1 to 1 + a + b. For ptlens with b = -0.02 and a = c = 0, a
// radius of 0.5 gives 0.5 * (1.02 - 0.005) = 0.5075.
double LensProfile::DistortRadius(double ru) const {
    switch (model) {
        case LensModel::kPtLens:
            return ru * (((a * ru + b) * ru + c) * ru + (1.0 - a - b - c));
        case LensModel::kPoly3:
            return ru * ((1.0 - a) + a * ru * ru);
        case LensModel::kPoly5:
            return ru * (1.0 + ru * ru * (a + b * ru * ru));
        default:
            return ru;
    }
}

double LensProfile::UndistortRadius(double rd) const {
    // The distorted radius is a close first guess when distortion is small. Undoing 0.5075 from a
    // ptlens profile with b = -0.02, the first step is about 0.0075 and lands near 0.499998, with
    // 0.5 the answer.
    double r = rd;
    for (int i = 0; i < 50; ++i) {
        const double f = DistortRadius(r) - rd;
        const double step = f / distortDerivative(*this, r);
        r -= step;
        // The 1 in the bound keeps it meaningful near radius 0, where a purely relative one would
        // shrink to nothing. A zero slope makes the step infinite or NaN, which does not pass this
        // test, and the loop runs out to the NaN below.
        if (std::fabs(step) < 1e-14 * (1.0 + std::fabs(r))) {
            return r;
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

Calibration LensProfile::ToCalibration() const {
    Calibration calibration;
    calibration.model = model;
    // The number of coefficients must fit the model, which is why unused fields are left out
    // rather than passed as zeros.
    switch (model) {
        case LensModel::kPoly3:
            calibration.coefficients = {a};
            break;
        case LensModel::kPoly5:
            calibration.coefficients = {a, b};
            break;
        default:
            calibration.coefficients = {a, b, c};
            break;
    }
    return calibration;
}

bool LensDatabaseSupported() {
    // The macro is used as a value here, so the build must define it as a number, 0 included.
    return ZANIQ_HAVE_LIBXML2 != 0;
}

bool ParseLensProfile(const std::string& xmlText, const std::string& name, const LensQuery& query,
                      LensProfile* profile, std::string* error) {
    *profile = LensProfile();
#if ZANIQ_HAVE_LIBXML2
    // The nodes readProfile walks belong to this document; the profile takes copies of the text
    // and numbers, so it outlives the document.
    XmlDocument document;
    std::string why;
    if (!document.Parse(xmlText, &why)) {
        *error = name + ": " + why;
        return false;
    }
    try {
        readProfile(document.Root(), query, profile);
    } catch (const Refusal& refusal) {
        *profile = LensProfile();
        *error = name + ": " + refusal.message;
        return false;
    }
    // Set last, so a profile with a source is one that was read completely.
    profile->source = name;
    return true;
#else
    (void)xmlText;
    (void)query;
    *error = name +
             ": reading the lens database needs libxml2: install Debian's libxml2-dev "
             "and configure again";
    return false;
#endif
}

bool ReadLensProfile(const std::string& path, const LensQuery& query, LensProfile* profile,
                     std::string* error) {
    std::string text;
    try {
        // A failed read is reported in ReadWholeFile's own words, without the path prefix that
        // ParseLensProfile adds.
        text = ReadWholeFile(path, kMaxWholeFileBytes);
    } catch (const UsageError& e) {
        *profile = LensProfile();
        *error = e.message;
        return false;
    }
    return ParseLensProfile(text, path, query, profile, error);
}

std::string DefaultLensDataDir() {
    // Copied into a string at once, since later changes to the environment may invalidate getenv's
    // pointer.
    const char* dir = std::getenv("ZANIQ_LENS_DATA_DIR");
    return dir != nullptr ? std::string(dir) : std::string("/usr/share/lensfun/version_1");
}

}  // namespace zaniq
