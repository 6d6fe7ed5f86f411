// Correctly rounded single-precision atan2.
//
// The sliver test of the inverse refinement compares an angle against a threshold, so its
// last bit decides which triangle a point ends up in. Platform atan2f implementations differ
// in that bit; this one returns the float nearest to the exact value on every platform.
// The double atan2 of the C library is taken as a first value and rounded to float only when
// it lies well away (2^-40 relative) from the boundary between two floats, so its own last
// bits never matter. Near a boundary the angle is evaluated again in double-double
// arithmetic (about 100 correct bits) from correctly rounded IEEE operations only (+, -, *,
// /, sqrt, fma) and the rounding is decided from that.
#include <cfloat>
#include <cmath>
#include <limits>

#include "TarnWarpInternal.h"

namespace {

// An unevaluated sum hi + lo with |lo| <= ulp(hi) / 2.
struct DoubleDouble {
    double hi;
    double lo;
};

// pi in double-double: the exact value to about 107 bits.
constexpr double kPiHi = 0x1.921fb54442d18p+1;
constexpr double kPiLo = 0x1.1a62633145c07p-53;

DoubleDouble quickTwoSum(double a, double b) {  // requires |a| >= |b| (or a == 0)
    double s = a + b;
    return DoubleDouble{s, b - (s - a)};
}

DoubleDouble twoSum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    return DoubleDouble{s, (a - (s - bb)) + (b - bb)};
}

DoubleDouble ddAdd(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = twoSum(a.hi, b.hi);
    DoubleDouble t = twoSum(a.lo, b.lo);
    s = quickTwoSum(s.hi, s.lo + t.hi);
    return quickTwoSum(s.hi, s.lo + t.lo);
}

DoubleDouble ddNeg(DoubleDouble a) {
    return DoubleDouble{-a.hi, -a.lo};
}

DoubleDouble ddSub(DoubleDouble a, DoubleDouble b) {
    return ddAdd(a, ddNeg(b));
}

DoubleDouble ddMul(DoubleDouble a, DoubleDouble b) {
    double p = a.hi * b.hi;
    double e = std::fma(a.hi, b.hi, -p);
    e = e + (a.hi * b.lo + a.lo * b.hi);
    return quickTwoSum(p, e);
}

// Multiplication by a power of two is exact.
DoubleDouble ddScale(DoubleDouble a, double powerOfTwo) {
    return DoubleDouble{a.hi * powerOfTwo, a.lo * powerOfTwo};
}

DoubleDouble ddDiv(DoubleDouble a, DoubleDouble b) {
    double q1 = a.hi / b.hi;
    DoubleDouble r = ddSub(a, ddMul(DoubleDouble{q1, 0.0}, b));
    double q2 = r.hi / b.hi;
    r = ddSub(r, ddMul(DoubleDouble{q2, 0.0}, b));
    double q3 = r.hi / b.hi;
    return ddAdd(quickTwoSum(q1, q2), DoubleDouble{q3, 0.0});
}

// Exact quotient remainder: a - q*b is representable, so lo carries the quotient's error.
DoubleDouble quotient(double a, double b) {
    double q = a / b;
    double r = std::fma(-q, b, a);
    return DoubleDouble{q, r / b};
}

// 1/n for a small positive integer n.
DoubleDouble reciprocal(double n) {
    return quotient(1.0, n);
}

DoubleDouble ddSqrt(DoubleDouble a) {
    double s = std::sqrt(a.hi);
    double e = std::fma(-s, s, a.hi) + a.lo;
    return quickTwoSum(s, e / (2.0 * s));
}

// atan(u) for 0 <= u <= 0.1 by its Taylor series, u * sum (-u^2)^k / (2k + 1), with as many
// terms as keep the truncation below 2^-110 relative.
DoubleDouble atanSeries(DoubleDouble u) {
    DoubleDouble z = ddMul(u, u);
    int terms = 0;
    double power = z.hi;
    while (terms < 16 && power > 0x1p-110) {
        power *= z.hi;
        ++terms;
    }
    DoubleDouble sum = reciprocal(static_cast<double>(2 * terms + 1));
    for (int k = terms - 1; k >= 0; --k) {
        sum = ddSub(reciprocal(static_cast<double>(2 * k + 1)), ddMul(z, sum));
    }
    return ddMul(u, sum);
}

// atan(t) for 0 <= t <= 1.
DoubleDouble atanUnit(DoubleDouble t) {
    const DoubleDouble one{1.0, 0.0};
    // Above tan(pi/8), reflect about pi/4: atan(t) = pi/4 - atan((1 - t) / (1 + t)).
    bool reflected = t.hi > 0.41421356;
    DoubleDouble u = reflected ? ddDiv(ddSub(one, t), ddAdd(one, t)) : t;
    // Halve the angle until the series converges fast:
    // atan(u) = 2 atan(u / (1 + sqrt(1 + u^2))).
    double factor = 1.0;
    while (u.hi > 0.1) {
        u = ddDiv(u, ddAdd(one, ddSqrt(ddAdd(one, ddMul(u, u)))));
        factor *= 2.0;
    }
    DoubleDouble a = ddScale(atanSeries(u), factor);
    if (reflected) {
        a = ddSub(ddScale(DoubleDouble{kPiHi, kPiLo}, 0.25), a);
    }
    return a;
}

// The angle of (|y|, |x|) with |y|, |x| finite and not both zero, and whether the result is
// atan(|y| / |x|) itself (no reflection about pi/2 or pi), which is where exact ties can occur.
DoubleDouble angleOfMagnitudes(double ay, double ax, bool negativeX, bool* plainRatio) {
    const DoubleDouble pi{kPiHi, kPiLo};
    bool swapped = ay > ax;
    DoubleDouble t = swapped ? quotient(ax, ay) : quotient(ay, ax);
    DoubleDouble r = atanUnit(t);
    if (swapped) {
        r = ddSub(ddScale(pi, 0.5), r);
    }
    if (negativeX) {
        r = ddSub(pi, r);
    }
    *plainRatio = !swapped && !negativeX;
    return r;
}

// Rounding of a positive approximation hi + lo, known to within relativeError of the exact
// value, to the nearest float. Decided unless the value lies within that error of the
// boundary between two floats.
struct Rounding {
    bool decided;
    float value;
    float lower;
    double boundary;
};

Rounding roundToFloat(double hi, double lo, double relativeError) {
    float f = static_cast<float>(hi);
    double fd = static_cast<double>(f);
    if (fd == hi) {
        // Half a float ulp from every rounding boundary, far beyond the evaluation error.
        return Rounding{true, f, f, fd};
    }
    float neighbour = std::nextafter(f, hi > fd ? std::numeric_limits<float>::infinity() : 0.0f);
    float lower = hi > fd ? f : neighbour;
    float upper = hi > fd ? neighbour : f;
    // The boundary between the two floats is exact in double, and so is hi - boundary
    // wherever the two are within a factor of two (elsewhere the gap is huge anyway).
    double boundary = (static_cast<double>(lower) + static_cast<double>(upper)) * 0.5;
    double distance = (hi - boundary) + lo;
    double tolerance = boundary * relativeError;
    if (distance > tolerance) {
        return Rounding{true, upper, lower, boundary};
    }
    if (distance < -tolerance) {
        return Rounding{true, lower, lower, boundary};
    }
    return Rounding{false, distance > 0.0 ? upper : f, lower, boundary};
}

// The rare case: the double value lies near a rounding boundary. The double-double angle is
// good to well below 2^-95 relative.
float hardCase(double ay, double ax, bool negativeX) {
    bool plainRatio = false;
    DoubleDouble r = angleOfMagnitudes(ay, ax, negativeX, &plainRatio);
    Rounding rounding = roundToFloat(r.hi, r.lo, 0x1p-93);
    if (rounding.decided) {
        return rounding.value;
    }
    // Within the evaluation error of a boundary. The only inputs that get here are those
    // whose ratio |y| / |x| is exactly a boundary (possible only where the boundary lies in
    // the subnormal range; the product below is exact); atan(t) < t for t > 0, so the exact
    // value lies just below the boundary.
    if (plainRatio && ay == rounding.boundary * ax) {
        return rounding.lower;
    }
    return rounding.value;
}

// careful: the double-double evaluation for every angle, not only near a boundary.
inline float roundedAtan2(float y, float x, bool careful) {
    if (std::isnan(y) || std::isnan(x)) {
        return y + x;
    }
    bool negativeY = std::signbit(y);
    bool negativeX = std::signbit(x);
    double ay = std::fabs(static_cast<double>(y));
    double ax = std::fabs(static_cast<double>(x));
    // Infinities take the angle of a finite pair in the same direction.
    if (std::isinf(ay)) {
        ay = 1.0;
        ax = std::isinf(ax) ? 1.0 : 0.0;
    } else if (std::isinf(ax)) {
        ay = 0.0;
        ax = 1.0;
    }
    float magnitude;
    if (ay == 0.0) {
        // atan2(+-0, +x) = +-0 and atan2(+-0, -x) = +-pi, for x = 0 as well.
        magnitude = negativeX ? static_cast<float>(kPiHi) : 0.0f;
    } else if (ax == 0.0) {
        magnitude = static_cast<float>(0.5 * kPiHi);
    } else {
        // Any double atan2 is within a few ulps; the guard band of 2^-40 relative makes the
        // result independent of its last bits. Only about one input in 2^15 falls inside it.
        if (careful) {
            magnitude = hardCase(ay, ax, negativeX);
        } else {
            double angle = std::atan2(ay, negativeX ? -ax : ax);
            Rounding rounding = roundToFloat(angle, 0.0, 0x1p-40);
            magnitude = rounding.decided ? rounding.value : hardCase(ay, ax, negativeX);
        }
    }
    return negativeY ? -magnitude : magnitude;
}

}  // namespace

float TarnInternalAtan2f(float y, float x) {
    return roundedAtan2(y, x, false);
}

float TarnInternalAtan2fCareful(float y, float x) {
    return roundedAtan2(y, x, true);
}
