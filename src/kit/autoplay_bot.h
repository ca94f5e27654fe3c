#pragma once

#include "core/component.h"
#include "core/ref.h"

namespace twotaps {
class SceneObject;
}

namespace twotaps::app {

/// What the two built-in players (`--autoplay`) share: they act through the same input a player
/// has (presses of named controls and game taps), and after each input wait a few frames, so that
/// its effect is seen before the next decision (a queued press or tap is taken in by the next
/// frame's input step).
class AutoplayBot : public Component {
protected:
    /// Frames waited after a press and after a tap.
    static constexpr int kAfterPress = 3;
    static constexpr int kAfterTap = 2;

    /// True while the bot waits for its last input to be taken in; counts one frame down.
    bool waiting();
    /// Queues a press of the control called `name` when it is shown, takes presses and nothing
    /// covers it (an ad, a popup); true when it was.
    bool pressIfShown(const char* name);
    /// Queues a game tap.
    void tap();
    /// True when `object` is there and shown.
    static bool shown(const Ref<SceneObject>& object);

private:
    int cooldown_ = 0;
};

}  // namespace twotaps::app
