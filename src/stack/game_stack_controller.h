#pragma once

#include "core/component.h"
#include "core/ref.h"
#include "core/ui.h"

namespace twotaps {

class TheStack;

/// The Stack game's screens and flow: switches between the home, play and score panels, starts
/// and restarts the tower, shows the running score and, at a game over, fills the score panel
/// (the best score kept on this device under "PlayerScore" and, when online, the shared best
/// score with its holder's name) and brings it in with a bounce; once it has grown, the
/// interstitial moment is counted, unless a new game has started meanwhile (a quick replay).
class GameStackController final : public Component, public SingleInstance<GameStackController> {
public:
    /// A game runs and the tower takes the player's taps.
    bool isGameStarted = false;
    /// The last game has ended and no new one has started.
    bool isGameOver = false;

    // Scene data ---------------------------------------------------------------------------------
    Ref<SceneObject> HomePanel;
    Ref<SceneObject> PlayPanel;
    Ref<SceneObject> ScorePanel;
    Ref<TheStack> stackManager;
    /// The running score.
    Ref<UiText> currentScoreText;
    /// The score of the game just ended.
    Ref<UiText> yourScoreText;
    /// The best score kept on this device.
    Ref<UiText> highScoreText;
    /// The shared best score of all players; its object is hidden when the network is unreachable.
    Ref<UiText> highScoreFromServerText;
    /// The name kept beside the shared best score.
    Ref<UiText> nameOfPlayerFromSever;

    /// The running score as last shown.
    int currentScoreNumber = 0;

    // Bound to the panels' buttons ---------------------------------------------------------------
    void OnPlayButtonClicked();
    void OnReplayClicked();
    void OnHomeButtonClick();
    void OnExitButtonClick();

    /// Called by the tower after a miss.
    void OnGameOver();
    /// Shows `_score` on the running-score label and keeps it as the game's current score.
    void UpdateScoreNumber(int _score);

protected:
    void awake() override;
    void start() override;

private:
    void SetupScoreShow();
    void ShowScorePanel();
};

}  // namespace twotaps
