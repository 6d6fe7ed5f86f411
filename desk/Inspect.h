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
// same figures under the same names.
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
