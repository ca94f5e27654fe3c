/*
 * Destroys the other object of a collision, skipping an empty reference.
 */
#include "stack/remove_cube.h"

#include "core/scene.h"

namespace twotaps {

void RemoveCube::onCollisionEnter(const Collision& collision) {
    if (SceneObject* other = collision.other.get()) scene().destroy(*other);
}

}  // namespace twotaps
