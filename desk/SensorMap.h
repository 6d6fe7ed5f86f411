// To-sensor mapping: where on the sensor an output position comes from. The record is
// converted exactly as the library converts it for to-output mapping, then the warp
// library's own point warping runs it the other way (grid, then tiles, evaluated forward).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZanIQUtils.h"

namespace zaniq {

// Maps points of the output frame to the sensor frame, both in pixels of the record's
// pointDomain, with working buffers allocated once for all calls. Returns
// IQ_RESULT_SUCCESS or the library's code; a point that cannot be mapped is NaN.
//
// - The same records are refused with the same codes as by to-output mapping: a grid of a
//   geometry other than 1 or 2, a tiling of more than 9 tiles, a zero defined-on size
//   (TARN_WARP_ERR_INVALID_INPUT, 0x4000002), a tiling with no row or column or a zero
//   point domain with a part enabled (the same code, from the point warping); a null `in`
//   or `out` gives IQ_RESULT_INVALID_POINTER. A refused call leaves `out` unspecified.
// - A point with a coordinate that is not finite comes out as (NaN, NaN), as to-output
//   gives it. (The grid evaluation alone would read a NaN coordinate as 0, the frame's centre
//   line.)
// - Points outside the output frame are extrapolated by the grid's edge planes; a tile's
//   homography whose denominator vanishes gives infinities or NaN as it computes them.
// - Every point is mapped on its own: the answer does not depend on the other points.
// `in` may equal `out`.
class SensorMapper {
  public:
    SensorMapper();
    ~SensorMapper();
    SensorMapper(const SensorMapper&) = delete;
    SensorMapper& operator=(const SensorMapper&) = delete;
    int32_t Map(const OXAWarpsCropTransform& record, const ZANPointF* in, size_t count,
                ZANPointF* out);

  private:
    std::vector<ZANPointF> nodes_;   // the grid part, converted to the virtual domain
    std::vector<float> matrices_;    // the tiles, converted to the virtual domain
    std::vector<size_t> notFinite_;  // points of one call that come out as NaN
};

// Maps points to the sensor in one call; `out` is resized to `in`.
int32_t MapPointsToSensor(const OXAWarpsCropTransform& record, const std::vector<ZANPointF>& in,
                          std::vector<ZANPointF>* out);

}  // namespace zaniq
