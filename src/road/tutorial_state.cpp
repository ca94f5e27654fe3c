/*
 * Switches the hint animator on when the panel's object is enabled; closing switches it off, hands
 * over to GameController and only then hides the parent.
 */
#include "road/tutorial_state.h"

#include "road/game_controller.h"

namespace twotaps {

void TutorialState::onEnable() {
    if (UiAnimator* animator = tutorialAnimator.get()) animator->setEnabled(true);
}

void TutorialState::TurnOffTutorial() {
    if (UiAnimator* animator = tutorialAnimator.get()) animator->setEnabled(false);
    if (GameController* game = GameController::Instance()) game->OnPlayButtonClick();
    setPanelShown(object().parent(), false);
}

}  // namespace twotaps
