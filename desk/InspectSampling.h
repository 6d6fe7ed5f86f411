// What the inspector measures over a lattice of frame positions, shared by the figures and
// the heat maps so both show the same numbers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Inspect.h"
#include "ZanIQUtils.h"

namespace zaniq {

struct InspectCell {
    unsigned column;  // top-left node of the cell, counted from 0 with the outer ring
    unsigned row;
    double x;  // centre of the cell's lattice positions, output pixels
    double y;
    double sensorX;  // mean of its four node values, sensor pixels
    double sensorY;
};

struct InspectSamples {
    double width = 0.0;  // the frame (pointDomain), pixels
    double height = 0.0;
    unsigned columns = 0;  // sample lattice; sample (i, j) is at index j * columns + i
    unsigned rows = 0;
    std::vector<ZANPointF> at;              // frame positions
    std::vector<ZANPointF> output;          // to-output answers
    std::vector<double> move;               // |output - at|, NaN where to-output gives NaN
    std::vector<double> roundTrip;          // |to-sensor(output) - at|, NaN where either gives NaN
    std::vector<double> bound;              // the stop rule's bound at each sample, pixels
    std::vector<unsigned char> outside;     // answer outside the output frame (beyond the lattice)
    std::vector<unsigned char> beyondRing;  // answer beyond the outer ring as well
    // The output frame's edge mapped to the sensor, clockwise from the top-left corner
    // (empty without a grid and tiles).
    std::vector<ZANPointF> latticeEdge;
    std::vector<ZANPointF> ringEdge;  // the outer ring's edge, the same way
    // The largest rectangle of the frame inside that edge: left, top, right, bottom.
    double rect[4] = {0.0, 0.0, 0.0, 0.0};
    std::vector<InspectCell> folded;       // in node order
    std::vector<InspectCell> nonMonotone;  // in node order
};

// Samples the warp; false with `error` set when the library refuses the record.
bool SampleWarp(const OXAWarpsCropTransform& record, const InspectOptions& options,
                InspectSamples* samples, std::string* error);

// Index of the 99th percentile, by nearest rank, among `count` sorted values (count > 0):
// the smallest value at least 99 % of them do not exceed.
size_t NearestRank99(size_t count);

// Writes the heat maps of the samples as SVG text.
std::string InspectSvgText(const OXAWarpsCropTransform& record, const InspectSamples& samples);

}  // namespace zaniq
