// Writes the inspector's pictures the picture test looks at: the default warp, a strong
// barrel lens, a record built from a strong barrel calibration with stabilisation tiles and
// a grid with a folded cell, as DIR/default.svg, barrel.svg, calibration.svg, fold.svg, and
// their figures as DIR/default.txt, ... (the same text from every build).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Calibration.h"
#include "Inspect.h"
#include "WarpFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_inspect_pictures DIR\n");
        return 2;
    }
    // A pinhole calibration of a strong barrel lens, 2800 px focal length, turned by half a
    // degree and tilted a little, on a 3 x 3 tiling.
    zaniq::WarpRequest request;
    request.calibration.fx = 2800.0;
    request.calibration.fy = 2800.0;
    request.calibration.cx = 2000.0;
    request.calibration.cy = 1500.0;
    request.calibration.coefficients = {-0.2, 0.05, 0.0, 0.0};
    request.rotations = {zaniq::Rotation{0.5, 0.3, -0.4}};
    request.tileColumns = 3u;
    request.tileRows = 3u;
    OXAWarpsCropTransform calibration;
    zaniq::WarpBuildReport report;
    std::string refused;
    if (!zaniq::BuildRecordFromCalibration(request, &calibration, &report, &refused)) {
        std::fprintf(stderr, "calibration: %s\n", refused.c_str());
        return 1;
    }
    OXAWarpsCropTransform fold = zaniq_test::RadialRecord(2u, 4000u, 3000u, -0.02);
    fold.gridNodes[10 * 67 + 20].x += 100.0f;
    const struct {
        const char* name;
        OXAWarpsCropTransform record;
    } pictures[] = {
        {"default", zaniq_test::DefaultRecord()},
        {"barrel", zaniq_test::RadialRecord(2u, 4000u, 3000u, -0.1)},
        {"calibration", calibration},
        {"fold", fold},
    };
    for (const auto& picture : pictures) {
        std::string error;
        const std::string path = std::string(argv[1]) + "/" + picture.name + ".svg";
        std::vector<zaniq::InspectFigure> figures;
        if (!zaniq::WriteInspectSvg(picture.record, zaniq::InspectOptions{}, path, &error) ||
            !zaniq::InspectWarp(picture.record, zaniq::InspectOptions{}, &figures, &error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::ofstream text(std::string(argv[1]) + "/" + picture.name + ".txt");
        text << zaniq::InspectText(figures);
        if (!text.flush()) {
            std::fprintf(stderr, "%s.txt: cannot write\n", picture.name);
            return 1;
        }
    }
    return 0;
}
