// What a warp does over its frame, in figures and heat maps: the parts it enables, how far
// it moves points, where its answers leave the output or are extrapolated beyond the
// grid's lattice, where the grid folds, and how well to-output and to-sensor undo each
// other.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ZanIQUtils.h"

namespace zaniq {

struct InspectOptions {
    unsigned sampleColumns = 81;  // lattice of frame positions the figures are taken over
    unsigned sampleRows = 61;
};

// One named figure, in the order they are reported. Names are the keys the tool prints
// and the Python module's inspect() dict holds ("largest_move_px", ...), so both give the
// same figures under the same names. The names end in their unit (_px: pixels of the
// record's pointDomain; _share: a fraction of the sample positions, 0 to 1); counts and
// switches have none.
//
// The samples are sampleColumns x sampleRows positions of the sensor frame from edge to
// edge, corners included, mapped to-output in one call in row order (on a warp that folds
// an answer can depend on the points before it: the order is fixed so the figures are too).
// Sums are taken in double in that order: every build gives the same figures.
//
//   frame_width_px, frame_height_px     the pointDomain
//   grid_enabled, grid_columns, grid_rows     nodes with the outer ring, 0 without a grid
//   tiles_enabled, tile_columns, tile_rows
//   sample_columns, sample_rows
//   largest_move_px, largest_move_x_px, largest_move_y_px   the largest |to-output(p) - p|
//       and the sample p where it is first met
//   mean_move_px                         over the samples to-output maps (not NaN)
//   unmapped_share                       to-output gives NaN
//   outside_output_share                 the answer lies outside the output frame. The
//       grid's inner lattice (nodes 1 .. columns-2, 1 .. rows-2) spans exactly the virtual
//       domain, which is the output frame: these are the samples whose answers lie beyond
//       the inner lattice, in the outer ring's band or further, where the cubic has lost
//       nodes and the edge plane fit stands in for them: extrapolated.
//   beyond_ring_share                    the answer lies beyond the outer ring's lattice
//       too (more than one lattice step outside the output frame): no node is near, the
//       answer is a linear extrapolation from a border triangle.
//   lattice_rect_left_px .. lattice_rect_bottom_px   the output frame's edge mapped
//       to-sensor bounds the sensor positions answered within the lattice; this rectangle
//       has each side moved in to the innermost point of that side's image (the whole frame
//       when the edge's image lies outside it). Without a grid: the frame.
//   folded_cells, then folded_cell_N_column/_row/_x_px/_y_px for the first three in node
//       order   cells (named by their top-left node, counted from 0 with the outer ring;
//       x, y: the centre of their lattice positions in the output frame) whose bilinear map
//       has a zero or reversed Jacobian at a corner: the Jacobian of a bilinear cell is
//       affine over the cell, so this is exactly a cell that folds somewhere
//   non_monotone_cells, then non_monotone_cell_N_...   cells whose node x does not
//       increase along their rows or node y along their columns
//   round_trip_mean_px, round_trip_p99_px (nearest rank), round_trip_max_px
//       |to-sensor(to-output(p)) - p| over the samples where both answer
//   round_trip_bound_px                  the largest bound over the samples: the inverse
//       stops within 0.5 virtual units of the point on the grid's sensor side; the tiles
//       scale that by their local scale (largest singular value, 1 without tiles), plus
//       0.001 px for the float scalings
//   round_trip_not_converged_share       NaN answers, or round trips beyond their bound
using InspectFigure = std::pair<std::string, double>;

// Inspects the warp; false with `error` set when the library refuses the record.
bool InspectWarp(const OXAWarpsCropTransform& record, const InspectOptions& options,
                 std::vector<InspectFigure>* figures, std::string* error);

// The figures as the tool prints them, one per line, with units.
std::string InspectText(const std::vector<InspectFigure>& figures);

// Heat maps of move length and round-trip error over the frame, with a colour scale and
// the lattice zone outlined; false with `error` set when the picture cannot be written.
bool WriteInspectSvg(const OXAWarpsCropTransform& record, const InspectOptions& options,
                     const std::string& path, std::string* error);

}  // namespace zaniq
