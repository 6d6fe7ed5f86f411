#!/usr/bin/env python3
"""Writes desk_math_table.inc: sine and cosine of degrees and arc tangents of doubles,
correctly rounded from a 90-digit decimal evaluation, for desk_math_test.cpp.

    python3 tests/desk/desk_math_table.py > tests/desk/desk_math_table.inc

The angles are reduced with exact fractions, so huge angles are as exact as small ones.
Besides fixed cases (zeros, subnormals, multiples of 30 and 45 degrees, huge and negative
angles) it keeps, out of a seeded random sample, the arguments whose exact results lie
closest to a point halfway between two doubles: the hardest roundings the sample holds."""
import math
import random
import struct
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 90


def pi():
    getcontext().prec += 5
    three = Decimal(3)
    lasts, t, s, n, na, d, da = 0, three, 3, 1, 0, 0, 24
    while s != lasts:
        lasts = s
        n, na = n + na, na + 8
        d, da = d + da, da + 32
        t = (t * n) / d
        s += t
    getcontext().prec -= 5
    return +s


PI = pi()


def dec(fraction):
    return Decimal(fraction.numerator) / Decimal(fraction.denominator)


def sin_cos(t):
    """sin and cos of a Decimal t, |t| <= 7."""
    getcontext().prec += 10
    t2 = t * t
    term, s = t, t
    cterm, c = Decimal(1), Decimal(1)
    k = 1
    while True:
        cterm = -cterm * t2 / ((2 * k - 1) * (2 * k))
        term = -term * t2 / ((2 * k) * (2 * k + 1))
        if abs(term) < Decimal(10) ** -120 and abs(cterm) < Decimal(10) ** -120:
            break
        s += term
        c += cterm
        k += 1
    getcontext().prec -= 10
    return +s, +c


def degrees(d):
    """Exact sin and cos of d degrees as Decimals (0 kept exact), reduced to (-180, 180]
    so that tiny angles keep their relative precision."""
    r = Fraction(d) % 360
    if r > 180:
        r -= 360
    exact = {0: (0, 1), 90: (1, 0), 180: (0, -1), -90: (-1, 0)}
    if r in exact:
        return exact[r]
    if r in (30, 150):
        return Decimal("0.5"), None
    if r in (-30, -150):
        return Decimal("-0.5"), None
    return sin_cos(dec(r) * PI / 180)


def atan(x):
    x = Decimal(Fraction(x).numerator) / Decimal(Fraction(x).denominator)
    inverted = abs(x) > 1
    w = 1 / x if inverted else x
    getcontext().prec += 10
    # atan by halving the argument: atan w = 2 atan(w / (1 + sqrt(1 + w^2))), then series.
    halvings = 0
    while abs(w) > Decimal("0.01"):
        w = w / (1 + (1 + w * w).sqrt())
        halvings += 1
    w2 = w * w
    term, s, k = w, w, 1
    while abs(term) > Decimal(10) ** -120 * abs(w):
        term = -term * w2
        s += term / (2 * k + 1)
        k += 1
    y = s * (2 ** halvings)
    getcontext().prec -= 10
    if inverted:
        y = (PI / 2 if x > 0 else -PI / 2) - y
    return +y


def nearest(value):
    """The double nearest a Decimal, and the distance of the value from the nearest point
    halfway between doubles, in ulps (0.5 means exactly on a double)."""
    f = float(value)
    if value == 0:
        return 0.0, 0.5
    below = math.nextafter(f, -math.inf)
    above = math.nextafter(f, math.inf)
    mid_low = (Fraction(below) + Fraction(f)) / 2
    mid_high = (Fraction(f) + Fraction(above)) / 2
    v = Fraction(value)
    distance = min(abs(v - mid_low), abs(v - mid_high))
    ulp = Fraction(above) - Fraction(f)
    return f, float(distance / ulp)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def entry(function, x):
    if function == "atan":
        value = atan(x) if x != 0 else None
        result = x if x == 0 else nearest(value)[0]
        hardness = 0.5 if x == 0 else nearest(value)[1]
    else:
        s, c = degrees(x)
        v = s if function == "sin" else c
        if v is None:  # cos where sin is +-1/2: compute
            r = Fraction(x) % 360
            v = sin_cos(dec(r - 360 if r > 180 else r) * PI / 180)[1]
        if v == 0:
            result, hardness = (x if function == "sin" and x == 0 else 0.0), 0.5
        else:
            result, hardness = nearest(Decimal(v))
    return function, x, result, hardness


def main():
    rng = random.Random(20261225)
    fixed_degrees = [0.0, -0.0, 30.0, -30.0, 45.0, 60.0, 90.0, 120.0, 150.0, 180.0, 210.0,
                     270.0, 330.0, 360.0, -90.0, -180.0, 390.0, 1e-300, -1e-300, 5e-324,
                     2.2250738585072014e-308, 1e-310, 1e-305, 2.0 ** -1016, 2.0 ** -1021, 1e-5,
                     44.99999999999999, 45.00000000000001,
                     89.99999999999999, 90.00000000000001, 179.99999999999997, 1e22, -1e22,
                     1e300, -1e300, 1.7976931348623157e308, 2.0 ** 60 + 2.0 ** 8, 123456789.125,
                     -987654.3210987654, 0.1, 0.5, 1.0, 7.5]
    fixed_atan = [0.0, -0.0, 5e-324, -5e-324, 1e-310, 2.2250738585072014e-308, 1e-200,
                  2.0 ** -27, math.nextafter(2.0 ** -27, 0), 2.0 ** -26, 1e-5, 0.1, 0.5, 1.0,
                  -1.0, math.nextafter(1.0, 0), math.nextafter(1.0, 2), 1.5, 2.0, 10.0, 1e5,
                  1e10, 2.0 ** 60, math.nextafter(2.0 ** 60, 0), 1e300, -1e300,
                  1.7976931348623157e308, math.inf, -math.inf, 0.28, 3.7, -42.0]
    rows = []
    for d in fixed_degrees:
        rows.append(entry("sin", d))
        rows.append(entry("cos", d))
    for x in fixed_atan:
        if math.isinf(x):
            rows.append(("atan", x, math.copysign(float(PI / 2), x), 0.5))
        else:
            rows.append(entry("atan", x))
    # Seeded samples; the hardest roundings of each function are kept.
    def sample_degrees():
        kind = rng.random()
        if kind < 0.5:
            return rng.uniform(-720.0, 720.0)
        if kind < 0.8:
            return rng.uniform(0.0, 45.0)
        return math.ldexp(rng.random(), rng.randint(-60, 80)) * rng.choice([-1, 1])

    def sample_atan():
        return math.ldexp(rng.random() + 0.5, rng.randint(-30, 62)) * rng.choice([-1, 1])

    for function, draw in (("sin", sample_degrees), ("cos", sample_degrees), ("atan", sample_atan)):
        sample = [entry(function, draw()) for _ in range(150000)]
        sample.sort(key=lambda row: row[3])
        rows.extend(sample[:12])   # the hardest
        rows.extend(sample[-40:])  # and ordinary ones
    print("// Generated by desk_math_table.py: function, argument bits, correctly rounded result")
    print("// bits, and the result's distance from the nearest halfway point in ulps.")
    for function, x, result, hardness in rows:
        print('{"%s", 0x%016xull, 0x%016xull, %.3g},  // %r' %
              (function, bits(x), bits(result), hardness, x))


main()
