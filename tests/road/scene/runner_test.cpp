/*
 * Plays the real road scene without a display and checks how the runner reacts to taps, walls,
 * gems and a bought boost. Each test builds its own RoadGame and stages a tile by showing or
 * hiding its wall and writing a colour index into a Rigidbody's mass, which is where the game
 * reads the colour from. It then lets frames run, or raises the trigger event directly, and
 * compares the controllers' fields and the number of trace lines. Staging has to follow startGame
 * and come before the runner reaches the tile.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "road_test_scene.h"

namespace twotaps::testing {
namespace {

TEST(Runner, TapsCycleTheColoursOnlyWhileTheGameRuns) {
    RoadGame road;
    road.game().OnPlayButtonClick();
    road.tap();  // before the game has started
    road.run(1);
    road.player()->StartGame();
    EXPECT_EQ(road.player()->currentColorIndex, 0);
    EXPECT_EQ(road.countSound("touch"), 0);

    // With three colours the index wraps: 0, 1, 2, 0, 1. The round ends on 1, the value the
    // blocked taps below must leave unchanged.
    const int expected[] = {1, 2, 0, 1};
    for (int colour : expected) {
        road.tap();
        EXPECT_EQ(road.player()->currentColorIndex, colour);
        EXPECT_EQ(road.player()->get<MeshRenderer>()->material().colour,
                  road.game().ListColorChoosed[static_cast<size_t>(colour)]->colour);
    }
    EXPECT_EQ(road.countSound("touch"), 4);

    // The pause flag is cleared before the game-over flag is set, so each of the two taps is
    // blocked by one flag alone.
    road.game()._isPauseGame = true;
    road.tap();
    road.game()._isPauseGame = false;
    road.game().IsGameOver_ = true;
    road.tap();
    EXPECT_EQ(road.player()->currentColorIndex, 1);
    EXPECT_EQ(road.countSound("touch"), 4);
}

// No case taps, so the runner keeps colour 0: wall colour 0 is its own and 1 or 2 is foreign. A
// hidden wall neither scores nor ends the game, hence both results are false.
struct WallCase {
    const char* name;
    int wallColour;  // -1: the wall is hidden
    bool boost;
    bool passes;
    bool endsGame;
};

TEST(Runner, WallsAreJudgedByColourUnlessBoostedAndHiddenWallsAreIgnored) {
    const WallCase cases[] = {
        {"own colour", 0, false, true, false},
        {"other colour", 2, false, false, true},
        {"other colour in boost", 1, true, true, false},
        {"hidden wall", -1, false, false, false},
    };
    for (const WallCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoadGame road;
        // Created anew for each case, so the "Game Over" count covers one game only.
        log::Capture capture;
        road.startGame();
        road.onlyWall(3, c.wallColour < 0 ? 0 : c.wallColour);
        if (c.wallColour < 0) road.tile(3).child(0)->get<MeshRenderer>()->setEnabled(false);
        road.player()->isBoostSpeedMode = c.boost;
        // Tile 3 is reached after about 1.5 s; tile 4 (the next one) is left empty.
        road.onlyWall(3, c.wallColour < 0 ? 0 : c.wallColour);
        if (c.wallColour < 0) road.tile(3).child(0)->get<MeshRenderer>()->setEnabled(false);
        road.runSeconds(2.6f);
        EXPECT_EQ(road.game().CurrentScore, c.passes ? 1 : 0);
        EXPECT_EQ(road.game().IsGameOver_, c.endsGame);
        EXPECT_EQ(capture.count("Game Over"), c.endsGame ? 1 : 0);
        EXPECT_EQ(road.countSound("correct"), c.passes ? 1 : 0);
        EXPECT_EQ(road.countSound("wrong"), c.endsGame ? 1 : 0);
        if (!c.endsGame) {
            EXPECT_FALSE(road.wallShown(3));
            road.runSeconds(1.0f);
            // Tile 3 has been left and has fallen and been recycled.
            EXPECT_GE(road.game().indexOfGround, 4);
        }
    }
}

TEST(Runner, AfterAWrongWallTheRunnerStopsAndNoFurtherTileFalls) {
    RoadGame road;
    road.startGame();
    road.onlyWall(3, 1);
    road.runSeconds(2.0f);
    ASSERT_TRUE(road.game().IsGameOver_);
    const Vector3 stopped = road.player()->object().position();
    // Taken after the game has ended, so the difference below counts only tiles whose fall was
    // already under way, at most two.
    const int recycles = road.countEvents("road.recycle");
    road.runSeconds(1.2f);  // falls under way end; the runner's tile does not fall
    const int afterFalls = road.countEvents("road.recycle");
    EXPECT_TRUE(road.player()->object().position().exactlyEquals(stopped));
    road.runSeconds(0.1f);
    EXPECT_LE(afterFalls - recycles, 2);
    EXPECT_EQ(road.countEvents("road.recycle"), afterFalls);
}

TEST(Runner, GemsAreCollectedInTheirColourAndAlwaysTaken) {
    for (int gemColour : {0, 1}) {
        RoadGame road;
        road.startGame();
        // Hides all walls but this one, and the next line hides it too, so no wall can end the
        // game before the gem is reached.
        road.onlyWall(5, 0);
        road.tile(5).child(0)->get<MeshRenderer>()->setEnabled(false);
        SceneObject& gem = *road.tile(2).child(1);
        gem.setActive(true);
        // The fraction shows that the mass is cut down, not rounded: 0.75 must read as 0 and 1.75
        // as 1, while rounding would give 1 and 2.
        gem.get<Rigidbody>()->mass = static_cast<float>(gemColour) + 0.75f;  // reads back as the index
        const int before = road.gems().numberOfGem;
        road.runSeconds(1.6f);
        EXPECT_FALSE(gem.activeSelf());
        EXPECT_EQ(road.gems().numberOfGem, before + (gemColour == 0 ? 1 : 0));
    }
}

TEST(Runner, SpeedUpsFollowTheCountdownsUpToTheCap) {
    RoadGame road;
    road.startGame();
    road.game()._isPauseGame = true;  // the runner stands; only the walls below are judged
    PlayerController& player = *road.player();
    Collider& ball = *player.get<Collider>();
    SceneObject& wall = *road.tile(6).child(0);
    Collider& box = *wall.get<Collider>();
    struct Step {
        int wall;
        float speed;
        int countdown;
    };
    // Each countdown is the number of walls to the next speed-up: 5 + 7 = 12, 12 + 8 = 20, 20 + 9
    // = 29. The speed rises by 0.2 and the countdown by 1 each time.
    const Step expected[] = {{5, 1.7f, 7},   {12, 1.9f, 8},  {20, 2.1f, 9},
                             {29, 2.3f, 10}, {39, 2.5f, 11}, {50, 2.7f, 12}};
    size_t next = 0;
    for (int n = 1; n <= 285; ++n) {
        // A passed wall gets hidden and hidden walls are ignored, so the same wall must be shown
        // again before every trigger.
        wall.get<MeshRenderer>()->setEnabled(true);
        wall.get<Rigidbody>()->mass = static_cast<float>(player.currentColorIndex);
        physics_events::triggerEnter(ball, box);
        ASSERT_EQ(road.game().CurrentScore, n);
        if (next < std::size(expected) && n == expected[next].wall) {
            EXPECT_FLOAT_EQ(player.Speed, expected[next].speed) << "wall " << n;
            EXPECT_EQ(player.countToBoostSpeed, expected[next].countdown) << "wall " << n;
            ++next;
        }
        if (n == 259) {
            EXPECT_LT(player.Speed, 5.0f);
        }
        // The 18th speed-up: 1.7 plus 17 steps of 0.2 would be 5.1, so the cap holds it at 5.0.
        if (n == 260) {
            EXPECT_EQ(player.Speed, 5.0f);
            EXPECT_EQ(player.countToBoostSpeed, 24);
        }
        // 260 + 24 = 284: the countdown keeps growing at the cap although the speed no longer
        // does.
        if (n == 284) {
            EXPECT_EQ(player.Speed, 5.0f);
            EXPECT_EQ(player.countToBoostSpeed, 25);
        }
    }
}

TEST(Runner, TenGemsBuyABoostThatRampsClearsTheWallsAndEnds) {
    RoadGame road;
    road.startGame();
    road.game()._isPauseGame = true;  // keep the runner on tile 0 so that no wall ends the game
    PlayerController& player = *road.player();
    road.gems().numberOfGem = 9;
    player.OnBootspeedClicked();
    EXPECT_FALSE(player.isBoostSpeedMode);
    EXPECT_EQ(road.gems().numberOfGem, 9);

    road.gems().numberOfGem = 10;
    player.OnBootspeedClicked();
    EXPECT_TRUE(player.isBoostSpeedMode);
    EXPECT_EQ(road.gems().numberOfGem, 0);
    EXPECT_TRUE(player.TrailVFX->emitting());
    EXPECT_FALSE(player.DustTrailVFX->emitting());
    // Enough gems for another boost, so only the running boost can be what refuses the click.
    road.gems().numberOfGem = 10;
    player.OnBootspeedClicked();  // a second click during the boost does nothing
    EXPECT_EQ(road.gems().numberOfGem, 10);

    EXPECT_FLOAT_EQ(player.Speed, 2.0f);  // the first step at once
    road.runSeconds(0.6f);
    EXPECT_FLOAT_EQ(player.Speed, 4.5f);
    // Placed far ahead of the standing runner, so only the clearing at the end of the boost can
    // hide it. Counted from the click, the checks fall at about 5.05 s (still shown), 5.15 s
    // (cleared), 5.55 s (still boosting) and 5.65 s (over).
    road.onlyWall(8, 0);
    road.runSeconds(4.45f);
    EXPECT_TRUE(road.wallShown(8));
    road.runSeconds(0.1f);  // 4.5 s after the ramp
    EXPECT_FALSE(road.wallShown(8));
    EXPECT_TRUE(player.isBoostSpeedMode);
    road.runSeconds(0.4f);
    EXPECT_TRUE(player.isBoostSpeedMode);
    road.runSeconds(0.1f);  // 0.5 s after the clear
    EXPECT_FALSE(player.isBoostSpeedMode);
    EXPECT_EQ(player.Speed, 1.5f);
    EXPECT_FALSE(player.TrailVFX->emitting());
    EXPECT_TRUE(player.DustTrailVFX->emitting());
}

}  // namespace
}  // namespace twotaps::testing
