#pragma once

#include "core/component.h"

namespace twotaps {

/// Destroys whatever collides with its object (at the end of the frame); behaves as DestroyBlock.
class RemoveCube final : public Component {
protected:
    void onCollisionEnter(const Collision& collision) override;
};

}  // namespace twotaps
