// Writes the inspector's pictures the picture test looks at: the default warp, a strong
// barrel lens and a grid with a folded cell, as DIR/default.svg, barrel.svg, fold.svg.
#include <cstdio>
#include <string>

#include "Inspect.h"
#include "WarpFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_inspect_pictures DIR\n");
        return 2;
    }
    OXAWarpsCropTransform fold = zaniq_test::RadialRecord(2u, 4000u, 3000u, -0.02);
    fold.gridNodes[10 * 67 + 20].x += 100.0f;
    const struct {
        const char* name;
        OXAWarpsCropTransform record;
    } pictures[] = {
        {"default", zaniq_test::DefaultRecord()},
        {"barrel", zaniq_test::RadialRecord(2u, 4000u, 3000u, -0.1)},
        {"fold", fold},
    };
    for (const auto& picture : pictures) {
        std::string error;
        const std::string path = std::string(argv[1]) + "/" + picture.name + ".svg";
        if (!zaniq::WriteInspectSvg(picture.record, zaniq::InspectOptions{}, path, &error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
