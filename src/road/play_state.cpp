/*
 * Freezes and restarts the road game through the engine's time scale and the controller's
 * `_isPauseGame` flag. Resume leaves both until the shrink tween completes, while quit resets them
 * at once.
 */
#include "road/play_state.h"

#include "core/engine.h"
#include "core/tween.h"
#include "local/sound_manager.h"
#include "road/game_controller.h"

namespace twotaps {

namespace {
SceneObject* overlayOf(const Ref<SceneObject>& popup) {
    SceneObject* p = popup.get();
    return p ? p->parent() : nullptr;
}
}  // namespace

void PlayState::OnPauseButtonClicked() {
    if (GameController* game = GameController::Instance()) game->_isPauseGame = true;
    engine().setTimeScale(0.0f);
    setPanelShown(overlayOf(pausePopup), true);
    if (SceneObject* popup = pausePopup.get()) {
        popup->setLocalScale(Vector3::zero());
        // On scaled time this tween would stay at scale zero, since the time scale is already 0.
        engine().tweens().scale(*popup, Vector3::one(), kPopupSeconds).setEase(Ease::Spring).setUnscaled();
    }
}

void PlayState::OnResumeClicked() {
    SceneObject* popup = pausePopup.get();
    if (!popup) return;
    // The callback runs after this method has returned, so it captures a Ref and the engine, not
    // `this`.
    Ref<SceneObject> overlay(overlayOf(pausePopup));
    Engine& engine = this->engine();  // lives longer than every scene
    engine.tweens()
        .scale(*popup, Vector3::zero(), kPopupSeconds)
        .setEase(Ease::Spring)
        .setUnscaled()
        .onComplete([overlay, &engine] {
            engine.setTimeScale(1.0f);
            setPanelShown(overlay.get(), false);
            if (GameController* game = GameController::Instance()) game->_isPauseGame = false;
        });
}

void PlayState::OnQuitClicked() {
    // Comes while time still stands at 0, so the game's sequences are stopped before their scaled
    // waits can go on.
    if (GameController* game = GameController::Instance()) game->OnQuitGameOnPlayState();
    setPanelShown(overlayOf(pausePopup), false);
    if (GameController* game = GameController::Instance()) game->_isPauseGame = false;
    if (SoundManager* sound = SoundManager::Instance()) sound->FadeOutBGM();
    engine().setTimeScale(1.0f);
}

}  // namespace twotaps
