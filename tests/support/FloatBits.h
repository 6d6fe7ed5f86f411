// The bit patterns of floats and doubles, and a float's readable form, for tests that compare
// results bit for bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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
