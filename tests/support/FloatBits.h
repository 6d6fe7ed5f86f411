// The bit patterns of floats and doubles, and a float's readable form, for tests that compare
// results bit for bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline uint64_t bitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Bits with every NaN as one value, as the determinism digest counts them: which operand's
// NaN an operation passes on, and so its sign and payload, is the processor's and the
// compiler's choice, not part of the result.
inline uint32_t canonicalBits(float v) {
    return v != v ? 0x7FC00000u : bitsOf(v);
}

inline uint64_t canonicalBits(double v) {
    return v != v ? 0x7FF8000000000000ull : bitsOf(v);
}

// Same bits, every NaN counting as one value.
inline bool sameValue(float a, float b) {
    return canonicalBits(a) == canonicalBits(b);
}

// Two arrays of plain records hold the same bytes (NaNs compared by their bits too).
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

inline float fromBits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Hex float and bit pattern, e.g. "0x1.8p+1 (0x40400000)".
inline std::string hexOf(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a (0x%08x)", static_cast<double>(v), bitsOf(v));
    return text;
}
