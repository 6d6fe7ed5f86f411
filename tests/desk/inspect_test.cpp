// The inspector's figures: on the default warp (stated), on an identity grid (nothing moves),
// on grids that fold (counted and located), on records the library refuses; its text form.
#include "Inspect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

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
// in the frame. Its round trip is the forward evaluation's rounding of the position to 1/16
// of a virtual unit: at most 1/32 unit per axis, 0.0153 px on this frame, 0.0216 px across.
TEST(Inspect, IdentityGridMovesNothing) {
    for (uint32_t geometry : {1u, 2u}) {
        SCOPED_TRACE(geometry);
        std::map<std::string, double> f = inspect(RadialRecord(geometry, 4000u, 3000u, 0.0));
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
        const double half = 4000.0 / 8192.0 / 32.0;
        EXPECT_LE(f["round_trip_max_px"], std::sqrt(2.0) * half + 1e-4);
        EXPECT_GT(f["round_trip_max_px"], half / 2.0);
        EXPECT_EQ(f["round_trip_not_converged_share"], 0.0);
    }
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

}  // namespace
