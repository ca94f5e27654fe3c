#pragma once

#include "core/component.h"
#include "core/ref.h"

namespace twotaps {

/// The pause popup of the Colour road game. Pausing sets the engine's time scale to 0, which
/// stops everything on scaled time; the popup's own tweens run on unscaled time.
class PlayState final : public Component {
public:
    /// The popup box; its parent is the overlay that is shown and hidden as a whole.
    Ref<SceneObject> pausePopup;

    /// Pauses the game and grows the popup in (0.3 s, spring, unscaled).
    void OnPauseButtonClicked();
    /// Shrinks the popup (0.3 s); only then does time run again and the pause end.
    void OnResumeClicked();
    /// Leaves the game for the home panel; time runs again at once.
    void OnQuitClicked();

    static constexpr float kPopupSeconds = 0.3f;
};

}  // namespace twotaps
