#pragma once

#include <cstdint>

namespace twotaps {

struct Colour32;

/// Four 32-bit floats r, g, b, a in 0..1.
struct Colour {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    constexpr Colour() = default;
    constexpr Colour(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    /// Each channel divided by 255.
    Colour(Colour32 c);  // NOLINT(google-explicit-constructor): the engine converts implicitly

    static constexpr Colour white() { return {1, 1, 1, 1}; }
    static constexpr Colour black() { return {0, 0, 0, 1}; }
    static constexpr Colour clear() { return {0, 0, 0, 0}; }
    /// From 0xRRGGBB with full alpha.
    static Colour hex(uint32_t rgb, float alpha = 1.0f);
    constexpr Colour withAlpha(float alpha) const { return {r, g, b, alpha}; }

    /// Per channel from + (to − from) × t, with t limited to 0..1.
    static Colour lerp(Colour from, Colour to, float t);
    constexpr bool operator==(const Colour&) const = default;
};

/// Four bytes r, g, b, a in 0..255.
struct Colour32 {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;

    constexpr Colour32() = default;
    constexpr Colour32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
    /// Each channel limited to 0..1, times 255, fraction dropped.
    Colour32(Colour c);  // NOLINT(google-explicit-constructor)

    static Colour32 lerp(Colour32 from, Colour32 to, float t);
    constexpr bool operator==(const Colour32&) const = default;
};

}  // namespace twotaps
