// Seeded generator for reproducible random tests: identical streams on every standard
// library and platform (no <random> distributions). The seed comes from ZANIQ_TEST_SEED
// when set, so a failure printed with its seed can be replayed.
#pragma once

#include <cstdint>

class TestRandom {
public:
    explicit TestRandom(uint64_t seed);
    // Seed from ZANIQ_TEST_SEED or `fallback`; prints the seed in use.
    static uint64_t SeedFromEnvironment(uint64_t fallback);

    uint64_t next();                          // xorshift64*
    uint32_t below(uint32_t bound);           // 0 .. bound-1 (bound > 0)
    float uniform(float low, float high);     // from 24 random bits
    double uniform(double low, double high);  // from 53 random bits
    // Mostly uniform in [low, high], sometimes a worst case: +-0, denormals, +-inf, NaN,
    // +-FLT_MAX, the bounds themselves, far outside.
    float withSpecials(float low, float high);

private:
    uint64_t state_;
};
