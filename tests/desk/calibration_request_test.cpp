// The make-warp request rules shared by the tool and the Python module: which frame a
// request describes, how a calibration file's form is told, which refusals are the input's
// and which the builder's, and that only the option names differ between the two callers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CalibrationInput.h"
#include "CalibrationRequest.h"

namespace zaniq {
namespace {

const std::string kFixtures = ZANIQ_DESK_FIXTURES;

// A calibration file of our own JSON form (always read: OpenCV's forms are optional).
std::string writeFile(const std::string& name, const std::string& text) {
    // A failure in this helper is recorded but the path is still returned: the ASSERT macros
    // return without a value, so they cannot be used in a function that returns a string.
    const std::string path = ::testing::TempDir() + name;
    // Binary mode keeps the bytes as given, so a line feed or a byte-order mark reaches the reader
    // unchanged on every platform.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    // The check above does not stop the function, so a null stream has to be kept away from the
    // calls below.
    if (f != nullptr) {
        EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        // Buffered bytes may be written only at the close, so a full disk can show up here
        // although fwrite reported every byte.
        EXPECT_EQ(std::fclose(f), 0);
    }
    return path;
}

// Made at 1280 x 720.
const char kCalibration720[] =
    R"({"model": "pinhole", "camera": [1019.5, 1020.3, 640.5, 362.8],
        "coefficients": [-0.28, 0.09, 0.001, -0.0005, -0.014], "imageSize": [1280, 720]})";

// A complete request that builds as it stands, with no file, frame or calibration size. The tests
// copy it and change a few fields, so a refusal comes from those fields. Its centre of 2000, 1500
// is the middle of the default 4000 x 3000 frame.
CalibrationArguments pinhole() {
    CalibrationArguments a;
    a.model = "pinhole";
    a.camera = std::vector<double>{2900, 2900, 2000, 1500};
    a.coefficients = std::vector<double>{-0.12, 0.03, 0, 0};
    return a;
}

// The order of precedence is shown by rows that differ in what they state, from nothing at all up
// to a frame beside a file that has its own size.
TEST(CalibrationRequest, TheFrameIsGivenElseTheCalibrationsSizeElse4000x3000) {
    struct Case {
        const char* name;
        CalibrationArguments arguments;
        uint32_t width, height;
    };
    CalibrationArguments given = pinhole();
    given.frame = std::vector<double>{1920, 1080};
    CalibrationArguments sized = pinhole();
    sized.calibrationSize = std::vector<double>{2000, 1500};
    CalibrationArguments file;
    file.calibrationPath = writeFile("calibration_request_720.json", kCalibration720);
    // Copied before the frame is set, so both requests name the same file. The frame is twice the
    // file's 1280 x 720 in each direction, and the larger size has to win.
    CalibrationArguments fileOnFrame = file;
    fileOnFrame.frame = std::vector<double>{2560, 1440};
    const Case cases[] = {
        {"nothing said", pinhole(), 4000, 3000},
        {"a frame", given, 1920, 1080},
        {"a calibration size", sized, 2000, 1500},
        {"the file's size", file, 1280, 720},
        {"a frame beside the file's size", fileOnFrame, 2560, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationWarp warp;
        std::string error;
        ASSERT_EQ(BuildWarpFromArguments(c.arguments, kToolArgumentNames, &warp, &error),
                  CalibrationVerdict::kBuilt)
            << error;
        EXPECT_EQ(warp.request.frameWidth, c.width);
        EXPECT_EQ(warp.request.frameHeight, c.height);
        // The domain recorded with the warp has to equal the request's frame in every row, also
        // where the calibration was made at another size.
        EXPECT_EQ(warp.record.pointDomain.width, c.width);
        EXPECT_EQ(warp.record.pointDomain.height, c.height);
    }
}

TEST(CalibrationRequest, AFileIsJsonByItsFirstCharacterElseOpenCvNeedingTheModel) {
    // JSON text after a byte-order mark and blanks names its own model, even in a file
    // named like OpenCV's; any other text is OpenCV's and needs the model.
    const std::string path =
        writeFile("calibration_request_json.yml",
                  "\xEF\xBB\xBF \n{\"model\": \"poly3\", \"coefficients\": [-0.04]}");
    // The model stays unset, so the kPoly3 expected below can come only from the text of the file.
    CalibrationArguments json;
    json.calibrationPath = path;
    CalibrationWarp warp;
    std::string error;
    ASSERT_EQ(BuildWarpFromArguments(json, kToolArgumentNames, &warp, &error),
              CalibrationVerdict::kBuilt)
        << error;
    EXPECT_EQ(warp.request.calibration.model, LensModel::kPoly3);
    EXPECT_EQ(warp.source, "JSON calibration " + path);

    // Refused before the file is parsed, so whether or not this build reads OpenCV's forms.
    CalibrationArguments opencv;
    // The model is left out here as well, and this time that is an error.
    opencv.calibrationPath = kFixtures + "/pinhole5.xml";
    EXPECT_EQ(BuildWarpFromArguments(opencv, kToolArgumentNames, &warp, &error),
              CalibrationVerdict::kRefusedInput);
    EXPECT_EQ(error, *opencv.calibrationPath +
                         ": an OpenCV calibration file does not say its model: give --model "
                         "pinhole or --model fisheye");
    // The skip leaves the test at once, so it stands after the checks that hold in every build and
    // before the ones that have to parse an OpenCV file.
    if (!OpenCvXmlSupported() && !OpenCvYamlSupported()) {
        GTEST_SKIP() << "this build reads neither of OpenCV's calibration forms";
    }
    // XML is taken where the build reads it, otherwise YAML; the check above has made sure that
    // one of them is available.
    opencv.calibrationPath = kFixtures + (OpenCvXmlSupported() ? "/pinhole5.xml" : "/pinhole5.yml");
    opencv.model = "pinhole";
    ASSERT_EQ(BuildWarpFromArguments(opencv, kToolArgumentNames, &warp, &error),
              CalibrationVerdict::kBuilt)
        << error;
    EXPECT_EQ(warp.source, "OpenCV calibration " + *opencv.calibrationPath);
    EXPECT_EQ(warp.request.calibration.coefficients.size(), 5u);
}

// Each request is built twice, once with the tool's option names and once with the module's. The
// verdict must be the same both times, and only the names inside an input refusal may differ.
TEST(CalibrationRequest, InputAndBuilderRefusalsInEachCallersNames) {
    struct Case {
        const char* name;
        CalibrationArguments arguments;
        CalibrationVerdict verdict;
        // For a builder refusal this holds only the beginning of the message; for an input refusal
        // it is the whole text.
        const char* tool;
        const char* module;
    };
    CalibrationArguments tilesAlone = pinhole();
    tilesAlone.tiles = std::vector<double>{3, 3};
    // The second tile number counts the rows: {1, 3} is three rows, so one rotation or three would
    // be accepted, and two cannot be shared out.
    CalibrationArguments tooManyRotations = pinhole();
    tooManyRotations.rotations = {{1, 0, 0}, {2, 0, 0}};
    tooManyRotations.tiles = std::vector<double>{1, 3};
    CalibrationArguments foldWithTiles = pinhole();
    foldWithTiles.rotations = {{1, 0, 0}};
    foldWithTiles.tiles = std::vector<double>{2, 2};
    foldWithTiles.foldRotation = true;
    // Built from an empty request and not from pinhole(), as the point is a camera given to a
    // model that has none. Its two coefficients are the right number for poly5, so the camera is
    // the only thing to refuse.
    CalibrationArguments cameraForProfile;
    cameraForProfile.model = "poly5";
    cameraForProfile.camera = std::vector<double>{2900, 2900, 2000, 1500};
    cameraForProfile.coefficients = std::vector<double>{-0.05, 0.01};
    CalibrationArguments otherSize;
    // The file is written again under the name used by an earlier test, so this test also works
    // when it is run alone.
    otherSize.calibrationPath = writeFile("calibration_request_720.json", kCalibration720);
    otherSize.calibrationSize = std::vector<double>{1920, 1080};
    // The request is well formed, so it passes the input rules and fails only in the builder. At a
    // corner of the default frame the squared radius is about 0.69² + 0.52² = 0.74, so a first
    // radial coefficient of 1e6 scales the point by roughly 740000.
    CalibrationArguments wildLens = pinhole();
    wildLens.coefficients = std::vector<double>{1e6, 0, 0, 0};
    const Case cases[] = {
        {"tiles without a rotation", tilesAlone, CalibrationVerdict::kRefusedInput,
         "--tiles: a tiling holds the homographies of a --rotation: give one",
         "tiles: a tiling holds the homographies of a rotation: give one"},
        {"two rotations for three rows", tooManyRotations, CalibrationVerdict::kRefusedInput,
         "--rotation: given 2 times: give one rotation, or one per tile row (3)",
         "rotation: given 2 times: give one rotation, or one per tile row (3)"},
        {"folding beside tiles", foldWithTiles, CalibrationVerdict::kRefusedInput,
         "--fold-rotation folds one --rotation into the grid nodes: give exactly one, and no "
         "--tiles",
         "fold_rotation folds one rotation into the grid nodes: give exactly one, and no tiles"},
        {"a camera for a lens profile", cameraForProfile, CalibrationVerdict::kRefusedInput,
         "--camera: the poly5 model has no camera matrix (its centre is the image centre)",
         "camera: the poly5 model has no camera matrix (its centre is the image centre)"},
        {"another size than the file's", otherSize, CalibrationVerdict::kRefusedInput,
         "--calibration-size 1920x1080: the calibration says it was made at 1280x720",
         "calibration_size 1920x1080: the calibration says it was made at 1280x720"},
        {"a lens the builder refuses", wildLens, CalibrationVerdict::kRefusedBuilder,
         "the calibration gives no warp: ", "the calibration gives no warp: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationWarp warp;
        std::string tool;
        std::string module;
        EXPECT_EQ(BuildWarpFromArguments(c.arguments, kToolArgumentNames, &warp, &tool), c.verdict);
        EXPECT_EQ(BuildWarpFromArguments(c.arguments, kModuleArgumentNames, &warp, &module),
                  c.verdict);
        // A builder refusal names no option, so the tool's text is checked by its beginning and
        // the module's has to match it in full.
        if (c.verdict == CalibrationVerdict::kRefusedBuilder) {
            EXPECT_EQ(tool.rfind(c.tool, 0), 0u) << tool;
            EXPECT_EQ(module, tool);
        } else {
            EXPECT_EQ(tool, c.tool);
            EXPECT_EQ(module, c.module);
        }
    }
}

}  // namespace
}  // namespace zaniq
