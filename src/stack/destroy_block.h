#pragma once

#include "core/component.h"

namespace twotaps {

/// Destroys whatever collides with its object (at the end of the frame). Put on the catch plane
/// under the tower, it removes the rubble and the fallen tile.
class DestroyBlock final : public Component {
protected:
    void onCollisionEnter(const Collision& collision) override;
};

}  // namespace twotaps
