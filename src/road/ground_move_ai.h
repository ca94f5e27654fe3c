#pragma once

#include "core/component.h"
#include "core/vector.h"

namespace twotaps {

/// Moves its object back and forth, forever, between where it stood before its first frame and a
/// point 3 to 6 units away along +x, +y or +z (one axis drawn once). Runs on scaled time, so it
/// stands still while the game is paused.
class GroundMoveAI final : public Component {
public:
    /// The end of the path the object is moving away from (local position).
    Vector3 startPos() const { return _startPos; }
    /// The end of the path the object is moving to (local position).
    Vector3 endPos() const { return _endPos; }

protected:
    void start() override;
    void update() override;

private:
    Vector3 _startPos;
    Vector3 _endPos;
    /// Units per second.
    float _speed = 0.5f;
};

}  // namespace twotaps
