// Calibration files written by OpenCV's own cv::FileStorage read back to the same values,
// in both forms, both orientations, double and float matrices (built when OpenCV is
// installed; the fixtures in tests/desk/fixtures hold the same layout for builds without).
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "CalibrationInput.h"

namespace zaniq {
namespace {

// Takes each coefficient set through each file form the build can read: cv::FileStorage writes a
// temporary file, ReadOpenCvCalibration parses it, and the fields are compared with EXPECT_EQ,
// without tolerance, so the text must carry every bit of the matrices.
TEST(OpenCvFile, WrittenByOpenCvReadsBackExactly) {
    // The five entries compared below all differ, and the skew is not zero, so a swapped or
    // dropped entry shows.
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << 1019.5316076046363, 0.25, 640.48236612296107,
                            0, 1020.3456307418224, 362.81549066612148, 0, 0, 1);
    struct Case {
        cv::Mat coefficients;
        LensModel model;
    };
    // Four coefficients occur under both models: the count does not settle the model, which the
    // caller passes to the reader.
    const Case cases[] = {
        {(cv::Mat_<double>(5, 1) << -0.28129034512356378, 0.091236509818839164,
          0.0010239867362098132, -0.00045623908917654332, -0.014109823640935615),
         LensModel::kPinhole},
        {(cv::Mat_<double>(1, 8) << 0.41, -0.12, 2.3e-4, -1.1e-4, 3.3e-3, 0.76, -0.044, 0.011),
         LensModel::kPinhole},
        {(cv::Mat_<float>(1, 4) << 0.05f, -0.01f, 0.002f, -0.0003f), LensModel::kFisheye},
        {(cv::Mat_<float>(4, 1) << 0.1f, 0.2f, 0.0f, 0.0f), LensModel::kPinhole},
    };
    const std::string formats[] = {".yml", ".xml"};
    for (const std::string& format : formats) {
        if ((format == ".xml" && !OpenCvXmlSupported()) ||
            (format == ".yml" && !OpenCvYamlSupported())) {
            // Passes over this form only; the other one still runs.
            continue;
        }
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const std::string path =
                ::testing::TempDir() + "opencv_file_test_" + std::to_string(i) + format;
            SCOPED_TRACE(path);
            {
                // The inner block ends the storage's life before the read: its destructor finishes
                // and closes the file.
                cv::FileStorage storage(path, cv::FileStorage::WRITE);
                ASSERT_TRUE(storage.isOpened());
                storage << "calibration_time"
                        << "Fri 25 Dec 2026";
                storage << "image_width" << 1280 << "image_height" << 720;
                storage << "camera_matrix" << camera;
                storage << "distortion_coefficients" << c.coefficients;
                storage << "avg_reprojection_error" << 0.23;
            }
            Calibration calibration;
            std::string error;
            ASSERT_TRUE(ReadOpenCvCalibration(path, c.model, &calibration, &error)) << error;
            EXPECT_EQ(calibration.fx, camera.at<double>(0, 0));
            EXPECT_EQ(calibration.skew, camera.at<double>(0, 1));
            EXPECT_EQ(calibration.cx, camera.at<double>(0, 2));
            EXPECT_EQ(calibration.fy, camera.at<double>(1, 1));
            EXPECT_EQ(calibration.cy, camera.at<double>(1, 2));
            // Widening to double is exact, so 0.05f is expected as the float's own value, about
            // 0.05000000075, not 0.05. The iterators walk row by row, which flattens 5 x 1 and 1 x
            // 8 alike into a list.
            cv::Mat wide;
            c.coefficients.convertTo(wide, CV_64F);
            EXPECT_EQ(calibration.coefficients,
                      std::vector<double>(wide.begin<double>(), wide.end<double>()));
            EXPECT_EQ(calibration.imageWidth, 1280u);
            EXPECT_EQ(calibration.imageHeight, 720u);
            std::remove(path.c_str());
        }
    }
}

}  // namespace
}  // namespace zaniq
