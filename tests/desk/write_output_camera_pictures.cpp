// Writes one picture per output-camera rule for a strong barrel calibration: the sensor
// frame, and the part of it the output frame shows (the output border mapped onto the
// sensor by the lens model).
//
//   write_output_camera_pictures DIRECTORY   writes output-camera-{keep,inside,whole}.svg
#include <cstdio>
#include <string>

#include "Calibration.h"
#include "CalibrationModel.h"

namespace {

using zaniq::OutputCamera;

// At this scale the 4000 x 3000 sensor is drawn 480 x 360 units, from (150, 110) to (630, 470).
// That leaves room in the 780 x 600 picture for a border that runs past the sensor and for the
// legend from y = 532 down.
constexpr double kScale = 0.12;  // picture units per sensor pixel
constexpr double kLeft = 150.0;
constexpr double kTop = 110.0;

// Turns a sensor position into one SVG polygon point: (2000, 1500) becomes 390.0,290.0 and a
// space. The space separates it from the next point, so the caller can simply append.
std::string Point(double u, double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f,%.1f ", kLeft + u * kScale, kTop + v * kScale);
    return text;
}

// Builds a record only to get the output camera that the rule yields in the report; the record
// itself is not drawn. The title goes into the SVG as it stands, so it must not hold characters
// such as & or <. Returns false after printing the reason.
bool Write(const std::string& path, OutputCamera rule, const char* title) {
    zaniq::WarpRequest request;
    request.calibration.model = zaniq::LensModel::kPinhole;
    // The caption repeats the focal length, k1, k2 and k3 as fixed text, so a change here has to
    // be made there too.
    request.calibration.fx = request.calibration.fy = 2900.0;
    request.calibration.cx = 2000.0;
    request.calibration.cy = 1500.0;
    request.calibration.coefficients = {-0.25, 0.08, 0.0, 0.0, -0.01};
    request.outputCamera = rule;
    OXAWarpsCropTransform record;
    zaniq::WarpBuildReport report;
    std::string error;
    if (!zaniq::BuildRecordFromCalibration(request, &record, &report, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const zaniq::CalibrationModel model(request);
    const zaniq::lens::Camera output{report.outputFx, report.outputFy, report.outputCx,
                                     report.outputCy, 0.0};
    std::string border;
    const int n = 400;
    // Walks the output border in 1600 steps, 400 a side: along the top, down the right, back along
    // the bottom and up the left. For k = 500, side is 1 and t is 0.25, giving (4000, 750). SVG
    // closes the polygon from the last sample, (0, 7.5), to the first. The many samples are needed
    // because the lens bends straight edges into curves.
    for (int k = 0; k < 4 * n; ++k) {
        const double t = static_cast<double>(k % n) / n;
        const int side = k / n;
        const double u = side == 0 ? t * 4000 : side == 1 ? 4000 : side == 2 ? 4000 - t * 4000 : 0;
        const double v = side == 0 ? 0 : side == 1 ? t * 3000 : side == 2 ? 3000 : 3000 - t * 3000;
        double su = 0.0;
        double sv = 0.0;
        // A position the model cannot map is left out, and the polygon then joins its neighbours
        // with a straight line.
        if (model.OutputToSensor(output, zaniq::IdentityMatrix(), u, v, &su, &sv)) {
            border += Point(su, sv);
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    // The output's border drawn twice: dark where it leaves the sensor (the output shows
    // black there), blue where the sensor holds what it shows.
    std::fprintf(file,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"780\" height=\"600\" "
                 "viewBox=\"0 0 780 600\" font-family=\"sans-serif\" font-size=\"15\">\n"
                 "<rect width=\"780\" height=\"600\" fill=\"white\"/>\n"
                 "<clipPath id=\"sensor\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
                 "height=\"%.1f\"/></clipPath>\n"
                 "<text x=\"20\" y=\"32\" font-size=\"19\" font-weight=\"bold\">%s</text>\n"
                 "<text x=\"20\" y=\"58\">output camera fx = fy = %.1f px, centre (%.1f, %.1f);"
                 " calibration fx = fy = 2900 px</text>\n"
                 "<text x=\"20\" y=\"80\">pinhole k1 = -0.25, k2 = 0.08, k3 = -0.01, "
                 "4000 x 3000 frame</text>\n"
                 "<polygon points=\"%s\" fill=\"#333333\" stroke=\"#1f4fa0\" "
                 "stroke-width=\"2\"/>\n"
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                 "fill=\"white\"/>\n"
                 "<polygon points=\"%s\" fill=\"#4a7fd4\" fill-opacity=\"0.25\" "
                 "stroke=\"#1f4fa0\" stroke-width=\"2\" clip-path=\"url(#sensor)\"/>\n"
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
                 "stroke=\"black\" stroke-width=\"2\"/>\n"
                 "<text x=\"%.1f\" y=\"%.1f\">&#8592; sensor</text>\n"
                 "<rect x=\"20\" y=\"532\" width=\"18\" height=\"14\" fill=\"#4a7fd4\" "
                 "fill-opacity=\"0.25\" stroke=\"#1f4fa0\"/>\n"
                 "<text x=\"46\" y=\"544\">what the output frame shows: its border mapped onto "
                 "the sensor</text>\n"
                 "<rect x=\"20\" y=\"558\" width=\"18\" height=\"14\" fill=\"#333333\" "
                 "stroke=\"#1f4fa0\"/>\n"
                 "<text x=\"46\" y=\"570\">output beyond the sensor frame: black in the "
                 "output</text>\n"
                 "</svg>\n",
                 kLeft, kTop, 4000 * kScale, 3000 * kScale, title, report.outputFx, report.outputCx,
                 report.outputCy, border.c_str(), kLeft, kTop, 4000 * kScale, 3000 * kScale,
                 border.c_str(), kLeft, kTop, 4000 * kScale, 3000 * kScale,
                 kLeft + 4000 * kScale + 24, kTop + 6);
    // Buffered text may reach the file only here, so a failed close counts as a failed picture.
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_output_camera_pictures DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    // The chain stops at the first picture that fails, so later ones are not written; Write has
    // already printed why.
    const bool ok = Write(directory + "/output-camera-keep.svg", OutputCamera::kKeepFocal,
                          "Keep focal: the calibration's camera; sensor corners are cut off") &&
                    Write(directory + "/output-camera-inside.svg", OutputCamera::kFitInside,
                          "Fit inside: the widest view with no black corners") &&
                    Write(directory + "/output-camera-whole.svg", OutputCamera::kWholeSensor,
                          "Whole sensor: every sensor position is seen");
    return ok ? 0 : 1;
}
