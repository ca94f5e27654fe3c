#pragma once

#include "core/component.h"
#include "core/ref.h"
#include "core/ui.h"

namespace twotaps {

/// The tutorial panel's control. Sits on a child of the tutorial screen: closing hides its
/// object's parent.
class TutorialState final : public Component {
public:
    /// The tutorial's animated hint; runs while the tutorial is shown.
    Ref<UiAnimator> tutorialAnimator;

    /// Stops the hint, starts the game and closes the tutorial.
    void TurnOffTutorial();

protected:
    void onEnable() override;
};

}  // namespace twotaps
