// Every screen of the app on a tall phone (1080 × 2340, with a notch and a gesture bar), a
// 9:16 phone (1080 × 1920) and a 4:3 tablet (1536 × 2048): the picture is filled to its edges (no
// band of the window's bars) and the user interface model's rectangles keep inside the canvas,
// its controls inside the safe area.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ads/reward_manager.h"
#include "app/chooser_scene.h"
#include "core/engine.h"
#include "core/scene.h"
#include "core/ui.h"
#include "platform/render/sdl_renderer.h"
#include "road/game_controller.h"
#include "road/play_state.h"
#include "stack/game_stack_controller.h"
#include "support/app_scenes.h"
#include "support/test_engine.h"

using namespace twotaps;

// Named, so that a unity batch holding other tests keeps their helpers apart.
namespace screen_fill {
namespace {

struct Screen {
    int width, height;
    SafeArea pixels;  // the margins to keep clear of, in pixels
};

const Screen kScreens[] = {{1080, 2340, {0, 110, 0, 66}}, {1080, 1920, {}}, {1536, 2048, {0, 48, 0, 0}}};

/// One screen of the app: the scene it is in and how a player gets there from its start.
struct Shown {
    const char* name;
    const char* scene;
    std::function<void(twotaps::testing::TestEngine&)> reach;
    /// What is then on screen.
    const char* panel;
};

void press(twotaps::testing::TestEngine& t, const char* name) {
    const Status pressed = UiEvents::pressNamed(t.scene(), name);
    ASSERT_TRUE(pressed) << pressed.error();
    t.runFrames(40);
}

const std::vector<Shown>& screens() {
    using T = twotaps::testing::TestEngine;
    static const std::vector<Shown> all = {
        {"chooser", "chooser", [](T&) {}, "chooser.ui"},
        {"about", "chooser", [](T& t) { press(t, "about.open"); }, "about"},
        {"quit question", "chooser", [](T& t) { app::askToQuit(t.scene()); }, "chooser.quit"},
        {"stack home", "stack", [](T&) {}, "stack.home.panel"},
        {"stack play", "stack", [](T& t) { press(t, "stack.play"); }, "stack.play.panel"},
        {"stack score", "stack",
         [](T& t) {
             press(t, "stack.play");
             GameStackController::Instance()->OnGameOver();
             t.runFrames(100);
         },
         "stack.score.panel"},
        {"settings", "stack", [](T& t) { press(t, "settings.open"); }, "settings.panel"},
        {"name", "stack", [](T& t) { press(t, "name.open"); }, "name.panel"},
        {"leaderboard", "stack", [](T& t) { press(t, "leaderboard.open"); }, "leaderboard.panel"},
        {"road home", "road", [](T&) {}, "road.home.panel"},
        {"road tutorial", "road", [](T& t) { press(t, "road.play"); }, "road.tutorial.panel"},
        {"road play", "road",
         [](T& t) {
             press(t, "road.play");
             press(t, "road.tutorial");
         },
         "road.play.panel"},
        {"road pause", "road",
         [](T& t) {
             press(t, "road.play");
             press(t, "road.tutorial");
             press(t, "road.pause");
         },
         "road.pause.panel"},
        {"road score", "road",
         [](T& t) {
             press(t, "road.play");
             press(t, "road.tutorial");
             GameController::Instance()->OnGameOver();
             t.runFrames(60 * 5);
         },
         "road.score.panel"},
        {"gem offer", "road",
         [](T& t) {
             SceneObject* offer = t.scene().find("reward.panel");
             offer->setActive(true);
             RewardManager::Instance()->isShowRewardPanel = true;
             t.runFrames(2);
         },
         "reward.dim"},
    };
    return all;
}

std::string describeRect(const UiRect& r) {
    std::ostringstream s;
    s << "(" << r.x << ", " << r.y << ", " << r.width << " × " << r.height << ")";
    return s.str();
}

bool isControl(SceneObject& o) { return o.get<UiButton>() || o.get<UiToggle>() || o.get<UiInputField>(); }

/// Checks the model of what is shown: every drawn element inside the canvas, every control inside
/// the safe area, and something opaque under all of it that fills the canvas.
void checkModel(Scene& scene, Vector2 canvas, const SafeArea& safe) {
    constexpr float kSlack = 0.5f;
    bool filled = false;
    for (Canvas* c : UiEvents::canvases(scene)) {
        UiEvents::walk(c->object(), [&](SceneObject& o) {
            RectTransform* rt = o.get<RectTransform>();
            UiImage* image = o.get<UiImage>();
            if (!rt || (!image && !o.get<UiText>())) return;
            const UiRect r = rt->canvasRect();
            if (r.width <= 0.0f || r.height <= 0.0f) return;  // scaled away
            if (image && image->sprite && image->colour.a >= 1.0f && r.x <= kSlack && r.y <= kSlack &&
                r.x + r.width >= canvas.x - kSlack && r.y + r.height >= canvas.y - kSlack)
                filled = true;
            EXPECT_TRUE(r.x >= -kSlack && r.y >= -kSlack && r.x + r.width <= canvas.x + kSlack &&
                        r.y + r.height <= canvas.y + kSlack)
                << o.name() << " " << describeRect(r) << " is cut by the screen's edge";
            if (isControl(o)) {
                EXPECT_TRUE(r.x >= safe.left - kSlack && r.y >= safe.top - kSlack &&
                            r.x + r.width <= canvas.x - safe.right + kSlack &&
                            r.y + r.height <= canvas.y - safe.bottom + kSlack)
                    << o.name() << " " << describeRect(r) << " reaches under the notch or the gesture bar";
            }
        });
    }
    EXPECT_TRUE(filled) << "no picture fills the screen";
}

TEST(ScreenFill, EveryScreenFillsPhonesAndTabletsAndKeepsItsControlsInTheSafeArea) {
    for (const Screen& screen : kScreens) {
        auto renderer = platform::SdlRenderer::createOffscreen(screen.width, screen.height);
        ASSERT_NE(renderer, nullptr);
        for (const Shown& shown : screens()) {
            SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + " " + shown.name);
            twotaps::testing::AppScenes scenes;
            scenes.settings.ads = "off";
            twotaps::testing::TestEngine t;
            const Vector2 canvas = canvasSizeFor(static_cast<float>(screen.width), static_cast<float>(screen.height));
            const float units = canvas.x / static_cast<float>(screen.width);
            const SafeArea safe{screen.pixels.left * units, screen.pixels.top * units, screen.pixels.right * units,
                                screen.pixels.bottom * units};
            t.engine().setCanvasSize(canvas);
            t.engine().setSafeArea(safe);
            t.build(scenes.scene(shown.scene));
            t.runFrames(2);
            shown.reach(t);
            const SceneObject* panel = t.scene().find(shown.panel);
            ASSERT_TRUE(panel && panel->activeInHierarchy()) << shown.panel << " is not shown";
            checkModel(t.scene(), canvas, safe);
            // Drawn, the canvas covers the picture exactly: no bars.
            renderer->render(t.scene());
            const platform::CanvasView& view = renderer->view();
            EXPECT_NEAR(view.offsetX, 0.0f, 0.5f);
            EXPECT_NEAR(view.offsetY, 0.0f, 0.5f);
            EXPECT_NEAR(view.canvasWidth * view.scale, static_cast<float>(screen.width), 1.0f);
            EXPECT_NEAR(view.canvasHeight * view.scale, static_cast<float>(screen.height), 1.0f);
        }
    }
}

}  // namespace
}  // namespace screen_fill
