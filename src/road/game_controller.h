#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/component.h"
#include "core/mesh.h"
#include "core/ref.h"
#include "core/scene.h"
#include "core/sequence.h"
#include "core/ui.h"
#include "core/vector.h"

namespace twotaps {

class LoadSaveCheck;

/// The single controller of the Colour road game, reached through `Instance()`.
///
/// The road half chooses a game's colours, builds the road as a fixed pool of
/// `MaximumGroundCount` tiles laid out as a zig-zag, dresses tiles with a wall or a gem, and
/// recycles every tile the runner has passed by moving it to the front of the road. No tile is
/// created or destroyed while a game runs.
///
/// The flow half takes the player from the home panel through the tutorial into a game, counts the
/// score, ends the game with an explosion, waits while the rewarded-gems offer is open (a second at
/// most: then the score panel comes under it, and the interstitial moment waits), shows the
/// score panel with the local and the online best score, and leads to a replay or home.
///
/// Axes: y is up; tile positions are local to `GroundParrent`, the road lies at height 0 and runs
/// from the origin toward −x and −z. Tiles are one unit long.
class GameController final : public Component, public SingleInstance<GameController> {
public:
    // Road -----------------------------------------------------------------------------------------
    /// The road tile: child 0 is the wall (mesh renderer shown = a wall stands here, trigger box,
    /// kinematic rigid body whose mass holds the colour index, tag "Wall"), child 1 the gem (shown
    /// by activating it, same body and collider, tag "Gem"; hidden in the template).
    Template GroundPrefab;
    /// Parent of all road tiles; its child order is road order.
    Ref<SceneObject> GroundParrent;
    /// The palette; at least `MaxColorCount` entries.
    std::vector<std::shared_ptr<Material>> ListColor;
    /// Number of colours in one game.
    int32_t MaxColorCount = 3;
    /// This game's colours in tap-cycle order, `MaxColorCount` long (written by GetRandomColor).
    std::vector<std::shared_ptr<Material>> ListColorChoosed;
    /// One image per chosen colour (the colour-progress strip), at least `MaxColorCount`.
    std::vector<Ref<UiImage>> progressColorList;
    /// Number of tiles in the pool.
    int32_t MaximumGroundCount = 13;

    /// Local position of the last tile placed; for recycled tiles it includes the lift of 3 per
    /// recycle, which is never taken off during a game (only x and z matter for the layout).
    Vector3 LastGroundPostion;
    /// Direction of the current row: true = toward −x, false = toward −z. Lives on across games.
    bool isHorizotal = true;
    /// Tiles still to be placed in the current row.
    int32_t numberOfOneRow = 0;
    /// Countdown to the current row's wall: the tile placed while it equals 1 gets the wall.
    int32_t indexToSpawnWall = 1;
    /// A gem has been placed in the current row.
    bool isCreatedGem = false;
    /// Child index of the next tile to recycle.
    int32_t indexOfGround = 0;
    /// Colour index of the wall made last.
    int32_t currentColorIndex = 0;

    /// Chooses this game's colours (distinct palette entries) and paints the progress images.
    void GetRandomColor();
    /// The row draw: n in [2, 3], the wall's place k in [1, n − 1] into `indexToSpawnWall`;
    /// returns n.
    int32_t GetRandomNumberOfRow();
    /// Removes the old road and builds a new one, then starts WaitingForStartGame.
    void CreateGround();
    /// Moves the next tile in ring order to the front of the road and dresses it; called when a
    /// tile's fall ends.
    void ReUseGround();
    /// Destroys every child of `_parent` (at the end of the frame).
    void RemoveAllChild(SceneObject& _parent);

    // Flow -----------------------------------------------------------------------------------------
    /// A game is running: the runner moves and taps count.
    bool GameStarted_ = false;
    /// The current game has ended with a wrong colour.
    bool IsGameOver_ = false;
    /// The pause popup is open.
    bool _isPauseGame = false;
    /// Walls passed in this game.
    int32_t CurrentScore = 0;

    Ref<UiText> ScoreText;
    /// The runner's object (the one that carries PlayerController).
    Ref<SceneObject> PlayerPrefab;
    /// The explosion shown at the runner for a second at game over.
    Template ExplosionPrefab;
    Ref<SceneObject> HomePanel;
    Ref<SceneObject> TutorialPanel;
    Ref<SceneObject> PlayStatePanel;
    Ref<SceneObject> ScoreStatePanel;
    /// The hint shown during the first seconds of a game.
    Ref<SceneObject> TutorialTextGO;
    Ref<SceneObject> BoostSpeedButton;
    Ref<SceneObject> PauseButton;
    Ref<UiText> currentScoreText;
    Ref<UiText> bestScoreText;
    /// The best score of all players (hosted database) and the name stored with it.
    Ref<UiText> highScoreFromServerText;
    Ref<UiText> nameOfPlayerFromSever;
    Ref<SceneObject> replayButton;
    Ref<SceneObject> homeButton;

    /// Scene bindings run at the end of OnGameOver.
    std::vector<std::function<void()>> onGameOverActions;
    /// Scene bindings run when the explosion ends, just before the end-of-game sequence starts
    /// waiting for the offer (the rewarded-gems offer is bound here, so it never covers the
    /// explosion).
    std::vector<std::function<void()>> onExplosionEndActions;

    /// One more wall passed.
    void UpdateScore();
    /// Ends the game (the runner has set `IsGameOver_`).
    void OnGameOver();
    /// Leaves the running game for the home panel (from the pause popup). Nothing is saved.
    void OnQuitGameOnPlayState();
    /// The score panel's replay.
    void OnResetGame();
    /// The score panel's home.
    void OnHomeButtonClick();
    /// The home panel's play: the tutorial before the first game since the app started (once per
    /// run of the app, whichever scenes came between), else the game at once. The tutorial shows
    /// the coming game's colours: they are drawn here, and that game's InitGamePlay uses them
    /// (the game's draws stay in the same order).
    void ShowTutorialPanel();
    /// Shows the runner and starts a game.
    void OnPlayButtonClick();
    void OnExitButtonClick();

    bool isShowedTutorial() const;
    int32_t highScore() const { return _highScore; }
    /// The save component of the road best-score file.
    LoadSaveCheck* loadAndSave() const { return _loadAndSave.get(); }
    /// False when the scene's palette or progress images cannot serve `MaxColorCount` colours
    /// (the game then refuses to start; the reason was logged when the scene was built).
    bool sceneUsable() const { return sceneUsable_; }

    /// Name of the road best-score file.
    static constexpr const char* kScoreFile = "Score2.txt";

protected:
    void awake() override;

private:
    void InitGamePlay();
    void CreateWall(SceneObject& wall);
    void CreateGem(SceneObject& gem);
    void SetUpExplosion();
    void SetupScorePopup();
    int32_t readStoredBest();
    Sequence WaitingForStartGame();
    Sequence SetUpRewardVideo();
    Sequence InterstitialMoment();
    bool checkScene();

    /// ShowTutorialPanel drew the colours of the game that follows the tutorial.
    bool coloursDrawnForNextGame_ = false;
    Ref<LoadSaveCheck> _loadAndSave;
    int32_t _highScore = 0;
    bool sceneUsable_ = true;
};

/// Shows or hides a panel or popup and writes the `panel` trace line when its state changes.
void setPanelShown(SceneObject* panel, bool shown);
inline void setPanelShown(const Ref<SceneObject>& panel, bool shown) { setPanelShown(panel.get(), shown); }

/// Colour index carried in a rigid body's mass: the integer part, never below 0.
int32_t colourIndexFromMass(float mass);

}  // namespace twotaps
