// The value rules for calibrations: what is accepted, what is refused and in which words
// (the tool and the module show these texts as they are).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CalibrationInput.h"

namespace zaniq {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct VectorCase {
    std::vector<double> values;
    const char* message;  // "" when accepted
};

TEST(CalibrationInput, CameraMatrix) {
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
        SCOPED_TRACE(c.message);
        EXPECT_EQ(accepted, *c.message == '\0');
        if (accepted) {
            EXPECT_EQ(calibration.fx, c.values[0]);
            EXPECT_EQ(calibration.fy, c.values[1]);
            EXPECT_EQ(calibration.cx, c.values[2]);
            EXPECT_EQ(calibration.cy, c.values[3]);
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
        {LensModel::kPoly3, {1}, "the poly3 model takes 1 coefficients (k1): 0 given"},
        {LensModel::kPoly5, {2}, "the poly5 model takes 2 coefficients (k1, k2): 0 given"},
    };
    for (const Case& c : cases) {
        for (size_t count = 0; count <= 9; ++count) {
            Calibration calibration;
            calibration.model = c.model;
            std::vector<double> values(count, 0.01);
            std::string message;
            const bool want =
                std::find(c.accepted.begin(), c.accepted.end(), count) != c.accepted.end();
            SCOPED_TRACE(std::string(CoefficientNames(c.model)) + " x " + std::to_string(count));
            EXPECT_EQ(AcceptCoefficients(values, &calibration, &message), want) << message;
            if (want) {
                EXPECT_EQ(calibration.coefficients, values);
            } else {
                EXPECT_TRUE(calibration.coefficients.empty());
            }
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
        LensModel model = LensModel::kPoly5;
        std::string message;
        EXPECT_TRUE(AcceptModelName(m.first, &model, &message)) << m.first;
        EXPECT_EQ(model, m.second) << m.first;
    }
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
    const VectorCase cases[] = {
        {{0, 0, 0}, ""},
        {{-180, 89.999, -89.999}, ""},
        {{180, 0.5, -1.25}, ""},
        {{1, 2}, "a rotation takes roll, pitch, yaw in degrees: 2 values given"},
        {{1, 2, 3, 4}, "a rotation takes roll, pitch, yaw in degrees: 4 values given"},
        {{180.5, 0, 0}, "roll 180.5 is beyond 180 degrees either way"},
        {{0, 90, 0}, "pitch 90 is not below 90 degrees either way"},
        {{0, 0, -90}, "yaw -90 is not below 90 degrees either way"},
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
        double width;
        double height;
        const char* message;
    };
    const Case cases[] = {
        {1, 1, ""},
        {65535, 4000, ""},
        {0, 3000, "width 0 is not in 1..65535"},
        {4000, 65536, "height 65536 is not in 1..65535"},
        {4000.5, 3000, "width 4000.5 is not a whole number"},
        {4000, -3000, "height -3000 is not in 1..65535"},
        {kNaN, 3000, "width nan is not finite"},
        {4000, kInf, "height inf is not finite"},
    };
    for (const Case& c : cases) {
        uint32_t width = 0;
        uint32_t height = 0;
        std::string message;
        const bool accepted = AcceptImageSize(c.width, c.height, &width, &height, &message);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(accepted, *c.message == '\0');
        if (accepted) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

}  // namespace
}  // namespace zaniq
