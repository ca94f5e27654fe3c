#pragma once

#include "core/colour.h"
#include "core/vector.h"
#include "kit/assets/textures.h"

namespace twotaps::app {

/// Drawing the chooser cards' small isometric pictures of the games.
struct Iso {
    Vector2 origin;
    float unit;
    /// Scene (x, y, z) to picture pixels: x runs right-down, z left-down, y up.
    Vector2 operator()(float x, float y, float z) const {
        return {origin.x + (x - z) * 0.866f * unit, origin.y + (x + z) * 0.5f * unit - y * unit};
    }
};

/// A box from `lo` to `hi` seen from +x, +y, +z: the top and the two near sides, shaded.
void paintBox(assets::Painter& painter, const Iso& iso, Vector3 lo, Vector3 hi, Colour colour);

}  // namespace twotaps::app
