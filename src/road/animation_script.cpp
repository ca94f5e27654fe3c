/*
 * Steps up to three independent effects per frame; a timer stands still while its effect or the
 * master switch is off and later goes on from there.
 */
#include "road/animation_script.h"

#include "core/engine.h"

namespace twotaps {

void AnimationScript::update() {
    if (!isAnimated) return;
    const float dt = engine().deltaTime();

    if (isRotating) object().rotateSelf(rotationAngle * rotationSpeed * dt);

    if (isFloating) {
        floatTimer += dt;
        object().translateSelf({0.0f, 0.0f, floatSpeed});
        // With a floatRate of 1 the sign flips after about 1, 3 and 5 seconds; the phase changes
        // in between leave it alone.
        if (goingUp && floatTimer >= floatRate) {
            floatTimer = 0.0f;
            goingUp = false;
            floatSpeed = -floatSpeed;
        } else if (!goingUp && floatTimer >= floatRate) {
            floatTimer = 0.0f;
            goingUp = true;
        }
    }

    if (isScaling) {
        const bool towardEnd = scalingUp;
        scaleTimer += dt;
        // Starts from the current scale, so the pulse eases in: a factor of 0.2 covers a fifth of
        // the remaining gap.
        object().setLocalScale(
            Vector3::lerp(object().localScale(), towardEnd ? endScale : startScale, clamp01(scaleSpeed * dt)));
        if (scaleTimer >= scaleRate) {
            scaleTimer = 0.0f;
            scalingUp = !scalingUp;
        }
    }
}

}  // namespace twotaps
