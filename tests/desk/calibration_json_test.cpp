// JSON calibration files: both forms read to the same calibration, and every refusal names
// the field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalibrationInput.h"
#include "CalibrationJson.h"

namespace zaniq {
namespace {

// Each text is read into fresh outputs and the numbers are compared with exact equality, not a
// tolerance. That holds because a decimal in the JSON and the same decimal in the table must
// convert to the same double, so a reader that passed values through float or rescaled them would
// fail here.
TEST(CalibrationJson, OurFormForEachModel) {
    // Width and height are 0 where the text has no imageSize, so a size that was not given reads
    // as 0 x 0 and is not guessed from the camera.
    struct Case {
        const char* text;
        LensModel model;
        std::vector<double> camera;  // fx, fy, cx, cy, skew; empty: no camera matrix
        std::vector<double> coefficients;
        uint32_t width;
        uint32_t height;
    };
    // The rows vary one thing at a time: a fifth camera entry that becomes the skew (0.25), a
    // pinhole list of eight coefficients instead of five, keys in another order with the model
    // last, and profile models without a camera. The second row fails if the reader needs the
    // model before it meets the other keys.
    const Case cases[] = {
        {R"({"model": "pinhole", "camera": [1000.5, 1001, 640, 480.25],
             "coefficients": [-0.28, 0.07, 0.001, -0.0002, 0.0], "imageSize": [1280, 960]})",
         LensModel::kPinhole,
         {1000.5, 1001, 640, 480.25, 0},
         {-0.28, 0.07, 0.001, -0.0002, 0.0},
         1280,
         960},
        {R"({"imageSize": [4000, 3000], "coefficients": [0.1, 0.01, 0, 0, 0.001, 0.2, 0, 0],
             "camera": [3000, 3000, 2000, 1500, 0.25], "model": "pinhole"})",
         LensModel::kPinhole,
         {3000, 3000, 2000, 1500, 0.25},
         {0.1, 0.01, 0, 0, 0.001, 0.2, 0, 0},
         4000,
         3000},
        {R"({"model": "fisheye", "camera": [800, 800, 960, 540],
             "coefficients": [0.05, -0.01, 0.002, -0.0003]})",
         LensModel::kFisheye,
         {800, 800, 960, 540, 0},
         {0.05, -0.01, 0.002, -0.0003},
         0,
         0},
        {R"({"model": "android", "camera": [3000, 3000, 2000, 1500, 0],
             "coefficients": [0.1, 0.01, 0.001, 0.0001, -0.0002], "imageSize": [4032, 3024]})",
         LensModel::kAndroid,
         {3000, 3000, 2000, 1500, 0},
         {0.1, 0.01, 0.001, 0.0001, -0.0002},
         4032,
         3024},
        {R"({"model": "ptlens", "coefficients": [0.01049, 0.01663, -0.40901]})",
         LensModel::kPtLens,
         {},
         {0.01049, 0.01663, -0.40901},
         0,
         0},
        {R"({"model": "poly3", "coefficients": [-0.02]})", LensModel::kPoly3, {}, {-0.02}, 0, 0},
        {R"({"model": "poly5", "coefficients": [-0.02, 0.003], "imageSize": [6000, 4000]})",
         LensModel::kPoly5,
         {},
         {-0.02, 0.003},
         6000,
         4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Calibration calibration;
        SensorArrays arrays;
        std::string error;
        // A failed read ends the whole test here, because the comparisons below would only
        // describe a cleared calibration. The trace above tells which text was being read.
        ASSERT_TRUE(ParseCalibrationJson(c.text, &calibration, &arrays, &error)) << error;
        EXPECT_EQ(calibration.model, c.model);
        // The order has to match the camera lists of the table: fx, fy, cx, cy, skew.
        const std::vector<double> camera = {calibration.fx, calibration.fy, calibration.cx,
                                            calibration.cy, calibration.skew};
        // An empty list stands for five zeros, as a model without a camera matrix leaves these
        // fields at 0. Vector equality also compares lengths, so a row whose text gives four
        // camera numbers still lists five: [800, 800, 960, 540] is expected as 800, 800, 960, 540,
        // 0.
        EXPECT_EQ(camera, c.camera.empty() ? std::vector<double>(5, 0.0) : c.camera);
        EXPECT_EQ(calibration.coefficients, c.coefficients);
        EXPECT_EQ(calibration.imageWidth, c.width);
        EXPECT_EQ(calibration.imageHeight, c.height);
        // The flag follows the form of the text and not the model: the row with the android model
        // is written in our form, so it brings no sensor arrays either.
        EXPECT_FALSE(arrays.given);
    }
}

// Neighbouring values differ on purpose, so that swapped entries show: fx 3095.5 against fy
// 3094.25, left 8 against top 16. The two arrays also differ in size, so the expected image width
// of 4032 can only come from the pre-correction array, as the active one is 4000 wide.
TEST(CalibrationJson, AndroidFormKeepsItsArrays) {
    const char* text = R"({
        "android.lens.intrinsicCalibration": [3095.5, 3094.25, 2017.75, 1511.5, 0.5],
        "android.lens.distortion": [0.11, -0.25, 0.13, 0.0004, -0.0003],
        "android.sensor.info.preCorrectionActiveArraySize": [8, 16, 4032, 3024],
        "android.sensor.info.activeArraySize": [24, 28, 4000, 3000]})";
    Calibration calibration;
    SensorArrays arrays;
    std::string error;
    ASSERT_TRUE(ParseCalibrationJson(text, &calibration, &arrays, &error)) << error;
    EXPECT_EQ(calibration.model, LensModel::kAndroid);
    EXPECT_EQ(calibration.fx, 3095.5);
    EXPECT_EQ(calibration.fy, 3094.25);
    EXPECT_EQ(calibration.cx, 2017.75);
    EXPECT_EQ(calibration.cy, 1511.5);
    EXPECT_EQ(calibration.skew, 0.5);
    // Android's order as it is: kappa4 and kappa5 are the tangential terms.
    EXPECT_EQ(calibration.coefficients, (std::vector<double>{0.11, -0.25, 0.13, 0.0004, -0.0003}));
    // The intrinsics are in pixels of the pre-correction array: its size is the image's.
    EXPECT_EQ(calibration.imageWidth, 4032u);
    EXPECT_EQ(calibration.imageHeight, 3024u);
    // The rectangle below has a meaning only when this flag is set, so the test stops here if it
    // is not.
    ASSERT_TRUE(arrays.given);
    EXPECT_EQ(arrays.preCorrection.left, 8);
    EXPECT_EQ(arrays.preCorrection.top, 16);
    EXPECT_EQ(arrays.preCorrection.width, 4032);
    EXPECT_EQ(arrays.preCorrection.height, 3024);
    ASSERT_TRUE(arrays.activeGiven);
    EXPECT_EQ(arrays.active.left, 24);
    EXPECT_EQ(arrays.active.top, 28);
    EXPECT_EQ(arrays.active.width, 4000);
    EXPECT_EQ(arrays.active.height, 3000);

    // Without the active array.
    const char* plain = R"({
        "android.lens.intrinsicCalibration": [3000, 3000, 2000, 1500, 0],
        "android.lens.distortion": [0, 0, 0, 0, 0],
        "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4000, 3000]})";
    // The outputs of the first read are passed in again without a reset. activeGiven was true
    // until now, so finding it false afterwards shows that a read clears what an earlier one left
    // behind.
    ASSERT_TRUE(ParseCalibrationJson(plain, &calibration, &arrays, &error)) << error;
    EXPECT_TRUE(arrays.given);
    EXPECT_FALSE(arrays.activeGiven);
}

// Messages are compared whole, so a change to any wording, range or list of model names in them
// has to be made in this table too.
TEST(CalibrationJson, RefusalsNameTheField) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The position in the malformed case counts from 1: the text {"model": "pinhole", is 20
    // characters long, so its end is met at column 21. The number -1e400 is refused because a
    // double reaches only about 1.8e308. Array elements are named by an index from 0, so a bad
    // second coefficient is coefficients[1]. Model names are case-sensitive, hence the refusal of
    // 'Pinhole'. A size must be 1 to 65536 while an array's left edge may be 0, so 0 is refused in
    // imageSize and accepted as an offset.
    const Case cases[] = {
        // Structure.
        {"[1, 2]", "field '(top level)': must be an object"},
        {R"({"model": "pinhole",)",
         "malformed JSON at line 1, column 21: syntax error while "
         "parsing object key - unexpected end of input; expected "
         "string literal"},
        {R"({"model": "poly3", "coefficients": [-1e400]})",
         "malformed JSON: number overflow parsing '-1e400'"},
        {R"({"model": "poly3", "coefficients": [0.1], "model": "poly5"})",
         "field 'model': given twice"},
        {R"({"model": "poly3", "coefficients": [0.1], "focal": 4.2})",
         "field 'focal': unknown field"},
        {R"({"coefficients": [0.1]})", "field 'model': missing"},
        {R"({"model": "poly3"})", "field 'coefficients': missing"},
        {R"({"model": "pinhole", "coefficients": [0, 0, 0, 0]})", "field 'camera': missing"},
        // Types.
        {R"({"model": 3, "coefficients": [0.1]})", "field 'model': must be a string"},
        {R"({"model": "poly3", "coefficients": 0.1})",
         "field 'coefficients': must be an array of numbers"},
        {R"({"model": "poly3", "coefficients": ["0.1"]})",
         "field 'coefficients[0]': must be a number"},
        {R"({"model": "poly5", "coefficients": [0.1, true]})",
         "field 'coefficients[1]': a boolean is not a number"},
        {R"({"model": "poly3", "coefficients": [0.1], "imageSize": [4000]})",
         "field 'imageSize': must be [width, height]"},
        // The value rules, with the field in front.
        {R"({"model": "Pinhole", "coefficients": [0.1]})",
         "field 'model': 'Pinhole' is not a lens model (pinhole, fisheye, android, ptlens, "
         "poly3, poly5)"},
        {R"({"model": "pinhole", "camera": [0, 1000, 640, 480], "coefficients": [0, 0, 0, 0]})",
         "field 'camera': fx 0 is not above 0"},
        {R"({"model": "fisheye", "camera": [800, 800, 640, 480], "coefficients": [0, 0, 0]})",
         "field 'coefficients': the fisheye model takes 4 coefficients (k1, k2, k3, k4): 3 "
         "given"},
        {R"({"model": "poly3", "coefficients": [0.1], "imageSize": [4000, 0]})",
         "field 'imageSize': height 0 is not in 1..65536"},
        {R"({"model": "ptlens", "camera": [1000, 1000, 640, 480], "coefficients": [0, 0, 0]})",
         "field 'camera': the ptlens model has no camera matrix (its centre is the image "
         "centre)"},
        // Android's form.
        {R"({"android.lens.distortion": [0, 0, 0, 0, 0], "model": "android"})",
         "field 'model': unknown field (Android's keys and ours do not mix)"},
        {R"({"android.lens.distorsion": [0, 0, 0, 0, 0]})",
         "field 'android.lens.distorsion': unknown field"},
        {R"({"android.lens.distortion": [0, 0, 0, 0, 0],
             "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4000, 3000]})",
         "field 'android.lens.intrinsicCalibration': missing"},
        {R"({"android.lens.intrinsicCalibration": [3000, 3000, 2000, 1500],
             "android.lens.distortion": [0, 0, 0, 0, 0],
             "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4000, 3000]})",
         "field 'android.lens.intrinsicCalibration': must hold five numbers fx, fy, cx, cy, s"},
        {R"({"android.lens.intrinsicCalibration": [3000, 3000, 2000, 1500, 0],
             "android.lens.distortion": [0, 0, 0, 0, 0],
             "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4000, 3000, 1]})",
         "field 'android.sensor.info.preCorrectionActiveArraySize': must be [left, top, width, "
         "height]"},
        {R"({"android.lens.intrinsicCalibration": [3000, 3000, 2000, 1500, 0],
             "android.lens.distortion": [0, 0, 0, 0, 0],
             "android.sensor.info.preCorrectionActiveArraySize": [-2, 0, 4000, 3000]})",
         "field 'android.sensor.info.preCorrectionActiveArraySize': left must be a whole number "
         "in 0..65535"},
        {R"({"android.lens.intrinsicCalibration": [3000, 3000, 2000, 1500, 0],
             "android.lens.distortion": [0, 0, 0, 0],
             "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4000, 3000]})",
         "field 'android.lens.distortion': the android model takes 5 coefficients (kappa1, "
         "kappa2, kappa3, kappa4, kappa5): 4 given"},
        {R"({"android.lens.intrinsicCalibration": [3000, 3000, 2000, 1500, 0],
             "android.lens.distortion": [0, 0, 0, 0, 0],
             "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4000, 3000],
             "android.sensor.info.activeArraySize": [0, 0, 4000.5, 3000]})",
         "field 'android.sensor.info.activeArraySize': width 4000.5 is not a whole number"},
    };
    // The checks in this loop do not stop the test, so one wrong message does not hide the results
    // of the rows after it.
    for (const Case& c : cases) {
        Calibration calibration;
        // A value is planted before the read: a reader that returned early without touching its
        // output would leave 5 here, and the check for 0 below would fail.
        calibration.fx = 5.0;
        SensorArrays arrays;
        std::string error;
        EXPECT_FALSE(ParseCalibrationJson(c.text, &calibration, &arrays, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Nothing half-read is left behind.
        EXPECT_EQ(calibration.fx, 0.0) << c.text;
        // Several rows hold a valid coefficient list and are refused for another field, such as
        // the unknown 'focal', so this catches coefficients stored before the refusal was found.
        EXPECT_TRUE(calibration.coefficients.empty()) << c.text;
        EXPECT_FALSE(arrays.given) << c.text;
    }
}

TEST(CalibrationJson, FileErrorsStartWithThePath) {
    Calibration calibration;
    SensorArrays arrays;
    std::string error;
    // Nothing in this test creates this name, so opening it is expected to fail.
    const std::string missing = ::testing::TempDir() + "calibration_json_test_absent.json";
    EXPECT_FALSE(ReadCalibrationJson(missing, &calibration, &arrays, &error));
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test: the result is 0 if the message begins with the path, and npos otherwise.
    EXPECT_EQ(error.rfind(missing + ": ", 0), 0u) << error;
    // The rest of the message is the system's own text for an absent file, so only this part of it
    // is looked for.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    const std::string path = ::testing::TempDir() + "calibration_json_test_bad.json";
    FILE* file = std::fopen(path.c_str(), "w");
    // Writing to a null stream is undefined, so the test has to end here if the file could not be
    // opened.
    ASSERT_NE(file, nullptr);
    // The JSON is well formed and fails only a value rule, as poly3 takes one coefficient and two
    // are given. This shows the path being put before a field message, where the absent file
    // showed it before a system error.
    std::fputs(R"({"model": "poly3", "coefficients": [0.1, 0.2]})", file);
    // Closing flushes the buffered text, so it has to happen before the file is read back.
    std::fclose(file);
    EXPECT_FALSE(ReadCalibrationJson(path, &calibration, &arrays, &error));
    EXPECT_EQ(error, path +
                         ": field 'coefficients': the poly3 model takes 1 coefficient (k1): 2 "
                         "given");
    std::remove(path.c_str());
}

// The model argument is meant for OpenCV files, which do not state their model. The Android row
// passes kPinhole and still expects kAndroid, so for JSON the text decides and the argument has no
// effect.
TEST(CalibrationJson, AnyCalibrationFileByItsText) {
    struct Case {
        const char* file;
        LensModel openCvModel;
        LensModel model;  // what was read
        double fx;
        bool android;
    };
    // The long fx values have 17 significant digits, which is enough to name one double exactly,
    // so they can be compared without a tolerance.
    const Case cases[] = {
        {"android.json", LensModel::kPinhole, LensModel::kAndroid, 3094.5, true},
        {"pinhole5.yml", LensModel::kPinhole, LensModel::kPinhole, 1.0195316076046363e+03, false},
        {"pinhole5.xml", LensModel::kPinhole, LensModel::kPinhole, 1.0195316076046363e+03, false},
        {"fisheye4.yml", LensModel::kFisheye, LensModel::kFisheye, 8.5123094561239011e+02, false},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(ZANIQ_DESK_FIXTURES) + "/" + c.file;
        // The last three letters tell the form only for the skip below. A name ending in json
        // gives "son", which sets neither flag, so the Android row runs in every build.
        const bool xml = path.substr(path.size() - 3) == "xml";
        const bool yaml = path.substr(path.size() - 3) == "yml";
        // Support for each OpenCV form depends on the build. Moving on to the next row, instead of
        // skipping the test, keeps the JSON checks below running.
        if ((xml && !OpenCvXmlSupported()) || (yaml && !OpenCvYamlSupported())) {
            continue;
        }
        Calibration calibration;
        SensorArrays arrays;
        std::string error;
        ASSERT_TRUE(ReadCalibrationFile(path, c.openCvModel, &calibration, &arrays, &error))
            << error;
        EXPECT_EQ(calibration.model, c.model) << c.file;
        EXPECT_EQ(calibration.fx, c.fx) << c.file;
        // Only the Android row expects arrays: an OpenCV file has to leave the flag false.
        EXPECT_EQ(arrays.given, c.android) << c.file;
    }
    // Errors of either kind start with the path.
    Calibration calibration;
    SensorArrays arrays;
    std::string error;
    const std::string json = ::testing::TempDir() + "calibration_json_test_any.json";
    FILE* file = std::fopen(json.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The space after \xBF also ends the hex escape, which would otherwise take in any hex digit
    // that follows it.
    std::fputs("\xEF\xBB\xBF  {\"model\": \"poly3\"}", file);  // after a byte-order mark
    std::fclose(file);
    // The complaint about a missing field can come only from the JSON reader, so it shows that the
    // mark and the two spaces did not make the text pass for an OpenCV file.
    EXPECT_FALSE(ReadCalibrationFile(json, LensModel::kPinhole, &calibration, &arrays, &error));
    EXPECT_EQ(error, json + ": field 'coefficients': missing");
    std::remove(json.c_str());
    // This file is XML with another root element, so it goes to the OpenCV reader and is refused
    // there by the name of its root.
    const std::string xml = std::string(ZANIQ_DESK_FIXTURES) + "/lenses.xml";
    if (OpenCvXmlSupported()) {
        EXPECT_FALSE(ReadCalibrationFile(xml, LensModel::kPinhole, &calibration, &arrays, &error));
        EXPECT_EQ(error, xml +
                             ": not an OpenCV calibration file (the root element is "
                             "<lensdatabase>, not <opencv_storage>)");
    }
}

}  // namespace
}  // namespace zaniq
