/*
 * Plays whole games of the stack scene and checks the panels, sounds, labels, stored best score
 * and shared record that follow. Tests press buttons by name, place tiles through StackScene and
 * read the results from the scene, the preferences, the database and the trace. TraceLines sees
 * only what happens after it is created, so it is set up just before the steps under test. Time
 * matters: the score panel appears half a second after a miss, and a replay starts only after a
 * delay of 0.3 s.
 */
#include <gtest/gtest.h>

#include "core/device.h"
#include "core/preferences.h"
#include "core/random.h"
#include "local/infor_button_controller.h"
#include "online/data_controller.h"
#include "platform/physics/bullet_physics.h"
#include "stack/scene/stack_fixture.h"

using namespace twotaps;
using twotaps::stacktest::StackScene;
using twotaps::stacktest::TraceLines;

namespace {

/// Plays a game of `score` perfect placements and a miss, and waits until the score panel is in.
void playGame(StackScene& s, int score, const char* button = "stack.play") {
    s.press(button);
    // The tower ignores input until the delayed restart, so placing at once would be lost.
    if (std::string(button) == "stack.replay") s.runSeconds(0.3f);
    for (int i = 0; i < score; ++i) s.placePerfectly();
    // The offset is added on the axis the tile is sliding along, index 0 for x and 2 for z. At 3.5
    // units from the last tile nothing overlaps, which makes it a miss.
    s.placeAt(s.stack->lastTilePosition[s.stack->isMovingOnX ? 0 : 2] + 3.5f);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(s.stack->gameOver);
    // Covers the half second before the panel appears and the roughly one second of its bounce.
    s.runSeconds(1.6f);
}

// Keeps the trace order, so comparing the whole list also checks which panel changed first.
std::vector<std::string> panelEvents(const TraceLines& trace) {
    std::vector<std::string> out;
    for (const auto& p : trace.of("panel"))
        out.push_back(p["name"].get<std::string>() + (p["shown"].get<bool>() ? " shown" : " hidden"));
    return out;
}

}  // namespace

TEST(GameStackController, PlayFromHomeStartsTheGameAndTheMusic) {
    StackScene s;
    EXPECT_TRUE(s.panel("HomePanel").activeSelf());
    EXPECT_FALSE(s.panel("PlayPanel").activeSelf());
    EXPECT_FALSE(s.panel("ScorePanel").activeSelf());
    EXPECT_FALSE(s.game->isGameStarted);

    TraceLines trace;
    s.press("stack.play");
    EXPECT_TRUE(s.game->isGameStarted);
    EXPECT_FALSE(s.game->isGameOver);
    EXPECT_EQ(panelEvents(trace), (std::vector<std::string>{"HomePanel hidden", "PlayPanel shown"}));
    EXPECT_EQ(trace.sounds(), (std::vector<std::string>{"music.play"}));
    EXPECT_EQ(s.score->text, "0");

    s.placePerfectly();
    s.placePerfectly();
    EXPECT_EQ(s.score->text, "2");
    EXPECT_EQ(s.game->currentScoreNumber, 2);
    EXPECT_EQ(trace.sounds(), (std::vector<std::string>{"music.play", "touch", "touch"}));
}

TEST(GameStackController, GameOverFillsTheScorePanelAndBouncesItIn) {
    StackScene s;
    // Must come before the miss, because game over decides there whether the shared best label is
    // shown.
    s.test.engine().device().setNetworkReachable(false);
    s.press("stack.play");
    for (int i = 0; i < 3; ++i) s.placePerfectly();

    TraceLines trace;
    s.placeAt(3.5f);  // along Z from z = 0: a miss
    EXPECT_FALSE(s.game->isGameStarted);
    EXPECT_TRUE(s.game->isGameOver);
    EXPECT_EQ(trace.sounds(), (std::vector<std::string>{"music.fade", "wrong"}));
    EXPECT_EQ(s.yourScore->text, "3");
    EXPECT_EQ(s.best->text, "3");
    EXPECT_EQ(s.test.engine().preferences().getInt("PlayerScore"), 3);
    EXPECT_FALSE(s.serverBest->object().activeSelf());  // offline
    const auto over = trace.of("stack.gameover");
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0]["score"], 3);
    EXPECT_EQ(over[0]["best"], 3);
    EXPECT_TRUE(s.panel("PlayPanel").activeSelf());
    EXPECT_FALSE(s.panel("ScorePanel").activeSelf());

    // Half a second after the miss the score panel comes in from scale 0 with the victory sound.
    const bool in = s.test.runUntil([&] { return s.panel("ScorePanel").activeSelf(); }, 60);
    ASSERT_TRUE(in);
    const double shownAt = s.engine().time();
    // The condition is checked once a frame, so the measured delay may be off by up to one frame.
    EXPECT_NEAR(shownAt - over[0]["t"].get<double>(), 0.5, 1.0 / 60.0 + 1e-6);
    EXPECT_FALSE(s.panel("PlayPanel").activeSelf());
    EXPECT_EQ(trace.sounds().back(), "victory");
    EXPECT_LT(s.panel("ScorePanel").localScale().x, 0.2f);
    s.runSeconds(0.5f);
    // The bounce is still under way here, so only a positive scale is certain; it must be exactly
    // one about 1.05 s after the panel appeared.
    EXPECT_GT(s.panel("ScorePanel").localScale().x, 0.0f);
    s.runSeconds(0.55f);
    EXPECT_TRUE(s.panel("ScorePanel").localScale().exactlyEquals(Vector3::one()));
    EXPECT_EQ(panelEvents(trace), (std::vector<std::string>{"PlayPanel hidden", "ScorePanel shown"}));
}

TEST(GameStackController, PlayerScoreRisesOnlyOnAStrictlyHigherScore) {
    StackScene s;
    Preferences& preferences = s.test.engine().preferences();

    playGame(s, 0);  // 0 > 0 is false: nothing is stored
    EXPECT_FALSE(preferences.hasKey("PlayerScore"));
    EXPECT_EQ(s.best->text, "0");
    EXPECT_EQ(s.yourScore->text, "0");

    // Once a game is over the next one starts from the score panel, hence the replay button. The
    // scores 0, 3, 2, 4 leave nothing, 3, 3 and 4 stored.
    playGame(s, 3, "stack.replay");
    EXPECT_EQ(preferences.getInt("PlayerScore"), 3);
    EXPECT_EQ(s.best->text, "3");

    playGame(s, 2, "stack.replay");
    EXPECT_EQ(preferences.getInt("PlayerScore"), 3);
    EXPECT_EQ(s.yourScore->text, "2");
    EXPECT_EQ(s.best->text, "3");

    playGame(s, 4, "stack.replay");
    EXPECT_EQ(preferences.getInt("PlayerScore"), 4);
    EXPECT_EQ(s.best->text, "4");
}

TEST(GameStackController, OnlineWithoutADataControllerLeavesTheSharedBestLabelsAlone) {
    StackScene s;
    // Marker texts: if game over wrote to these labels without a data controller, they would
    // change.
    s.serverBest->text = "scene text";
    s.serverName->text = "scene name";
    playGame(s, 1);
    EXPECT_TRUE(s.serverBest->object().activeSelf());
    EXPECT_EQ(s.serverBest->text, "scene text");
    EXPECT_EQ(s.serverName->text, "scene name");
    EXPECT_EQ(s.best->text, "1");
}

TEST(GameStackController, ANewBestGoesToTheSharedRecordWithThePlayersNameAndToTheLeaderboard) {
    StackScene s(false, 8, 1, true);
    DataController& data = *DataController::Instance();
    // Waits until the initial values have arrived, so that they cannot come in later, during the
    // game.
    ASSERT_TRUE(s.test.runUntil([&] { return data.nameOfPlayer == "Anonymous"; }, 120));  // first events in
    s.test.engine().preferences().setString("PlayerName", "Ann");
    InforButtonController::Instance()->nameOfPlayer = "Ann";

    playGame(s, 3);
    // The new best must reach three places: the controller's fields, the labels and, read back
    // below, the database with its leaderboard.
    EXPECT_EQ(data.highScoreFromServer, 3);
    EXPECT_EQ(data.nameOfPlayer, "Ann");
    EXPECT_TRUE(s.serverBest->object().activeSelf());
    EXPECT_EQ(s.serverBest->text, "3");
    EXPECT_EQ(s.serverName->text, "Ann");
    EXPECT_EQ(s.read("score"), 3);
    EXPECT_EQ(s.read("name"), "Ann");
    const db::Json leaders = s.read("Leaders");
    ASSERT_EQ(leaders.size(), 1u);
    EXPECT_EQ(leaders[0]["score"], 3);
    EXPECT_EQ(leaders[0]["name"], "Ann");
}

TEST(GameStackController, AHigherSharedBestIsShownAndLeftAlone) {
    StackScene s(false, 8, 1, true);
    s.write("score", 50);
    s.write("name", "Zed");
    DataController& data = *DataController::Instance();
    // Score and name are written separately, so the wait asks for both before the game starts.
    ASSERT_TRUE(s.test.runUntil([&] { return data.highScoreFromServer == 50 && data.nameOfPlayer == "Zed"; }, 120));

    // 3 beats the empty local best but not the shared 50, so only the local value may change.
    playGame(s, 3);
    EXPECT_EQ(s.test.engine().preferences().getInt("PlayerScore"), 3);
    EXPECT_EQ(s.best->text, "3");
    EXPECT_EQ(s.serverBest->text, "50");
    EXPECT_EQ(s.serverName->text, "Zed");
    EXPECT_TRUE(s.serverBest->object().activeSelf());
    EXPECT_EQ(s.read("score"), 50);
    EXPECT_EQ(s.read("name"), "Zed");
}

TEST(GameStackController, TheTowerWaitsForThreeTenthsOfASecondAfterReplay) {
    StackScene s;
    playGame(s, 2);
    ASSERT_TRUE(s.panel("ScorePanel").activeSelf());

    TraceLines trace;
    s.press("stack.replay");
    EXPECT_FALSE(s.panel("ScorePanel").activeSelf());
    EXPECT_TRUE(s.panel("PlayPanel").activeSelf());
    EXPECT_EQ(s.stack->scoreCount, 0);
    EXPECT_EQ(s.score->text, "0");

    // Until the delayed call: no slide, no taps, no camera motion, no music.
    const int waitFrames = twotaps::testing::TestEngine::framesFor(0.3f) - 2;
    // Stops two frames short of the delay, and the three frames run afterwards cross it. A tap is
    // queued in every frame, so a single accepted one would show up as a placement.
    for (int i = 0; i < waitFrames; ++i) {
        s.engine().input().queueTap();
        s.run(1);
    }
    EXPECT_FALSE(s.game->isGameStarted);
    // The flags still describe the old game; the delayed call switches both, although the tower
    // and score are already reset.
    EXPECT_TRUE(s.game->isGameOver);
    EXPECT_TRUE(s.tile().localPosition().exactlyEquals({0, 0, 0}));
    EXPECT_TRUE(s.camera->position().exactlyEquals({0, 1, 0}));
    EXPECT_TRUE(trace.of("stack.place").empty());
    EXPECT_TRUE(trace.sounds().empty());

    s.run(3);
    EXPECT_TRUE(s.game->isGameStarted);
    EXPECT_FALSE(s.game->isGameOver);
    EXPECT_EQ(trace.sounds(), (std::vector<std::string>{"music.play"}));
    EXPECT_NE(s.tile().localPosition().x, 0.0f);
    s.placePerfectly();
    EXPECT_EQ(s.stack->scoreCount, 1);
}

TEST(GameStackController, TheHomeButtonDrawsANewBackgroundAndReplayDoesNot) {
    const uint64_t seed = 77;
    StackScene s(false, 8, seed);
    Random replica(seed);
    // Each call draws once from a generator with the scene's seed, so next() must be called
    // exactly once per expected background. An extra draw in the scene would shift every later
    // picture.
    auto next = [&] { return s.pictures[static_cast<size_t>(replica.rangeInclusive(0, 2))]; };
    // Before the first frame the controller asks for a background.
    EXPECT_EQ(s.background->backgroundImage->sprite, next());

    playGame(s, 1);
    s.press("stack.replay");
    s.runSeconds(0.3f);
    s.placeAt(3.5f);
    s.runSeconds(1.6f);
    s.press("stack.home");
    // Had the replay drawn a picture, the scene would now be one draw ahead of the replica.
    EXPECT_EQ(s.background->backgroundImage->sprite, next());  // the replay drew nothing
    EXPECT_TRUE(s.panel("HomePanel").activeSelf());
    EXPECT_FALSE(s.panel("ScorePanel").activeSelf());

    // Several presses of home show pictures in the order the seeded generator gives them.
    for (int i = 0; i < 4; ++i) {
        // Two draws can give the same picture by chance, so further rounds make a shifted sequence
        // show.
        s.press("stack.play");
        s.placeAt(3.5f);
        s.runSeconds(1.6f);
        s.press("stack.home");
        EXPECT_EQ(s.background->backgroundImage->sprite, next());
    }
}

TEST(GameStackController, TheExitButtonEndsTheApp) {
    StackScene s;
    // A game without placements is the shortest way to the score panel.
    playGame(s, 0);
    s.press("stack.exit");
    EXPECT_TRUE(s.engine().quitRequested());
}

TEST(StackPhysics, RubbleAndTheFallenTileFallOntoTheCatchPlaneAndGo) {
    // Runs with physics on, which the falling pieces need.
    StackScene s(true);
    s.press("stack.play");
    // One unit off still overlaps the tile below, so the overhang is cut off as rubble and the
    // game goes on.
    s.placeAt(1.0f);
    ASSERT_EQ(s.stack->_listRubble.size(), 1u);
    // The Ref turns false once the object is destroyed, which is how the removal is detected
    // below.
    Ref<SceneObject> rubble = s.stack->_listRubble[0];
    const float startY = rubble->position().y;
    s.run(10);
    ASSERT_TRUE(rubble);
    EXPECT_LT(rubble->position().y, startY - 0.1f);  // falls under gravity
    // It drops past the tower's side and the catch plane 12 units down removes it.
    ASSERT_TRUE(s.test.runUntil([&] { return !rubble; }, 240));

    // Taken before the miss, while tile() still gives the tile that is about to fall.
    Ref<SceneObject> tile(&s.tile());
    // Misses on the negative side, on whichever axis the tile is sliding.
    s.placeAt(s.stack->lastTilePosition[s.stack->isMovingOnX ? 0 : 2] - 3.6f);
    ASSERT_TRUE(s.stack->gameOver);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(s.test.runUntil([&] { return !tile; }, 240));
    // The tower itself stays.
    EXPECT_EQ(s.stack->object().childCount(), 7);
}
