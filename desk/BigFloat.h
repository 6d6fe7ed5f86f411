// The 320-bit evaluation behind the correctly rounded functions of DeskMath.h, for the
// rare arguments whose double-double value lies too close to a halfway point.
#pragma once

namespace zaniq {
namespace math {
namespace big {

// sin (sine) or cos of a in [0, 45] degrees, rounded to nearest.
double SinCosDegrees(double a, bool sine);
// atan(z) for 2^-27 <= z < 2^60, rounded to nearest.
double Atan(double z);

}  // namespace big
}  // namespace math
}  // namespace zaniq
