#pragma once

#include <cstdint>

namespace twotaps {

/// The game's one seeded generator (PCG32), so that a run with a given seed and input script is
/// repeatable frame for frame on every platform. Draws never depend on the standard library's
/// distributions, whose results differ between implementations.
class Random {
public:
    explicit Random(uint64_t seed = 0x853c49e6748fea9bULL) { reseed(seed); }

    void reseed(uint64_t seed);
    uint32_t nextU32();
    /// A uniform integer in [a, b], both ends included. Returns a when b < a.
    int32_t rangeInclusive(int32_t a, int32_t b);
    /// A uniform float in [a, b], both ends included.
    float rangeInclusive(float a, float b);
    /// A uniform float in [0, 1].
    float value01();

private:
    uint64_t state_ = 0;
    uint64_t increment_ = 0;
};

}  // namespace twotaps
