// The Colour road game's screens as a player meets them: the tutorial, the gem offer after a
// crash, the boost button, the colour symbols and their switch, the score card.
#include <gtest/gtest.h>

#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <memory>

#include "ads/reward_manager.h"
#include "core/ad_client.h"
#include "core/preferences.h"
#include "kit/assets/textures.h"
#include "kit/ui_kit.h"
#include "local/setting_controller.h"
#include "platform/ads/simulated_ad_network.h"
#include "platform/text/text_cache.h"
#include "road/scene/road_symbols.h"
#include "road_test_scene.h"

namespace twotaps::testing {
namespace {

// The object must exist in the current scene and carry a UiImage, since neither lookup is checked.
Colour colourOf(RoadGame& road, const std::string& name) { return road.scene().find(name)->get<UiImage>()->colour; }

// Compares exactly, which works because the game hands the palette colours on unchanged. Alpha is
// left out, so a faded image still matches.
bool sameColour(const Colour& a, const Colour& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The dots are read while the tutorial is up and compared with the colours of the game started
// afterwards. A second draw at the start of the game would make them differ for some seed.
TEST(RoadTutorial, ShowsTheComingGamesOwnColoursInItsOrder) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RoadGame road(seed);
        road.press("road.play");
        ASSERT_TRUE(road.shown(road.game().TutorialPanel));
        road.run(1);
        std::vector<Colour> shown;
        for (int i = 0; i < 3; ++i) shown.push_back(colourOf(road, "road.tutorial.dot" + std::to_string(i)));
        road.press("road.tutorial");
        road.run(1);
        const auto& chosen = road.game().ListColorChoosed;
        ASSERT_EQ(chosen.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(sameColour(shown[i], chosen[i]->colour)) << "dot " << i;
            EXPECT_TRUE(sameColour(colourOf(road, "road.color" + std::to_string(i)), chosen[i]->colour));
        }
        // The runner starts in the first of them.
        EXPECT_TRUE(sameColour(road.player()->get<MeshRenderer>()->firstMaterial()->colour, chosen[0]->colour));
    }
}

// Runs seed 5 with and without the tutorial and compares the traced build of the road. An extra
// random draw in the tutorial would shift the sequence and lay a different road.
TEST(RoadTutorial, TheTutorialDrawLeavesTheGameAsWithoutIt) {
    // The tutorial draws the colours earlier, not more often: the same seed lays the same road.
    std::vector<std::string> builds[2];
    for (int withTutorial = 0; withTutorial < 2; ++withTutorial) {
        RoadGame road(5);
        if (withTutorial)
            road.startGame();
        else
            road.game().OnPlayButtonClick();
        road.run(2);
        // Only the part from the "event" key on is kept. What stands before it is not compared,
        // since the tutorial run takes a different path to the same build.
        for (const std::string& line : road.trace())
            if (line.find("\"road.build\"") != std::string::npos)
                builds[withTutorial].push_back(line.substr(line.find("\"event\"")));
    }
    // Two empty lists would compare equal, so the first run must have traced exactly one build.
    ASSERT_EQ(builds[0].size(), 1u);
    EXPECT_EQ(builds[0], builds[1]);
}

// The engine lives on while its scenes are rebuilt, so the fact that the tutorial was seen has to
// outlast the scene but not the engine.
TEST(RoadTutorial, ComesOncePerStartOfTheAppNotOnEachReturnFromTheChooser) {
    RoadGame road;
    road.press("road.play");
    EXPECT_TRUE(road.shown(road.game().TutorialPanel));
    road.press("road.tutorial");
    road.run(2);
    EXPECT_TRUE(road.game().GameStarted_);
    // Back to the chooser and into the game again, twice: straight into a game.
    for (int visit = 0; visit < 2; ++visit) {
        road.build("chooser");
        road.run(2);
        road.build("road");
        road.run(2);
        road.press("road.play");
        road.run(1);
        EXPECT_FALSE(road.shown(road.game().TutorialPanel)) << "visit " << visit;
        EXPECT_TRUE(road.game().GameStarted_);
    }
    // A fresh start of the app (a new engine, even in the same process) shows it again.
    RoadGame restarted;
    restarted.press("road.play");
    EXPECT_TRUE(restarted.shown(restarted.game().TutorialPanel));
}

TEST(RoadOffer, TheGemOfferComesWhenTheExplosionEndsNotInTheCrashFrame) {
    // An ad is available every time and without delay, and the network follows game time. That
    // leaves the game's own timing as the thing under test. The network is declared before the
    // game so that it outlives the engine holding its raw pointer.
    auto network = std::make_shared<SimulatedAdNetwork>(SimulatedAdSettings{.fill = 1.0, .latency = 0.0},
                                                        SimulatedAdNetwork::Clock::Game);
    RoadGame road(2, [&](Engine& engine) {
        network->attach(engine);
        engine.services().install<AdClient>(network.get());
    });
    // Withdraws the client when the test ends, also when an ASSERT returns early. It is declared
    // after the game and so is destroyed first, while the engine it refers to still exists.
    struct Reset {
        Engine& engine;
        ~Reset() { engine.services().install<AdClient>(nullptr); }
    } reset{road.te().engine()};
    road.runSeconds(5.5f);  // the ads are set up
    for (int game = 1; game <= 2; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        if (game == 1)
            road.startGame();
        else
            road.press("road.replay");
        road.run(2);
        road.onlyWall(3, 1);
        ASSERT_TRUE(road.te().runUntil([&] { return road.game().IsGameOver_; }, 600));
        // The second game over is an offer moment: nothing covers the explosion.
        const int explosionFrames = TestEngine::framesFor(1.0f);
        // Watches every frame up to two before the end of the explosion. The three frames run
        // after the loop step just past the end, where the second game must show the offer and the
        // first must not.
        for (int f = 0; f < explosionFrames - 2; ++f) {
            EXPECT_FALSE(RewardManager::Instance()->isShowRewardPanel) << "frame " << f;
            road.run(1);
        }
        road.run(3);
        EXPECT_EQ(RewardManager::Instance()->isShowRewardPanel, game == 2);
        road.press("reward.close");
        // The next round presses the replay button, so this waits until the button has grown to
        // practically full size.
        ASSERT_TRUE(road.te().runUntil(
            [&] { return road.shown(road.game().replayButton) && road.game().replayButton->localScale().x >= 0.999f; },
            600));
    }
}

TEST(RoadBoost, TheButtonLooksDisabledWithoutTenGemsAndCountsDownARunningBoost) {
    RoadGame road;
    road.startGame();
    road.noWalls();
    // The boost button takes the place of the opening hint, so the hint has to run out first.
    road.runSeconds(2.5f);
    SceneObject& button = *road.scene().find("road.boost");
    ASSERT_TRUE(button.activeInHierarchy());
    UiText& text = *road.scene().find("road.boost.label")->get<UiText>();
    // Nine is one short of the price and ten is exactly the price, which pins the limit down from
    // both sides.
    road.gems().numberOfGem = 9;
    road.run(1);
    EXPECT_FALSE(button.get<UiButton>()->interactable);
    EXPECT_EQ(text.text, "Boost 10");
    road.gems().numberOfGem = 10;
    road.run(1);
    EXPECT_TRUE(button.get<UiButton>()->interactable);
    road.press("road.boost");
    road.run(1);
    ASSERT_TRUE(road.player()->isBoostSpeedMode);
    // From 1.5: six ramp steps, each followed by a wait of 0.1 s, then 4.5 s and 0.5 s.
    EXPECT_FLOAT_EQ(road.player()->boostSecondsTotal(), 5.6f);
    EXPECT_TRUE(button.get<UiButton>()->interactable);  // lit while it runs, with 0 gems
    EXPECT_EQ(text.text, "5.6 s");
    EXPECT_TRUE(road.scene().find("road.boost.bar")->activeInHierarchy());
    road.runSeconds(2.0f);
    EXPECT_EQ(text.text, "3.6 s");
    // 3.6 of 5.6 s is about 0.64 of the bar. The tolerance of 0.02 is about 0.11 s of boost,
    // enough for the odd frame already run.
    EXPECT_NEAR(road.scene().find("road.boost.bar")->localScale().x, 3.6f / 5.6f, 0.02f);
    // Together with the 2 s before, this makes 5.7 s, just past the boost's end. The label returns
    // to the price, and the button is disabled because the gems were spent.
    road.runSeconds(3.7f);
    EXPECT_FALSE(road.player()->isBoostSpeedMode);
    EXPECT_EQ(text.text, "Boost 10");
    EXPECT_FALSE(button.get<UiButton>()->interactable);
}

// The symbol cell the wall's broad face toward the runner (+x) shows: where its centre samples.
int wallSymbol(SceneObject& wall) {
    // Each face of the cube has four vertices of its own, so entries 20 to 23 are its sixth face.
    // Their average is the middle of the area the face samples.
    const auto& uvs = wall.get<MeshFilter>()->mesh()->uv;
    const Vector2 uv = (uvs[20] + uvs[21] + uvs[22] + uvs[23]) * 0.25f;
    // Cells are a third of the texture wide and high, and the blank cell is the last one tried. A
    // cell starting at x = 1/3 covers x up to 2/3, so a centre at 0.5 falls in it. The small
    // margin only absorbs rounding, as a cell's centre lies 1/6 from its edges.
    for (int cell = 0; cell <= app::assets::kBlankSymbol; ++cell) {
        const Vector2 corner = app::assets::symbolCell(cell);
        if (uv.x >= corner.x - 1e-4f && uv.x <= corner.x + 1.0f / 3.0f + 1e-4f && uv.y >= corner.y - 1e-4f &&
            uv.y <= corner.y + 1.0f / 3.0f + 1e-4f)
            return cell;
    }
    // No cell contains the point, and -1 equals no cell number, so the comparison in the calling
    // test fails.
    return -1;
}

TEST(RoadSymbols, WallsRunnerAndStripShowTheirColoursSymbolUntilTheSwitchTurnsThemOff) {
    RoadGame road(4);
    road.startGame();
    road.run(2);
    const std::vector<Colour> palette = app::road::paletteColours();
    // A colour's place in the palette is also the number of its symbol, so one lookup gives the
    // expected symbol for walls, badge and strip.
    const auto symbolOf = [&](const Colour& c) { return app::road::paletteIndexOf(palette, c); };
    int walls = 0;
    for (SceneObject* tile : road.ground().children()) {
        SceneObject& wall = *tile->child(0);
        // Every tile has a wall object; one that shows no wall merely has its renderer off, and
        // its symbol does not matter.
        if (!wall.get<MeshRenderer>()->enabled()) continue;
        ++walls;
        EXPECT_EQ(wallSymbol(wall), symbolOf(wall.get<MeshRenderer>()->firstMaterial()->colour));
    }
    // Makes sure the loop compared several walls and did not pass for lack of any.
    EXPECT_GT(walls, 2);
    SceneObject& badge = *road.scene().find("runner.symbol");
    const int runner = symbolOf(road.player()->get<MeshRenderer>()->firstMaterial()->colour);
    EXPECT_TRUE(badge.get<MeshRenderer>()->enabled());
    EXPECT_EQ(badge.get<MeshRenderer>()->firstMaterial()->texture, app::assets::symbolSprite(runner)->texture);
    UiImage& stripSymbol = *road.scene().find("road.color1.symbol")->get<UiImage>();
    EXPECT_EQ(stripSymbol.sprite, app::assets::symbolSprite(symbolOf(colourOf(road, "road.color1"))));
    // The tap changes the badge with the colour.
    road.tap();
    road.run(1);
    const int next = symbolOf(road.player()->get<MeshRenderer>()->firstMaterial()->colour);
    EXPECT_NE(next, runner);
    EXPECT_EQ(badge.get<MeshRenderer>()->firstMaterial()->texture, app::assets::symbolSprite(next)->texture);

    // The settings switch hides them all and is kept in the preferences.
    road.runSeconds(0.5f);
    road.press("road.pause");
    road.press("road.quit");
    road.press("settings.open");
    // Gives the settings popup time to open before its switch is pressed.
    road.runSeconds(0.6f);
    road.press("settings.symbols");
    road.press("settings.close");
    // The preference stores the opposite of the switch: 1 means that the symbols are hidden.
    EXPECT_EQ(road.te().engine().preferences().getInt(SettingController::kHideSymbolsKey), 1);
    road.runSeconds(0.25f);  // the popup's dim takes presses until it has shrunk
    road.press("road.play");
    road.run(2);
    for (SceneObject* tile : road.ground().children()) {
        if (tile->child(0)->get<MeshRenderer>()->enabled()) {
            // A wall cannot simply turn its renderer off, since the wall itself would vanish. Its
            // face is mapped to the blank cell instead, while the runner's badge and the strip
            // symbols are separate objects that are disabled.
            EXPECT_EQ(wallSymbol(*tile->child(0)), app::assets::kBlankSymbol);
        }
    }
    EXPECT_FALSE(badge.get<MeshRenderer>()->enabled());
    EXPECT_FALSE(stripSymbol.enabled());
    // The next start of the scene reads the switch back, off.
    road.build("road");
    road.run(2);
    EXPECT_FALSE(SettingController::Instance()->isShowColourSymbols);
    EXPECT_FALSE(road.scene().find("settings.symbols")->get<UiToggle>()->isOn());
}

TEST(RoadHud, TheColourStripMarksTheRunnersColour) {
    RoadGame road;
    road.startGame();
    road.noWalls();
    // Four passes over three colours mean that at least one colour is marked a second time, after
    // the ring has moved away from it.
    for (int tap = 0; tap < 4; ++tap) {
        const int32_t current = road.player()->currentColorIndex;
        // The ring slides and the dots change size over time, so they get 0.4 s to settle before
        // they are measured.
        road.runSeconds(0.4f);
        SCOPED_TRACE("colour " + std::to_string(current));
        const SceneObject& ring = *road.scene().find("road.color.ring");
        for (int i = 0; i < 3; ++i) {
            const SceneObject& dot = *road.scene().find("road.color" + std::to_string(i));
            if (i == current) {
                EXPECT_NEAR(ring.localPosition().x, dot.localPosition().x, 0.5f);
                // The current dot is enlarged and the others are shrunk. The limits 1.1 and 0.9
                // leave a clear gap between them, whatever the exact sizes.
                EXPECT_GT(dot.localScale().x, 1.1f);
            } else {
                EXPECT_LT(dot.localScale().x, 0.9f);
            }
        }
        road.tap();
    }
}

TEST(RoadScreens, TheRoadStandsStillBehindTheGrownScorePanelAndMovesAgainInTheNextGame) {
    RoadGame road;
    road.startGame();
    road.onlyWall(3, 1);
    // A gem on the road, which spins and bobs while a game runs.
    SceneObject& gem = *road.tile(5).child(1);
    // A new road has no gems, so one is switched on by hand to have something that would visibly
    // move.
    gem.setActive(true);
    ASSERT_TRUE(road.te().runUntil([&] { return road.shown(road.game().replayButton); }, 600));
    // Gem and cube are recorded only once the replay button is shown, as the road may still move
    // until the panel has grown. The same values half a second later prove the standstill.
    const Vector3 at = gem.localPosition();
    const Quaternion turned = gem.localRotation();
    const Vector3 cube = road.scene().find("decor.cube0")->localPosition();
    road.runSeconds(0.5f);
    EXPECT_EQ(gem.localPosition(), at);
    EXPECT_EQ(gem.localRotation().w, turned.w);
    EXPECT_EQ(road.scene().find("decor.cube0")->localPosition(), cube);
    EXPECT_FALSE(road.player()->DustTrailVFX->emitting());
    road.press("road.replay");
    road.runSeconds(0.5f);
    // The cube must move again, so the standstill has to be lifted by the next game and not only
    // by a rebuild of the scene.
    EXPECT_NE(road.scene().find("decor.cube0")->localPosition(), cube);
    EXPECT_TRUE(road.player()->DustTrailVFX->emitting());
}

TEST(HomeScreens, BothHomeScreensShowTheBestScoreOnceThereIsOne) {
    RoadGame road;
    const auto badge = [&](const char* name) { return road.scene().find(std::string(name) + ".badge"); };
    const auto text = [&](const char* name) {
        return road.scene().find(std::string(name) + ".text")->get<UiText>()->text;
    };
    EXPECT_FALSE(badge("road.home.best")->activeSelf()) << "no best yet";
    // A game of one wall, then home: the best is 1.
    road.startGame();
    road.onlyWall(3, 0);
    // Showing the second wall again gives the game an end: the wall on tile 3 brings the one
    // point, and this one stops the runner.
    road.tile(6).child(0)->get<MeshRenderer>()->setEnabled(true);
    road.tile(6).child(0)->get<Rigidbody>()->mass = 1.0f;
    ASSERT_TRUE(road.te().runUntil([&] { return road.shown(road.game().homeButton); }, 900));
    road.runSeconds(0.6f);
    road.press("road.home");
    EXPECT_TRUE(badge("road.home.best")->activeSelf());
    EXPECT_EQ(text("road.home.best"), "Best 1");

    // The stack game keeps its best score in the preferences, unlike the road game with its file.
    // The value is set before the scene is built so that the home screen finds it when it starts.
    road.engine().preferences().setInt("PlayerScore", 27);
    road.build("stack");
    road.run(2);
    EXPECT_TRUE(badge("stack.home.best")->activeSelf());
    EXPECT_EQ(text("stack.home.best"), "Best 27");
}

TEST(RoadFeedback, GemsAndBoostsAreHeardAndAPointPopsTheScore) {
    RoadGame road;
    road.startGame();
    road.noWalls();
    road.run(30);
    EXPECT_EQ(road.countSound("gem"), 0);
    // Ten gems arrive in one update and must be heard as a single sound, not ten.
    road.gems().UpdateGemNumber(10);  // as a pickup does
    road.run(2);
    EXPECT_EQ(road.countSound("gem"), 1);
    // The boost button is hidden at the start of a game and has to appear before it can be
    // pressed.
    ASSERT_TRUE(road.te().runUntil([&] { return road.shown(road.game().BoostSpeedButton); }, 300));
    road.press("road.boost");  // its price comes off the count: no pickup sound
    road.run(2);
    EXPECT_EQ(road.countSound("boost"), 1);
    EXPECT_EQ(road.countSound("gem"), 1);
    // Ten seconds of frames is well beyond the 5.6 s a boost lasts, so running out of them means
    // that the boost never ended.
    ASSERT_TRUE(road.te().runUntil([&] { return !road.player()->isBoostSpeedMode; }, 60 * 10));
    road.run(2);
    EXPECT_EQ(road.countSound("boost.end"), 1);
    // A wall passed: the score pops and flashes, then settles.
    SceneObject& score = *road.scene().find("road.score");
    // The score is raised directly, without a wall. Two frames later the label must be visibly
    // larger, and 0.3 s after that back at its exact size and colour.
    road.game().UpdateScore();
    road.run(2);
    EXPECT_GT(score.localScale().x, 1.03f);
    road.runSeconds(0.3f);
    EXPECT_FLOAT_EQ(score.localScale().x, 1.0f);
    EXPECT_EQ(score.get<UiText>()->colour.g, app::ui::kWhite.g);
}

TEST(RoadFeedback, ScreensChangeThroughAVeilOfAQuarterSecond) {
    RoadGame road;  // one frame run: the scene's veil is clearing
    // A hidden veil counts as fully clear, whatever alpha its image was left with.
    const auto veil = [&] {
        SceneObject* v = road.scene().find("transition.veil");
        return v->activeSelf() ? v->get<UiImage>()->colour.a : 0.0f;
    };
    EXPECT_GT(veil(), 0.3f);
    road.runSeconds(0.25f);
    EXPECT_EQ(veil(), 0.0f);
    road.press("road.play");  // the tutorial comes up
    EXPECT_GT(veil(), 0.2f);
    EXPECT_FALSE(road.scene().find("transition.veil")->get<UiImage>()->raycastTarget) << "it takes no presses";
    road.runSeconds(0.25f);
    EXPECT_EQ(veil(), 0.0f);
}

// Gives the rectangle in canvas units with y growing downwards, so y plus height is the lower edge
// in the checks below.
UiRect rectOf(Scene& scene, const std::string& name) { return scene.find(name)->get<RectTransform>()->canvasRect(); }

// The comparisons are strict, so rectangles that only touch do not overlap: one from x = 0 to 10
// and another starting at 10 are apart.
bool rectsOverlap(const UiRect& a, const UiRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Width in canvas units of `text` in DejaVu Sans Bold at `size` (the renderer's font at scale 1).
int textWidth(const std::string& text, float size) {
    // The font is opened at a whole size, so fractions are rounded. A missing font or a failed
    // measurement gives -1, which the caller has to tell from a real width.
    TTF_Font* font = platform::Fonts::instance().get(static_cast<int>(std::lround(size)), true);
    int w = 0, h = 0;
    if (!font || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return -1;
    return w;
}

TEST(ScoreCards, TheWorldBestLineFitsSevenDigitsWithItsTrophyAndOfflineTheCardEndsBelowTheBest) {
    struct Case {
        const char* scene;
        const char* card;
        const char* line;
        const char* best;
    };
    for (const Case& c : {Case{"road", "road.score.card", "road.score.online", "road.score.best"},
                          Case{"stack", "stack.score.card", "stack.score.online", "stack.score.best"}}) {
        SCOPED_TRACE(c.card);
        RoadGame road;
        road.build(c.scene);
        road.run(1);
        Scene& scene = road.scene();
        // The panel is switched on directly, so the layout can be measured in both games without
        // playing to a game over.
        scene.find(c.card)->parent()->setActive(true);  // the score panel
        SceneObject& line = *scene.find(c.line);
        line.setActive(true);
        // The layout follows in the next frame, so one is run after each change before rectangles
        // are read.
        road.run(1);
        const UiText& number = *line.get<UiText>();
        const UiRect box = rectOf(scene, c.line);
        const int width = textWidth("9999999", number.fontSize);
        // A failed measurement of -1 would pass the fit check below, so it is ruled out first.
        ASSERT_GT(width, 0);
        EXPECT_LE(static_cast<float>(width), box.width);
        const UiRect trophy = rectOf(scene, std::string(c.line) + ".icon");
        EXPECT_LE(trophy.x + trophy.width, box.x);
        const UiRect card = rectOf(scene, c.card);
        EXPECT_GE(trophy.x, card.x);
        EXPECT_LE(box.x + static_cast<float>(width), card.x + card.width);
        const UiRect name = rectOf(scene, std::string(c.line) + ".name");
        EXPECT_LE(name.y + name.height, card.y + card.height);
        // Whatever its length, the number sits centred with its trophy; its caption and name too.
        const float middle = card.x + card.width * 0.5f;
        for (const std::string digits : {"7", "42", "512", "9999", "31415", "271828", "9999999"}) {
            SCOPED_TRACE(digits);
            line.get<UiText>()->text = digits;
            road.run(1);
            const UiRect at = rectOf(scene, c.line);
            const UiRect cup = rectOf(scene, std::string(c.line) + ".icon");
            // The right edge comes from the measured text, since the box may be wider than its
            // digits. With the trophy starting at 100, the number at 140 and a text 60 wide, the
            // pair spans 100 to 200 and its middle is 150.
            const float right = at.x + static_cast<float>(textWidth(digits, number.fontSize));
            EXPECT_NEAR((cup.x + right) * 0.5f, middle, 3.0f);
            const UiRect holder = rectOf(scene, std::string(c.line) + ".name");
            EXPECT_NEAR(holder.x + holder.width * 0.5f, middle, 0.5f);
            const UiRect caption = rectOf(scene, std::string(c.line) + ".caption");
            EXPECT_NEAR(caption.x + caption.width * 0.5f, middle, 0.5f);
            const UiRect best = rectOf(scene, c.best);
            // Half heights of 12 and 22 around the two centres mean that the caption's centre must
            // lie at least 34 units below that of the best score.
            EXPECT_GE(caption.y + caption.height * 0.5f - 12.0f, best.y + best.height * 0.5f + 22.0f)
                << "the caption clears the best score";
        }
        // Offline: the line is hidden and the card ends a little below the best score.
        line.setActive(false);
        road.run(1);
        const UiRect compact = rectOf(scene, c.card);
        const UiRect best = rectOf(scene, c.best);
        // `card` still holds the rectangle measured with the online line shown, so this proves
        // that the card has shrunk. The next two checks keep its lower edge between 0 and 40 units
        // below the best score.
        EXPECT_LT(compact.height, card.height);
        EXPECT_GE(compact.y + compact.height, best.y + best.height);
        EXPECT_LE(compact.y + compact.height - (best.y + best.height), 40.0f);
    }
}

TEST(ScoreCards, TheRoadScoreCardLeavesTheGemCounterInView) {
    RoadGame road;
    road.scene().find("road.score.panel")->setActive(true);
    // The card is taller with the online line than without it, so the overlap is checked in the
    // more crowded case.
    road.scene().find("road.score.online")->setActive(true);
    road.run(1);
    EXPECT_FALSE(rectsOverlap(rectOf(road.scene(), "road.score.card"), rectOf(road.scene(), "gems")));
    EXPECT_FALSE(rectsOverlap(rectOf(road.scene(), "road.score.card"), rectOf(road.scene(), "road.replay")));
}

}  // namespace
}  // namespace twotaps::testing
