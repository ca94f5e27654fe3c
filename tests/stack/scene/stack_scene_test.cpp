#include <gtest/gtest.h>

#include "ads/ad_manager.h"
#include "core/preferences.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "stack/scene/stack_bot.h"
#include "stack/scene/stack_fixture.h"
#include "support/app_scenes.h"

using namespace twotaps;
using twotaps::stacktest::TraceLines;

namespace {

/// The real Stack scene with physics and the built-in player set to `blocks` a game.
struct RealScene {
    explicit RealScene(int blocks, int cutEvery) {
        scenes.settings.game = "stack";
        scenes.settings.ads = "off";
        scenes.settings.autoplay = blocks;
        test.build(scenes.scene("stack"));
        bot = test.scene().find("stack.bot")->get<app::StackBot>();
        bot->cutEvery = cutEvery;
        game = GameStackController::Instance();
    }
    twotaps::testing::AppScenes scenes;
    twotaps::testing::TestEngine test{true, 11};
    app::StackBot* bot = nullptr;
    GameStackController* game = nullptr;
};

int liveRubble(const TheStack& stack) {
    int n = 0;
    for (const auto& piece : stack._listRubble) n += piece ? 1 : 0;
    return n;
}

}  // namespace

TEST(StackScene, TheBuiltInPlayerPlaysGamesEndToEnd) {
    TraceLines trace;
    RealScene s(6, 3);
    for (const char* name : {"stack.play", "stack.exit", "settings.open", "volume", "name.open"})
        EXPECT_NE(s.test.scene().find(name), nullptr) << name;

    ASSERT_TRUE(s.test.runUntil([&] { return s.bot->gamesPlayed() >= 2 && s.game->isGameStarted; }, 20000));

    // Six blocks placed well, then at most two poor ones before the miss.
    const auto overs = trace.of("stack.gameover");
    ASSERT_EQ(overs.size(), 2u);
    const int score = overs[0]["score"];
    EXPECT_GE(score, 6);
    EXPECT_LE(score, 8);
    EXPECT_EQ(overs[1]["score"], score);  // no randomness in a game: the same again
    EXPECT_EQ(overs[1]["best"], score);
    EXPECT_EQ(s.test.engine().preferences().getInt("PlayerScore"), score);
    // Of the six, every third was cut a little, the rest perfect.
    std::vector<bool> perfect;
    for (const auto& place : trace.of("stack.place"))
        if (place["pos"][1].get<float>() < 6.0f) perfect.push_back(place["perfect"]);
    const std::vector<bool> oneGame{true, true, false, true, true, false};
    std::vector<bool> twoGames = oneGame;
    twoGames.insert(twoGames.end(), oneGame.begin(), oneGame.end());
    EXPECT_EQ(perfect, twoGames);
    EXPECT_EQ(trace.of("stack.miss").size(), 2u);
    // After each perfect drop its chime, a step higher with each in a row.
    std::vector<int> steps;
    for (const auto& sound : trace.of("sound"))
        if (sound["name"] == "perfect") steps.push_back(sound["step"]);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}));
    // The sounds of a game, in order (the fade's stop comes while the score panel grows).
    std::vector<std::string> sounds = trace.sounds();
    std::erase(sounds, "perfect");
    ASSERT_GE(sounds.size(), 10u);
    EXPECT_EQ(sounds[0], "click");
    EXPECT_EQ(sounds[1], "music.play");
    for (int i = 2; i < 2 + score; ++i) EXPECT_EQ(sounds[static_cast<size_t>(i)], "touch");
    EXPECT_EQ(sounds[static_cast<size_t>(2 + score)], "music.fade");
    EXPECT_EQ(sounds[static_cast<size_t>(3 + score)], "wrong");
    // Each score panel, once grown, marked an interstitial moment.
    ASSERT_NE(AdManager::Instance(), nullptr);
    EXPECT_EQ(AdManager::Instance()->countToShowInterstital, 3);
    // The replay's new game runs with the score back at 0.
    EXPECT_EQ(s.game->currentScoreNumber, 0);
    EXPECT_EQ(s.game->stackManager->theStack.size(), 24u);
}

TEST(StackScene, RubbleAndTheTowerAreReclaimedDuringALongGame) {
    RealScene s(-1, 7);  // every seventh block cut: a piece of rubble each time
    TheStack* stack = s.game->stackManager.get();
    ASSERT_TRUE(s.test.runUntil([&] { return stack->scoreCount >= 20; }, 20000));
    const size_t objectsAt20 = s.test.scene().objectCount();
    TraceLines trace;
    int mostRubble = 0;
    ASSERT_TRUE(s.test.runUntil(
        [&] {
            mostRubble = std::max(mostRubble, liveRubble(*stack));
            return stack->scoreCount >= 100;
        },
        40000));
    int cut = 0;
    for (const auto& place : trace.of("stack.place")) cut += place["rubble"].is_null() ? 0 : 1;
    EXPECT_GE(cut, 11);
    // Each piece has fallen out of the picture onto the catch plane and gone before the next cut.
    EXPECT_LE(mostRubble, 1);
    EXPECT_LE(s.test.scene().objectCount(), objectsAt20 + 1);
    EXPECT_LE(stack->_listRubble.size(), 2u);
    EXPECT_EQ(stack->theStack.size(), 24u);
}

TEST(StackScene, ThePlayerSeesAndHearsEachDropAndANewBest) {
    TraceLines trace;
    RealScene s(5, 3);  // perfect, perfect, cut, perfect, perfect; then a miss
    TheStack* stack = s.game->stackManager.get();
    SceneObject& score = *s.test.scene().find("stack.score");
    ASSERT_TRUE(s.test.runUntil([&] { return s.game->isGameStarted; }, 300));

    // The tower under the first tile is shaded darker than the tile (the first game's tower has
    // the tile's own colour from its rules).
    const auto colourOf = [](SceneObject& o) { return o.getInChildren<MeshFilter>(true)->mesh()->colors32.front(); };
    SceneObject& tile = *stack->activeTile();
    for (const Ref<SceneObject>& block : stack->theStack) {
        if (!block || block->localPosition().y >= 0.0f) continue;
        const Colour32 below = colourOf(*block), above = colourOf(tile);
        EXPECT_LT(below.r + below.g + below.b, above.r + above.g + above.b - 40) << block->localPosition().y;
    }

    // A point pops the score; the word of a perfect drop comes and goes.
    ASSERT_TRUE(s.test.runUntil([&] { return stack->scoreCount >= 1; }, 600));
    s.test.runFrames(2);
    EXPECT_GT(score.localScale().x, 1.1f);
    EXPECT_TRUE(s.test.scene().find("stack.perfect")->activeSelf());
    s.test.runFrames(twotaps::testing::TestEngine::framesFor(0.3f));
    EXPECT_FLOAT_EQ(score.localScale().x, 1.0f);

    // The cut piece tumbles away from the tower, turning as it falls.
    ASSERT_TRUE(s.test.runUntil([&] { return !stack->_listRubble.empty() && stack->_listRubble.back(); }, 900));
    SceneObject& piece = *stack->_listRubble.back();
    const Vector3 start = piece.position();
    s.test.runFrames(12);
    const Quaternion turned = piece.rotation();
    EXPECT_LT(std::fabs(turned.w), 0.995f) << "the piece turned";
    const Vector3 moved = piece.position() - start;
    EXPECT_GT(std::fabs(moved.x) + std::fabs(moved.z), 0.1f) << "and went off sideways";

    // The first game beats the best of 0: its score panel gets the ribbon, once grown.
    SceneObject& ribbon = *s.test.scene().find("stack.score.newbest");
    ASSERT_TRUE(s.test.runUntil([&] { return s.game->ScorePanel->activeSelf(); }, 3000));
    EXPECT_FALSE(ribbon.activeSelf());
    s.test.runFrames(twotaps::testing::TestEngine::framesFor(1.3f));
    EXPECT_TRUE(ribbon.activeInHierarchy());
    // The same score again is no new best.
    ASSERT_TRUE(s.test.runUntil([&] { return !s.game->ScorePanel->activeSelf(); }, 3000));
    ASSERT_TRUE(s.test.runUntil([&] { return s.game->ScorePanel->activeSelf(); }, 3000));
    s.test.runFrames(twotaps::testing::TestEngine::framesFor(1.3f));
    EXPECT_FALSE(ribbon.activeInHierarchy());
    // Each perfect drop rang, a step up the scale with each in a row.
    std::vector<int> steps;
    for (const auto& sound : trace.of("sound"))
        if (sound["name"] == "perfect") steps.push_back(sound["step"]);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}));
}
