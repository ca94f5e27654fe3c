// DataController on the in-process database: set-up and its retries, the mirrored fields, and the
// record that only rises with its holder's name.

#include <vector>

#include <gtest/gtest.h>

#include "core/device.h"
#include "online/data_controller.h"
#include "online_fixture.h"

namespace twotaps {
namespace {

using db::Json;
using testing::OnlineFixture;

// Plays frames against the fixture's in-process database and checks what the controller holds,
// logs and stores. Each test builds a scene, usually waits for set-up, then changes keys directly
// or ends a game through the helper, and runs frames until the effect shows. Set-up and database
// answers arrive over frames, so a positive result is awaited with a condition, while a result
// that must not happen gets a fixed number of frames to appear. The log is the evidence for
// attempts and refusals, so it is cleared wherever a count must start from nothing.
class DataControllerTest : public OnlineFixture {
protected:
    /// What the score screens of both games do at a game over with this device's best score.
    void gameOver(int32_t best, const std::string& playerName) {
        DataController& data = *DataController::Instance();
        // A tie stops here too: with 50 already known, a best of 50 uploads neither score nor
        // name. The check uses the local field, which may lag behind the database, so passing it
        // does not mean the record is beaten.
        if (data.highScoreFromServer >= best) return;
        data.highScoreFromServer = best;
        data.UploadHighScore(best);
        data.nameOfPlayer = playerName;
        data.UploadNameOfPlayer(data.nameOfPlayer);
    }
};

TEST_F(DataControllerTest, WithoutNetworkOrClientItTriesSixTimesHalfASecondApartThenStops) {
    struct Case {
        const char* what;
        bool reachable;
        bool client;
    };
    for (const Case& c : {Case{"offline", false, true}, Case{"no database client", true, false}}) {
        SCOPED_TRACE(c.what);
        logs.clear();
        t.engine().device().setNetworkReachable(c.reachable);
        // Each case takes away just one of the two needs: the first keeps the client but has no
        // network, the second has the network but a null client.
        t.engine().services().install<db::Database>(c.client ? &database : nullptr);
        build(false);
        DataController& data = *parts.data;
        std::vector<double> attempts;
        // Six attempts half a second apart span 2.5 s, so five seconds of frames leave time for a
        // seventh to show up if the retries did not stop.
        for (int frame = 0; frame < 5 * 60; ++frame) {
            const int before = logs.count(DataController::kNoNetwork);
            t.runFrames(1);
            if (logs.count(DataController::kNoNetwork) > before) attempts.push_back(t.engine().time());
        }
        ASSERT_EQ(attempts.size(), 6u);
        // Attempts can only fall on frames, so the gap may be off by a frame and a half: about
        // 0.475 to 0.525 s passes.
        for (size_t i = 1; i < attempts.size(); ++i) EXPECT_NEAR(attempts[i] - attempts[i - 1], 0.5, 1.5 / 60.0);
        // Counts the retries and not the first attempt: six attempts give 5.
        EXPECT_EQ(data.countReconnect, 5);
        EXPECT_FALSE(logs.contains(DataController::kSetUpDone));
        EXPECT_FALSE(data.highScoreRef() || data.namePlayerRef());

        // Both needs are back, but the controller has already given up, so the game over below
        // must write nothing.
        t.engine().services().install<db::Database>(&database);
        t.engine().device().setNetworkReachable(true);
        gameOver(10, "Ann");
        t.runFrames(10);
        EXPECT_TRUE(read("score").is_null());
        EXPECT_TRUE(read("name").is_null());
        EXPECT_EQ(data.highScoreFromServer, 10) << "the caller's value stays";
    }
}

TEST_F(DataControllerTest, NetworkBackOnTheThirdAttemptCompletesSetUp) {
    t.engine().device().setNetworkReachable(false);
    build(false);
    ASSERT_TRUE(runUntil([&] { return logs.count(DataController::kNoNetwork) == 2; }));
    // Two attempts have failed and the third is still half a second away, so it is the first to
    // find the network.
    t.engine().device().setNetworkReachable(true);
    ASSERT_TRUE(setUpDone());
    t.runFrames(5 * 60);
    EXPECT_EQ(parts.data->countReconnect, 2);
    EXPECT_EQ(logs.count(DataController::kNoNetwork), 2);
    EXPECT_EQ(logs.count(DataController::kSetUpDone), 1);
    EXPECT_TRUE(parts.data->highScoreRef() && parts.data->namePlayerRef());
}

TEST_F(DataControllerTest, FieldsMirrorTheKeysAndFallBackToTheirDefaults) {
    write("AndroidAppID", "app-1");
    write("RewardAndroid", "reward-1");
    build(false);
    DataController& data = *parts.data;
    EXPECT_EQ(data.highScoreFromServer, 0);
    ASSERT_TRUE(setUpDone());
    // The default name appears only after set-up, so it is awaited. The ID checks below do not
    // wait: those values must have arrived by then as well.
    ASSERT_TRUE(runUntil([&] { return data.nameOfPlayer == "Anonymous"; }));
    EXPECT_EQ(data.highScoreFromServer, 0);
    EXPECT_EQ(data.AndroidID, "app-1");
    EXPECT_EQ(data.rewardAndroidID, "reward-1");
    EXPECT_EQ(data.bannerAndroidID, "");

    write("score", 12);
    write("name", "Bo");
    ASSERT_TRUE(runUntil([&] { return data.highScoreFromServer == 12 && data.nameOfPlayer == "Bo"; }));

    // A value that is not a decimal 32-bit integer is logged and the last good one stays.
    for (const Json& bad : {Json("twelve"), Json(5000000000LL), Json(2.5), Json{{"a", 1}}}) {
        SCOPED_TRACE(bad.dump());
        // Without this the message from the previous bad value would satisfy the count at once.
        logs.clear();
        write("score", bad);
        ASSERT_TRUE(runUntil([&] { return logs.countPrefix("DataController: the stored \"score\"") == 1; }));
        EXPECT_EQ(data.highScoreFromServer, 12);
    }
    // Text is accepted when it is a decimal integer, unlike "twelve" above.
    write("score", "42");
    ASSERT_TRUE(runUntil([&] { return data.highScoreFromServer == 42; }));

    write("name", nullptr);
    // The mirrored score may fall, here from 42 to 0: only uploads are bound to rise.
    write("score", nullptr);
    write("AndroidAppID", nullptr);
    ASSERT_TRUE(runUntil(
        [&] { return data.nameOfPlayer == "Anonymous" && data.highScoreFromServer == 0 && data.AndroidID.empty(); }));
}

TEST_F(DataControllerTest, TheRecordOnlyRisesAndKeepsItsHoldersName) {
    build(false);
    DataController& data = *parts.data;
    ASSERT_TRUE(setUpDone());
    write("score", 50);
    write("name", "Zed");
    ASSERT_TRUE(runUntil([&] { return data.highScoreFromServer == 50; }));

    // This device has not heard of 50 yet when its game ends with 30.
    data.highScoreFromServer = 0;
    gameOver(30, "Ann");
    ASSERT_TRUE(
        runUntil([&] { return logs.contains("DataController: the shared best score is 50; 30 was not uploaded"); }));
    EXPECT_EQ(read("score"), 50);
    EXPECT_EQ(read("name"), "Zed");
    // The game over had set these fields to 30 and "Ann"; they must be back to the stored record
    // by the time the refusal is logged.
    EXPECT_EQ(data.highScoreFromServer, 50);
    EXPECT_EQ(data.nameOfPlayer, "Zed");

    gameOver(60, "Ann");
    ASSERT_TRUE(runUntil([&] { return read("score") == 60; }));
    // Read without another wait, so the name has to land together with the score.
    EXPECT_EQ(read("name"), "Ann");

    // A name on its own renames only the record this device holds.
    data.UploadNameOfPlayer("Annie");
    ASSERT_TRUE(runUntil([&] { return read("name") == "Annie"; }));
    write("score", 70);
    write("name", "Dee");
    data.UploadNameOfPlayer("Annie again");
    // A refused rename gives no condition to wait for, so frames are run to let a wrong write
    // surface.
    t.runFrames(20);
    EXPECT_EQ(read("name"), "Dee");
    EXPECT_EQ(read("score"), 70);
}

TEST_F(DataControllerTest, TwoDevicesBeatingTheRecordAtOnceLeaveTheHigherWithItsName) {
    struct Case {
        int32_t mine;
        int32_t theirs;
    };
    for (const Case& c : {Case{40, 30}, Case{30, 40}}) {
        SCOPED_TRACE(std::to_string(c.mine) + " against " + std::to_string(c.theirs));
        logs.clear();
        // Puts the record back below both scores: after the first case it stands at 40, which
        // would already beat the second case's 30.
        write("score", 10);
        write("name", "Old");
        build(false);
        DataController& data = *parts.data;
        ASSERT_TRUE(setUpDone());
        ASSERT_TRUE(runUntil([&] { return data.highScoreFromServer == 10; }));
        gameOver(c.mine, "Mine");
        // No frame runs between the two uploads, so neither side has seen the other's result when
        // it starts.
        const Task<db::TransactionOutcome> theirs = other.runMultiTransaction(
            {"score", "name"}, DataController::recordTransaction({c.theirs, "Theirs", std::nullopt}));
        ASSERT_TRUE(
            runUntil([&] { return theirs.isDone() && data.highScoreFromServer == std::max(c.mine, c.theirs); }));
        // Gives the lower score time to overwrite the higher one, if it could, before the final
        // state is read.
        t.runFrames(10);
        EXPECT_EQ(read("score"), std::max(c.mine, c.theirs));
        EXPECT_EQ(read("name"), c.mine > c.theirs ? "Mine" : "Theirs");
        EXPECT_EQ(data.nameOfPlayer, c.mine > c.theirs ? "Mine" : "Theirs");
    }
}

TEST_F(DataControllerTest, DestroyedWithOrWithoutSetUpItLeavesQuietly) {
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "after set-up" : "set-up never succeeded");
        t.engine().device().setNetworkReachable(online);
        build(false);
        if (online)
            ASSERT_TRUE(setUpDone());
        else
            ASSERT_TRUE(runUntil([&] { return logs.count(DataController::kNoNetwork) == 1; }));
        logs.clear();
        t.scene().destroy(*t.scene().find("DataController"));
        t.runFrames(2);
        EXPECT_EQ(DataController::Instance(), nullptr);
        // A listener left behind on this key would be called by the change, and a retry left
        // behind would log within the five seconds that follow, since the network stays off in the
        // first pass.
        write("score", 99);
        t.runFrames(5 * 60);
        for (const log::Capture::Line& line : logs.lines()) EXPECT_EQ(line.level, log::Level::Info) << line.text;
        EXPECT_EQ(logs.count(DataController::kNoNetwork), 0);
    }
}

}  // namespace
}  // namespace twotaps
