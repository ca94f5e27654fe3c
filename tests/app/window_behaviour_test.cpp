/*
 * Drives the app's window and keyboard rules through whole scenes: losing the foreground, Space
 * and Enter on a score panel, Escape on popups, panels and the chooser, and the exit buttons. A
 * small fixture wires the engine's input callbacks to the app's handlers, opens a scene by name
 * and then sends key or button presses, each followed by one frame. The tests read the outcome
 * from visible panels, the game controllers, the engine's time scale and its quit flag. Where a
 * panel or a game needs longer to change, more frames run before the check.
 */
#include "kit/window_behaviour.h"

#include <gtest/gtest.h>

#include "app/chooser_scene.h"
#include "core/engine.h"
#include "core/scene.h"
#include "core/ui.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "road/game_controller.h"
#include "road/player_controller.h"
#include "stack/game_stack_controller.h"
#include "support/app_scenes.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

namespace {

// A missing object counts as not shown; an object that is active itself but sits under an inactive
// parent does too.
bool shown(Scene& scene, const char* name) {
    SceneObject* o = scene.find(name);
    return o && o->activeInHierarchy();
}

struct Game {
    explicit Game(const char* name) {
        scenes.settings.ads = "off";
        // The callbacks hold this, so a Game must stay where it was built. The engine is asked for
        // its scene at each key press, which keeps the shortcut right after a change of scene.
        engine.engine().input().onShortcut = [this](Key key) {
            return app::onShortcutKey(scenes.games, engine.scene(), key);
        };
        engine.engine().input().onBack = [this] { app::goBack(engine.engine(), scenes.context); };
        scenes.games.open(scenes.context, name);
        engine.runFrames(2);
    }
    void press(const char* name) {
        // A failed press reports its reason, but the assertion only leaves this helper; the test
        // goes on.
        const Status pressed = UiEvents::pressNamed(engine.scene(), name);
        ASSERT_TRUE(pressed) << pressed.error();
        engine.runFrames(1);
    }
    void key(Key k) {
        // Keys are queued, so the effect can be checked only after the frame that follows.
        engine.engine().input().queueKey(k);
        engine.runFrames(1);
    }
    twotaps::testing::AppScenes scenes;
    TestEngine engine{true, 3};
};

TEST(WindowBehaviour, TheBackgroundPausesARunningRoadGameAndLeavesStackRunning) {
    Game road("road");
    road.press("road.play");
    road.press("road.tutorial");
    road.engine.runUntil([] { return GameController::Instance()->GameStarted_; }, 120);
    GameController* game = GameController::Instance();
    // The result of the wait above is not looked at; this assertion stops the test if the game has
    // not started by then.
    ASSERT_TRUE(game->GameStarted_);
    app::onWindowForeground(road.scenes.games, road.engine.scene(), false);
    road.engine.runFrames(30);
    EXPECT_TRUE(game->_isPauseGame);
    EXPECT_TRUE(shown(road.engine.scene(), "road.pause.panel"));
    // Frames still run while the game is paused; the time scale of 0 is what holds it still.
    EXPECT_EQ(road.engine.engine().timeScale(), 0.0f);
    // Back in front: still paused until the player resumes; a second background changes nothing.
    app::onWindowForeground(road.scenes.games, road.engine.scene(), true);
    app::onWindowForeground(road.scenes.games, road.engine.scene(), false);
    road.engine.runFrames(30);
    EXPECT_TRUE(game->_isPauseGame);
    road.press("road.resume");
    road.engine.runFrames(30);
    EXPECT_FALSE(game->_isPauseGame);
    EXPECT_EQ(road.engine.engine().timeScale(), 1.0f);
}

TEST(WindowBehaviour, TheStackGameKeepsRunningInTheBackground) {
    Game stack("stack");
    stack.press("stack.play");
    GameStackController* game = GameStackController::Instance();
    ASSERT_TRUE(game->isGameStarted);
    app::onWindowForeground(stack.scenes.games, stack.engine.scene(), false);
    stack.engine.runFrames(10);
    EXPECT_TRUE(game->isGameStarted);
    EXPECT_EQ(stack.engine.engine().timeScale(), 1.0f);
}

TEST(WindowBehaviour, SpaceAndEnterReplayAndEscapeGoesHomeFromAScorePanel) {
    Game stack("stack");
    Scene& scene = stack.engine.scene();
    GameStackController* game = GameStackController::Instance();
    // Away from a score panel the keys keep their meaning (Space is the game's tap).
    EXPECT_FALSE(app::onShortcutKey(stack.scenes.games, scene, Key::Space));
    stack.press("stack.play");
    // Each round ends with a running game, which the next OnGameOver needs. The panel gets 90
    // frames to appear, and the new game 30 to start after it has closed.
    for (Key replay : {Key::Space, Key::Enter}) {
        game->OnGameOver();
        stack.engine.runFrames(90);
        ASSERT_TRUE(shown(scene, "stack.score.panel"));
        stack.key(replay);
        EXPECT_FALSE(shown(scene, "stack.score.panel"));
        stack.engine.runFrames(30);
        EXPECT_TRUE(game->isGameStarted);
    }
    game->OnGameOver();
    stack.engine.runFrames(90);
    stack.key(Key::Escape);
    EXPECT_FALSE(shown(scene, "stack.score.panel"));
    EXPECT_TRUE(shown(scene, "stack.home.panel"));
    EXPECT_EQ(stack.scenes.games.current(), "stack") << "Escape on the score panel goes home, not to the chooser";
}

TEST(WindowBehaviour, ExitQuitsAGameOpenedDirectlyAndReturnsToTheChooserOtherwise) {
    {
        // The inner block ends this game and its engine before the second one is built, so the two
        // never exist together.
        Game direct("stack");
        direct.press("stack.exit");
        EXPECT_TRUE(direct.engine.engine().quitRequested());
    }
    Game chosen("chooser");
    // Opened from within the chooser, so the exit press must now lead back there instead of
    // quitting.
    chosen.scenes.games.open(chosen.scenes.context, "road");
    chosen.engine.runFrames(2);
    ASSERT_EQ(chosen.scenes.games.current(), "road");
    chosen.press("road.exit");
    chosen.engine.runFrames(2);
    EXPECT_FALSE(chosen.engine.engine().quitRequested());
    EXPECT_EQ(chosen.scenes.games.current(), "chooser");
    EXPECT_NE(chosen.engine.scene().find("chooser.ui"), nullptr);
}

TEST(WindowBehaviour, EscapeClosesTheTopPopupThenPausesARunningRoadGame) {
    Game road("road");
    Scene& scene = road.engine.scene();
    // A popup first, however deep the screen: the settings popup over the home panel.
    road.press("settings.open");
    ASSERT_TRUE(shown(scene, "settings.panel"));
    road.key(Key::Escape);
    road.engine.runFrames(30);
    EXPECT_FALSE(shown(scene, "settings.panel"));
    EXPECT_EQ(road.scenes.games.current(), "road");

    road.press("road.play");
    road.press("road.tutorial");
    GameController* game = GameController::Instance();
    ASSERT_TRUE(road.engine.runUntil([&] { return game->GameStarted_; }, 120));
    // A running game pauses (its pause popup), and the next Escape resumes it.
    road.key(Key::Escape);
    EXPECT_TRUE(game->_isPauseGame);
    EXPECT_TRUE(shown(scene, "road.pause.panel"));
    EXPECT_EQ(road.scenes.games.current(), "road");
    // The space bar under the popup is no tap: the runner keeps its colour.
    const int32_t colour = PlayerController::Instance()->currentColorIndex;
    road.key(Key::Space);
    EXPECT_EQ(PlayerController::Instance()->currentColorIndex, colour);
    road.engine.runFrames(30);
    road.key(Key::Escape);
    road.engine.runFrames(30);
    EXPECT_FALSE(game->_isPauseGame);
    EXPECT_FALSE(shown(scene, "road.pause.panel"));
    EXPECT_EQ(road.engine.engine().timeScale(), 1.0f);
}

TEST(WindowBehaviour, EscapeOnTheChooserAsksBeforeQuitting) {
    Game chooser("chooser");
    Scene& scene = chooser.engine.scene();
    // Players see no developer controls in the about panel (twotaps --developer shows them).
    EXPECT_NE(scene.find("about"), nullptr);
    EXPECT_EQ(scene.find("about.fetch"), nullptr);
    // The question is opened three times, once for each way out: Escape, the Stay button and the
    // button that quits.
    chooser.key(Key::Escape);
    EXPECT_FALSE(chooser.engine.engine().quitRequested());
    ASSERT_TRUE(shown(scene, app::kQuitQuestion));
    // Escape on the question stays, as its Stay button does.
    chooser.key(Key::Escape);
    EXPECT_FALSE(shown(scene, app::kQuitQuestion));
    chooser.key(Key::Escape);
    chooser.press("chooser.quit.no");
    EXPECT_FALSE(shown(scene, app::kQuitQuestion));
    EXPECT_FALSE(chooser.engine.engine().quitRequested());
    chooser.key(Key::Escape);
    chooser.press("chooser.quit.yes");
    EXPECT_TRUE(chooser.engine.engine().quitRequested());
}

}  // namespace
