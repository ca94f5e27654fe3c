/*
 * Steps a 64-bit state and scrambles it into 32-bit outputs. The other draws all go through
 * nextU32, so adding or removing one shifts every later result.
 */
#include "core/random.h"

namespace twotaps {

void Random::reseed(uint64_t seed) {
    state_ = 0;
    // The low bit keeps the increment odd, which the full period requires.
    increment_ = (seed << 1u) | 1u;
    nextU32();
    state_ += seed;
    nextU32();
}

uint32_t Random::nextU32() {
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + increment_;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<uint32_t>(old >> 59u);
    // The mask keeps the left shift at 0 when rot is 0; shifting by 32 would be undefined.
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
}

int32_t Random::rangeInclusive(int32_t a, int32_t b) {
    if (b <= a) return a;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a) + 1;  // 1 .. 2^32
    if (span > 0xFFFFFFFFULL) return static_cast<int32_t>(nextU32());
    // Lemire's unbiased bounded draw.
    const auto range = static_cast<uint32_t>(span);
    uint64_t m = static_cast<uint64_t>(nextU32()) * range;
    auto low = static_cast<uint32_t>(m);
    if (low < range) {
        // This is 2^32 mod range, 4 for a range of 6; redrawing lows under it removes the bias.
        const uint32_t threshold = (0u - range) % range;
        while (low < threshold) {
            m = static_cast<uint64_t>(nextU32()) * range;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<int32_t>(a + static_cast<int64_t>(m >> 32u));
}

float Random::value01() {
    // 24 random bits over 2^24 - 1 reach both 0 and 1 exactly.
    return static_cast<float>(nextU32() >> 8u) / 16777215.0f;
}

float Random::rangeInclusive(float a, float b) {
    const float u = value01();
    // Returns b itself because a + (b − a) can round to another value.
    if (u >= 1.0f) return b;
    return a + (b - a) * u;
}

}  // namespace twotaps
