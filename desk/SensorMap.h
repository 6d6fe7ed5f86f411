// To-sensor mapping: where on the sensor an output position comes from. The record is
// converted exactly as the library converts it for to-output mapping, then the warp
// library's own point warping runs it the other way (grid, then tiles, evaluated forward).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZanIQUtils.h"

namespace zaniq {

// Maps points of the output frame to the sensor frame, both in pixels of the record's
// pointDomain, with a scratch warp allocated once for all calls. Returns
// IQ_RESULT_SUCCESS or the library's code; a point that cannot be mapped is NaN.
class SensorMapper {
  public:
    SensorMapper();
    ~SensorMapper();
    SensorMapper(const SensorMapper&) = delete;
    SensorMapper& operator=(const SensorMapper&) = delete;
    int32_t Map(const OXAWarpsCropTransform& record, const ZANPointF* in, size_t count,
                ZANPointF* out);

  private:
    int32_t allocated_;
    void* warp_ = nullptr;
};

}  // namespace zaniq
