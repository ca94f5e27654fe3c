/*
 * Destroys the other object of a collision if it still exists.
 */
#include "stack/destroy_block.h"

#include "core/scene.h"

namespace twotaps {

void DestroyBlock::onCollisionEnter(const Collision& collision) {
    if (SceneObject* other = collision.other.get()) scene().destroy(*other);
}

}  // namespace twotaps
