/*
 * Plays a very small third game through the chooser to show that registering a module is enough to
 * get a card, a scene and the window's key and background rules. AppScenes holds the registry,
 * settings and context, and TestEngine runs frames on demand. Opening a scene or queuing input is
 * followed by runFrames before results are checked. Further tests pin the card positions and count
 * how often a card's picture is painted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/first_frame_work.h"
#include "core/component.h"
#include "core/engine.h"
#include "core/input.h"
#include "core/scene.h"
#include "core/texture.h"
#include "core/ui.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "kit/ui_kit.h"
#include "kit/window_behaviour.h"
#include "support/app_scenes.h"
#include "support/test_engine.h"

using namespace twotaps;

namespace {

// A third game, as small as a game can be: every tap scores a point, the fifth ends the game and
// shows its score panel. It is described and registered here only.
class TinyGame final : public Component {
public:
    // Put back to 0 together with over by the replay button; update ends the game only when it
    // reaches exactly 5.
    int score = 0;
    bool over = false;
    // Not owned. buildTinyScene sets it once the panel exists, and update uses it without a null
    // check, so it must be set before the fifth tap.
    SceneObject* scorePanel = nullptr;
    // Static because the background callback receives only a Scene, and the test reads the count
    // without a game object.
    static inline int backgrounded = 0;

protected:
    // Adds at most one point per frame, however many taps arrive in it, so callers need a frame
    // for each tap. Once over is set, taps are ignored until replay.
    void update() override {
        if (over || !engine().input().pressedThisFrame()) return;
        if (++score == 5) {
            over = true;
            scorePanel->setActive(true);
        }
    }
};

void buildTinyScene(Scene& scene, const app::SceneContext& context) {
    SceneObject& root = app::ui::canvas(scene, "tiny.ui");
    TinyGame& game = scene.create("tiny.game").add<TinyGame>();
    SceneObject& panel = app::ui::panel(root, "tiny.score.panel", app::ui::kClear, true);
    // The button callback runs long after this function has returned, so it holds its own copy of
    // the pointer.
    TinyGame* g = &game;
    app::ui::primaryButton(panel, "tiny.replay", "Again", {.offset = {0, 0}}, [g] {
        g->score = 0;
        g->over = false;
        g->scorePanel->setActive(false);
    });
    // The context is captured by reference and must outlive the scene.
    app::ui::secondaryButton(panel, "tiny.home", "Back", {.offset = {0, 120}},
                             [&context] { context.games.open(context, "chooser"); });
    // Hidden until the fifth tap. The pointer is handed over last, because the game object is
    // created before the panel.
    panel.setActive(false);
    game.scorePanel = &panel;
}

// The three scorePanel names must match those given in buildTinyScene, since they are what leads
// the window's rules to the panel and its two buttons.
app::GameModule tinyGameModule() {
    return {
        .id = "tiny",
        .title = "Tiny",
        .tagline = "Five taps and it is over.",
        .accent = app::ui::kGold,
        .picture = [] { return Sprite::whole(std::make_shared<Texture>("chooser.tiny", 256, 256)); },
        .buildScene = buildTinyScene,
        .scorePanel = {"tiny.score.panel", "tiny.replay", "tiny.home"},
        .onBackground = [](Scene&) { ++TinyGame::backgrounded; },
    };
}

// The comparisons are strict, so cards that only touch do not overlap: one ending at 236 and one
// starting at 236 give 236 < 236, which is false.
bool cardsOverlap(const UiRect& a, const UiRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Both the lookup and the component are used unchecked, so the name must exist in the scene.
UiRect cardRect(Scene& scene, const std::string& name) { return scene.find(name)->get<RectTransform>()->canvasRect(); }

TEST(GameModules, ARegisteredThirdGameIsPlayedThroughTheChooser) {
    twotaps::testing::AppScenes scenes;
    scenes.settings.ads = "off";
    // Registered before the chooser is opened, so that the chooser has a third card to show.
    scenes.games.add(tinyGameModule());
    twotaps::testing::TestEngine test;
    Engine& engine = test.engine();
    // Connects the engine's keys to the app's shortcut rules by hand. Since scenes is declared
    // before test, it is destroyed after the engine that holds this callback.
    engine.input().onShortcut = [&](Key key) { return app::onShortcutKey(scenes.games, test.scene(), key); };
    scenes.games.open(scenes.context, "chooser");
    test.runFrames(2);

    // Three cards, in the order registered, inside the canvas and apart from each other.
    const UiRect stack = cardRect(test.scene(), "choose.stack");
    const UiRect road = cardRect(test.scene(), "choose.road");
    const UiRect tiny = cardRect(test.scene(), "choose.tiny");
    EXPECT_LT(stack.y, road.y);
    EXPECT_LT(road.y, tiny.y);
    EXPECT_FALSE(cardsOverlap(stack, road));
    EXPECT_FALSE(cardsOverlap(road, tiny));
    EXPECT_FALSE(cardsOverlap(tiny, cardRect(test.scene(), "chooser.hint")));
    EXPECT_FALSE(cardsOverlap(stack, cardRect(test.scene(), "chooser.tagline")));

    engine.input().queuePressNamed("choose.tiny");
    test.runFrames(2);
    ASSERT_EQ(scenes.games.current(), "tiny");
    EXPECT_TRUE(scenes.games.openedFromChooser());
    // One frame per tap, as update counts a single point per frame.
    for (int i = 0; i < 5; ++i) {
        engine.input().queueTap();
        test.runFrames(1);
    }
    TinyGame* game = test.scene().find("tiny.game")->get<TinyGame>();
    ASSERT_TRUE(game->over);
    // The window's rules read the registration: Space replays from the score panel, the
    // background rule is the game's own.
    engine.input().queueKey(Key::Space);
    test.runFrames(1);
    EXPECT_FALSE(game->over);
    app::onWindowForeground(scenes.games, test.scene(), false);
    EXPECT_EQ(TinyGame::backgrounded, 1);
    // Replay has set the score back to 0, so five more taps bring the panel up again. From a score
    // left at 5 the next tap would give 6 and the game would not end.
    for (int i = 0; i < 5; ++i) {
        engine.input().queueTap();
        test.runFrames(1);
    }
    engine.input().queueKey(Key::Escape);
    test.runFrames(2);
    EXPECT_EQ(scenes.games.current(), "chooser");
    EXPECT_NE(test.scene().find("choose.tiny"), nullptr);
}

TEST(GameModules, TwoGamesKeepTheChooserCardsWhereTheyWere) {
    twotaps::testing::AppScenes scenes;
    scenes.settings.ads = "off";
    twotaps::testing::TestEngine test;
    scenes.games.open(scenes.context, "chooser");
    test.runFrames(1);
    const UiRect stack = cardRect(test.scene(), "choose.stack");
    const UiRect road = cardRect(test.scene(), "choose.road");
    // The centres are 262 apart; with cards 236 high that leaves a gap of 26.
    EXPECT_FLOAT_EQ(stack.y + stack.height / 2, 414);
    EXPECT_FLOAT_EQ(road.y + road.height / 2, 676);
    EXPECT_FLOAT_EQ(stack.height, 236);
}

TEST(GameModules, ACardsPictureIsPaintedOnceARunAheadOfTheChooserOrWhenFirstShown) {
    // Static storage lets the lambda below count without a capture, so copies of the module share
    // one counter.
    static int painted = 0;
    painted = 0;
    app::GameModule counted = tinyGameModule();
    counted.picture = [] {
        ++painted;
        return Sprite::whole(std::make_shared<Texture>("chooser.tiny", 256, 256));
    };
    auto cardPicture = [](Scene& scene) { return scene.find("choose.tiny.picture")->get<UiImage>()->sprite; };
    // Each pass builds its own registry and engine, so no picture carries over from the pass
    // before.
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "painted ahead" : "painted when shown");
        painted = 0;
        twotaps::testing::AppScenes scenes;
        scenes.settings.ads = "off";
        scenes.games.add(counted);
        twotaps::testing::TestEngine test;
        std::shared_ptr<Sprite> made;
        if (ahead) {
            // As a window's start makes it while the window opens.
            app::FirstFrameWork work = app::FirstFrameWork::start(scenes.games, "chooser");
            work.finish(scenes.games);
            EXPECT_EQ(painted, 1);
            // Index 2 is the third game, after stack and road.
            made = scenes.games.picture(2);
        }
        scenes.games.open(scenes.context, "chooser");
        test.runFrames(1);
        // Holding the shared pointer keeps this sprite alive, so a new one cannot turn up at the
        // same address and pass the later comparison.
        const std::shared_ptr<Sprite> shown = cardPicture(test.scene());
        ASSERT_NE(shown, nullptr);
        if (ahead) {
            EXPECT_EQ(shown, made);
        }
        // Leaving for the game and coming back shows the chooser a second time, which must reuse
        // the sprite.
        scenes.games.open(scenes.context, "tiny");
        test.runFrames(1);
        scenes.games.open(scenes.context, "chooser");
        test.runFrames(1);
        EXPECT_EQ(cardPicture(test.scene()), shown) << "kept for the run";
        EXPECT_EQ(painted, 1);
    }
}

}  // namespace
