// The value rules for calibrations: what is accepted, what is refused and in which words
// (the tool and the module show these texts as they are).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "CalibrationInput.h"

namespace zaniq {
namespace {

// Checks the functions that accept plain numbers and names into a Calibration, Rotation,
// OutputCamera or image size, and the reader that fills a Calibration from OpenCV's YAML or XML
// text. Several tests walk a table that pairs an input with the exact message expected, an empty
// message standing for acceptance, and give each row fresh result objects. AcceptCoefficients
// takes no model argument, so the model has to be in the Calibration before the call. The OpenCV
// tests build small texts with the helpers or read fixture files, and leave out a form whose
// library the build lacks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row for an acceptor that takes a list of numbers; the camera matrix and the rotation share
// it. The message doubles as the verdict, so a row cannot expect a refusal without also giving its
// words.
struct VectorCase {
    std::vector<double> values;
    const char* message;  // "" when accepted
};

TEST(CalibrationInput, CameraMatrix) {
    // NaN compares false with everything, so a check written only as "fx <= 0" would let it
    // through; those rows need the separate finite check. -1e-300 shows that the bound is 0
    // itself, with no tolerance. The rows of 3 and 6 values stand on either side of the accepted
    // counts 4 and 5.
    const VectorCase cases[] = {
        {{1000, 1001, 640.5, 480.25}, ""},
        {{1000, 1001, -3, 480, 0.5}, ""},  // the centre may lie anywhere, even off the frame
        {{1000, 1001, 640},
         "the camera matrix takes fx, fy, cx, cy and an optional skew: 3 "
         "values given"},
        {{1, 2, 3, 4, 5, 6},
         "the camera matrix takes fx, fy, cx, cy and an optional skew: 6 "
         "values given"},
        {{0, 1000, 640, 480}, "fx 0 is not above 0"},
        {{1000, -1e-300, 640, 480}, "fy -1e-300 is not above 0"},
        {{kNaN, 1000, 640, 480}, "fx nan is not finite"},
        {{1000, 1000, kInf, 480}, "cx inf is not finite"},
        {{1000, 1000, 640, -kInf}, "cy -inf is not finite"},
        {{1000, 1000, 640, 480, kNaN}, "skew nan is not finite"},
    };
    for (const VectorCase& c : cases) {
        Calibration calibration;
        calibration.skew = 7.0;  // a skew left out must become 0, not stay
        std::string message;
        const bool accepted = AcceptCameraMatrix(c.values, &calibration, &message);
        // Adds the row's message to every failure reported further down in this pass of the loop,
        // which tells the rows apart. For an accepted row the trace is empty.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(accepted, *c.message == '\0');
        if (accepted) {
            // Compared exactly, without a tolerance: an accepted value has to be stored as given,
            // so any scaling or rounding on the way in fails here.
            EXPECT_EQ(calibration.fx, c.values[0]);
            EXPECT_EQ(calibration.fy, c.values[1]);
            EXPECT_EQ(calibration.cx, c.values[2]);
            EXPECT_EQ(calibration.cy, c.values[3]);
            // The size test also guards the index: values[4] exists only in a row of five. The
            // first row has four values, so its skew must go from 7 to 0; the second must store
            // 0.5.
            EXPECT_EQ(calibration.skew, c.values.size() == 5 ? c.values[4] : 0.0);
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(CalibrationInput, CoefficientCountsPerModel) {
    struct Case {
        LensModel model;
        std::vector<size_t> accepted;  // counts taken; every other count of 0..9 is refused
        const char* refusal;           // the message for 0 coefficients
    };
    const Case cases[] = {
        {LensModel::kPinhole,
         {4, 5, 8},
         "the pinhole model takes 4, 5 or 8 coefficients (k1, k2, p1, p2[, k3[, k4, k5, k6]]): "
         "0 given"},
        {LensModel::kFisheye,
         {4},
         "the fisheye model takes 4 coefficients (k1, k2, k3, k4): 0 given"},
        {LensModel::kAndroid,
         {5},
         "the android model takes 5 coefficients (kappa1, kappa2, kappa3, kappa4, kappa5): 0 "
         "given"},
        {LensModel::kPtLens, {3}, "the ptlens model takes 3 coefficients (a, b, c): 0 given"},
        {LensModel::kPoly3, {1}, "the poly3 model takes 1 coefficient (k1): 0 given"},
        {LensModel::kPoly5, {2}, "the poly5 model takes 2 coefficients (k1, k2): 0 given"},
    };
    for (const Case& c : cases) {
        // Running to 9 tries one count above the largest accepted one, 8, and also the gaps: for
        // the pinhole model 4, 5 and 8 pass while 6 and 7, lying between them, must fail.
        for (size_t count = 0; count <= 9; ++count) {
            Calibration calibration;
            // Must come before AcceptCoefficients, which judges the count by the model it finds in
            // the Calibration.
            calibration.model = c.model;
            // Finite, harmless values leave the count as the only ground for a refusal.
            std::vector<double> values(count, 0.01);
            std::string message;
            const bool want =
                std::find(c.accepted.begin(), c.accepted.end(), count) != c.accepted.end();
            SCOPED_TRACE(std::string(CoefficientNames(c.model)) + " x " + std::to_string(count));
            EXPECT_EQ(AcceptCoefficients(values, &calibration, &message), want) << message;
            if (want) {
                EXPECT_EQ(calibration.coefficients, values);
            } else {
                // A refused list must leave nothing behind. With 6 pinhole values, for instance, a
                // version that stored the first 5 and then complained would fail here.
                EXPECT_TRUE(calibration.coefficients.empty());
            }
            // Only the refusal of an empty list is compared word for word; for the other refused
            // counts the verdict and the empty result are what is checked.
            if (count == 0) {
                EXPECT_EQ(message, c.refusal);
            }
        }
    }
}

TEST(CalibrationInput, CoefficientsMustBeFiniteAndAreNamed) {
    struct Case {
        LensModel model;
        std::vector<double> values;
        const char* message;
    };
    // Each row has a count its model accepts, so the check gets past the count and reaches the
    // values. The name in the message follows from the position and the model: index 7 of a
    // pinhole list is k6, because the order is k1, k2, p1, p2, k3, k4, k5, k6, while index 3 of a
    // fisheye list is k4.
    const Case cases[] = {
        {LensModel::kPinhole, {0.1, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0, kNaN}, "k6 nan is not finite"},
        {LensModel::kPinhole, {0.1, 0.2, kInf, 0.0}, "p1 inf is not finite"},
        {LensModel::kFisheye, {0.1, 0.2, 0.3, -kInf}, "k4 -inf is not finite"},
        {LensModel::kAndroid, {0.1, 0.2, 0.3, 0.0, kNaN}, "kappa5 nan is not finite"},
        {LensModel::kPtLens, {0.0, kNaN, 0.0}, "b nan is not finite"},
        {LensModel::kPoly5, {kInf, 0.0}, "k1 inf is not finite"},
    };
    for (const Case& c : cases) {
        Calibration calibration;
        calibration.model = c.model;
        std::string message;
        EXPECT_FALSE(AcceptCoefficients(c.values, &calibration, &message));
        EXPECT_EQ(message, c.message);
    }
}

TEST(CalibrationInput, NamesOfModelsAndOutputCameras) {
    const std::pair<const char*, LensModel> models[] = {
        {"pinhole", LensModel::kPinhole}, {"fisheye", LensModel::kFisheye},
        {"android", LensModel::kAndroid}, {"ptlens", LensModel::kPtLens},
        {"poly3", LensModel::kPoly3},     {"poly5", LensModel::kPoly5},
    };
    for (const auto& m : models) {
        // Starts at the model of the last row, so on the rows before it an accept that never wrote
        // its result would be noticed.
        LensModel model = LensModel::kPoly5;
        std::string message;
        EXPECT_TRUE(AcceptModelName(m.first, &model, &message)) << m.first;
        EXPECT_EQ(model, m.second) << m.first;
    }
    // Names are matched whole and by case: a capital, an empty name, a mere prefix of poly3 and a
    // trailing blank are all refused. The message puts the name in quotes, which makes the blank
    // in 'pinhole ' visible.
    for (const char* wrong : {"Pinhole", "", "poly", "pinhole "}) {
        LensModel model;
        std::string message;
        EXPECT_FALSE(AcceptModelName(wrong, &model, &message));
        EXPECT_EQ(message, "'" + std::string(wrong) +
                               "' is not a lens model (pinhole, fisheye, android, ptlens, poly3, "
                               "poly5)");
    }
    EXPECT_TRUE(ModelHasCameraMatrix(LensModel::kAndroid));
    EXPECT_FALSE(ModelHasCameraMatrix(LensModel::kPtLens));

    const std::pair<const char*, OutputCamera> cameras[] = {
        {"keep", OutputCamera::kKeepFocal},
        {"inside", OutputCamera::kFitInside},
        {"whole", OutputCamera::kWholeSensor},
    };
    for (const auto& c : cameras) {
        // As with the models, the start value is that of the last row, so the earlier rows show
        // that the camera is really written.
        OutputCamera camera = OutputCamera::kWholeSensor;
        std::string message;
        EXPECT_TRUE(AcceptOutputCamera(c.first, &camera, &message)) << c.first;
        EXPECT_EQ(camera, c.second) << c.first;
    }
    OutputCamera camera;
    std::string message;
    EXPECT_FALSE(AcceptOutputCamera("fit", &camera, &message));
    EXPECT_EQ(message, "'fit' is not an output camera (keep, inside, whole)");
}

TEST(CalibrationInput, Rotation) {
    // The limit is inclusive on both sides: -45 and 45 pass. 45.000000000000007 is the next double
    // above 45, so no tolerance is allowed, and the message has to print enough digits to show the
    // difference; with six it would read "yaw 45 is beyond 45 degrees".
    const VectorCase cases[] = {
        {{0, 0, 0}, ""},
        {{-45, 44.999, -45}, ""},
        {{45, 0.5, -1.25}, ""},
        {{1, 2}, "a rotation takes roll, pitch, yaw in degrees: 2 values given"},
        {{1, 2, 3, 4}, "a rotation takes roll, pitch, yaw in degrees: 4 values given"},
        {{-45.5, 0, 0}, "roll -45.5 is beyond 45 degrees either way"},
        {{0, 90, 0}, "pitch 90 is beyond 45 degrees either way"},
        {{0, 0, 45.000000000000007}, "yaw 45.000000000000007 is beyond 45 degrees either way"},
        {{kNaN, 0, 0}, "roll nan is not finite"},
        {{0, 0, kInf}, "yaw inf is not finite"},
    };
    for (const VectorCase& c : cases) {
        Rotation rotation;
        std::string message;
        const bool accepted = AcceptRotation(c.values, &rotation, &message);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(accepted, *c.message == '\0');
        if (accepted) {
            // The list order is roll, pitch, yaw. The accepted row 45, 0.5, -1.25 has three
            // different values, so two angles stored in each other's place would fail here.
            EXPECT_EQ(rotation.rollDegrees, c.values[0]);
            EXPECT_EQ(rotation.pitchDegrees, c.values[1]);
            EXPECT_EQ(rotation.yawDegrees, c.values[2]);
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(CalibrationInput, ImageSize) {
    struct Case {
        // Sizes go in as doubles so that fractions, negative numbers and NaN reach the check as
        // they are, rather than being changed by a conversion to an unsigned integer first.
        double width;
        double height;
        const char* message;
    };
    // Both ends of 1..65536 are accepted, and 65536 is already one more than 16 bits can hold.
    // 4000.5 lies inside the range, so only the whole-number rule can refuse it.
    const Case cases[] = {
        {1, 1, ""},
        {65536, 4000, ""},
        {0, 3000, "width 0 is not in 1..65536"},
        {4000, 65537, "height 65537 is not in 1..65536"},
        {4000.5, 3000, "width 4000.5 is not a whole number"},
        {4000, -3000, "height -3000 is not in 1..65536"},
        {kNaN, 3000, "width nan is not finite"},
        {4000, kInf, "height inf is not finite"},
    };
    for (const Case& c : cases) {
        // Zero is itself a refused size, so no accepted row could match it: acceptance has to
        // write both results.
        uint32_t width = 0;
        uint32_t height = 0;
        std::string message;
        const bool accepted = AcceptImageSize(c.width, c.height, &width, &height, &message);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(accepted, *c.message == '\0');
        if (accepted) {
            // The integer is converted to double for the comparison, which is exact for every
            // 32-bit value.
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

// OpenCV's calibration files, as cv::FileStorage writes them (tests/desk/fixtures).
TEST(OpenCvCalibration, ReadsBothFormsBothOrientations) {
    struct Case {
        const char* file;
        LensModel model;
        double camera[5];  // fx, fy, cx, cy, skew
        std::vector<double> coefficients;
        uint32_t width;
        uint32_t height;
    };
    // In the order k1, k2, p1, p2, k3. Seventeen significant digits are enough to name one double
    // exactly, which is what lets the test compare without a tolerance.
    const std::vector<double> five = {-2.8129034512356378e-01, 9.1236509818839164e-02,
                                      1.0239867362098132e-03, -4.5623908917654332e-04,
                                      -1.4109823640935615e-02};
    const std::vector<double> eight = {4.1205843097735123e-01,  -1.2031465219802341e-01,
                                       2.3018836542367912e-04,  -1.1234609827623411e-04,
                                       3.3021983462811293e-03,  7.6023918345609127e-01,
                                       -4.4109283746501982e-02, 1.1029837465018293e-02};
    // The pinhole rows leave their camera empty and take this one or camera8, chosen below by the
    // number of coefficients, so the YAML and XML twins are held to the same numbers.
    const double camera5[5] = {1.0195316076046363e+03, 1.0203456307418224e+03,
                               6.4048236612296107e+02, 3.6281549066612148e+02, 0.0};
    const double camera8[5] = {3.1024538016284562e+03, 3.1011097455238102e+03,
                               2.0031258836471204e+03, 1.4987213006518433e+03, 0.15};
    // The YAML and XML file of a pair hold the same values with rows and columns exchanged, so a
    // reader that handled only one orientation would fail on one of the two.
    const Case cases[] = {
        {"pinhole5.yml", LensModel::kPinhole, {}, five, 1280, 720},    // 5 x 1
        {"pinhole5.xml", LensModel::kPinhole, {}, five, 1280, 720},    // 1 x 5
        {"pinhole8.yml", LensModel::kPinhole, {}, eight, 4000, 3000},  // 1 x 8, with skew
        {"pinhole8.xml", LensModel::kPinhole, {}, eight, 4000, 3000},  // 8 x 1
        {"fisheye4.yml",
         LensModel::kFisheye,
         {8.5123094561239011e+02, 8.5098234509871234e+02, 9.6214092837465019e+02,
          5.4103928374650192e+02, 0.0},
         {5.2309847561029384e-02, -1.1029384756102938e-02, 2.0394857610293847e-03,
          -3.1029384756102938e-04},
         1920,
         1080},
    };
    for (const Case& c : cases) {
        const std::string file = c.file;
        // The last three characters decide which library the file needs: "pinhole5.xml" gives
        // "xml", while "pinhole5.yml" gives "yml" and counts as YAML.
        const bool xml = file.substr(file.size() - 3) == "xml";
        if ((xml && !OpenCvXmlSupported()) || (!xml && !OpenCvYamlSupported())) {
            continue;  // RefusedWithoutItsLibrary covers such a build
        }
        SCOPED_TRACE(file);
        Calibration calibration;
        std::string error;
        // An assertion rather than an expectation, because the comparisons below mean nothing on a
        // Calibration that was not filled. It ends the whole test, so the remaining files are not
        // tried after a failure.
        ASSERT_TRUE(ReadOpenCvCalibration(std::string(ZANIQ_DESK_FIXTURES) + "/" + file, c.model,
                                          &calibration, &error))
            << error;
        // The fisheye row carries its own camera. A pinhole row with 5 coefficients takes camera5,
        // and the one other pinhole count in the table, 8, takes camera8.
        const double* camera = c.model == LensModel::kFisheye ? c.camera
                               : c.coefficients.size() == 5   ? camera5
                                                              : camera8;
        // The caller names the model and the reader has to store it along with the values: four
        // coefficients alone could be pinhole or fisheye.
        EXPECT_EQ(calibration.model, c.model);
        // Row-major [fx s cx; 0 fy cy; 0 0 1], every digit kept.
        EXPECT_EQ(calibration.fx, camera[0]);
        EXPECT_EQ(calibration.fy, camera[1]);
        EXPECT_EQ(calibration.cx, camera[2]);
        EXPECT_EQ(calibration.cy, camera[3]);
        EXPECT_EQ(calibration.skew, camera[4]);
        EXPECT_EQ(calibration.coefficients, c.coefficients);
        EXPECT_EQ(calibration.imageWidth, c.width);
        EXPECT_EQ(calibration.imageHeight, c.height);
    }
}

// A small file in either form: the camera matrix, the coefficients and the size, each
// replaceable.
std::string yamlText(const std::string& camera, const std::string& coefficients,
                     const std::string& size = "image_width: 640\nimage_height: 480\n") {
    // The directive has a colon, "%YAML:1.0", as OpenCV writes it, where standard YAML has a
    // blank. The size text must end in its own line break, because the camera_matrix key follows
    // it directly.
    return "%YAML:1.0\n---\n" + size + "camera_matrix: " + camera +
           "\ndistortion_coefficients: " + coefficients + "\n";
}
// Only the value; yamlText writes the key before it. The indentation makes the lines belong to
// that key. The matrix means fx = fy = 500, cx = 320, cy = 240 and no skew.
const char* const kYamlCamera =
    "!!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: d\n   data: [ 500., 0., 320., 0., 500., "
    "240., 0., 0., 1. ]";
// Four values are a valid count for both the pinhole and the fisheye model, so a refusal of a text
// that uses them must have another ground.
const char* const kYamlCoefficients =
    "!!opencv-matrix\n   rows: 1\n   cols: 4\n   dt: d\n   data: [ -0.1, 0.01, 0., 0. ]";

// Unlike yamlText, this writes no keys: each argument is a complete element with its own name. A
// key is therefore left out by passing an empty string.
std::string xmlText(
    const std::string& camera, const std::string& coefficients,
    const std::string& size = "<image_width>640</image_width><image_height>480</image_height>\n") {
    return "<?xml version=\"1.0\"?>\n<opencv_storage>\n" + size + camera + "\n" + coefficients +
           "\n</opencv_storage>\n";
}
// In XML the numbers are separated by blanks, not by commas as in the YAML form.
const char* const kXmlCamera =
    "<camera_matrix type_id=\"opencv-matrix\"><rows>3</rows><cols>3</cols><dt>d</dt>\n"
    "<data>500. 0. 320. 0. 500. 240. 0. 0. 1.</data></camera_matrix>";
// Stored as 4 x 1 where the YAML counterpart is 1 x 4, so the two sound small files also cover
// both orientations.
const char* const kXmlCoefficients =
    "<distortion_coefficients type_id=\"opencv-matrix\"><rows>4</rows><cols>1</cols><dt>d</dt>"
    "<data>-0.1 0.01 0. 0.</data></distortion_coefficients>";

// Rows, columns and data are plain text and are not checked against each other, so a case can ask
// for "three" rows or give 8 numbers for a 3 x 3 matrix.
std::string yamlMatrix(const char* rows, const char* cols, const char* data) {
    return std::string("!!opencv-matrix\n   rows: ") + rows + "\n   cols: " + cols +
           "\n   dt: d\n   data: [ " + data + " ]";
}
// Takes the key as well, since in XML it is the name of the element and has to appear in both the
// opening and the closing tag.
std::string xmlMatrix(const char* name, const char* rows, const char* cols, const char* data) {
    return std::string("<") + name + " type_id=\"opencv-matrix\"><rows>" + rows + "</rows><cols>" +
           cols + "</cols><dt>d</dt><data>" + data + "</data></" + name + ">";
}

TEST(OpenCvCalibration, RefusalsNameTheKey) {
    struct Case {
        // Tells the test which library the row needs. The parser is not given it.
        bool xml;
        std::string text;
        const char* error;  // after "cal: "
    };
    // Each bad row is sound up to the point it tests. The 2 x 2 coefficients hold four numbers, a
    // count the pinhole model takes, so only the shape is wrong. In "0 0x 0 0" the second entry
    // begins like a number, so a parser that stopped at the x without complaint would miss it; its
    // index is 1 because counting starts at 0. The text "nan" does count as a number and is
    // refused later, by the rule for finite values.
    const Case cases[] = {
        // The small files themselves are fine.
        {false, yamlText(kYamlCamera, kYamlCoefficients), ""},
        {true, xmlText(kXmlCamera, kXmlCoefficients), ""},
        // Missing keys.
        {false, "%YAML:1.0\n---\ndistortion_coefficients: " + std::string(kYamlCoefficients),
         "camera_matrix: missing"},
        {true, xmlText(kXmlCamera, ""), "distortion_coefficients: missing"},
        {false, yamlText(kYamlCamera, kYamlCoefficients, "image_width: 640\n"),
         "image_height: missing (image_width and image_height come together)"},
        // Wrong dimensions.
        {false, yamlText(yamlMatrix("3", "1", "500., 320., 240."), kYamlCoefficients),
         "camera_matrix: must be 3 x 3, is 3 x 1"},
        {true, xmlText(kXmlCamera, xmlMatrix("distortion_coefficients", "2", "2", "0 0 0 0")),
         "distortion_coefficients: must be 1 x N or N x 1, is 2 x 2"},
        {false, yamlText(kYamlCamera, yamlMatrix("1", "6", "0, 0, 0, 0, 0, 0")),
         "distortion_coefficients: the pinhole model takes 4, 5 or 8 coefficients (k1, k2, p1, "
         "p2[, k3[, k4, k5, k6]]): 6 given"},
        {false,
         yamlText(yamlMatrix("3", "3", "500., 0., 320., 0., 500., 240., 0., 0."),
                  kYamlCoefficients),
         "camera_matrix: data holds 8 numbers, rows x cols is 9"},
        {true,
         xmlText(xmlMatrix("camera_matrix", "3", "3", "500 0 320 0 500 240 0 0 1 0"),
                 kXmlCoefficients),
         "camera_matrix: data holds 10 numbers, rows x cols is 9"},
        // Not numbers.
        {false,
         yamlText(yamlMatrix("3", "3", "500., 0., abc, 0., 500., 240., 0., 0., 1."),
                  kYamlCoefficients),
         "camera_matrix: data[2]: 'abc' is not a number"},
        {true, xmlText(kXmlCamera, xmlMatrix("distortion_coefficients", "1", "4", "0 0x 0 0")),
         "distortion_coefficients: data[1]: '0x' is not a number"},
        {false, yamlText(yamlMatrix("three", "3", "1"), kYamlCoefficients),
         "camera_matrix: rows 'three' is not a number"},
        {false, yamlText(kYamlCamera, kYamlCoefficients, "image_width: wide\nimage_height: 480\n"),
         "image_width: 'wide' is not a number"},
        {true,
         xmlText(kXmlCamera, kXmlCoefficients,
                 "<image_width>640.5</image_width><image_height>480</image_height>"),
         "image_width, image_height: width 640.5 is not a whole number"},
        // Not a matrix.
        {false, yamlText("[ 500., 0., 320., 0., 500., 240., 0., 0., 1. ]", kYamlCoefficients),
         "camera_matrix: is not an opencv-matrix"},
        {false,
         yamlText("!!opencv-matrix\n   rows: 3\n   cols: 3\n   data: [ 1 ]", kYamlCoefficients),
         "camera_matrix: an opencv-matrix needs rows, cols, dt and data"},
        {true,
         xmlText("<camera_matrix>500 0 320 0 500 240 0 0 1</camera_matrix>", kXmlCoefficients),
         "camera_matrix: is not an opencv-matrix"},
        // Values the rules refuse.
        {false,
         yamlText(yamlMatrix("3", "3", "500., 0., 320., 0., 500., 240., 0., 0.5, 1."),
                  kYamlCoefficients),
         "camera_matrix: is not a camera matrix (its rows must be fx s cx, 0 fy cy, 0 0 1)"},
        {true,
         xmlText(xmlMatrix("camera_matrix", "3", "3", "-500 0 320 0 500 240 0 0 1"),
                 kXmlCoefficients),
         "camera_matrix: fx -500 is not above 0"},
        {false, yamlText(kYamlCamera, yamlMatrix("4", "1", "-0.1, nan, 0., 0.")),
         "distortion_coefficients: k2 nan is not finite"},
        // Not a calibration file at all.
        {true, "<?xml version=\"1.0\"?>\n<storage/>\n",
         "not an OpenCV calibration file (the root element is <storage>, not <opencv_storage>)"},
        {false, "%YAML:1.0\n---\n- 1\n- 2\n",
         "not an OpenCV calibration file (no mapping at the top)"},
    };
    for (const Case& c : cases) {
        if ((c.xml && !OpenCvXmlSupported()) || (!c.xml && !OpenCvYamlSupported())) {
            continue;
        }
        Calibration calibration;
        std::string error;
        // The source name "cal" has no file extension, so whether the text is YAML or XML must be
        // told from the text itself.
        const bool read =
            ParseOpenCvCalibration(c.text, "cal", LensModel::kPinhole, &calibration, &error);
        EXPECT_EQ(read, *c.error == '\0') << c.text;
        if (!read) {
            // Every refusal starts with the source name the caller passed, so the user can see
            // which file is meant.
            EXPECT_EQ(error, "cal: " + std::string(c.error)) << c.text;
            // Holds whichever part was refused: a sound coefficient list must not remain when the
            // camera matrix or the size is at fault.
            EXPECT_TRUE(calibration.coefficients.empty());
        }
    }
}

TEST(OpenCvCalibration, FloatMatricesHoldFloats) {
    // Skipping ends the test here and reports it as skipped. The table tests use continue instead,
    // because their other rows may still be able to run.
    if (!OpenCvYamlSupported()) {
        GTEST_SKIP() << "built without yaml-cpp";
    }
    // As OpenCV writes a CV_32F matrix: nine digits, which name the float.
    const std::string text =
        yamlText(kYamlCamera,
                 "!!opencv-matrix\n   rows: 1\n   cols: 4\n   dt: f\n   data: [ "
                 "5.00000007e-02, -9.99999978e-03, 2.00000009e-03, -3.00000014e-04 ]");
    Calibration calibration;
    std::string error;
    ASSERT_TRUE(ParseOpenCvCalibration(text, "cal", LensModel::kFisheye, &calibration, &error))
        << error;
    // The expected values are floats widened to double. 0.05f is about 0.0500000007451, which is
    // neither 0.05 nor the double read from 5.00000007e-02, so with dt f each number must be
    // rounded to float before it is stored.
    EXPECT_EQ(calibration.coefficients, (std::vector<double>{0.05f, -0.01f, 0.002f, -0.0003f}));
    // A value no float holds is refused, not rounded to infinity.
    EXPECT_FALSE(ParseOpenCvCalibration(
        yamlText(
            kYamlCamera,
            "!!opencv-matrix\n   rows: 4\n   cols: 1\n   dt: f\n   data: [ 0., 1e39, 0., 0. ]"),
        "cal", LensModel::kFisheye, &calibration, &error));
    EXPECT_EQ(error, "cal: distortion_coefficients: data[1]: 1e+39 is beyond the float range");
}

TEST(OpenCvCalibration, MalformedTextSaysWhere) {
    Calibration calibration;
    std::string error;
    if (OpenCvYamlSupported()) {
        // The bracket opened after camera_matrix is never closed, so the text breaks off inside a
        // list.
        EXPECT_FALSE(ParseOpenCvCalibration("%YAML:1.0\n---\ncamera_matrix: [ 1, 2\n", "cal.yml",
                                            LensModel::kPinhole, &calibration, &error));
        // rfind with start position 0 can match only at the beginning, so this asks whether the
        // error starts with the text. The line number after it is left open, as it depends on
        // where the YAML library notices the fault.
        EXPECT_EQ(error.rfind("cal.yml: malformed YAML at line ", 0), 0u) << error;
    }
    if (OpenCvXmlSupported()) {
        // Neither <a> nor the root element is closed before the text ends.
        EXPECT_FALSE(ParseOpenCvCalibration("<?xml version=\"1.0\"?>\n<opencv_storage>\n<a>\n",
                                            "cal.xml", LensModel::kPinhole, &calibration, &error));
        EXPECT_EQ(error.rfind("cal.xml: malformed XML at line ", 0), 0u) << error;
    }
    // OpenCV's files hold these two models only.
    EXPECT_FALSE(ParseOpenCvCalibration(yamlText(kYamlCamera, kYamlCoefficients), "cal",
                                        LensModel::kAndroid, &calibration, &error));
    EXPECT_EQ(error, "cal: OpenCV's calibration files hold the pinhole or the fisheye model");
}

TEST(OpenCvCalibration, UnreadablePathIsNamedWithTheReason) {
    Calibration calibration;
    std::string error;
    const std::string absent = ::testing::TempDir() + "calibration_input_test_absent.yml";
    // Also unguarded, so a path that cannot be read has to be reported as such even in a build
    // without yaml-cpp.
    EXPECT_FALSE(ReadOpenCvCalibration(absent, LensModel::kPinhole, &calibration, &error));
    EXPECT_EQ(error.rfind(absent + ": ", 0), 0u) << error;
    // This is the system's own wording for a missing file, so the reason has to be passed on and
    // not replaced by a general message.
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    const std::string directory = ZANIQ_DESK_FIXTURES;
    // On Linux a directory can often be opened for reading and fails only at the first read, so
    // checking the open alone would not be enough to give this reason.
    EXPECT_FALSE(ReadOpenCvCalibration(directory, LensModel::kPinhole, &calibration, &error));
    EXPECT_EQ(error.rfind(directory + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
}

TEST(OpenCvCalibration, RefusedWithoutItsLibrary) {
    Calibration calibration;
    std::string error;
    // The reverse of the guards above: this branch runs only in a build without yaml-cpp. The text
    // is sound, so the missing library is the only possible ground, and the whole message is
    // compared because it tells the user what to install.
    if (!OpenCvYamlSupported()) {
        EXPECT_FALSE(ParseOpenCvCalibration(yamlText(kYamlCamera, kYamlCoefficients), "cal.yml",
                                            LensModel::kPinhole, &calibration, &error));
        EXPECT_EQ(error,
                  "cal.yml: reading OpenCV's YAML form needs yaml-cpp: install Debian's "
                  "libyaml-cpp-dev and configure again");
    }
    if (!OpenCvXmlSupported()) {
        EXPECT_FALSE(ParseOpenCvCalibration(xmlText(kXmlCamera, kXmlCoefficients), "cal.xml",
                                            LensModel::kPinhole, &calibration, &error));
        EXPECT_EQ(error,
                  "cal.xml: reading OpenCV's XML form needs libxml2: install Debian's "
                  "libxml2-dev and configure again");
    }
    // Comes last so that a build lacking just one library still checks that one. With both present
    // neither branch above has run, and the skip shows that nothing was tested.
    if (OpenCvYamlSupported() && OpenCvXmlSupported()) {
        GTEST_SKIP() << "both forms are built in";
    }
}

}  // namespace
}  // namespace zaniq
