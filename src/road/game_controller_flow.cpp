// The flow half of GameController: home, tutorial, start, score, game over, score panel, replay
// and home.
#include <algorithm>
#include <string>

#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/trace.h"
#include "core/tween.h"
#include "local/gem_controller.h"
#include "local/infor_button_controller.h"
#include "local/load_save_check.h"
#include "local/sound_manager.h"
#include "road/game_controller.h"
#include "road/player_controller.h"

#include "ads/ad_manager.h"
#include "ads/reward_manager.h"
#include "online/data_controller.h"

namespace twotaps {

namespace {

// Seconds of scaled time. The runner starts this long after the road is built: the new road is
// in place and the player's eye on it before anything moves.
constexpr float kStartDelay = 0.3f;
// The hint stays this long after the start; then the boost button takes its place.
constexpr float kHintSeconds = 2.0f;
// The explosion plays this long before the end of the game goes on (the offer, the score panel).
constexpr float kExplosionSeconds = 1.0f;
// While the rewarded-gems offer is open the score panel looks again this often, and waits for it
// this many times at most: the offer has its own second, then the score panel comes under it.
constexpr float kOfferPoll = 0.2f;
constexpr int kOfferHoldPolls = 5;
// The score panel grows in (spring) over this long, then its buttons (bounce) over this long.
constexpr float kScorePanelGrow = 1.5f;
constexpr float kButtonGrow = 0.5f;
// The interstitial moment comes this long after the score panel starts to grow, so that an ad
// never covers a panel the player has not seen.
constexpr float kInterstitialDelay = 0.75f;

void setShown(const Ref<SceneObject>& object, bool shown) {
    if (SceneObject* o = object.get()) o->setActive(shown);
}

void setText(const Ref<UiText>& label, std::string text) {
    if (UiText* t = label.get()) t->text = std::move(text);
}

SoundManager* sound() { return SoundManager::Instance(); }

void runActions(const std::vector<std::function<void()>>& bound) {
    // A copy: a binding may change the list it came from.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::vector<std::function<void()>> actions = bound;
    for (const auto& action : actions)
        if (action) action();
}

bool offerOpen() {
    RewardManager* rewards = RewardManager::Instance();
    return rewards && rewards->isShowRewardPanel;
}

}  // namespace

void setPanelShown(SceneObject* panel, bool shown) {
    if (!panel || panel->activeSelf() == shown) return;
    panel->setActive(shown);
    tracePanel(panel->name(), shown);
}

void GameController::awake() {
    publishInstance();
    _loadAndSave = get<LoadSaveCheck>();
    if (!_loadAndSave) {
        LoadSaveCheck& added = object().add<LoadSaveCheck>();
        added.filename = kScoreFile;
        _loadAndSave = &added;
    }
    sceneUsable_ = checkScene();
    _loadAndSave->loadDataBefore("0");
}

void GameController::InitGamePlay() {
    if (!sceneUsable_) {
        log::error("GameController: no game started: the scene's road data is not usable (see the earlier error)");
        return;
    }
    if (!coloursDrawnForNextGame_) GetRandomColor();
    coloursDrawnForNextGame_ = false;
    setPanelShown(HomePanel, false);
    setPanelShown(PlayStatePanel, true);
    indexOfGround = 0;
    numberOfOneRow = GetRandomNumberOfRow();
    CreateGround();
    IsGameOver_ = false;
}

Sequence GameController::WaitingForStartGame() {
    if (TutorialTextGO && !TutorialTextGO->activeSelf()) setPanelShown(TutorialTextGO, true);
    if (BoostSpeedButton && BoostSpeedButton->activeSelf()) setShown(BoostSpeedButton, false);
    co_await WaitSeconds{kStartDelay};
    GameStarted_ = true;
    if (SoundManager* s = sound()) s->PlayBGM();
    setShown(PauseButton, true);
    co_await WaitSeconds{kHintSeconds};
    setPanelShown(TutorialTextGO, false);
    setShown(BoostSpeedButton, true);
}

void GameController::UpdateScore() {
    CurrentScore += 1;
    setText(ScoreText, decimal(CurrentScore));
}

void GameController::OnGameOver() {
    GameStarted_ = false;
    setShown(BoostSpeedButton, false);
    setShown(PauseButton, false);
    stopAllSequences();
    SetUpExplosion();
    if (SoundManager* s = sound()) s->FadeOutBGM();
    runActions(onGameOverActions);
}

void GameController::SetUpExplosion() {
    Ref<SceneObject> explosion;
    if (ExplosionPrefab) {
        SceneObject& made = scene().instantiate(ExplosionPrefab);
        if (PlayerPrefab) made.setPosition(PlayerPrefab->position());
        explosion = &made;
    }
    delayedCall(kExplosionSeconds, [this, explosion] {
        if (SceneObject* e = explosion.get()) scene().destroy(*e);
        runActions(onExplosionEndActions);
        startSequence(SetUpRewardVideo());
    });
}

Sequence GameController::SetUpRewardVideo() {
    for (int polls = 0; polls < kOfferHoldPolls && offerOpen(); ++polls) co_await WaitSeconds{kOfferPoll};
    SetupScorePopup();

    setPanelShown(PlayStatePanel, false);
    if (SceneObject* panel = ScoreStatePanel.get()) {
        panel->setLocalScale(Vector3::zero());
        setPanelShown(panel, true);
        engine().tweens().scale(*panel, Vector3::one(), kScorePanelGrow).setEase(Ease::Spring).onComplete([this] {
            if (PlayerController* player = PlayerController::Instance()) player->ResetPositionOfPlayer();
            for (SceneObject* button : {homeButton.get(), replayButton.get()}) {
                if (!button) continue;
                button->setActive(true);
                button->setLocalScale(Vector3::zero());
                engine().tweens().scale(*button, Vector3::one(), kButtonGrow).setEase(Ease::BounceOut);
            }
        });
    }
    if (SoundManager* s = sound()) s->PlayVictorySound();
    delayedCall(kInterstitialDelay, [this] { startSequence(InterstitialMoment()); });
}

Sequence GameController::InterstitialMoment() {
    // An ad never opens over the offer, nor over the video the player chose to watch: the moment
    // waits for the offer to close (it covers the score panel's buttons meanwhile, so no new game
    // can start first).
    while (offerOpen()) co_await WaitSeconds{kOfferPoll};
    if (GameStarted_) co_return;
    if (AdManager* ads = AdManager::Instance()) ads->ShowInterstitial();
}

int32_t GameController::readStoredBest() {
    // A best-score file that cannot be read or parsed must not leave the game stuck after the
    // explosion: count the stored best as 0 and save as usual. The save component has logged why,
    // kept damaged content aside, and keeps an unreadable file from being written over.
    if (std::optional<int32_t> stored = _loadAndSave->tryBeforeLoad()) return *stored;
    log::error("GameController: the best score in " + _loadAndSave->path().string() + " is unusable; counting it as 0");
    return 0;
}

void GameController::SetupScorePopup() {
    // A save that cannot be written has been logged by the save component; the score panel must
    // still come up, so the failure ends no more than the save.
    try {
        if (GemController* gems = GemController::Instance()) gems->SaveGem();
    } catch (const SaveFileError&) {
    }
    _highScore = std::max(CurrentScore, readStoredBest());

    if (!engine().device().networkReachable()) {
        if (UiText* label = highScoreFromServerText.get()) label->object().setActive(false);
    } else {
        if (DataController* data = DataController::Instance()) {
            if (data->highScoreFromServer < _highScore) {
                data->highScoreFromServer = _highScore;
                data->UploadHighScore(_highScore);
                if (InforButtonController* info = InforButtonController::Instance())
                    data->nameOfPlayer = info->nameOfPlayer;
                data->UploadNameOfPlayer(data->nameOfPlayer);
            }
            setText(highScoreFromServerText, decimal(data->highScoreFromServer));
            setText(nameOfPlayerFromSever, data->nameOfPlayer);
            if (highScoreFromServerText) highScoreFromServerText->object().setActive(true);
        }
    }

    setShown(replayButton, false);
    setShown(homeButton, false);
    setText(currentScoreText, decimal(CurrentScore));
    setText(bestScoreText, decimal(_highScore));
    TraceEvent("road.gameover").add("score", CurrentScore).add("best", _highScore);
    try {
        _loadAndSave->beforeSave(CurrentScore, _highScore);
    } catch (const SaveFileError&) {
    }
}

void GameController::OnResetGame() {
    setPanelShown(ScoreStatePanel, false);
    if (PlayerController* player = PlayerController::Instance()) player->ResetPositionOfPlayer();
    InitGamePlay();
    setText(ScoreText, "0");
    CurrentScore = 0;
    setPanelShown(PlayStatePanel, true);
}

void GameController::OnHomeButtonClick() {
    setPanelShown(ScoreStatePanel, false);
    if (PlayerController* player = PlayerController::Instance()) player->ResetPositionOfPlayer();
    setShown(PlayerPrefab, false);
    if (GroundParrent) RemoveAllChild(*GroundParrent);
    setText(ScoreText, "0");
    CurrentScore = 0;
    setPanelShown(HomePanel, true);
}

void GameController::OnQuitGameOnPlayState() {
    GameStarted_ = false;
    setShown(BoostSpeedButton, false);
    setShown(PauseButton, false);
    stopAllSequences();
    setPanelShown(PlayStatePanel, false);
    setShown(PlayerPrefab, false);
    if (PlayerController* player = PlayerController::Instance()) player->ResetPositionOfPlayer();
    setText(ScoreText, "0");
    CurrentScore = 0;
    setPanelShown(HomePanel, true);
}

namespace {
/// Whether the tutorial was shown since the app started: the run's, never stored.
struct TutorialShown {
    bool shown = false;
};
}  // namespace

bool GameController::isShowedTutorial() const { return engine().runState<TutorialShown>().shown; }

void GameController::ShowTutorialPanel() {
    if (isShowedTutorial()) {
        OnPlayButtonClick();
        return;
    }
    engine().runState<TutorialShown>().shown = true;
    if (sceneUsable_) {
        GetRandomColor();
        coloursDrawnForNextGame_ = true;
    }
    setPanelShown(HomePanel, false);
    setPanelShown(TutorialPanel, true);
}

void GameController::OnPlayButtonClick() {
    setShown(PlayerPrefab, true);
    InitGamePlay();
}

void GameController::OnExitButtonClick() { engine().requestQuit(); }

}  // namespace twotaps
