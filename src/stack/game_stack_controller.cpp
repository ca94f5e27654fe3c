/*
 * Drives a Stack game from the home panel through play to the score panel and back, by showing
 * panels, setting two flags and calling the tower. Play and replay both set the tower up before
 * starting it, but replay raises the flags only after a short delay. A game over lowers
 * isGameStarted, settles the scores at once and brings the score panel in later. The delayed steps
 * capture this controller, so they act on whatever state it has when they run.
 */
#include "stack/game_stack_controller.h"

#include "ads/ad_manager.h"
#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "core/tween.h"
#include "local/infor_button_controller.h"
#include "local/sound_manager.h"
#include "online/data_controller.h"
#include "online/leader_board_manager.h"
#include "stack/background_manager.h"
#include "stack/the_stack.h"

namespace twotaps {

namespace {

constexpr const char* kPlayerScoreKey = "PlayerScore";

/// Shows or hides a panel and writes the "panel" trace line.
void setPanelShown(const Ref<SceneObject>& panel, bool shown) {
    SceneObject* object = panel.get();
    // An unset panel is skipped without a trace line.
    if (!object) return;
    object->setActive(shown);
    tracePanel(object->name(), shown);
}

SoundManager* sound() { return SoundManager::Instance(); }

}  // namespace

void GameStackController::awake() {
    publishInstance();
    setPanelShown(HomePanel, true);
    setPanelShown(PlayPanel, false);
    setPanelShown(ScorePanel, false);
}

void GameStackController::start() {
    // BackgroundManager publishes its instance in awake, so the first picture is drawn here in
    // start.
    if (BackgroundManager* background = BackgroundManager::Instance()) background->ChangeNewBackground();
}

void GameStackController::OnPlayButtonClicked() {
    stackManager->SetUpGamePlay();
    setPanelShown(HomePanel, false);
    isGameStarted = true;
    isGameOver = false;
    setPanelShown(PlayPanel, true);
    stackManager->StartGamePlay();
    if (SoundManager* s = sound()) s->PlayBGM();
}

void GameStackController::OnReplayClicked() {
    stackManager->SetUpGamePlay();
    setPanelShown(ScorePanel, false);
    setPanelShown(PlayPanel, true);
    stackManager->StartGamePlay();
    // Until this runs the new tile stands still and taps are ignored.
    delayedCall(0.3f, [this] {
        // isGameOver also keeps its old value until now, so between the press and this call the
        // play panel is up while isGameStarted is still false.
        isGameStarted = true;
        isGameOver = false;
        if (SoundManager* s = sound()) s->PlayBGM();
    });
}

void GameStackController::OnHomeButtonClick() {
    if (BackgroundManager* background = BackgroundManager::Instance()) background->ChangeNewBackground();
    setPanelShown(ScorePanel, false);
    setPanelShown(HomePanel, true);
}

void GameStackController::OnExitButtonClick() { engine().requestQuit(); }

void GameStackController::UpdateScoreNumber(int _score) {
    if (UiText* label = currentScoreText.get()) label->text = decimal(_score);
    currentScoreNumber = _score;
}

void GameStackController::OnGameOver() {
    isGameStarted = false;
    isGameOver = true;
    if (SoundManager* s = sound()) {
        s->FadeOutBGM();
        s->PlayWrongSound();
    }
    // The labels are filled now, half a second before the panel appears; the play panel stays
    // visible meanwhile.
    SetupScoreShow();
    delayedCall(0.5f, [this] { ShowScorePanel(); });
}

void GameStackController::ShowScorePanel() {
    setPanelShown(PlayPanel, false);
    if (SoundManager* s = sound()) s->PlayVictorySound();
    SceneObject* panel = ScorePanel.get();
    if (!panel) return;
    // Shrunk before it is activated, so the panel never shows at full size ahead of the bounce.
    panel->setLocalScale(Vector3::zero());
    setPanelShown(ScorePanel, true);
    // The growth takes a second, and the callback tests PlayPanel as well as isGameStarted because
    // the flag stays false for the first 0.3 s of a replay. Going home meets neither test, so the
    // ad call still goes ahead.
    engine().tweens().scale(*panel, Vector3::one(), 1.0f).setEase(Ease::BounceOut).onComplete([this] {
        // A replay pressed while the panel grew has started a new game: an ad must not cover it.
        if (isGameStarted || (PlayPanel && PlayPanel->activeSelf())) return;
        if (AdManager* ads = AdManager::Instance()) ads->ShowInterstitial();
    });
}

void GameStackController::SetupScoreShow() {
    Preferences& preferences = engine().preferences();
    int best = preferences.getInt(kPlayerScoreKey);
    // Equalling the best changes nothing: with a best of 12, a score of 12 is neither saved nor
    // sent to the leaderboard, while 13 is both.
    if (currentScoreNumber > best) {
        if (LeaderBoardManager* leaderboard = LeaderBoardManager::Instance()) leaderboard->AddScore(currentScoreNumber);
        preferences.setInt(kPlayerScoreKey, currentScoreNumber);
        best = currentScoreNumber;
    }

    if (!engine().device().networkReachable()) {
        if (UiText* label = highScoreFromServerText.get()) label->object().setActive(false);
    } else if (DataController* data = DataController::Instance()) {
        // Compares the device's best, not just this game's score, so a record set offline is
        // uploaded at a later game over. With 20 shared, 25 stored and a game of 5 just ended, 25
        // is sent.
        if (data->highScoreFromServer < best) {
            data->highScoreFromServer = best;
            data->UploadHighScore(best);
            InforButtonController* info = InforButtonController::Instance();
            data->nameOfPlayer = info ? info->nameOfPlayer : std::string(InforButtonController::kDefaultName);
            // Writes the name through the name reference once set-up has obtained it.
            data->UploadNameOfPlayer(data->nameOfPlayer);
        }
        UiText* scoreLabel = highScoreFromServerText.get();
        if (scoreLabel) scoreLabel->text = decimal(data->highScoreFromServer);
        if (UiText* label = nameOfPlayerFromSever.get()) label->text = data->nameOfPlayer;
        // Undoes the hiding done by an earlier game over without a network.
        if (scoreLabel) scoreLabel->object().setActive(true);
    }

    if (UiText* label = yourScoreText.get()) label->text = decimal(currentScoreNumber);
    if (UiText* label = highScoreText.get()) label->text = decimal(best);
    TraceEvent("stack.gameover").add("score", currentScoreNumber).add("best", best);
}

}  // namespace twotaps
