#pragma once

#include "core/component.h"
#include "core/ref.h"
#include "core/vector.h"

namespace twotaps {

/// Keeps its object 0.2 units below a target, every frame: local position = the target's local
/// position + (0, −0.2, 0). Follower and target share one parent frame. Without a target the
/// object stays where it is.
class FlowTarget final : public Component {
public:
    /// The object to follow; may be absent.
    Ref<SceneObject> TargetGO;

protected:
    void update() override;

private:
    Vector3 offset{0.0f, -0.2f, 0.0f};
};

}  // namespace twotaps
