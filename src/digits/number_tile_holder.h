#pragma once

#include <memory>
#include <vector>

#include "core/component.h"
#include "core/ref.h"
#include "core/texture.h"
#include "digits/sprite_cell.h"

namespace twotaps {

/// Holds the list of digit cells that NumberManager looks pictures up in.
class NumberTileHolder final : public Component {
public:
    /// A sheet supplied with the holder. The manager cuts it when it has no sheet of its own.
    std::shared_ptr<Texture> sourceNumberTexture;
    /// Kept for the scene; nothing reads it.
    bool LoadFromBO = false;
    /// The digit cells. The scene may fill it (the manager is then ready at once); the cutting
    /// replaces it with cells on the manager's own object. Cells that die read as null.
    std::vector<Ref<SpriteCell>> spriteList;
};

}  // namespace twotaps
