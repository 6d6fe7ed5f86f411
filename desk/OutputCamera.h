// The output camera of a corrected frame, by rule:
// - keep focal: the calibration's camera matrix scaled to the frame, centre and skew too;
// - fit inside: centre at the frame centre, no skew, the calibration's fx : fy, and the
//   smallest focal length (widest view) at which every position of the output frame's
//   border maps inside the sensor frame (no black corners): a bisection of fixed count
//   on 512 border positions per side, kept 0.001 pixels inside;
// - whole sensor: centre at the frame centre, no skew, the calibration's fx : fy, and the
//   largest focal length at which every sensor border position is seen inside the output
//   frame: the model's inverse on the border (512 positions per side),
//   searches of fixed counts.
#pragma once

#include <string>

#include "Calibration.h"
#include "LensModels.h"

namespace zaniq {

class CalibrationModel;

bool ChooseOutputCamera(const CalibrationModel& model, OutputCamera rule, lens::Camera* output,
                        std::string* error);

}  // namespace zaniq
