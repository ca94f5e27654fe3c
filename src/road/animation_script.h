#pragma once

#include "core/component.h"
#include "core/vector.h"

namespace twotaps {

/// An idle animation for pickups and decorations: a spin, a bob back and forth along the object's
/// own z axis and a scale pulse, each switched on separately, all under the master switch
/// `isAnimated`. Runs on scaled time.
///
/// The bob reverses its direction only on every second phase change: its first leg lasts
/// `floatRate` seconds and every later leg twice that, so the object swings between the point its
/// first leg reaches and the point as far on the other side of its start.
class AnimationScript final : public Component {
public:
    bool isAnimated = false;
    bool isRotating = false;
    bool isFloating = false;
    bool isScaling = false;

    /// Spin axis and rate: Euler degrees per second, times `rotationSpeed`.
    Vector3 rotationAngle;
    float rotationSpeed = 1.0f;

    /// Bob step in units per frame (not per second) along the object's own z axis; its sign is
    /// the current direction.
    float floatSpeed = 0.0f;
    /// Seconds between phase changes of the bob.
    float floatRate = 1.0f;

    /// The two scales the pulse moves between.
    Vector3 startScale = Vector3::one();
    Vector3 endScale = Vector3::one();
    /// Rate factor of the pulse's approach (per second).
    float scaleSpeed = 1.0f;
    /// Seconds between turns of the pulse.
    float scaleRate = 1.0f;

protected:
    void update() override;

private:
    bool goingUp = true;
    float floatTimer = 0.0f;
    bool scalingUp = true;
    float scaleTimer = 0.0f;
};

}  // namespace twotaps
