#pragma once

#include <cstdint>
#include <memory>

#include "core/component.h"
#include "core/texture.h"

namespace twotaps {

/// One cell of the digit sheet: its picture and its index (row × columns + column, counted from
/// the sheet's bottom-left cell). Made by the cutting of NumberManager, or by the scene for a list
/// that it fills.
class SpriteCell final : public Component {
public:
    int32_t Index = 0;
    /// The cell's picture; shares the sheet texture.
    std::shared_ptr<twotaps::Sprite> Sprite;
};

}  // namespace twotaps
