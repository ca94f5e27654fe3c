/*
 * Converts colours between float channels and bytes, and blends byte colours by way of floats.
 */
#include "core/colour.h"

#include "core/vector.h"

namespace twotaps {

namespace {
// The limit comes before the cast because converting an out-of-range float to a byte is undefined.
// The fraction is dropped: 0.5 gives 127.5, stored as 127.
uint8_t toByte(float channel) { return static_cast<uint8_t>(clamp01(channel) * 255.0f); }
}  // namespace

Colour::Colour(Colour32 c)
    : r(static_cast<float>(c.r) / 255.0f),
      g(static_cast<float>(c.g) / 255.0f),
      b(static_cast<float>(c.b) / 255.0f),
      a(static_cast<float>(c.a) / 255.0f) {}

Colour Colour::hex(uint32_t rgb, float alpha) {
    // Each cast keeps the low eight bits: 0x336699 shifted by 8 is 0x3366, which leaves 0x66.
    return Colour(Colour32(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)))
        .withAlpha(alpha);
}

Colour Colour::lerp(Colour from, Colour to, float t) {
    t = clamp01(t);
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
}

Colour32::Colour32(Colour c) : r(toByte(c.r)), g(toByte(c.g)), b(toByte(c.b)), a(toByte(c.a)) {}

Colour32 Colour32::lerp(Colour32 from, Colour32 to, float t) { return Colour32(Colour::lerp(from, to, t)); }

}  // namespace twotaps
