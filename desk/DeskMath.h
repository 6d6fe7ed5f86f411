// Correctly rounded sine and cosine of an angle in degrees and arc tangent, in double,
// with + - * / only: C libraries differ in the last bit of their own, and record bits must
// not depend on which one a build links.
//
// Each value is evaluated in double-double (error below 2^-90 of the value, a wide margin
// over the evaluation's own) and rounded once to double. When the double-double value lies
// so close to a point halfway between two doubles that this error could decide the
// rounding, it is evaluated again with 320-bit significands (error about 2^-310), which
// decides it unless the exact value lies closer still to the halfway point: no such double
// argument is known (the hardest cases of a sample of 150000 arguments per function lie
// about 2^-72 of the value away, see tests/desk/desk_math_table.py).
//
// Zeros: sin(+-0) = +-0 and atan(+-0) = +-0; every other exact zero (sin 180, cos 90) is +0.
// Degrees are reduced exactly, so sin(360 k + a) is sin(a) for every double angle.
#pragma once

namespace zaniq {
namespace math {

double SinDegrees(double degrees);
double CosDegrees(double degrees);
double Atan(double x);

// A double-double value hi + lo, |lo| <= half an ulp of hi.
struct DoubleDouble {
    double hi;
    double lo;
};

// Sine and cosine of a radian angle |t| <= pi/2 in double-double, for searches that need
// tangents without rounding to double in between (not correctly rounded).
void SinCosRadians(DoubleDouble t, DoubleDouble* sine, DoubleDouble* cosine);

namespace detail {
// The same functions always through the 320-bit evaluation, for tests of that path.
double SlowSinDegrees(double degrees);
double SlowCosDegrees(double degrees);
double SlowAtan(double x);
// Rounds hi + lo (normalised) to double when an error of at most `bound` cannot change the
// rounding; false when it could.
bool RoundSurely(DoubleDouble value, double bound, double* rounded);
}  // namespace detail

}  // namespace math
}  // namespace zaniq
