/*
 * Draws a path once in start, then steps along it each update, swapping its ends on arrival.
 */
#include "road/ground_move_ai.h"

#include <utility>

#include "core/engine.h"

namespace twotaps {

void GroundMoveAI::start() {
    const int axis = engine().random().rangeInclusive(0, 2);
    _startPos = _endPos = object().localPosition();
    _endPos[axis] += engine().random().rangeInclusive(3.0f, 6.0f);
}

void GroundMoveAI::update() {
    const float step = engine().deltaTime() * _speed;
    const Vector3 position = Vector3::moveTowards(object().localPosition(), _endPos, step);
    object().setLocalPosition(position);
    // The exact comparison relies on moveTowards returning _endPos itself once the step covers the
    // remaining distance.
    if (position == _endPos) std::swap(_startPos, _endPos);
}

}  // namespace twotaps
