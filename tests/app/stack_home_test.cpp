#include <gtest/gtest.h>

#include "core/scene.h"
#include "core/ui.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "stack/background_manager.h"
#include "stack/game_stack_controller.h"
#include "support/app_scenes.h"
#include "support/test_engine.h"

using namespace twotaps;

namespace {

TEST(StackHome, APerfectDropFlashesBrieflyAndHomeCoversTheFinishedTower) {
    twotaps::testing::AppScenes scenes;
    scenes.settings.ads = "off";
    scenes.settings.autoplay = 5;
    twotaps::testing::TestEngine test(true, 4);
    test.build(scenes.scene("stack"));
    Scene& scene = test.scene();
    // The built-in player drops perfectly: the first drop flashes, and the flash is gone soon after.
    ASSERT_TRUE(test.runUntil([&] { return scene.find("stack.flash") != nullptr; }, 2000));
    test.runFrames(30);
    EXPECT_EQ(scene.find("stack.flash"), nullptr);

    // At home, the cover shows the background's picture, also after the picture changed.
    scene.destroy(*scene.find("stack.bot"));  // the player goes home and stays there
    GameStackController* game = GameStackController::Instance();
    game->OnGameOver();
    test.runFrames(90);
    game->OnHomeButtonClick();
    test.runFrames(2);
    SceneObject* cover = scene.find("stack.home.cover");
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->activeInHierarchy());
    EXPECT_EQ(cover->get<UiImage>()->sprite, scene.find("stack.sky")->get<UiImage>()->sprite);
}

}  // namespace
