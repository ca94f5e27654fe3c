/*
 * Advances timed changes of scene objects and numbers, and runs delayed calls. A start method
 * fills a shared state with the start and end values, puts it on a list and returns a handle to
 * that same state. step() then adds clock time to a live state, turns elapsed over duration into
 * progress, bends it through ease() and writes the result. Handles act by writing to the shared
 * state, so a kill is just a flag until the next step() sweeps the entry out. While step() walks
 * its list, new tweens wait in a second one and join afterwards.
 */
#include "core/tween.h"

#include <cmath>
#include <numbers>

#include "core/hooks.h"
#include "core/log.h"

namespace twotaps {

namespace {

constexpr float kExpoFloor = 0.0009765625f;  // 2^-10

// Four parabolas that meet at 1/d, 2/d and 2.5/d, where the value touches 1 because n is d
// squared. The later ones are shifted to have their low point in the middle of their segment. For
// t = 0.5 the second applies: t becomes about -0.0455 and the result is about 0.7656.
float bounceOut(float t) {
    constexpr float n = 7.5625f;
    constexpr float d = 2.75f;
    if (t < 1.0f / d) return n * t * t;
    if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

}  // namespace

float ease(Ease curve, float t) {
    // Returning the ends directly makes them exact for every curve. It also keeps the spring's
    // pow() from a negative base, which would give NaN for t above 1.
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    switch (curve) {
        case Ease::Linear:
            return t;
        case Ease::Spring: {
            // A damped wobble that overshoots a little and settles on the end.
            const float s =
                std::sin(t * std::numbers::pi_v<float> * (0.2f + 2.5f * t * t * t)) * std::pow(1.0f - t, 2.2f) + t;
            // The factor falls from 2.2 to 1, so it speeds up the start without moving the end. At
            // t = 0.5, s is about 0.657 and the result about 1.05, already past the target.
            return s * (1.0f + 1.2f * (1.0f - t));
        }
        case Ease::BounceOut:
            return bounceOut(t);
        case Ease::BounceIn:
            // Bounce-out played backwards and upside down, so the small bounces come first.
            return 1.0f - bounceOut(1.0f - t);
        // The plain exponential curves miss their end points by 2^-10; rescaled, they hit both.
        case Ease::ExpoIn:
            // At t = 0.5 this is (1/32 - 1/1024) / (1 - 1/1024), about 0.03.
            return (std::pow(2.0f, 10.0f * (t - 1.0f)) - kExpoFloor) / (1.0f - kExpoFloor);
        case Ease::ExpoOut:
            return (1.0f - std::pow(2.0f, -10.0f * t)) / (1.0f - kExpoFloor);
    }
    return t;
}

const char* easeName(Ease curve) {
    switch (curve) {
        case Ease::Linear:
            return "linear";
        case Ease::Spring:
            return "spring";
        case Ease::BounceOut:
            return "bounce-out";
        case Ease::BounceIn:
            return "bounce-in";
        case Ease::ExpoIn:
            return "expo-in";
        case Ease::ExpoOut:
            return "expo-out";
    }
    return "?";
}

// Shared by the manager's list and the handles, so it outlives its list entry for as long as a
// handle is kept.
struct TweenHandle::State {
    enum class Kind { MoveLocal, MoveLocalY, MoveY, Move, Scale, Value, Delay };
    Kind kind = Kind::Delay;
    Ref<SceneObject> target;
    // Tells a tween that never had an object from one whose object has died; `target` is null in
    // both cases. `hasOwner` does the same for `owner`.
    bool hasTarget = false;
    std::weak_ptr<char> owner;
    bool hasOwner = false;
    Vector3 from;
    Vector3 to;
    float fromValue = 0.0f;
    float toValue = 0.0f;
    std::function<void(float)> apply;
    std::function<void()> complete;
    Ease curve = Ease::Linear;
    bool unscaled = false;
    // Double, so that adding many small frame steps loses little precision.
    double duration = 0.0;
    double elapsed = 0.0;
    bool done = false;

    bool ownerGone() const {
        if (hasTarget && !target) return true;
        if (hasOwner && owner.expired()) return true;
        return false;
    }

    // The object kinds use `target` unchecked, so ownerGone() must have returned false just
    // before. `p` may lie outside 0..1: from 10 to 20, a spring's 1.05 gives 20.5.
    void applyProgress(float p) {
        SceneObject* o = target.get();
        switch (kind) {
            case Kind::MoveLocal:
                o->setLocalPosition(lerpUnclamped(from, to, p));
                break;
            case Kind::MoveLocalY: {
                // Read again on each step, so that x and z changes made elsewhere, even by another
                // tween, are kept.
                Vector3 pos = o->localPosition();
                pos.y = from.y + (to.y - from.y) * p;
                o->setLocalPosition(pos);
                break;
            }
            case Kind::MoveY: {
                Vector3 pos = o->position();
                pos.y = from.y + (to.y - from.y) * p;
                o->setPosition(pos);
                break;
            }
            case Kind::Move:
                o->setPosition(lerpUnclamped(from, to, p));
                break;
            case Kind::Scale:
                o->setLocalScale(lerpUnclamped(from, to, p));
                break;
            case Kind::Value:
                apply(fromValue + (toValue - fromValue) * p);
                break;
            case Kind::Delay:
                break;
        }
    }

    // Writes the stored end value itself, since from + (to - from) * 1 can miss it by a rounding
    // error.
    void applyEnd() {
        SceneObject* o = target.get();
        switch (kind) {
            case Kind::MoveLocal:
                o->setLocalPosition(to);
                break;
            case Kind::MoveLocalY: {
                Vector3 pos = o->localPosition();
                pos.y = to.y;
                o->setLocalPosition(pos);
                break;
            }
            case Kind::MoveY: {
                Vector3 pos = o->position();
                pos.y = to.y;
                o->setPosition(pos);
                break;
            }
            case Kind::Move:
                o->setPosition(to);
                break;
            case Kind::Scale:
                o->setLocalScale(to);
                break;
            case Kind::Value:
                apply(toValue);
                break;
            case Kind::Delay:
                break;
        }
    }

    static Vector3 lerpUnclamped(Vector3 a, Vector3 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
};

TweenHandle& TweenHandle::setEase(Ease curve) {
    // An empty handle ignores the call. On a running tween the new curve applies from the next
    // step with the elapsed time kept, so the value may jump.
    if (state_) state_->curve = curve;
    return *this;
}

TweenHandle& TweenHandle::onComplete(std::function<void()> action) {
    // Replaces any earlier action. For a delayed call that is the call's own action, as both use
    // this field.
    if (state_) state_->complete = std::move(action);
    return *this;
}

TweenHandle& TweenHandle::setUnscaled(bool unscaled) {
    if (state_) state_->unscaled = unscaled;
    return *this;
}

void TweenHandle::kill() {
    // The entry stays listed, and counted by running(), until a step sweeps it out.
    if (state_) state_->done = true;
}

bool TweenHandle::isRunning() const { return state_ && !state_->done; }

Tweens::Tweens() = default;
Tweens::~Tweens() = default;

TweenHandle Tweens::add(std::shared_ptr<TweenHandle::State> state) {
    // The loop in step() reads the list's size afresh on each pass, so a tween appended there
    // would be advanced in the very step that started it.
    if (stepping_)
        added_.push_back(state);
    else
        tweens_.push_back(state);
    return TweenHandle(std::move(state));
}

namespace {
std::shared_ptr<TweenHandle::State> objectTween(TweenHandle::State::Kind kind, SceneObject& object, Vector3 from,
                                                Vector3 to, float seconds) {
    auto s = std::make_shared<TweenHandle::State>();
    s->kind = kind;
    s->target = Ref<SceneObject>(&object);
    s->hasTarget = true;
    // The start value is taken when the tween is created, not at its first step.
    s->from = from;
    s->to = to;
    s->duration = seconds;
    return s;
}

// A tween of no object (a value or a delay); it ends with `owner` when one is given.
std::shared_ptr<TweenHandle::State> ownedTween(TweenHandle::State::Kind kind, float seconds, Lifetime* owner) {
    auto s = std::make_shared<TweenHandle::State>();
    s->kind = kind;
    s->duration = seconds;
    if (owner) {
        s->owner = owner->lifetimeToken();
        s->hasOwner = true;
    }
    return s;
}
}  // namespace

TweenHandle Tweens::moveLocal(SceneObject& object, Vector3 target, float seconds) {
    return add(objectTween(TweenHandle::State::Kind::MoveLocal, object, object.localPosition(), target, seconds));
}

TweenHandle Tweens::moveLocalY(SceneObject& object, float y, float seconds) {
    Vector3 to = object.localPosition();
    to.y = y;
    return add(objectTween(TweenHandle::State::Kind::MoveLocalY, object, object.localPosition(), to, seconds));
}

TweenHandle Tweens::moveY(SceneObject& object, float y, float seconds) {
    Vector3 to = object.position();
    to.y = y;
    return add(objectTween(TweenHandle::State::Kind::MoveY, object, object.position(), to, seconds));
}

TweenHandle Tweens::move(SceneObject& object, Vector3 target, float seconds) {
    return add(objectTween(TweenHandle::State::Kind::Move, object, object.position(), target, seconds));
}

TweenHandle Tweens::scale(SceneObject& object, Vector3 target, float seconds) {
    return add(objectTween(TweenHandle::State::Kind::Scale, object, object.localScale(), target, seconds));
}

TweenHandle Tweens::value(float from, float to, float seconds, std::function<void(float)> apply, Lifetime* owner) {
    auto s = ownedTween(TweenHandle::State::Kind::Value, seconds, owner);
    s->fromValue = from;
    s->toValue = to;
    // Called from step() without a check for an empty function, so callers must pass a real one.
    // It is not called here with the start value.
    s->apply = std::move(apply);
    return add(std::move(s));
}

TweenHandle Tweens::delayedCall(float seconds, std::function<void()> action, Lifetime* owner) {
    auto s = ownedTween(TweenHandle::State::Kind::Delay, seconds, owner);
    // A delay has nothing to animate; its action is simply the completion of an otherwise empty
    // tween.
    s->complete = std::move(action);
    return add(std::move(s));
}

void Tweens::step(float scaledSeconds, float unscaledSeconds) {
    stepping_ = true;
    // Looped by index because a completion may call clear(), which empties the list; the size
    // check then ends the loop.
    for (size_t i = 0; i < tweens_.size(); ++i) {
        // Copy: a completion action may start new tweens (they go to added_).
        std::shared_ptr<TweenHandle::State> s = tweens_[i];
        if (s->done) continue;
        // Checked before anything is applied, so a dead object is not touched and its completion
        // does not run.
        if (s->ownerGone()) {
            s->done = true;
            continue;
        }
        s->elapsed += s->unscaled ? unscaledSeconds : scaledSeconds;
        // The tolerance absorbs rounding: a 1 s tween ends at 0.999995 s instead of needing
        // another frame. A duration of zero ends here on the first step and so does not reach the
        // division below.
        if (s->elapsed >= s->duration - 1e-5) {
            // Set before the callbacks, so isRunning() is already false inside them.
            s->done = true;
            if (s->kind != TweenHandle::State::Kind::Delay) s->applyEnd();
            if (s->complete) {
                // Moved out first, so that an action which sets a new completion on its own handle
                // does not destroy the function being run.
                auto action = std::move(s->complete);
                HookRunner::run(nullptr, "tween completion", action);
            }
        } else if (s->kind != TweenHandle::State::Kind::Delay) {
            const float t = static_cast<float>(s->elapsed / s->duration);
            s->applyProgress(ease(s->curve, t));
        }
    }
    stepping_ = false;
    // Removal waits until the loop is over, because erasing earlier would shift the indices it
    // relies on.
    std::erase_if(tweens_, [](const auto& s) { return s->done; });
    for (auto& s : added_) tweens_.push_back(std::move(s));
    added_.clear();
}

void Tweens::clear() {
    // Flags are set before the lists are emptied, so that handles still held report the tweens as
    // ended.
    for (auto& s : tweens_) s->done = true;
    for (auto& s : added_) s->done = true;
    tweens_.clear();
    added_.clear();
}

size_t Tweens::running() const { return tweens_.size() + added_.size(); }

}  // namespace twotaps
