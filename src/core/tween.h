#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/ref.h"
#include "core/scene_object.h"
#include "core/vector.h"

namespace twotaps {

/// Easing curves. Every curve starts at exactly 0 and ends at exactly 1.
enum class Ease { Linear, Spring, BounceOut, BounceIn, ExpoIn, ExpoOut };

/// The eased progress for `t` in 0..1 (values outside are clamped). Spring and bounce curves
/// overshoot or dip inside the interval but hit 0 and 1 at the ends.
float ease(Ease curve, float t);
const char* easeName(Ease curve);

/// A running tween or delayed call. Copies refer to the same tween.
class TweenHandle {
public:
    TweenHandle() = default;

    /// Sets the curve (Linear when never set).
    TweenHandle& setEase(Ease curve);
    /// Runs once, on the main thread, when the tween reaches its end. Not run if the tween is
    /// killed or its object dies first.
    TweenHandle& onComplete(std::function<void()> action);
    /// Counts unscaled time, so the tween runs while the time scale is 0.
    TweenHandle& setUnscaled(bool unscaled = true);
    /// Stops the tween where it stands; its completion action does not run.
    void kill();
    /// True while the tween has not ended.
    bool isRunning() const;

    struct State;

private:
    friend class Tweens;
    explicit TweenHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

/// Moves and scales scene objects over time, and runs delayed calls. Stepped by the frame loop
/// after the physics step. A tween started during a frame first moves in that frame's step
/// (if it was started before it) or in the next one.
class Tweens {
public:
    Tweens();
    ~Tweens();
    Tweens(const Tweens&) = delete;
    Tweens& operator=(const Tweens&) = delete;

    /// Local position to `target` over `seconds`.
    TweenHandle moveLocal(SceneObject& object, Vector3 target, float seconds);
    /// Local height (y) to `y`; x and z are left as they are each step.
    TweenHandle moveLocalY(SceneObject& object, float y, float seconds);
    /// Scene height (y) to `y`; the scene x and z are left as they are.
    TweenHandle moveY(SceneObject& object, float y, float seconds);
    /// Scene position to `target`.
    TweenHandle move(SceneObject& object, Vector3 target, float seconds);
    /// Local scale to `target`.
    TweenHandle scale(SceneObject& object, Vector3 target, float seconds);
    /// Calls `apply` with values from `from` to `to`; ends with `owner` when one is given.
    TweenHandle value(float from, float to, float seconds, std::function<void(float)> apply, Lifetime* owner = nullptr);
    /// Runs `action` once after `seconds`; ends with `owner` when one is given.
    TweenHandle delayedCall(float seconds, std::function<void()> action, Lifetime* owner = nullptr);

    /// Advances every tween by its clock's step.
    void step(float scaledSeconds, float unscaledSeconds);
    /// Ends every tween at once, without completion actions.
    void clear();
    size_t running() const;

private:
    TweenHandle add(std::shared_ptr<TweenHandle::State> state);
    std::vector<std::shared_ptr<TweenHandle::State>> tweens_;
    std::vector<std::shared_ptr<TweenHandle::State>> added_;
    bool stepping_ = false;
};

}  // namespace twotaps
