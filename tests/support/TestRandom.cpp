/*
 * Produces a repeatable stream of values from one 64-bit state. Integers and uniform values are
 * cut from the high bits of next(), so the same seed and the same order of calls give the same
 * results.
 */
#include "TestRandom.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// A zero state would stay zero through every shift and xor, so seed 0 is replaced.
TestRandom::TestRandom(uint64_t seed) : state_(seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}

uint64_t TestRandom::SeedFromEnvironment(uint64_t fallback) {
    uint64_t seed = fallback;
    if (const char* text = std::getenv("ZANIQ_TEST_SEED")) {
        // Base 0 accepts the 0x form printed below as well as decimal.
        seed = std::strtoull(text, nullptr, 0);
    }
    std::printf("random seed: ZANIQ_TEST_SEED=0x%llx\n", static_cast<unsigned long long>(seed));
    return seed;
}

uint64_t TestRandom::next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
}

uint32_t TestRandom::below(uint32_t bound) {
    return static_cast<uint32_t>((next() >> 32) % bound);
}

float TestRandom::uniform(float low, float high) {
    // 24 bits fit a float exactly, so unit is at most 1 - 2^-24.
    float unit = static_cast<float>(next() >> 40) * 0x1p-24f;
    return low + (high - low) * unit;
}

double TestRandom::uniform(double low, double high) {
    double unit = static_cast<double>(next() >> 11) * 0x1p-53;
    return low + (high - low) * unit;
}

float TestRandom::withSpecials(float low, float high) {
    // Cases 0 to 10 take 11 of 40 draws; the other 29 are plain uniform values.
    switch (below(40)) {
        case 0:
            return 0.0f;
        case 1:
            return -0.0f;
        case 2:
            return std::numeric_limits<float>::denorm_min();
        case 3:
            return std::numeric_limits<float>::infinity();
        case 4:
            return -std::numeric_limits<float>::infinity();
        case 5:
            return std::numeric_limits<float>::quiet_NaN();
        case 6:
            return FLT_MAX;
        case 7:
            return -FLT_MAX;
        case 8:
            return low;
        case 9:
            return high;
        case 10:
            return uniform(low, high) * 1000.0f;
        default:
            return uniform(low, high);
    }
}
