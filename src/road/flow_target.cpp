/*
 * Copies the target's local position plus a fixed offset each frame.
 */
#include "road/flow_target.h"

namespace twotaps {

void FlowTarget::update() {
    SceneObject* target = TargetGO.get();
    if (!target) return;
    object().setLocalPosition(target->localPosition() + offset);
}

}  // namespace twotaps
