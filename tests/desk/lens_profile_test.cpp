// Lens database profiles: the lens and focal length chosen, the three radial models, and the
// refusals that name the file and the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LensProfile.h"

namespace zaniq {
namespace {

const std::string kDatabase = std::string(ZANIQ_DESK_FIXTURES) + "/lenses.xml";

TEST(LensProfile, ReadsTheLensAtItsFocalLength) {
    if (!LensDatabaseSupported()) {
        GTEST_SKIP() << "built without libxml2";
    }
    struct Case {
        const char* lens;
        double focal;
        double crop;
        LensModel model;
        std::vector<double> coefficients;
        double cropFactor;
        const char* description;
    };
    const Case cases[] = {
        // A piece of the name is enough when only one lens has it; the maker goes in front.
        {"Pocket One back camera",
         4.2,
         0,
         LensModel::kPtLens,
         {0.0211, -0.0754, 0.0893},
         5.6,
         "Testmaker Pocket One back camera 4.2mm f/1.9 & compatibles (4.2 mm)"},
        // A whole name wins over the longer name that contains it; one profile per focal
        // length; left-out attributes are 0.
        {"Testmaker 12-40mm f/2.8 Zoom",
         12,
         0,
         LensModel::kPoly5,
         {-0.0521, 0.0113},
         2,
         "Testmaker 12-40mm f/2.8 Zoom (12 mm)"},
        {"Testmaker 12-40mm f/2.8 Zoom",
         25,
         0,
         LensModel::kPoly3,
         {0.0042},
         2,
         "Testmaker 12-40mm f/2.8 Zoom (25 mm)"},
        {"Testmaker 12-40mm f/2.8 Zoom",
         40,
         0,
         LensModel::kPtLens,
         {0.001, 0.0, -0.0032},
         2,
         "Testmaker 12-40mm f/2.8 Zoom (40 mm)"},
        // A lens listed once per camera it was calibrated on: the crop factor tells them
        // apart, and is needed only where both have the focal length.
        {"Testmaker 24-70mm f/4",
         24,
         1,
         LensModel::kPtLens,
         {0.028, -0.091, 0.045},
         1,
         "Testmaker 24-70mm f/4 (24 mm)"},
        {"Testmaker 24-70mm f/4",
         24,
         1.5,
         LensModel::kPtLens,
         {0.011, -0.051, 0.045},
         1.5,
         "Testmaker 24-70mm f/4 (24 mm)"},
        {"24-70mm", 35, 0, LensModel::kPoly3, {0.002}, 1.5, "Testmaker 24-70mm f/4 (35 mm)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        LensProfile profile;
        std::string error;
        ASSERT_TRUE(ReadLensProfile(kDatabase, {c.lens, c.focal, c.crop}, &profile, &error))
            << error;
        EXPECT_EQ(profile.description, c.description);
        EXPECT_EQ(profile.cropFactor, c.cropFactor);
        EXPECT_EQ(profile.source, kDatabase);
        const Calibration calibration = profile.ToCalibration();
        EXPECT_EQ(calibration.model, c.model);
        EXPECT_EQ(calibration.coefficients, c.coefficients);
        EXPECT_EQ(calibration.imageWidth, 0u);  // the frame's
        EXPECT_EQ(calibration.fx, 0.0);         // no camera matrix
    }
}

TEST(LensProfile, RefusalsNameTheFileAndTheReason) {
    if (!LensDatabaseSupported()) {
        LensProfile profile;
        std::string error;
        EXPECT_FALSE(ReadLensProfile(kDatabase, {"Fisheye 8mm", 8}, &profile, &error));
        EXPECT_EQ(error, kDatabase +
                             ": reading the lens database needs libxml2: install "
                             "Debian's libxml2-dev and configure again");
        return;
    }
    struct Case {
        const char* lens;
        double focal;
        double crop;
        const char* error;  // after "PATH: "
    };
    const Case cases[] = {
        {"Pocket Two", 4.2, 0, "no lens named 'Pocket Two'"},
        {"12-40mm", 12, 0,
         "'12-40mm' is part of the names of 2 lenses (Testmaker 12-40mm f/2.8 Zoom; Testmaker "
         "12-40mm f/2.8 Zoom II): name one whole"},
        // A translation of the name ("fixed lens", shared by many lenses) is no name.
        {"fixed lens", 4.2, 0, "no lens named 'fixed lens'"},
        {"Testmaker 12-40mm f/2.8 Zoom", 20, 0,
         "lens 'Testmaker 12-40mm f/2.8 Zoom' has no distortion profile at 20 mm (it has 12, "
         "25, 40 mm)"},
        {"Fisheye 8mm", 8, 0, "lens 'Fisheye 8mm' has no distortion profile at 8 mm (it has none)"},
        {"Testmaker 24-70mm f/4", 24, 0,
         "2 lenses named 'Testmaker 24-70mm f/4' have a profile at 24 mm (crop factors 1.5, 1): "
         "give the crop factor"},
        {"Testmaker 24-70mm f/4", 70, 0,
         "lens 'Testmaker 24-70mm f/4' has no distortion profile at 70 mm (it has 24, 35, 50 mm)"},
        {"Testmaker 24-70mm f/4", 50, 2,
         "lens 'Testmaker 24-70mm f/4' has no calibration at crop factor 2 (it has 1.5, 1)"},
        {"Zoom II", 12, 0,
         "lens 'Testmaker 12-40mm f/2.8 Zoom II' at 12 mm: distortion model 'acm' is not one "
         "of ptlens, poly3, poly5"},
        {"Zoom II", 20, 0,
         "lens 'Testmaker 12-40mm f/2.8 Zoom II' at 20 mm: attribute k1: 'abc' is not a number"},
    };
    for (const Case& c : cases) {
        LensProfile profile;
        profile.a = 5.0;
        std::string error;
        EXPECT_FALSE(ReadLensProfile(kDatabase, {c.lens, c.focal, c.crop}, &profile, &error))
            << c.lens;
        EXPECT_EQ(error, kDatabase + ": " + c.error);
        EXPECT_EQ(profile.a, 0.0);
    }

    LensProfile profile;
    std::string error;
    EXPECT_FALSE(ParseLensProfile("<opencv_storage/>", "db.xml", {"x", 1}, &profile, &error));
    EXPECT_EQ(error,
              "db.xml: not a lens database (the root element is <opencv_storage>, not "
              "<lensdatabase>)");
    EXPECT_FALSE(ParseLensProfile("<lensdatabase><lens>", "db.xml", {"x", 1}, &profile, &error));
    EXPECT_EQ(error.rfind("db.xml: malformed XML at line 1: ", 0), 0u) << error;
    const std::string absent = kDatabase + ".absent";
    EXPECT_FALSE(ReadLensProfile(absent, {"x", 1}, &profile, &error));
    EXPECT_EQ(error, absent + ": No such file or directory");
}

TEST(LensProfile, RadiusModelsAndTheirInverse) {
    struct Case {
        LensModel model;
        double a, b, c;
        double ru;
        double rd;  // by hand from the model's formula
    };
    const Case cases[] = {
        // ptlens: rd = ru (a ru^3 + b ru^2 + c ru + 1 - a - b - c); radius 1 stays.
        {LensModel::kPtLens, 0.01049, 0.01663, -0.40901, 1.0, 1.0},
        {LensModel::kPtLens, 0.01049, 0.01663, -0.40901, 0.5,
         0.5 *
             (0.01049 * 0.125 + 0.01663 * 0.25 - 0.40901 * 0.5 + 1 - 0.01049 - 0.01663 + 0.40901)},
        // poly3: rd = ru (1 - k1 + k1 ru^2)
        {LensModel::kPoly3, 0.0042, 0, 0, 1.5, 1.5 * (1 - 0.0042 + 0.0042 * 2.25)},
        // poly5: rd = ru (1 + k1 ru^2 + k2 ru^4)
        {LensModel::kPoly5, -0.0521, 0.0113, 0, 1.25,
         1.25 * (1 - 0.0521 * 1.5625 + 0.0113 * 1.5625 * 1.5625)},
    };
    for (const Case& c : cases) {
        LensProfile profile;
        profile.model = c.model;
        profile.a = c.a;
        profile.b = c.b;
        profile.c = c.c;
        EXPECT_NEAR(profile.DistortRadius(c.ru), c.rd, 1e-15);
        EXPECT_NEAR(profile.UndistortRadius(c.rd), c.ru, 1e-13);
    }
}

}  // namespace
}  // namespace zaniq
