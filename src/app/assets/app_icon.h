#pragma once

#include <memory>

#include "core/texture.h"

namespace twotaps::app::assets {

/// How the icon fills its square.
enum class IconShape {
    Rounded,   ///< a rounded square, transparent outside it (desktops, the page's favicon)
    Maskable,  ///< the background to every edge and the tower inside the central circle of 80 %
               ///< of the size, which a phone's launcher may cut to any shape
};

/// The program's icon, `size` × `size` pixels (at least 1): a rounded square in the night
/// background's colours holding a short tower of the Stack game's colours, its top block sliding
/// off. Edges are smoothed with 4 × 4 samples a pixel; outside the rounded square is transparent.
std::shared_ptr<Texture> appIcon(int size, IconShape shape = IconShape::Rounded);

}  // namespace twotaps::app::assets
