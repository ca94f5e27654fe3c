#pragma once

// Small helpers shared by the renderer's passes: colour conversions and pixel rectangles.
// Internal to the platform library.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/colour.h"

namespace twotaps::platform::render {

/// A 0..1 channel as a byte, rounded.
inline uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

inline SDL_Color toSdl(Colour c) { return {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)}; }

inline Colour times(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

/// One ARGB8888 pixel.
inline uint32_t argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

inline float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

/// Signed distance from p to a rounded rectangle centred at c with half size h and radius r.
inline float roundedRectDistance(float px, float py, float cx, float cy, float hx, float hy, float r) {
    const float qx = std::fabs(px - cx) - (hx - r);
    const float qy = std::fabs(py - cy) - (hy - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

/// The whole-pixel rectangle between two output points, each rounded to the nearest pixel.
inline SDL_Rect snapped(float x0, float y0, float x1, float y1) {
    const int ix0 = static_cast<int>(std::lround(x0)), iy0 = static_cast<int>(std::lround(y0));
    return {ix0, iy0, static_cast<int>(std::lround(x1)) - ix0, static_cast<int>(std::lround(y1)) - iy0};
}

inline bool intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect* out) {
    return SDL_IntersectRect(&a, &b, out) == SDL_TRUE;
}

}  // namespace twotaps::platform::render
