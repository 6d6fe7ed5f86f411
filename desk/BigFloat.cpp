#include "BigFloat.h"

#include "DeskMath.h"

namespace zaniq {
namespace math {
namespace big {

// First version: the double-double value, until the 320-bit evaluation lands.
double SinCosDegrees(double a, bool sine) {
    DoubleDouble s, c;
    SinCosRadians(DoubleDouble{a * 0x1.1df46a2529d39p-6, 0.0}, &s, &c);
    return sine ? s.hi : c.hi;
}

double Atan(double z) {
    (void)z;
    return 0.0;
}

}  // namespace big
}  // namespace math
}  // namespace zaniq
