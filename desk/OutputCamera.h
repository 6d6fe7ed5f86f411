// The output camera of a corrected frame, by rule:
// - keep focal: the calibration's camera matrix scaled to the frame, centre and skew too;
// - fit inside: centre at the frame centre, no skew, the calibration's fx : fy, and the
//   smallest focal length (widest view) at which every position of the output frame's
//   border maps inside the sensor frame (no black corners): a bisection of fixed count
//   on 128 border positions per side;
// - whole sensor: centre at the frame centre, no skew, the calibration's fx : fy, and the
//   largest focal length at which every sensor border position (128 per side) is seen
//   inside the output frame: the model's inverse on the border, searches of fixed counts.
#pragma once

#include <string>

#include "Calibration.h"
#include "LensModels.h"

namespace zaniq {

class CalibrationModel;

bool ChooseOutputCamera(const CalibrationModel& model, OutputCamera rule, lens::Camera* output,
                        std::string* error);

}  // namespace zaniq
