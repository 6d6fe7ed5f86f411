// The inspector's figures: on the default warp (stated), on an identity grid (nothing moves),
// on a strong barrel lens (the lattice zone), on grids that fold (counted and located), on
// records the library refuses; its text form.
#include "Inspect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "InspectSampling.h"
#include "WarpFixtures.h"

namespace {

using zaniq_test::DefaultRecord;
using zaniq_test::RadialRecord;

std::map<std::string, double> inspect(const OXAWarpsCropTransform& record,
                                      std::vector<zaniq::InspectFigure>* list = nullptr) {
    std::vector<zaniq::InspectFigure> figures;
    std::string error;
    EXPECT_TRUE(zaniq::InspectWarp(record, zaniq::InspectOptions{}, &figures, &error)) << error;
    std::map<std::string, double> byName;
    for (const zaniq::InspectFigure& f : figures) {
        EXPECT_TRUE(byName.emplace(f.first, f.second).second) << "twice: " << f.first;
    }
    if (list != nullptr) {
        *list = figures;
    }
    return byName;
}

TEST(Inspect, FiguresOfTheDefaultWarp) {
    std::map<std::string, double> f = inspect(DefaultRecord());
    // What the record holds.
    EXPECT_EQ(f["frame_width_px"], 4000.0);
    EXPECT_EQ(f["frame_height_px"], 3000.0);
    EXPECT_EQ(f["grid_enabled"], 1.0);
    EXPECT_EQ(f["grid_columns"], 67.0);
    EXPECT_EQ(f["grid_rows"], 51.0);
    EXPECT_EQ(f["tiles_enabled"], 1.0);
    EXPECT_EQ(f["tile_columns"], 3.0);
    EXPECT_EQ(f["tile_rows"], 3.0);
    // The barrel lens pulls the frame's corners in by 2.3 % of the half diagonal, 58 px, and
    // the tiles add their turn and shift: the sensor corner at the bottom left moves most.
    EXPECT_NEAR(f["largest_move_px"], 63.244, 1e-3);
    EXPECT_EQ(f["largest_move_x_px"], 0.0);
    EXPECT_EQ(f["largest_move_y_px"], 3000.0);
    EXPECT_NEAR(f["mean_move_px"], 14.137, 1e-3);
    EXPECT_EQ(f["unmapped_share"], 0.0);
    // Sensor positions near the frame's edge land outside the output frame, beyond the
    // lattice, but within the outer ring.
    EXPECT_NEAR(f["outside_output_share"], 0.0567, 1e-4);
    EXPECT_EQ(f["beyond_ring_share"], 0.0);
    EXPECT_NEAR(f["lattice_rect_left_px"], 48.07, 0.01);
    EXPECT_NEAR(f["lattice_rect_top_px"], 38.84, 0.01);
    EXPECT_NEAR(f["lattice_rect_right_px"], 3952.68, 0.01);
    EXPECT_NEAR(f["lattice_rect_bottom_px"], 2961.41, 0.01);
    EXPECT_EQ(f["folded_cells"], 0.0);
    EXPECT_EQ(f["non_monotone_cells"], 0.0);
    EXPECT_EQ(f.count("folded_cell_1_column"), 0u);
    // The round trip ends well inside the stop rule's 0.245 px everywhere.
    EXPECT_NEAR(f["round_trip_mean_px"], 0.0216, 1e-4);
    EXPECT_NEAR(f["round_trip_p99_px"], 0.0685, 1e-4);
    EXPECT_NEAR(f["round_trip_max_px"], 0.0883, 1e-4);
    EXPECT_NEAR(f["round_trip_bound_px"], 0.2454, 1e-4);
    EXPECT_EQ(f["round_trip_not_converged_share"], 0.0);
}

// A grid whose nodes hold their own lattice positions moves nothing and keeps every answer
// in the frame, and so does a record with no part. The grid's round trip is the forward
// evaluation's rounding of the position to 1/16 of a virtual unit: at most 1/32 unit per
// axis, 0.0153 px on this frame, 0.0216 px across; with no part, points pass unchanged.
TEST(Inspect, IdentityMovesNothing) {
    OXAWarpsCropTransform noPart = RadialRecord(2u, 4000u, 3000u, 0.0);
    noPart.gridEnable = 0u;
    const double half = 4000.0 / 8192.0 / 32.0;
    const struct {
        const char* name;
        OXAWarpsCropTransform record;
        double roundTrip;
    } cases[] = {
        {"geometry 1", RadialRecord(1u, 4000u, 3000u, 0.0), std::sqrt(2.0) * half + 1e-4},
        {"geometry 2", RadialRecord(2u, 4000u, 3000u, 0.0), std::sqrt(2.0) * half + 1e-4},
        {"no part", noPart, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, double> f = inspect(c.record);
        EXPECT_LT(f["largest_move_px"], 1e-3);
        EXPECT_LT(f["mean_move_px"], 1e-3);
        EXPECT_EQ(f["outside_output_share"], 0.0);
        EXPECT_EQ(f["beyond_ring_share"], 0.0);
        EXPECT_EQ(f["lattice_rect_left_px"], 0.0);
        EXPECT_EQ(f["lattice_rect_top_px"], 0.0);
        EXPECT_EQ(f["lattice_rect_right_px"], 4000.0);
        EXPECT_EQ(f["lattice_rect_bottom_px"], 3000.0);
        EXPECT_EQ(f["folded_cells"], 0.0);
        EXPECT_EQ(f["non_monotone_cells"], 0.0);
        EXPECT_LE(f["round_trip_max_px"], c.roundTrip);
        EXPECT_EQ(f["round_trip_not_converged_share"], 0.0);
    }
}

// A strong barrel lens (the frame's corners pulled in by 10 %): the output frame's edge seen
// on the sensor bows in, its corners innermost, so the lattice rectangle is where the
// corners land; a band beyond it is answered by extrapolation, partly beyond the outer ring
// too. Within the lattice every round trip keeps to the stop rule; the ones that do not all
// lie beyond it.
TEST(Inspect, StrongBarrelIsExtrapolatedBeyondTheLatticeOnly) {
    const OXAWarpsCropTransform record = RadialRecord(2u, 4000u, 3000u, -0.1);
    std::map<std::string, double> f = inspect(record);
    EXPECT_NEAR(f["lattice_rect_left_px"], 200.0, 0.01);
    EXPECT_NEAR(f["lattice_rect_top_px"], 150.0, 0.01);
    EXPECT_NEAR(f["lattice_rect_right_px"], 3800.0, 0.01);
    EXPECT_NEAR(f["lattice_rect_bottom_px"], 2850.0, 0.01);
    EXPECT_GT(f["beyond_ring_share"], 0.05);
    EXPECT_GT(f["outside_output_share"], f["beyond_ring_share"]);
    EXPECT_GT(f["round_trip_not_converged_share"], 0.0);
    EXPECT_GT(f["round_trip_max_px"], 1.0);

    zaniq::InspectSamples samples;
    std::string error;
    ASSERT_TRUE(zaniq::SampleWarp(record, zaniq::InspectOptions{}, &samples, &error)) << error;
    size_t within = 0;
    for (size_t k = 0; k < samples.at.size(); ++k) {
        const ZANPointF p = samples.at[k];
        const bool inRect = p.x >= samples.rect[0] && p.x <= samples.rect[2] &&
                            p.y >= samples.rect[1] && p.y <= samples.rect[3];
        if (inRect) {
            EXPECT_FALSE(samples.outside[k]) << p.x << ", " << p.y;
        }
        if (!samples.outside[k]) {
            ++within;
            EXPECT_LE(samples.roundTrip[k], samples.bound[k]) << p.x << ", " << p.y;
        }
        if (samples.beyondRing[k]) {
            EXPECT_TRUE(samples.outside[k]);
        }
    }
    EXPECT_NEAR(static_cast<double>(within) / static_cast<double>(samples.at.size()),
                1.0 - f["outside_output_share"], 1e-12);
}

// One node of an identity grid pushed onto or past its right-hand neighbour: the two cells
// on its right fold (zero or reversed area) and their node columns stop increasing; the
// cells on its left are only stretched. Cells are named by their top-left node.
TEST(Inspect, FoldedCellsAreCountedAndLocated) {
    struct Fold {
        const char* name;
        double push;  // lattice steps to the right
    };
    for (const Fold& fold : {Fold{"onto its neighbour", 1.0}, Fold{"past its neighbour", 1.5}}) {
        SCOPED_TRACE(fold.name);
        OXAWarpsCropTransform record = RadialRecord(2u, 4000u, 3000u, 0.0);
        record.gridNodes[10 * 67 + 20].x += static_cast<float>(fold.push * 62.5);
        std::map<std::string, double> f = inspect(record);
        EXPECT_EQ(f["folded_cells"], 2.0);
        EXPECT_EQ(f["folded_cell_1_column"], 20.0);
        EXPECT_EQ(f["folded_cell_1_row"], 9.0);
        EXPECT_EQ(f["folded_cell_2_column"], 20.0);
        EXPECT_EQ(f["folded_cell_2_row"], 10.0);
        EXPECT_EQ(f.count("folded_cell_3_column"), 0u);
        // The cell's centre in the output frame: a node every 62.5 px from one step outside.
        EXPECT_EQ(f["folded_cell_1_x_px"], 19.5 * 62.5);
        EXPECT_EQ(f["folded_cell_1_y_px"], 8.5 * 62.5);
        EXPECT_EQ(f["non_monotone_cells"], 2.0);
        EXPECT_EQ(f["non_monotone_cell_1_column"], 20.0);
        EXPECT_EQ(f["non_monotone_cell_1_row"], 9.0);
    }
    // A mirrored grid reverses every cell.
    OXAWarpsCropTransform mirror = RadialRecord(1u, 4000u, 3000u, 0.0);
    for (ZANPointF& node : mirror.gridNodes) {
        node.x = -node.x;
    }
    std::map<std::string, double> f = inspect(mirror);
    EXPECT_EQ(f["folded_cells"], 34.0 * 26.0);
    EXPECT_EQ(f["non_monotone_cells"], 34.0 * 26.0);
    EXPECT_EQ(f["folded_cell_1_column"], 0.0);
    EXPECT_EQ(f["folded_cell_1_row"], 0.0);
}

TEST(Inspect, RefusedRecordsGiveNoFigures) {
    OXAWarpsCropTransform record = DefaultRecord();
    record.geometry = 3u;
    std::vector<zaniq::InspectFigure> figures;
    std::string error;
    EXPECT_FALSE(zaniq::InspectWarp(record, zaniq::InspectOptions{}, &figures, &error));
    EXPECT_NE(error.find("0x4000002"), std::string::npos) << error;

    record = DefaultRecord();
    record.pointDomain = ZANDimension{0u, 3000u};
    error.clear();
    EXPECT_FALSE(zaniq::InspectWarp(record, zaniq::InspectOptions{}, &figures, &error));
    EXPECT_FALSE(error.empty());

    error.clear();
    zaniq::InspectOptions one;
    one.sampleColumns = 1u;
    EXPECT_FALSE(zaniq::InspectWarp(DefaultRecord(), one, &figures, &error));
    EXPECT_FALSE(error.empty());
}

// One line per figure, in order, its name first, then the value and the unit.
TEST(Inspect, TextListsEveryFigureWithItsUnit) {
    std::vector<zaniq::InspectFigure> figures;
    OXAWarpsCropTransform record = RadialRecord(2u, 4000u, 3000u, 0.0);
    record.gridNodes[10 * 67 + 20].x += 100.0f;
    inspect(record, &figures);
    const std::string text = zaniq::InspectText(figures);
    size_t at = 0;
    for (const zaniq::InspectFigure& f : figures) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.rfind(f.first + " ", 0), 0u) << line;
        const bool pixels =
            f.first.size() > 3 && f.first.compare(f.first.size() - 3, 3, "_px") == 0;
        if (pixels) {
            EXPECT_NE(line.find(" px"), std::string::npos) << line;
        }
        at = end + 1;
    }
    EXPECT_EQ(at, text.size());
    EXPECT_NE(text.find("folded_cells"), std::string::npos);
    // Shares and nan.
    EXPECT_NE(zaniq::InspectText({{"outside_output_share", 0.25}}).find("0.2500 of the frame"),
              std::string::npos);
    EXPECT_NE(zaniq::InspectText({{"round_trip_max_px", std::nan("")}}).find(" nan px"),
              std::string::npos);
}

// Every figure to the last bit, on records of each kind, as every build must give them: the
// figures are sums and sorts in double, in a fixed order, of the library's own answers.
// After a deliberate change, ZANIQ_UPDATE_FIXTURES=1 rewrites the file.
TEST(Inspect, FiguresAreTheSameBitsOnEveryBuild) {
    OXAWarpsCropTransform fold = RadialRecord(2u, 4000u, 3000u, -0.02);
    fold.gridNodes[10 * 67 + 20].x += 100.0f;
    const std::pair<const char*, OXAWarpsCropTransform> records[] = {
        {"default", DefaultRecord()},
        {"barrel", RadialRecord(2u, 4000u, 3000u, -0.1)},
        {"geometry 1, 16:9", RadialRecord(1u, 1920u, 1080u, 0.04, -0.01)},
        {"fold", fold},
    };
    std::string got;
    for (const auto& record : records) {
        got += std::string("# ") + record.first + "\n";
        std::vector<zaniq::InspectFigure> figures;
        inspect(record.second, &figures);
        for (const zaniq::InspectFigure& f : figures) {
            char line[160];
            std::snprintf(line, sizeof line, "%s %a\n", f.first.c_str(), f.second);
            got += line;
        }
    }
    const std::string path = std::string(ZANIQ_DESK_FIXTURES) + "/inspect_figures.txt";
    if (std::getenv("ZANIQ_UPDATE_FIXTURES") != nullptr) {
        std::ofstream(path) << got;
    }
    std::ifstream file(path);
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(got, expected.str());
}

}  // namespace
