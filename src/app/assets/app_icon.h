#pragma once

#include <memory>

#include "core/texture.h"

namespace twotaps::app::assets {

/// The program's icon, `size` × `size` pixels (at least 1): a rounded square in the night
/// background's colours holding a short tower of the Stack game's colours, its top block sliding
/// off. Edges are smoothed with 4 × 4 samples a pixel; outside the rounded square is transparent.
std::shared_ptr<Texture> appIcon(int size);

}  // namespace twotaps::app::assets
