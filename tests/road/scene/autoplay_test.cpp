#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kit/ads_scene_parts.h"
#include "kit/app_settings.h"
#include "road/scene/road_bot.h"
#include "road_test_scene.h"
#include "support/app_scenes.h"

namespace twotaps::testing {
namespace {

// The bot plays the real scene: 300 walls in one game, boosts bought on the way, and not one road
// tile is created or destroyed while the game runs.
TEST(RoadAutoplay, AThreeHundredWallGameKeepsItsTilePool) {
    RoadGame road(7);
    auto& bot = road.scene().create("bot").add<app::RoadBot>();
    bot.wallsPerGame = 300;
    bot.buyBoosts = true;
    road.gems().numberOfGem = 20;  // two boosts at once, more from the gems collected
    ASSERT_TRUE(road.te().runUntil(
        [&] { return road.game().GameStarted_ && road.player() && road.player()->currentIndex > 2; }, 600));

    std::set<uint64_t> tiles;
    for (SceneObject* t : road.ground().children()) tiles.insert(t->id());
    const int pool = road.game().MaximumGroundCount;
    ASSERT_EQ(tiles.size(), static_cast<size_t>(pool));
    const size_t objects = road.scene().objectCount();
    bool steady = true;
    const bool reached = road.te().runUntil(
        [&] {
            steady = steady && road.scene().objectCount() == objects && road.ground().childCount() == pool;
            return road.game().CurrentScore >= 300 || road.game().IsGameOver_;
        },
        60 * 60 * 8);
    ASSERT_TRUE(reached);
    EXPECT_EQ(road.game().CurrentScore, 300);
    EXPECT_FALSE(road.game().IsGameOver_);
    EXPECT_TRUE(steady);
    std::set<uint64_t> after;
    for (SceneObject* t : road.ground().children()) after.insert(t->id());
    EXPECT_EQ(after, tiles);
    EXPECT_GE(road.countEvents("road.boost"), 8) << "at least two boosts ran";

    // Then it takes a wrong wall, waits for the score panel and plays again.
    ASSERT_TRUE(road.te().runUntil([&] { return road.game().IsGameOver_; }, 600));
    ASSERT_TRUE(road.te().runUntil([&] { return bot.gamesPlayed() == 1 && road.game().GameStarted_; }, 60 * 30));
    EXPECT_EQ(road.game().CurrentScore, 0);
}

}  // namespace
}  // namespace twotaps::testing

namespace twotaps::testing {
namespace {

// With the simulated ad network: the bot watches the offered rewarded video once its Watch button
// takes presses, closes the interstitial, and keeps playing game after game.
TEST(RoadAutoplay, TheBotWatchesOfferedVideosClosesAdsAndKeepsPlaying) {
    AppScenes scenes;
    app::Settings& settings = scenes.settings;
    settings.ads = "sim:fill=1,latency=0.2,video=1.5,seed=5";
    settings.headless = true;
    settings.autoplay = 6;
    TestEngine te(true, 3);
    std::unique_ptr<AdClient> network;
    struct Restore {
        Engine& engine;
        ~Restore() { app::uninstallAdClient(engine); }
    } restore{te.engine()};
    std::vector<std::string> trace;
    trace::setSink([&](std::string_view line) { trace.emplace_back(line); });
    ASSERT_TRUE(app::installAdClient(te.engine(), settings, network));
    te.build(scenes.scene("road"));
    te.runFrames(1);
    auto* bot = te.scene().find("road.bot")->get<app::RoadBot>();
    ASSERT_NE(bot, nullptr);
    // The bot spends gems on boosts: the reward shows as the most gems it ever held.
    int32_t mostGems = 0;
    const bool played = te.runUntil(
        [&] {
            if (GemController* gems = GemController::Instance()) mostGems = std::max(mostGems, gems->numberOfGem);
            return bot->gamesPlayed() >= 5;
        },
        60 * 60 * 4);
    trace::setSink(nullptr);
    ASSERT_TRUE(played);
    auto count = [&](std::string_view text) {
        return std::count_if(trace.begin(), trace.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_GE(count("HandleRewardBasedVideoRewarded event received"), 1);
    EXPECT_GE(count("HandleInterstitialClosed event received"), 1);
    EXPECT_GE(mostGems, 20);
    EXPECT_EQ(count("Reward based video ad is not ready yet"), 0) << "Watch is pressed once an offer";
    EXPECT_EQ(count("\"event\":\"road.gameover\""), 5);
}

}  // namespace
}  // namespace twotaps::testing
