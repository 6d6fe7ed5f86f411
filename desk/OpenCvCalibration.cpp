// OpenCV's calibration files: the values a camera calibration leaves in a cv::FileStorage,
// read from its YAML form (yaml-cpp) or its XML form (libxml2) into one shape, then judged
// by the same rules whichever form they came in.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CalibrationInput.h"
#include "InputRules.h"
#include "ToolSupport.h"

#if ZANIQ_HAVE_YAML_CPP
#include <yaml-cpp/yaml.h>
#endif
#if ZANIQ_HAVE_LIBXML2
#include "XmlDocument.h"
#endif

namespace zaniq {
namespace {

// One top-level value of the file, as the readers found it.
struct StoredValue {
    // kAbsent and kOther are kept apart because the image size may be left out, while a size that
    // is present in the wrong shape is refused.
    enum class Kind { kAbsent, kMatrix, kScalar, kOther };
    Kind kind = Kind::kAbsent;
    // A matrix: its rows, cols and dt as written, and the data's items as text.
    std::string rows;
    std::string cols;
    std::string dt;
    // While this is false the strings above may be partly filled, so matrixValues tests it before
    // reading them.
    bool matrixComplete = false;  // rows, cols, dt and data all there
    // Kept as text so that both file forms go through the same number parser and a refusal can
    // name the item by index.
    std::vector<std::string> data;
    // A scalar: its text.
    std::string text;
};

// The meeting point of the two readers: readYaml or readXml fills it, and judge reads it without
// knowing which. It owns its strings, so the parsed document can be gone by then.
struct StoredCalibration {
    StoredValue cameraMatrix;
    StoredValue coefficients;
    StoredValue width;
    StoredValue height;
};

// A refusal about one value: "KEY: what".
struct ValueError {
    std::string message;
};

// Marked noreturn so that callers can treat the code after a failed check as unreachable and need
// no dummy return.
[[noreturn]] void fail(const std::string& key, const std::string& what) {
    throw ValueError{key + ": " + what};
}

uint64_t wholeCount(const std::string& key, const char* field, const std::string& text) {
    double value = 0.0;
    std::string message;
    if (!ParseNumber(text, &value, &message)) {
        fail(key, std::string(field) + " " + message);
    }
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // The upper limit keeps the cast exact and rows times cols at no more than 1e12, far from
    // overflowing 64 bits.
    if (!(value >= 0.0 && value <= 1e6 && value == std::floor(value))) {
        fail(key, std::string(field) + " " + text + " is not a whole number in 0..1000000");
    }
    return static_cast<uint64_t>(value);  // whole, in 0..1e6
}

// The matrix's numbers, checked against its rows and cols.
std::vector<double> matrixValues(const std::string& key, const StoredValue& value, uint64_t* rows,
                                 uint64_t* cols) {
    // The checks go from missing, to the wrong kind, to incomplete, so the message names the first
    // thing to put right.
    if (value.kind == StoredValue::Kind::kAbsent) {
        fail(key, "missing");
    }
    if (value.kind != StoredValue::Kind::kMatrix) {
        fail(key, "is not an opencv-matrix");
    }
    if (!value.matrixComplete) {
        fail(key, "an opencv-matrix needs rows, cols, dt and data");
    }
    *rows = wholeCount(key, "rows", value.rows);
    *cols = wholeCount(key, "cols", value.cols);
    // One channel of any element type (OpenCV writes d, or f for float matrices).
    if (value.dt.size() != 1 || std::string("ucwsifd").find(value.dt[0]) == std::string::npos) {
        fail(key, "dt '" + value.dt + "' is not a one-channel number type (u c w s i f d)");
    }
    // Callers index the numbers by rows and cols, so the count must agree exactly: 3 x 3 needs
    // nine items. A 1 x 0 matrix with no data passes here and reaches AcceptCoefficients as an
    // empty list.
    if (value.data.size() != *rows * *cols) {
        fail(key, "data holds " + std::to_string(value.data.size()) + " numbers, rows x cols is " +
                      std::to_string(*rows * *cols));
    }
    std::vector<double> numbers;
    for (size_t i = 0; i < value.data.size(); ++i) {
        double number = 0.0;
        std::string message;
        if (!ParseNumber(value.data[i], &number, &message)) {
            fail(key, "data[" + std::to_string(i) + "]: " + message);
        }
        // A float matrix holds floats: its text (nine digits) names the float, which
        // OpenCV reads back, not the nearest double.
        float single = 0.0f;
        // Only an f matrix is narrowed, because the left side of the && skips the call for other
        // types. The text 0.1 then stands for the float 0.100000001490116, while in a d matrix it
        // stays the double 0.1.
        if (value.dt == "f" && !AcceptCoordinate(number, &single, &message)) {
            fail(key, "data[" + std::to_string(i) + "]: " + message);
        }
        numbers.push_back(value.dt == "f" ? static_cast<double>(single) : number);
    }
    return numbers;
}

// Turns text into a number and no more; whether it makes a sensible width or height is left to
// AcceptImageSize.
double sizeValue(const std::string& key, const StoredValue& value) {
    if (value.kind != StoredValue::Kind::kScalar) {
        fail(key, "is not a number");
    }
    double number = 0.0;
    std::string message;
    if (!ParseNumber(value.text, &number, &message)) {
        fail(key, message);
    }
    return number;
}

// Applies the rules in a fixed order, camera matrix, coefficients, image size, and stops at the
// first failure. The calibration is filled along the way, so the caller must reset it after a
// ValueError. Its model must be set beforehand, since that is how the model reaches
// AcceptCoefficients.
void judge(const StoredCalibration& stored, Calibration* calibration) {
    uint64_t rows = 0;
    uint64_t cols = 0;
    std::string message;
    std::vector<double> k = matrixValues("camera_matrix", stored.cameraMatrix, &rows, &cols);
    // Together with the count check in matrixValues this guarantees nine numbers, which the
    // indexing up to k[8] relies on.
    if (rows != 3 || cols != 3) {
        fail("camera_matrix",
             "must be 3 x 3, is " + std::to_string(rows) + " x " + std::to_string(cols));
    }
    // Row-major [fx s cx; 0 fy cy; 0 0 1].
    if (k[3] != 0.0 || k[6] != 0.0 || k[7] != 0.0 || k[8] != 1.0) {
        fail("camera_matrix", "is not a camera matrix (its rows must be fx s cx, 0 fy cy, 0 0 1)");
    }
    // Reorders from row-major to fx, fy, cx, cy, skew. The matrix 800 0 320, 0 810 240, 0 0 1 is
    // passed on as 800, 810, 320, 240, 0.
    if (!AcceptCameraMatrix({k[0], k[4], k[2], k[5], k[1]}, calibration, &message)) {
        fail("camera_matrix", message);
    }
    std::vector<double> d =
        matrixValues("distortion_coefficients", stored.coefficients, &rows, &cols);
    // A row and a column of N numbers flatten to the same list, so both are taken; a 2 x 4 matrix
    // is refused even though its eight numbers could be read in order.
    if (rows != 1 && cols != 1) {
        fail("distortion_coefficients",
             "must be 1 x N or N x 1, is " + std::to_string(rows) + " x " + std::to_string(cols));
    }
    if (!AcceptCoefficients(d, calibration, &message)) {
        fail("distortion_coefficients", message);
    }
    const bool haveWidth = stored.width.kind != StoredValue::Kind::kAbsent;
    const bool haveHeight = stored.height.kind != StoredValue::Kind::kAbsent;
    // The message names the key that is absent, hence image_height when the width is there. With
    // neither present, the calibration keeps its default size.
    if (haveWidth != haveHeight) {
        fail(haveWidth ? "image_height" : "image_width",
             "missing (image_width and image_height "
             "come together)");
    }
    if (haveWidth) {
        const double width = sizeValue("image_width", stored.width);
        const double height = sizeValue("image_height", stored.height);
        if (!AcceptImageSize(width, height, &calibration->imageWidth, &calibration->imageHeight,
                             &message)) {
            fail("image_width, image_height", message);
        }
    }
}

#if ZANIQ_HAVE_YAML_CPP
StoredValue yamlValue(const YAML::Node& root, const char* key) {
    StoredValue value;
    const YAML::Node node = root[key];
    // A key with nothing after it is a YAML null and counts as missing, the same as a key that is
    // not there.
    if (!node.IsDefined() || node.IsNull()) {
        return value;
    }
    if (node.IsScalar()) {
        value.kind = StoredValue::Kind::kScalar;
        value.text = node.Scalar();
        return value;
    }
    // "!!opencv-matrix" resolves through the secondary tag handle.
    const std::string tag = node.Tag();
    const std::string suffix = "opencv-matrix";
    // Only the end of the tag is compared, so the prefix the handle resolves to does not matter.
    // The length test has to come first, or the unsigned subtraction would wrap around for a
    // shorter tag.
    if (!node.IsMap() || tag.size() < suffix.size() ||
        tag.compare(tag.size() - suffix.size(), suffix.size(), suffix) != 0) {
        value.kind = StoredValue::Kind::kOther;
        return value;
    }
    value.kind = StoredValue::Kind::kMatrix;
    // A key a mapping lacks gives an invalid node, which must be asked IsDefined first.
    auto scalar = [&node](const char* name, std::string* text) {
        const YAML::Node field = node[name];
        if (!field.IsDefined() || !field.IsScalar()) {
            return false;
        }
        *text = field.Scalar();
        return true;
    };
    const YAML::Node data = node["data"];
    // The && chain stops at the first missing field and leaves the later ones empty, which does no
    // harm because an incomplete matrix is refused before they are read.
    value.matrixComplete = scalar("rows", &value.rows) && scalar("cols", &value.cols) &&
                           scalar("dt", &value.dt) && data.IsDefined() && data.IsSequence();
    if (value.matrixComplete) {
        for (const YAML::Node& item : data) {
            // A nested item is no number, and is refused as one.
            value.data.push_back(item.IsScalar() ? item.Scalar() : std::string("(not a scalar)"));
        }
    }
    return value;
}

bool readYaml(const std::string& text, StoredCalibration* stored, std::string* error) {
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        *error = "malformed YAML at line " + std::to_string(e.mark.line + 1) + ", column " +
                 std::to_string(e.mark.column + 1) + ": " + e.msg;
        return false;
    }
    // Also catches an empty text, which yaml-cpp loads as a null node.
    if (!root.IsMap()) {
        *error = "not an OpenCV calibration file (no mapping at the top)";
        return false;
    }
    // Walking the nodes can throw as well as loading them; catching it here keeps yaml-cpp's
    // exceptions from escaping to callers that expect a bool.
    try {
        stored->cameraMatrix = yamlValue(root, "camera_matrix");
        stored->coefficients = yamlValue(root, "distortion_coefficients");
        stored->width = yamlValue(root, "image_width");
        stored->height = yamlValue(root, "image_height");
    } catch (const YAML::Exception& e) {
        *error = "unreadable YAML: " + e.msg;
        return false;
    }
    return true;
}
#endif

#if ZANIQ_HAVE_LIBXML2
std::vector<std::string> splitWhitespace(const std::string& text) {
    std::vector<std::string> items;
    size_t at = 0;
    while (true) {
        // After the last item at may be npos; searching from there finds nothing and ends the
        // loop. The text " 1 2\n3" gives 1, 2, 3, and a blank text gives no items.
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos) {
            return items;
        }
        size_t end = text.find_first_of(" \t\r\n", at);
        items.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
}

StoredValue xmlValue(const xmlNode* root, const char* key) {
    StoredValue value;
    const std::vector<const xmlNode*> found = XmlChildren(root, key);
    if (found.empty()) {
        return value;
    }
    // If the key occurs more than once, the first element counts.
    const xmlNode* node = found.front();
    std::string type;
    XmlAttribute(node, "type_id", &type);
    if (type == "opencv-matrix") {
        value.kind = StoredValue::Kind::kMatrix;
        const auto rows = XmlChildren(node, "rows");
        const auto cols = XmlChildren(node, "cols");
        const auto dt = XmlChildren(node, "dt");
        const auto data = XmlChildren(node, "data");
        // Presence is enough here; what the four elements contain is judged later in matrixValues.
        value.matrixComplete = !rows.empty() && !cols.empty() && !dt.empty() && !data.empty();
        if (value.matrixComplete) {
            value.rows = XmlText(rows.front());
            value.cols = XmlText(cols.front());
            const std::vector<std::string> dtItems = splitWhitespace(XmlText(dt.front()));
            // Surrounding blanks are dropped from a single item, so " d " becomes "d". Anything
            // else is kept as written, to be refused and quoted by matrixValues.
            value.dt = dtItems.size() == 1 ? dtItems.front() : XmlText(dt.front());
            value.data = splitWhitespace(XmlText(data.front()));
        }
        // The same trimming for rows and cols: " 3 " becomes "3", while "3 3" stays whole for
        // wholeCount to judge. In an incomplete matrix both are empty and remain so.
        const std::vector<std::string> r = splitWhitespace(value.rows);
        const std::vector<std::string> c = splitWhitespace(value.cols);
        value.rows = r.size() == 1 ? r.front() : value.rows;
        value.cols = c.size() == 1 ? c.front() : value.cols;
        return value;
    }
    // A typed element or one with children is present but not a plain value. As kOther it is
    // refused in any role, not mistaken for a missing key.
    if (!type.empty() || !XmlChildren(node).empty()) {
        value.kind = StoredValue::Kind::kOther;
        return value;
    }
    const std::vector<std::string> items = splitWhitespace(XmlText(node));
    // An empty element has no items and becomes kOther, so an empty image_width is refused here,
    // whereas an empty one in YAML counts as missing.
    value.kind = items.size() == 1 ? StoredValue::Kind::kScalar : StoredValue::Kind::kOther;
    value.text = items.size() == 1 ? items.front() : "";
    return value;
}

bool readXml(const std::string& text, StoredCalibration* stored, std::string* error) {
    XmlDocument document;
    if (!document.Parse(text, error)) {
        return false;
    }
    const xmlNode* root = document.Root();
    if (XmlName(root) != "opencv_storage") {
        *error = "not an OpenCV calibration file (the root element is <" + XmlName(root) +
                 ">, not <opencv_storage>)";
        return false;
    }
    // The values are copied out as strings while the document still exists; its nodes must not be
    // used after this function returns.
    stored->cameraMatrix = xmlValue(root, "camera_matrix");
    stored->coefficients = xmlValue(root, "distortion_coefficients");
    stored->width = xmlValue(root, "image_width");
    stored->height = xmlValue(root, "image_height");
    return true;
}
#endif

}  // namespace

bool OpenCvYamlSupported() {
    return ZANIQ_HAVE_YAML_CPP != 0;
}

bool OpenCvXmlSupported() {
    return ZANIQ_HAVE_LIBXML2 != 0;
}

bool ParseOpenCvCalibration(const std::string& text, const std::string& name, LensModel model,
                            Calibration* calibration, std::string* error) {
    *calibration = Calibration();
    // Tested before the text is looked at, so an unsuitable model is reported even when the file
    // is malformed too.
    if (model != LensModel::kPinhole && model != LensModel::kFisheye) {
        *error = name + ": OpenCV's calibration files hold the pinhole or the fisheye model";
        return false;
    }
    calibration->model = model;
    // The form is told by the text: XML starts with '<' (after any byte-order mark and
    // blanks), YAML with its "%YAML:1.0" header or anything else.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // For a text of nothing but blanks this is npos, and the text goes to the YAML reader. The
    // offset serves only to tell the form; the readers get the whole text.
    start = text.find_first_not_of(" \t\r\n", start);
    const bool xml = start != std::string::npos && text[start] == '<';
    StoredCalibration stored;
    std::string why;
    // Stays false in a build that lacks the reader for this form, so the message naming the
    // library takes the same way out as a failed read.
    bool read = false;
    if (xml) {
#if ZANIQ_HAVE_LIBXML2
        read = readXml(text, &stored, &why);
#else
        why =
            "reading OpenCV's XML form needs libxml2: install Debian's libxml2-dev and "
            "configure again";
#endif
    } else {
#if ZANIQ_HAVE_YAML_CPP
        read = readYaml(text, &stored, &why);
#else
        why =
            "reading OpenCV's YAML form needs yaml-cpp: install Debian's libyaml-cpp-dev and "
            "configure again";
#endif
    }
    if (!read) {
        *error = name + ": " + why;
        *calibration = Calibration();
        return false;
    }
    try {
        // A refusal can come after the camera matrix or coefficients were stored, so the handler
        // puts back an empty calibration, leaving no half-filled one with the caller.
        judge(stored, calibration);
    } catch (const ValueError& e) {
        *error = name + ": " + e.message;
        *calibration = Calibration();
        return false;
    }
    return true;
}

bool ReadOpenCvCalibration(const std::string& path, LensModel model, Calibration* calibration,
                           std::string* error) {
    std::string text;
    try {
        // A failed read keeps ReadWholeFile's message as it is; later errors get the path in front
        // from ParseOpenCvCalibration.
        text = ReadWholeFile(path, kMaxWholeFileBytes);
    } catch (const UsageError& e) {
        *error = e.message;
        *calibration = Calibration();
        return false;
    }
    return ParseOpenCvCalibration(text, path, model, calibration, error);
}

}  // namespace zaniq
