#include "DeskMath.h"

#include <cstdint>
#include <cstring>

#include "BigFloat.h"

namespace zaniq {
namespace math {

namespace {

using DD = DoubleDouble;

// ---- Double-double arithmetic with + - * / only (no fused multiply-add) ----------------

DD TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return DD{s, (a - (s - bb)) + (b - bb)};
}

DD QuickTwoSum(double a, double b) {
    const double s = a + b;
    return DD{s, b - (s - a)};
}

void Split(double a, double* hi, double* lo) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    *hi = c - (c - a);
    *lo = a - *hi;
}

DD TwoProduct(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    Split(a, &ah, &al);
    Split(b, &bh, &bl);
    return DD{p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD Add(DD a, DD b) {
    DD s = TwoSum(a.hi, b.hi);
    const DD t = TwoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = QuickTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return QuickTwoSum(s.hi, s.lo);
}

DD Negate(DD a) {
    return DD{-a.hi, -a.lo};
}
DD Sub(DD a, DD b) {
    return Add(a, Negate(b));
}

DD Mul(DD a, DD b) {
    DD p = TwoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return QuickTwoSum(p.hi, p.lo);
}

DD MulDouble(DD a, double b) {
    DD p = TwoProduct(a.hi, b);
    p.lo += a.lo * b;
    return QuickTwoSum(p.hi, p.lo);
}

DD DivDouble(DD a, double b) {
    const double q1 = a.hi / b;
    const DD p = TwoProduct(q1, b);
    const DD r = Sub(a, p);
    const double q2 = (r.hi + r.lo) / b;
    return QuickTwoSum(q1, q2);
}

// 1 / b in double-double for a double b.
DD Reciprocal(double b) {
    const double q1 = 1.0 / b;
    const DD p = TwoProduct(q1, b);
    const DD r = Sub(DD{1.0, 0.0}, p);
    const double q2 = (r.hi + r.lo) / b;
    return QuickTwoSum(q1, q2);
}

// pi / 180 and pi / 2 to about 160 bits (the third part only for the 320-bit path's
// starting checks; that path has its own constants).
constexpr DD kRadiansPerDegree{0x1.1df46a2529d39p-6, 0x1.5c1d8becdd291p-62};
constexpr DD kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// Relative error bounds of the double-double evaluations, with a wide margin: a few dozen
// operations of relative error 2^-104 each.
constexpr double kSinCosBound = 0x1p-92;
constexpr double kAtanBound = 0x1p-90;

// Taylor terms: t^31 / 31! is below 2^-120 for |t| <= 1.
constexpr int kSeriesTerms = 16;

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double Abs(double value) {
    return value < 0.0 ? -value : value;
}

// Reduces |degrees| exactly to [0, 360): subtracting 360 * 2^k from a value below
// 720 * 2^k is exact (Sterbenz), largest k first.
double ReduceDegrees(double magnitude) {
    if (!(magnitude >= 360.0)) {
        return magnitude;
    }
    double m = 360.0;
    while (m <= magnitude / 2.0) {
        m *= 2.0;
    }
    double r = magnitude;
    while (m >= 360.0) {
        if (r >= m) {
            r -= m;
        }
        m /= 2.0;
    }
    return r;
}

// sin and cos of a radian angle t, 0 <= t <= 1, by their Taylor series.
void SeriesSinCos(DD t, DD* sine, DD* cosine) {
    const DD t2 = Mul(t, t);
    DD term = t;  // t^(2k+1) / (2k+1)!
    DD sum = t;
    DD cterm{1.0, 0.0};  // t^(2k) / (2k)!
    DD csum{1.0, 0.0};
    for (int k = 1; k <= kSeriesTerms; ++k) {
        const double n = 2.0 * k;
        cterm = Negate(DivDouble(Mul(cterm, t2), (n - 1.0) * n));
        term = Negate(DivDouble(Mul(term, t2), n * (n + 1.0)));
        csum = Add(csum, cterm);
        sum = Add(sum, term);
    }
    *sine = sum;
    *cosine = csum;
}

// sin(d degrees) for a tiny d, where sin(t) rounds as t itself does: the cubic term is
// below 2^-1700 of t. Results below the normal range are rounded on the grid of 2^-1074
// directly, so that nothing rounds twice.
bool TinySinDegrees(double d, double* result) {
    const double n = (d * 0x1p+537) * 0x1p+537;  // exact below 2^-1000: an integer
    const DD product = MulDouble(kRadiansPerDegree, n);
    if (d < 0x1p-1000 && product.hi < 0x1p+52) {
        // A result below the normal range (below 2^52 x 2^-1074 = 2^-1022).
        const DD p = product;
        double whole = (p.hi + 0x1p+52) - 0x1p+52;
        const double fraction = (p.hi - whole) + p.lo;
        if (Abs(Abs(fraction) - 0.5) < 0x1p-40) {
            return false;
        }
        if (fraction > 0.5) {
            whole += 1.0;
        } else if (fraction < -0.5) {
            whole -= 1.0;
        }
        *result = whole * 0x1p-1074;
        return true;
    }
    // A normal result: scaled up so that the double-double product keeps its low part.
    const DD p = MulDouble(kRadiansPerDegree, d * 0x1p+600);
    double rounded;
    if (!detail::RoundSurely(p, Abs(p.hi) * kSinCosBound, &rounded)) {
        return false;
    }
    *result = rounded * 0x1p-600;
    return true;
}

// sin and cos of a in [0, 45] degrees, surely rounded or false.
bool OctantSinCos(double a, bool wantSine, double* result) {
    if (a == 0.0) {
        *result = wantSine ? a : 1.0;
        return true;
    }
    if (wantSine && a == 30.0) {
        *result = 0.5;
        return true;
    }
    if (wantSine && a < 0x1p-500) {
        return TinySinDegrees(a, result);
    }
    DD sine, cosine;
    SeriesSinCos(MulDouble(kRadiansPerDegree, a), &sine, &cosine);
    const DD value = wantSine ? sine : cosine;
    return detail::RoundSurely(value, Abs(value.hi) * kSinCosBound, result);
}

// The octant and the function of it that sin(degrees) or cos(degrees) is, exactly.
struct Reduced {
    double angle;   // in [0, 45]
    bool sine;      // the sine of angle (else its cosine)
    bool negative;  // the result's sign
};

Reduced Reduce(double degrees, bool wantSine) {
    bool negative = false;
    double r = degrees;
    if (r < 0.0) {
        r = -r;
        negative = wantSine;  // sin is odd, cos even
    }
    r = ReduceDegrees(r);
    int quadrant = 0;
    if (r >= 270.0) {
        r -= 270.0;
        quadrant = 3;
    } else if (r >= 180.0) {
        r -= 180.0;
        quadrant = 2;
    } else if (r >= 90.0) {
        r -= 90.0;
        quadrant = 1;
    }
    // sin(90 q + a) and cos(90 q + a) as +-sin(a) or +-cos(a).
    bool sine = wantSine;
    if (quadrant == 1 || quadrant == 3) {
        sine = !sine;
    }
    bool flip = false;
    if (wantSine) {
        flip = quadrant == 2 || quadrant == 3;
    } else {
        flip = quadrant == 1 || quadrant == 2;
    }
    if (r > 45.0) {
        r = 90.0 - r;  // exact: 45 < r < 90
        sine = !sine;
    }
    return Reduced{r, sine, negative != flip};
}

double SinCosDegrees(double degrees, bool wantSine, bool slow) {
    if (!(Abs(degrees) <= 0x1.fffffffffffffp+1023)) {
        return (degrees - degrees) / (degrees - degrees);  // NaN for NaN and infinities
    }
    if (wantSine && degrees == 0.0) {
        return degrees;  // keeps the sign of zero
    }
    const Reduced reduced = Reduce(degrees, wantSine);
    double magnitude = 0.0;
    if (slow || !OctantSinCos(reduced.angle, reduced.sine, &magnitude)) {
        magnitude = big::SinCosDegrees(reduced.angle, reduced.sine);
    }
    if (magnitude == 0.0) {
        return 0.0;
    }
    return reduced.negative ? -magnitude : magnitude;
}

// atan(w) for 0 < w <= 1 in double-double: Newton on tan(y) = w from a rational start,
// y <- y + (w - tan y) cos^2 y = y + cos y (w cos y - sin y): from within 0.005 four
// steps leave 1e-37 (the error squares, times tan y <= 1, each step).
DD AtanReduced(DD w) {
    const double w0 = w.hi;
    DD y{w0 / (1.0 + 0.28086 * w0 * w0), 0.0};
    for (int step = 0; step < 4; ++step) {
        DD s, c;
        SeriesSinCos(y, &s, &c);
        y = Add(y, Mul(c, Sub(Mul(w, c), s)));
    }
    return y;
}

double AtanMagnitude(double z, bool slow) {
    // Below 2^-27 atan(z) = z (1 - z^2/3 + ...) lies within a quarter ulp of z.
    if (z < 0x1p-27) {
        return z;
    }
    // Beyond 2^60 atan(z) = pi/2 - 1/z + ... lies within a quarter ulp of pi/2's double
    // (pi/2 itself sits 0.28 ulp above it).
    if (z >= 0x1p+60) {
        return kHalfPi.hi;
    }
    if (!slow) {
        DD value;
        if (z <= 1.0) {
            value = AtanReduced(DD{z, 0.0});
        } else {
            value = Sub(kHalfPi, AtanReduced(Reciprocal(z)));
        }
        double rounded;
        if (detail::RoundSurely(value, value.hi * kAtanBound, &rounded)) {
            return rounded;
        }
    }
    return big::Atan(z);
}

}  // namespace

namespace detail {

bool RoundSurely(DoubleDouble value, double bound, double* rounded) {
    if (value.hi == 0.0) {
        *rounded = value.hi;
        return bound == 0.0 || value.lo == 0.0;
    }
    const double magnitude = Abs(value.hi);
    const double lo = value.hi < 0.0 ? -value.lo : value.lo;
    // The distances to the neighbouring doubles, above and below the magnitude.
    const uint64_t bits = Bits(magnitude);
    const double up = FromBits(bits + 1u) - magnitude;
    const double down = magnitude - FromBits(bits - 1u);
    if (lo + bound < up / 2.0 && lo - bound > -down / 2.0) {
        *rounded = value.hi;
        return true;
    }
    return false;
}

double SlowSinDegrees(double degrees) {
    return SinCosDegrees(degrees, true, true);
}
double SlowCosDegrees(double degrees) {
    return SinCosDegrees(degrees, false, true);
}

double SlowAtan(double x) {
    if (!(x == x)) {
        return x + x;
    }
    if (x == 0.0) {
        return x;
    }
    const double magnitude = AtanMagnitude(Abs(x), true);
    return x < 0.0 ? -magnitude : magnitude;
}

}  // namespace detail

double SinDegrees(double degrees) {
    return SinCosDegrees(degrees, true, false);
}
double CosDegrees(double degrees) {
    return SinCosDegrees(degrees, false, false);
}

double Atan(double x) {
    if (!(x == x)) {
        return x + x;
    }
    if (x == 0.0) {
        return x;
    }
    const double magnitude = AtanMagnitude(Abs(x), false);
    return x < 0.0 ? -magnitude : magnitude;
}

void SinCosRadians(DoubleDouble t, DoubleDouble* sine, DoubleDouble* cosine) {
    if (t.hi < 0.0) {
        SeriesSinCos(Negate(t), sine, cosine);
        *sine = Negate(*sine);
        return;
    }
    SeriesSinCos(t, sine, cosine);
}

}  // namespace math
}  // namespace zaniq
