// LeaderBoardManager on the in-process database, in the scene the app builds: submissions, what the
// transaction keeps, the listener's copy and the panel's rows; and the player's own row on a
// rules server, whose board holds the best fifty only.

#include <hiredis/hiredis.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/desktop/server_command.h"

#include "core/device.h"
#include "core/preferences.h"
#include "online/leader_board_manager.h"
#include "online/score_text.h"
#include "online_fixture.h"
#include "platform/redis/database_redis.h"
#include "support/redis_server.h"

namespace twotaps {
namespace {

using db::Json;
using testing::OnlineFixture;

// Shared steps for the cases: a submission that waits for its transaction to end, entries in the
// stored shape, and panel rows flattened to strings, so that one comparison covers rank, name,
// score and date. The helpers that go through manager() need build() first, since that is what
// fills parts.
class LeaderBoardTest : public OnlineFixture {
protected:
    LeaderBoardManager& manager() { return *parts.leaderboard; }
    /// Submits and waits for the transaction's last log line.
    void submit(int32_t score) {
        // Counted before AddScore, so that the lines of earlier submissions cannot end the wait.
        // Both endings count, the completed one and those starting with "The transaction". A
        // submission refused for its score or name starts no transaction, so it would use up the
        // frames and fail here.
        const int before = logs.count("Transaction complete.") + logs.countPrefix("The transaction");
        manager().AddScore(score);
        ASSERT_TRUE(runUntil(
            [&] { return logs.count("Transaction complete.") + logs.countPrefix("The transaction") > before; }));
    }
    static Json entry(int score, const std::string& name, const std::string& device) {
        return Json{{"score", score}, {"name", name}, {"date", "01/02/2026"}, {"deviceID", device}};
    }
    /// The rows built, as "rank|name|score|date".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // Follows the manager's own list, so index 0 is the first row and tests can address a rank
        // as index plus one.
        for (const Ref<SceneObject>& row : manager().listLeaderboardItems)
            out.push_back(texts(*row->get<LeaderBoardItem>()));
        return out;
    }
    static std::string texts(const LeaderBoardItem& item) {
        return item.orderText->text + "|" + item.nameText->text + "|" + item.scoreText->text + "|" +
               item.dateText->text;
    }
    // Closing comes first because showing a panel that is already open keeps the rows it has; the
    // rows are built anew only on the next opening.
    void reopen() {
        manager().OnHideLeaderboard();
        manager().OnShowLeaderboard();
        t.runFrames(1);
    }
};

TEST_F(LeaderBoardTest, NoSubmissionWithoutAScoreOrAName) {
    struct Case {
        int32_t score;
        const char* name;
    };
    build();
    ASSERT_TRUE(runUntil([&] { return logs.contains("Received values for Leaders."); }));
    // Each case breaks one condition only: a zero score under a valid name, then a valid score
    // under an empty name.
    for (const Case& c : {Case{0, "Ann"}, Case{5, ""}}) {
        SCOPED_TRACE(c.score);
        t.engine().preferences().setString("PlayerName", c.name);
        manager().AddScore(c.score);
        // Gives a submission that did start the frames to reach the log and the store; without
        // them the two negative checks below would prove nothing.
        t.runFrames(10);
        // The captured log is not cleared between cases, so the count runs on: 1 after the zero
        // score, 2 after the empty name.
        EXPECT_EQ(logs.count("invalid score or name."), c.score == 0 ? 1 : 2);
        EXPECT_FALSE(logs.contains("Running Transaction..."));
        EXPECT_TRUE(read("Leaders").is_null());
    }
}

TEST_F(LeaderBoardTest, ADevicesEntryIsReplacedOnlyByAHigherScore) {
    t.engine().preferences().setString("PlayerName", "Ann");
    build();
    const std::string me = t.engine().device().identifier();
    submit(5);
    EXPECT_TRUE(logs.contains("Attempting to add score Ann 5"));
    Json leaders = read("Leaders");
    ASSERT_EQ(leaders.size(), 1u);
    // Comparing whole objects also catches a missing or an extra field. The node did not exist
    // before, so the first submission has to create the list itself.
    EXPECT_EQ(leaders[0], (Json{{"score", 5}, {"name", "Ann"}, {"date", online::leaderboardDate()}, {"deviceID", me}}));

    // Puts the other device behind this one's entry at index 0, so that the order after the next
    // submission shows how the replacement is made.
    write("Leaders/1", entry(7, "Bo", "their-device"));
    submit(9);
    leaders = read("Leaders");
    ASSERT_EQ(leaders.size(), 2u);
    // 9 beats the stored 5, so the old entry is taken out and the new one appended: the other
    // device moves from index 1 to 0 and this one ends up at 1.
    EXPECT_EQ(leaders[0]["deviceID"], "their-device");
    EXPECT_EQ(leaders[1]["score"], 9);
    EXPECT_TRUE(logs.contains("XXXXXXXXXX oldScore = 5  currentScore = 9"));

    // An equal score counts as not higher. Both 9 and 3 must leave the list as it was, order and
    // date included.
    for (const int32_t notHigher : {9, 3}) {
        submit(notHigher);
        EXPECT_EQ(read("Leaders"), leaders);
    }
    // Three of the four submissions met an entry of this device: 9, 9 again and 3. The first, 5,
    // found no list at all.
    EXPECT_EQ(logs.count("XXXXXXXXXXXX Found Player "), 3);
}

TEST_F(LeaderBoardTest, TheTransactionKeepsWhatItCannotRead) {
    t.engine().preferences().setString("PlayerName", "Ann");
    build();
    const std::string me = t.engine().device().identifier();
    const Json mine = Json{{"score", 10}, {"name", "Ann"}, {"date", online::leaderboardDate()}, {"deviceID", me}};
    // Eight elements, none of which counts as this device's entry: wrong types, missing fields, a
    // score that is text and one far beyond an integer's range.
    const Json odd = Json::parse(R"([{"score":5,"deviceID":"a"},7,"text",{"deviceID":12},{"score":"abc","deviceID":"b"},
                                     {"score":1e300,"deviceID":"c"},{"name":"no score"},[1,2]])");
    struct Case {
        const char* what;
        Json stored;
        Json expected;
    };
    Json withMine = odd;
    withMine.push_back(mine);
    // The own entry is handled by its score. Text cannot be compared, so it gives way to 10 and
    // the new entry goes to the end. 18446744073709551615, the largest unsigned 64-bit value,
    // still counts as higher than 10 and stays. Keys "0" and "4" collapse into a list in that
    // order, with the new entry third.
    const Case cases[] = {
        {"elements of every shape stay, in order", odd, withMine},
        {"an own entry with an unreadable score is replaced",
         Json::array({Json{{"score", "x"}, {"deviceID", me}}, entry(3, "Bo", "b")}),
         Json::array({entry(3, "Bo", "b"), mine})},
        {"an own entry with a huge score stays",
         Json::array({Json{{"score", 18446744073709551615ULL}, {"deviceID", me}}}),
         Json::array({Json{{"score", 18446744073709551615ULL}, {"deviceID", me}}})},
        {"positions with gaps become a list of the same elements",
         Json{{"0", entry(3, "Bo", "b")}, {"4", entry(4, "Cy", "c")}},
         Json::array({entry(3, "Bo", "b"), entry(4, "Cy", "c"), mine})},
        {"a node that is not a list is left alone", "broken", "broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole node, so nothing that an earlier case stored, such as this device's
        // 10, carries over into the next one.
        write("Leaders", c.stored);
        submit(10);
        EXPECT_EQ(read("Leaders"), c.expected);
    }
    // Only the last case stores something other than a list, so one line is expected over all
    // five.
    EXPECT_EQ(logs.countPrefix("LeaderBoardManager: the \"Leaders\" node holds a text, not a list"), 1);
}

TEST_F(LeaderBoardTest, ThePanelShowsTheBestFiftyRankedWithTheDevicesOwnRow) {
    t.engine().preferences().setString("PlayerName", "Ann");
    build();
    const std::string me = t.engine().device().identifier();
    Json leaders = Json::array();
    for (int i = 1; i <= 60; ++i) leaders.push_back(entry(i * 100, "P" + std::to_string(i), "d" + std::to_string(i)));
    // Index 54 is the entry for i = 55. The five entries for i = 56 to 60, worth 5600 to 6000,
    // stand above it.
    leaders[54] = entry(5500, "Old name", me);  // 6th best
    write("Leaders", leaders);
    // Waits for the manager's own copy, since the rows are built from that and not from the store;
    // opening earlier could show fewer entries.
    ASSERT_TRUE(runUntil([&] { return manager().leaderBoard.size() == 60; }));

    manager().OnShowLeaderboard();
    t.runFrames(1);
    EXPECT_TRUE(parts.panel->activeSelf());
    const std::vector<std::string> shown = rows();
    ASSERT_EQ(shown.size(), 50u);
    EXPECT_EQ(parts.leaderboard->leaderBoardContent->childCount(), 50);
    EXPECT_EQ(shown[0], "1.|P60|6.000|01/02/2026");
    // The stored entry says "Old name", yet the row carries the current PlayerName. The dot groups
    // thousands.
    EXPECT_EQ(shown[5], "6.|Ann|5.500|01/02/2026");
    // Ranks run down from i = 60, so rank 50 is i = 11 with 1100 points; the ten entries below it
    // get no row.
    EXPECT_EQ(shown[49], "50.|P11|1.100|01/02/2026");
    EXPECT_EQ(texts(*manager().playerItem), shown[5]);

    // New data shows only after the panel was closed and opened again.
    write("Leaders/60", entry(1000000, "Top", "d61"));
    // Index 60 is one past the last of the 60 entries, so the write adds a 61st. Its arrival must
    // be certain before the next check, which expects the open panel to ignore it.
    ASSERT_TRUE(runUntil([&] { return manager().leaderBoard.size() == 61; }));
    manager().OnShowLeaderboard();
    t.runFrames(1);
    EXPECT_EQ(rows(), shown);
    reopen();
    ASSERT_EQ(rows().size(), 50u);
    EXPECT_EQ(rows()[0], "1.|Top|1.000.000|01/02/2026");
    // The new best entry pushes this device from sixth to seventh.
    EXPECT_EQ(texts(*manager().playerItem), "7.|Ann|5.500|01/02/2026");
    // Still 50 after a second build: the rows of the first opening are gone and not added to.
    EXPECT_EQ(parts.leaderboard->leaderBoardContent->childCount(), 50);

    manager().OnHideLeaderboard();
    EXPECT_FALSE(parts.panel->activeSelf());
}

TEST_F(LeaderBoardTest, AnEntryWithoutAReadableScoreIsSkipped) {
    // Stored before the scene is built, so this is already in the first values the listener gets.
    // B has no score and C has one that is text, which accounts for the two skipped entries.
    write("Leaders", Json::parse(R"([{"score":5,"name":"A","deviceID":"a"},{"name":"B","deviceID":"b"},
                                     {"score":"lots","name":"C"},{"score":9,"name":"D","deviceID":"d"}])"));
    build();
    ASSERT_TRUE(runUntil([&] { return logs.contains("Received values for Leaders."); }));
    std::vector<std::string> names;
    for (const ElementLeaderBoard& e : manager().leaderBoard) names.push_back(e.name + "=" + std::to_string(e.score));
    EXPECT_EQ(names, (std::vector<std::string>{"A=5", "D=9"}));
    EXPECT_EQ(logs.countPrefix("LeaderBoardManager: the Leaders entry"), 2);
    EXPECT_TRUE(logs.contains("Leaders entry : D - 9"));
}

TEST_F(LeaderBoardTest, UnavailableDependenciesLeaveTheBoardEmpty) {
    // A client whose address cannot be used reports its dependencies as unavailable.
    db::RedisDatabase unusable(t.engine().mainThread(), "redis://not a host");
    // Has to be installed before build(), because the manager takes its database from the services
    // when the scene is built.
    t.engine().services().install<db::Database>(&unusable);
    build();
    // UnavailableOther stands for "not resolved yet" here, so the wait is for any other status;
    // the next check then names the one expected.
    ASSERT_TRUE(runUntil([&] { return manager().dependencyStatus != db::DependencyStatus::UnavailableOther; }));
    EXPECT_EQ(manager().dependencyStatus, db::DependencyStatus::UnavailableInvalid);
    EXPECT_TRUE(logs.contains("LeaderBoardManager: could not resolve all database dependencies: UnavailableInvalid"));
    t.runFrames(30);
    EXPECT_FALSE(logs.contains("Received values for Leaders."));
    manager().OnShowLeaderboard();
    EXPECT_TRUE(rows().empty());
    // The components detach from their client as they go, and `unusable` ends with this function,
    // before the fixture's destructor runs. So the scene is emptied first and the fixture's client
    // put back.
    t.build([](Scene&) {});
    t.engine().services().install<db::Database>(&database);
}

/// Runs `command` on the server at `port` as its default user; the reply's text or integer.
std::string onServer(int port, const std::vector<std::string>& command) {
    redisContext* context = redisConnect("127.0.0.1", port);
    // A failed connection can come back as null or as a context with err set; the second kind
    // still has to be freed.
    if (!context || context->err) {
        if (context) redisFree(context);
        return "(down)";
    }
    const testing::ReplyPtr reply = testing::sendCommand(context, command);
    // Integer replies carry no string, so they are converted. An error reply's text comes back
    // through str, which lets a failed comparison print the server's reason.
    std::string text = !reply                               ? "(no reply)"
                       : reply->type == REDIS_REPLY_INTEGER ? std::to_string(reply->integer)
                       : reply->str                         ? std::string(reply->str, reply->len)
                                                            : "";
    redisFree(context);
    return text;
}

TEST_F(LeaderBoardTest, OnARulesServerThePlayersRowShowsItsRankBelowTheBestFifty) {
    testing::RedisServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    // The server answers a successful load with the library's name. The prefix must match the one
    // in the client's URL below, or the two would use different keys.
    ASSERT_EQ(onServer(server.port(), {"FUNCTION", "LOAD", app::rulesLibrary("game", std::string(32, '0'))}),
              "twotaps");
    // 55 other devices, every one above the player's first score.
    for (int i = 1; i <= 55; ++i) {
        char secret[65];
        // Sixty-four hex digits and the terminator fill the buffer exactly. Each i gives a
        // different secret, so every submission counts as another device.
        std::snprintf(secret, sizeof secret, "%064x", i);
        ASSERT_EQ(onServer(server.port(), {"FCALL", "twotaps_submit", "0", secret, std::to_string(1000 + i * 10),
                                           "P" + std::to_string(i), "01/02/2026"}),
                  "1");
    }
    t.engine().preferences().setString("PlayerName", "Ann");
    {
        // The inner block ends the client's life before the server's, and before the fixture is
        // torn down.
        db::RedisDatabase client(t.engine().mainThread(), server.url("game"));
        t.engine().services().install<db::Database>(&client);
        build();
        // The client answers in real time.
        const auto waitFor = [&](const std::function<bool()>& done) {
            // runUntil limits frames, not time, and its frames could run out before a real server
            // replies. Here a short sleep follows each frame, and ten seconds is the limit.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                t.runFrames(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return done();
        };
        ASSERT_TRUE(waitFor([&] { return manager().leaderBoard.size() == 50; }));
        manager().AddScore(500);
        ASSERT_TRUE(waitFor([&] { return manager().ownStanding.has_value(); }));
        // All 55 others have at least 1010 points, so 500 ranks 56th. The received board stops at
        // 50, so this rank has to come from ownStanding.
        EXPECT_EQ(manager().ownStanding->rank, 56);

        reopen();
        const std::vector<std::string> shown = rows();
        ASSERT_EQ(shown.size(), 50u);
        EXPECT_EQ(shown.front(), "1.|P55|1.550|01/02/2026");
        // P55 leads with 1000 + 55 * 10 = 1550; fifty places down is P6 with 1060.
        EXPECT_EQ(shown.back(), "50.|P6|1.060|01/02/2026");
        const std::string today = online::leaderboardDate();
        EXPECT_EQ(texts(*manager().playerItem), "56.|Ann|500|" + today);
        t.runFrames(1);
        EXPECT_TRUE(t.scene().find("leaderboard.player")->activeSelf());

        // Into the best fifty: the row itself shows the player, and so does the own row.
        manager().AddScore(1305);
        ASSERT_TRUE(waitFor([&] { return !manager().ownStanding.has_value(); }));
        reopen();
        EXPECT_EQ(rows()[25], "26.|Ann|1.305|" + today);
        EXPECT_EQ(texts(*manager().playerItem), "26.|Ann|1.305|" + today);

        // Same order as for any local client: the scene goes while `client` still exists, then the
        // fixture's database returns.
        t.build([](Scene&) {});
        t.engine().services().install<db::Database>(&database);
    }
}

TEST_F(LeaderBoardTest, TheLeaderboardButtonsOpenAndCloseThePanel) {
    write("Leaders", Json::array({entry(7, "Bo", "b")}));
    build();
    ASSERT_TRUE(runUntil([&] { return manager().leaderBoard.size() == 1; }));
    t.engine().input().queuePressNamed("leaderboard.open");
    t.runFrames(2);
    ASSERT_TRUE(parts.panel->activeSelf());
    // Scores below ten are padded to two digits, hence "07".
    EXPECT_EQ(rows(), std::vector<std::string>{"1.|Bo|07|01/02/2026"});
    t.engine().input().queuePressNamed("leaderboard.close");
    t.runFrames(2);
    EXPECT_FALSE(parts.panel->activeSelf());
    EXPECT_TRUE(manager().isChangeLeaderboardList);

    // A later manager takes over and the earlier one goes.
    LeaderBoardManager* later = &t.scene().create("later").add<LeaderBoardManager>();
    t.runFrames(1);
    EXPECT_EQ(LeaderBoardManager::Instance(), later);
    // Only the component is gone; its scene object is still found by name.
    EXPECT_EQ(t.scene().find("LeaderBoardManager")->get<LeaderBoardManager>(), nullptr);
}

}  // namespace
}  // namespace twotaps
