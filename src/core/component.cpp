/*
 * Passes a component's requests on to its scene and engine, naming the component as the owner of
 * sequences and delayed calls.
 */
#include "core/component.h"

#include "core/engine.h"
#include "core/scene.h"
#include "core/sequence.h"
#include "core/tween.h"

namespace twotaps {

Engine& Component::engine() const { return scene().engine(); }

void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Stored before the scene is told, because the call hands over the component and not the new
    // value.
    enabled_ = enabled;
    scene().notifyEnableState(*this);
}

void Component::startSequence(Sequence sequence) {
    if (dead_) return;
    engine().sequences().start(*this, std::move(sequence));
}

void Component::stopAllSequences() { engine().sequences().stopAll(*this); }

TweenHandle Component::delayedCall(float seconds, std::function<void()> action, bool unscaled) {
    TweenHandle handle = engine().tweens().delayedCall(seconds, std::move(action), this);
    handle.setUnscaled(unscaled);
    return handle;
}

}  // namespace twotaps
