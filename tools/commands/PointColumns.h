// Points for `zaniq points`, read as plain "x y" lines or as a csv table whose header names
// its columns, so that the output of one direction feeds the other: columns x,y are
// sensor positions, out_x,out_y (or warped_x,warped_y, where a crop follows) are output
// positions, whichever way they were mapped.
#pragma once

#include <cstddef>
#include <vector>

#include "PointText.h"
#include "ZanIQUtils.h"

namespace zaniq {

// Which positions the command maps: sensor positions to the output, or the other way.
enum class Direction { kToOutput, kToSensor };

class PointColumnReader {
  public:
    PointColumnReader(LineReader& reader, Direction direction)
        : reader_(reader), direction_(direction) {}
    // Up to `limit` points (appended); returns how many were read, 0 at the end.
    size_t Read(size_t limit, std::vector<ZANPointF>* points);

  private:
    // Reads the header line `fields` when it names columns; false when it names none.
    bool header(const std::vector<std::string>& fields);

    LineReader& reader_;
    Direction direction_;
    bool first_ = true;
    size_t columns_ = 2;
    size_t xColumn_ = 0;
};

}  // namespace zaniq
