#include "BigFloat.h"

#include <cstdint>
#include <cstring>

namespace zaniq {
namespace math {
namespace big {

namespace {

constexpr int kLimbs = 10;  // 320-bit significands

// (-1)^negative x 0.limb[0] limb[1] ... x 2^exponent, limb[0] the most significant, its top
// bit set unless the value is zero. Every operation truncates to 320 bits.
struct Big {
    bool negative = false;
    int exponent = 0;
    uint32_t limb[kLimbs] = {};
};

bool IsZero(const Big& a) {
    return a.limb[0] == 0u;
}

void ShiftRight(uint32_t* limbs, int count, int bits) {
    const int whole = bits / 32;
    const int part = bits % 32;
    for (int i = count - 1; i >= 0; --i) {
        const int from = i - whole;
        uint32_t value = 0u;
        if (from >= 0) {
            value = limbs[from] >> part;
            if (part != 0 && from >= 1) {
                value |= limbs[from - 1] << (32 - part);
            }
        }
        limbs[i] = value;
    }
}

void ShiftLeft(uint32_t* limbs, int count, int bits) {
    const int whole = bits / 32;
    const int part = bits % 32;
    for (int i = 0; i < count; ++i) {
        const int from = i + whole;
        uint32_t value = 0u;
        if (from < count) {
            value = limbs[from] << part;
            if (part != 0 && from + 1 < count) {
                value |= limbs[from + 1] >> (32 - part);
            }
        }
        limbs[i] = value;
    }
}

// Shifts the top set bit into place; a zero stays zero.
void Normalise(Big* a, const uint32_t* wide, int count) {
    uint32_t buffer[2 * kLimbs + 1];
    std::memcpy(buffer, wide, sizeof(uint32_t) * static_cast<size_t>(count));
    int first = 0;
    while (first < count && buffer[first] == 0u) {
        ++first;
    }
    if (first == count) {
        *a = Big{};
        return;
    }
    int bit = 0;
    while ((buffer[first] & (0x80000000u >> bit)) == 0u) {
        ++bit;
    }
    const int shift = first * 32 + bit;
    ShiftLeft(buffer, count, shift);
    a->exponent -= shift;
    std::memcpy(a->limb, buffer, sizeof a->limb);
}

Big FromDouble(double value) {
    Big a;
    if (value == 0.0) {
        return a;
    }
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    a.negative = (bits >> 63) != 0u;
    const int biased = static_cast<int>((bits >> 52) & 0x7ffu);
    uint64_t mantissa = bits & 0xfffffffffffffull;
    int exponent = 0;
    if (biased == 0) {
        exponent = -1074;  // subnormal: mantissa x 2^-1074
    } else {
        mantissa |= 1ull << 52;
        exponent = biased - 1075;
    }
    // mantissa x 2^exponent = 0.[mantissa in the top 64 bits] x 2^(exponent + 64)
    uint32_t wide[kLimbs] = {static_cast<uint32_t>(mantissa >> 32),
                             static_cast<uint32_t>(mantissa)};
    a.exponent = exponent + 64;
    Normalise(&a, wide, kLimbs);
    return a;
}

int CompareMagnitude(const Big& a, const Big& b) {
    if (IsZero(a) || IsZero(b)) {
        return IsZero(a) ? (IsZero(b) ? 0 : -1) : 1;
    }
    if (a.exponent != b.exponent) {
        return a.exponent < b.exponent ? -1 : 1;
    }
    for (int i = 0; i < kLimbs; ++i) {
        if (a.limb[i] != b.limb[i]) {
            return a.limb[i] < b.limb[i] ? -1 : 1;
        }
    }
    return 0;
}

Big Add(const Big& x, const Big& y) {
    if (IsZero(x)) {
        return y;
    }
    if (IsZero(y)) {
        return x;
    }
    const bool swap = CompareMagnitude(x, y) < 0;
    const Big& a = swap ? y : x;  // the larger magnitude
    const Big& b = swap ? x : y;
    const int gap = a.exponent - b.exponent;
    // One guard limb below the significand keeps the subtraction's borrow.
    uint32_t bl[kLimbs + 1] = {};
    uint32_t al[kLimbs + 1] = {};
    std::memcpy(al, a.limb, sizeof a.limb);
    std::memcpy(bl, b.limb, sizeof b.limb);
    if (gap >= 32 * (kLimbs + 1)) {
        return a;
    }
    ShiftRight(bl, kLimbs + 1, gap);
    uint32_t sum[kLimbs + 2] = {};
    Big result;
    result.negative = a.negative;
    result.exponent = a.exponent + 32;  // sum[0] holds the carry
    if (a.negative == b.negative) {
        uint64_t carry = 0u;
        for (int i = kLimbs; i >= 0; --i) {
            const uint64_t s = static_cast<uint64_t>(al[i]) + bl[i] + carry;
            sum[i + 1] = static_cast<uint32_t>(s);
            carry = s >> 32;
        }
        sum[0] = static_cast<uint32_t>(carry);
    } else {
        int64_t borrow = 0;
        for (int i = kLimbs; i >= 0; --i) {
            int64_t d = static_cast<int64_t>(al[i]) - bl[i] - borrow;
            borrow = d < 0 ? 1 : 0;
            if (d < 0) {
                d += int64_t{1} << 32;
            }
            sum[i + 1] = static_cast<uint32_t>(d);
        }
    }
    Normalise(&result, sum, kLimbs + 2);
    return result;
}

Big Negate(Big a) {
    a.negative = !a.negative;
    return a;
}

Big Sub(const Big& a, const Big& b) {
    return Add(a, Negate(b));
}

Big Mul(const Big& a, const Big& b) {
    if (IsZero(a) || IsZero(b)) {
        return Big{};
    }
    uint32_t product[2 * kLimbs] = {};
    for (int i = kLimbs - 1; i >= 0; --i) {
        uint64_t carry = 0u;
        for (int j = kLimbs - 1; j >= 0; --j) {
            const uint64_t t =
                static_cast<uint64_t>(a.limb[i]) * b.limb[j] + product[i + j + 1] + carry;
            product[i + j + 1] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i] = static_cast<uint32_t>(carry);
    }
    Big result;
    result.negative = a.negative != b.negative;
    result.exponent = a.exponent + b.exponent;
    Normalise(&result, product, 2 * kLimbs);
    return result;
}

Big DivSmall(const Big& a, uint32_t divisor) {
    if (IsZero(a)) {
        return a;
    }
    uint32_t quotient[kLimbs + 1] = {};
    uint64_t remainder = 0u;
    for (int i = 0; i <= kLimbs; ++i) {
        const uint64_t current = (remainder << 32) | (i < kLimbs ? a.limb[i] : 0u);
        quotient[i] = static_cast<uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    Big result;
    result.negative = a.negative;
    result.exponent = a.exponent;
    Normalise(&result, quotient, kLimbs + 1);
    return result;
}

// pi / 180 and pi / 2 to 320 bits.
// Constant-initialised, so that they hold before any other initialisation runs.
constexpr Big kRadiansPerDegree{false,
                                -5,
                                {0x8efa3512u, 0x94e9c8aeu, 0x0ec5f66eu, 0x9485c4d9u, 0x00b7aef5u,
                                 0x01b5e6b8u, 0xe502a9b4u, 0xc94c8512u, 0xb6f61167u, 0x81911487u}};
constexpr Big kHalfPi{false,
                      1,
                      {0xc90fdaa2u, 0x2168c234u, 0xc4c6628bu, 0x80dc1cd1u, 0x29024e08u, 0x8a67cc74u,
                       0x020bbea6u, 0x3b139b22u, 0x514a0879u, 0x8e3404ddu}};

// Rounds to the nearest double (ties to even; none occur for these functions), subnormal
// results on the grid of 2^-1074. Magnitudes are far inside the double range.
double ToDouble(const Big& a) {
    if (IsZero(a)) {
        return a.negative ? -0.0 : 0.0;
    }
    // Bits kept: 53, fewer below the normal range (value = 0.1xxx x 2^exponent).
    int keep = 53;
    if (a.exponent - 1 < -1022) {
        keep = 53 - (-1022 - (a.exponent - 1));
    }
    if (keep < 0) {
        return a.negative ? -0.0 : 0.0;  // below half the smallest subnormal
    }
    uint32_t bits[kLimbs];
    std::memcpy(bits, a.limb, sizeof bits);
    // The kept bits as an integer, then the first dropped bit and whether any below it is set.
    uint64_t kept = 0u;
    for (int i = 0; i < keep; ++i) {
        kept = (kept << 1) | ((bits[i / 32] >> (31 - i % 32)) & 1u);
    }
    const bool half = ((bits[keep / 32] >> (31 - keep % 32)) & 1u) != 0u;
    bool sticky = false;
    for (int i = keep + 1; i < 32 * kLimbs && !sticky; ++i) {
        sticky = ((bits[i / 32] >> (31 - i % 32)) & 1u) != 0u;
    }
    if (half && (sticky || (kept & 1u) != 0u)) {
        ++kept;
    }
    // value ~ kept x 2^(exponent - keep), formed exactly by halving and doubling.
    double result = static_cast<double>(kept);
    int scale = a.exponent - keep;
    while (scale > 0) {
        result *= 2.0;
        --scale;
    }
    while (scale < -1000) {
        result *= 0x1p-1000;
        scale += 1000;
    }
    double factor = 1.0;
    while (scale < 0) {
        factor /= 2.0;
        ++scale;
    }
    result *= factor;
    return a.negative ? -result : result;
}

// sin t and cos t by their Taylor series, |t| <= 1: 60 terms leave less than 2^-500.
void SinCos(const Big& t, Big* sine, Big* cosine) {
    const Big t2 = Mul(t, t);
    Big term = t;
    Big cterm = FromDouble(1.0);
    Big sum = term;
    Big csum = cterm;
    for (uint32_t k = 1; k <= 60; ++k) {
        cterm = Negate(DivSmall(Mul(cterm, t2), (2 * k - 1) * (2 * k)));
        term = Negate(DivSmall(Mul(term, t2), (2 * k) * (2 * k + 1)));
        csum = Add(csum, cterm);
        sum = Add(sum, term);
    }
    *sine = sum;
    *cosine = csum;
}

}  // namespace

double SinCosDegrees(double a, bool sine) {
    Big s, c;
    SinCos(Mul(FromDouble(a), kRadiansPerDegree), &s, &c);
    return ToDouble(sine ? s : c);
}

double Atan(double z) {
    // w = z or 1 / z, in (0, 1]; 1 / z by Newton's reciprocal x <- x (2 - z x), each step
    // doubling the correct bits from the double's 53.
    const Big zb = FromDouble(z);
    Big w = zb;
    const bool inverted = z > 1.0;
    if (inverted) {
        Big x = FromDouble(1.0 / z);
        const Big two = FromDouble(2.0);
        for (int step = 0; step < 4; ++step) {
            x = Mul(x, Sub(two, Mul(zb, x)));
        }
        w = x;
    }
    // atan(w) by Newton on tan y = w, y <- y + cos y (w cos y - sin y), from a rational
    // start within 0.005: eight steps pass 320 bits.
    const double w0 = ToDouble(w);
    Big y = FromDouble(w0 / (1.0 + 0.28086 * w0 * w0));
    for (int step = 0; step < 8; ++step) {
        Big s, c;
        SinCos(y, &s, &c);
        y = Add(y, Mul(c, Sub(Mul(w, c), s)));
    }
    return ToDouble(inverted ? Sub(kHalfPi, y) : y);
}

}  // namespace big
}  // namespace math
}  // namespace zaniq
