/*
 * Plays whole road games through a simulated engine, pressing buttons by object name and stepping
 * frames, then checks panels, flags, time scale and saved files. A typical case builds a RoadGame,
 * starts a game, arranges the walls so that the crash point is known, and runs the clock past the
 * explosion to the score panel. Walls must be arranged after the start, because the road has no
 * tiles before it. The score cases also follow the best score out to its file or to an in-memory
 * database. Waits are in game seconds, so each one has to outlast the animation or delay before
 * the next check.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ads/reward_manager.h"
#include "core/device.h"
#include "core/files.h"
#include "core/log.h"
#include "online/data_controller.h"
#include "platform/db/database_memory.h"
#include "road/play_state.h"
#include "road_test_scene.h"

namespace twotaps::testing {
namespace {

// The temporary stream closes at the end of the statement, so the text has been handed to the file
// before a caller goes on to start the game. Earlier contents are replaced.
void writeFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
// An unreadable file gives "<missing>", which keeps it apart from a file that exists but is empty.
std::string readFile(const std::filesystem::path& path) { return files::readAll(path).bytes.value_or("<missing>"); }

TEST(RoadFlow, TheTutorialComesOnlyBeforeTheFirstGame) {
    RoadGame road;
    GameController& game = road.game();
    EXPECT_TRUE(road.shown(game.HomePanel));
    road.press("road.play");
    EXPECT_TRUE(road.shown(game.TutorialPanel));
    // The road is laid when a game starts, so no tile may exist while the tutorial is still up.
    EXPECT_EQ(road.ground().childCount(), 0);
    road.press("road.tutorial");
    road.run(1);
    EXPECT_FALSE(road.shown(game.TutorialPanel));
    EXPECT_TRUE(game.GameStarted_);

    // Quit from the pause popup, play again: straight into a game, at score 0.
    game.CurrentScore = 4;
    road.runSeconds(0.5f);
    road.press("road.pause");
    road.press("road.quit");
    EXPECT_EQ(road.engine().timeScale(), 1.0f);  // at once
    EXPECT_TRUE(road.shown(game.HomePanel));
    EXPECT_FALSE(game.GameStarted_);
    road.press("road.play");
    road.run(1);
    EXPECT_FALSE(road.shown(game.TutorialPanel));
    EXPECT_TRUE(game.GameStarted_);
    // The 4 set before quitting must not carry over into the new game, neither in the counter nor
    // in its label.
    EXPECT_EQ(game.CurrentScore, 0);
    EXPECT_EQ(game.ScoreText->text, "0");
}

TEST(RoadFlow, PauseStopsTheGameAndResumeRestartsItWhenThePopupHasShrunk) {
    RoadGame road;
    road.startGame();
    road.runSeconds(0.5f);
    road.press("road.pause");
    EXPECT_TRUE(road.game()._isPauseGame);
    EXPECT_EQ(road.engine().timeScale(), 0.0f);
    const Vector3 at = road.player()->object().position();
    road.runSeconds(1.0f);
    EXPECT_TRUE(road.player()->object().position().exactlyEquals(at));
    SceneObject& popup = *road.scene().find("road.pause.card");
    EXPECT_EQ(popup.localScale().x, 1.0f);  // grown on unscaled time

    road.press("road.resume");
    // At 60 frames a second the shrink of 0.3 s takes about 18 frames. The checks bracket its end:
    // still paused two frames before it, running again once those two have passed.
    road.run(TestEngine::framesFor(0.3f) - 2);
    EXPECT_EQ(road.engine().timeScale(), 0.0f);
    EXPECT_TRUE(road.game()._isPauseGame);
    road.run(2);
    EXPECT_EQ(road.engine().timeScale(), 1.0f);
    EXPECT_FALSE(road.game()._isPauseGame);
    EXPECT_FALSE(road.scene().find("road.pause.panel")->activeSelf());
    // The flag and the time scale alone would not prove that the runner moves again, so a few
    // frames are run and its position is compared with the paused one.
    road.run(5);
    EXPECT_FALSE(road.player()->object().position().exactlyEquals(at));
}

TEST(RoadFlow, AnEarlyGameOverLeavesTheHintUntilTheNextGame) {
    RoadGame road;
    road.startGame();
    // The runner starts in the first chosen colour and this wall gets another one, so the game
    // ends at tile 3 without a tap.
    road.onlyWall(3, 2);
    road.runSeconds(2.0f);
    ASSERT_TRUE(road.game().IsGameOver_);
    // The crash must come while the hint is still up; a later one would not exercise the case.
    EXPECT_LT(road.engine().time(), 2.3);
    road.runSeconds(2.0f);
    EXPECT_TRUE(road.game().TutorialTextGO->activeSelf());
    EXPECT_FALSE(road.shown(road.game().BoostSpeedButton));
    EXPECT_FALSE(road.shown(road.game().PauseButton));
    // The score panel is up after the explosion (1 s); its buttons after the 1.5 s grow.
    EXPECT_TRUE(road.shown(road.game().ScoreStatePanel));
    // Panel delay and growth add up to 2.5 s after the crash. The crash came before 2.3 s and at
    // least 5.0 s have been run by the end of this step, so at least 2.7 s have passed.
    road.runSeconds(1.0f);
    ASSERT_TRUE(road.shown(road.game().replayButton));
    road.runSeconds(0.6f);
    road.press("road.replay");
    // Without walls the second game outlasts the hint, so the hint can go and the boost button can
    // take its turn.
    road.noWalls();
    EXPECT_TRUE(road.game().TutorialTextGO->activeSelf());
    road.runSeconds(2.4f);
    EXPECT_FALSE(road.shown(road.game().TutorialTextGO));
    EXPECT_TRUE(road.shown(road.game().BoostSpeedButton));
}

TEST(RoadFlow, TheScorePanelWaitsForTheRewardOfferASecondAtMost) {
    // The score panel comes when the offer closes, or a second after the explosion ended while it
    // stays open; it comes under the offer then.
    for (const float closesAfter : {0.3f, 4.0f}) {
        SCOPED_TRACE("offer closed after " + std::to_string(closesAfter) + " s");
        RoadGame road;
        road.startGame();
        RewardManager* offer = RewardManager::Instance();
        ASSERT_NE(offer, nullptr);
        road.onlyWall(3, 1);
        ASSERT_TRUE(road.te().runUntil([&] { return road.game().IsGameOver_; }, 600));
        // The explosion lasts 1 s. Raising the offer flag halfway through means the offer is
        // already open when the explosion ends and the wait for it begins.
        road.runSeconds(0.5f);
        offer->isShowRewardPanel = true;  // as if the offer were on screen
        road.runSeconds(0.5f);            // the explosion ends
        // Closing after 0.3 s gives 0.3; closing after 4 s is capped by the longest wait and gives
        // 1.0.
        const float comesAfter = std::min(closesAfter, 1.0f);
        for (float t = 0.0f; t < 1.4f; t += 0.1f) {
            if (t >= closesAfter) offer->isShowRewardPanel = false;
            road.runSeconds(0.1f);
            // With 0.3 the panel must be up at the step ending at 0.6 s, with 1.0 at the one
            // ending at 1.3 s. Steps between the earliest moment and this limit are left
            // unchecked, since the poll may fall anywhere in them.
            const bool due = t + 0.1f > comesAfter + 0.2f + 0.01f;  // one poll of 0.2 s at most after it
            if (t + 0.1f < comesAfter - 0.01f) {
                EXPECT_FALSE(road.shown(road.game().ScoreStatePanel)) << t;
            }
            if (due) {
                EXPECT_TRUE(road.shown(road.game().ScoreStatePanel)) << t;
            }
        }
        // In the 4 s case the flag is still set here, which proves that the panel came up under an
        // open offer and not because it had closed.
        EXPECT_EQ(offer->isShowRewardPanel, closesAfter > 1.4f);
        offer->isShowRewardPanel = false;
    }
}

// One row of the best-score table: what the file holds before the game, and what the panel and the
// file must show after a game that scores `score`. A null `stored` keeps the created file, while
// an empty string overwrites it with nothing and counts as damage. With "7" stored and a score of
// 1, the best stays 7 and `setAside` is false.
struct BestCase {
    const char* name;
    const char* stored;  // nullptr: the file as the game created it
    int score;
    int best;
    const char* saved;
    bool setAside;
};

TEST(RoadFlow, TheScorePanelKeepsTheBestScoreAndSurvivesADamagedFile) {
    const BestCase cases[] = {
        {"first game", nullptr, 1, 1, "1", false}, {"equal score", "1", 1, 1, "1", false},
        {"lower score", "7", 1, 7, "7", false},    {"damaged file", "12abc", 1, 1, "1", true},
        {"empty file", "", 1, 1, "1", true},
    };
    for (const BestCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoadGame road;
        const std::filesystem::path file = road.te().dataDir() / "Score2.txt";
        EXPECT_EQ(readFile(file), "0");  // created at start
        // The file is replaced after the scene was built, so a row passes only if the game reads
        // the best score from disk later than that.
        if (c.stored) writeFile(file, c.stored);
        road.startGame();
        road.onlyWall(3, 0);
        road.onlyWall(5, 2);
        // The second onlyWall call hides the wall on tile 3, so it is shown again. The runner
        // passes it in the matching colour for one point and then crashes at tile 5.
        road.tile(3).child(0)->get<MeshRenderer>()->setEnabled(true);
        road.runSeconds(6.0f);
        ASSERT_TRUE(road.game().IsGameOver_);
        ASSERT_TRUE(road.shown(road.game().ScoreStatePanel));
        EXPECT_EQ(road.game().CurrentScore, c.score);
        EXPECT_EQ(road.game().currentScoreText->text, std::to_string(c.score));
        EXPECT_EQ(road.game().bestScoreText->text, std::to_string(c.best));
        EXPECT_EQ(readFile(file), c.saved);
        // Damaged text is not read as far as it goes: "12abc" must not become a best of 12. Its
        // bytes are kept unchanged beside the new file.
        if (c.setAside)
            EXPECT_EQ(readFile(file.string() + ".corrupt"), c.stored);
        else
            EXPECT_FALSE(files::exists(file.string() + ".corrupt"));
    }
}

// The shared best score: beaten when lower (uploaded with the player's name), hidden offline.
TEST(RoadFlow, TheScorePanelShowsAndRaisesTheOnlineBestScore) {
    for (bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        std::unique_ptr<db::MemoryDatabase> database;
        // Each pass gets its own empty store, so the score uploaded online cannot show up in the
        // offline pass.
        auto store = db::MemoryDatabase::makeStore();
        // The database needs the engine's main thread, so it is made inside the set-up callback.
        // The engine gets only a raw pointer; the owner is declared before the game and therefore
        // destroyed after it.
        RoadGame road(1, [&](Engine& engine) {
            database = std::make_unique<db::MemoryDatabase>(engine.mainThread(), store);
            engine.services().install<db::Database>(database.get());
        });
        ASSERT_NE(DataController::Instance(), nullptr);
        road.runSeconds(0.2f);  // set-up and the first value events
        road.startGame();
        road.noWalls();
        road.onlyWall(3, 0);
        road.onlyWall(5, 1);
        road.tile(3).child(0)->get<MeshRenderer>()->setEnabled(true);
        road.runSeconds(3.0f);
        ASSERT_TRUE(road.game().IsGameOver_);
        // The network state is switched once the game is over but before the panel is examined, so
        // the panel has to act on the state at that time.
        road.te().engine().device().setNetworkReachable(online);
        road.runSeconds(3.0f);
        ASSERT_TRUE(road.shown(road.game().ScoreStatePanel));
        UiText& label = *road.game().highScoreFromServerText;
        EXPECT_EQ(label.object().activeSelf(), online);
        if (online) {
            EXPECT_EQ(label.text, "1");
            EXPECT_EQ(road.game().nameOfPlayerFromSever->text, "Anonymous");
            road.runSeconds(0.5f);
            // The database's own change event has come back with the uploaded record.
            EXPECT_EQ(DataController::Instance()->highScoreFromServer, 1);
            EXPECT_EQ(DataController::Instance()->nameOfPlayer, "Anonymous");
        }
        road.te().engine().device().setNetworkReachable(true);
        road.te().build([](Scene&) {});  // the components detach before the client goes
        road.te().engine().services().install<db::Database>(nullptr);
    }
}

TEST(RoadFlow, TheScorePanelComesUpWhenNothingCanBeSaved) {
    RoadGame road;
    road.startGame();
    road.onlyWall(3, 1);
    std::filesystem::remove_all(road.te().dataDir());  // every read and write now fails
    road.runSeconds(4.0f);
    ASSERT_TRUE(road.game().IsGameOver_);
    EXPECT_TRUE(road.shown(road.game().ScoreStatePanel));
    // The runner crashed at its first wall with no points and no stored best can be read, so the
    // label falls back to 0.
    EXPECT_EQ(road.game().bestScoreText->text, "0");
}

}  // namespace
}  // namespace twotaps::testing
