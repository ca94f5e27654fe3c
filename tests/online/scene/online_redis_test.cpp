// The online services on a real redis-server: many devices at once, and a server that dies in the
// middle of a game.

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <hiredis/hiredis.h>

#include <gtest/gtest.h>

#include "app/desktop/server_command.h"

#include "core/device.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/trace.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "online/data_controller.h"
#include "online/leader_board_manager.h"
#include "online/sha1.h"
#include "online/submission.h"
#include "platform/redis/database_redis.h"
#include "stack/scene/stack_bot.h"
#include "support/app_scenes.h"
#include "support/redis_server.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

using db::Json;
using Clock = std::chrono::steady_clock;

/// Reads a node from the server through a client of its own.
Json readNode(const std::string& url, const std::string& password, const std::string& path) {
    // The client delivers through this queue and not an engine's, so the read works beside a
    // running scene or with none. Declared before the client, the queue also outlives it.
    MainThreadQueue queue;
    db::RedisDatabase client(queue, url, password);
    std::optional<Json> value;
    client.reference(path).addValueListener([&](const db::ValueEvent& event) { value = event.snapshot.value(); });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!value && Clock::now() < deadline) {
        // The listener runs inside drain(), on this thread, so `value` needs no lock; without this
        // call no answer would ever arrive.
        queue.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After ten seconds without an answer the caller gets a text, which fails its array or
    // equality check and shows the reason in the output.
    return value.value_or(Json("(no answer)"));
}

TEST(OnlineRedis, ThirtyTwoDevicesSubmittingAtOnceLoseNoUpdate) {
#ifdef TWOTAPS_SANITIZER_BUILD
    // 6,400 contended transactions take minutes when every instruction is instrumented; the
    // client's memory and thread safety are checked by the other Redis tests in these builds.
    GTEST_SKIP() << "contention stress runs in the optimised build";
#endif
    log::setStderrEnabled(false);
    testing::RedisServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    constexpr int kDevices = 32;
    constexpr int kScores = 100;
    // Scores rise with k, so each submission is a new best for its device: device 3 sends 103,
    // 203, up to 10003. Device numbers stay below 100, so no two devices ever send the same score
    // and the overall winner is unambiguous.
    const auto scoreOf = [](int device, int k) { return k * 100 + device; };
    std::atomic<int> failures{0};
    std::atomic<int> unfinished{0};
    // Holds every thread until all 32 clients exist, so that the submissions really compete and do
    // not follow one another as threads start.
    std::latch ready(kDevices);
    std::vector<std::thread> devices;
    for (int d = 0; d < kDevices; ++d) {
        devices.emplace_back([&, d] {
            // Each thread plays one device with a queue and a client of its own. `done` changes
            // only while this thread drains, so a plain int is enough; the two counters shared by
            // all threads are atomic.
            MainThreadQueue queue;
            db::RedisDatabase client(queue, server.url("game"));
            const std::string id = "device-" + std::to_string(d);
            const std::string name = "P" + std::to_string(d);
            int done = 0;
            const auto finished = [&](const auto& result) {
                ++done;
                if (!result.isCompleted()) ++failures;
            };
            ready.arrive_and_wait();
            for (int k = 1; k <= kScores; ++k) {
                const int32_t score = scoreOf(d, k);
                // As AddScore and the score screens' upload send them.
                online::submitTransaction(client, {"Leaders"},
                                          LeaderBoardManager::makeTransaction({score, name, id, "01/01/2026"}),
                                          finished);
                // Score and name go through one transaction, so a record can never be paired with
                // another device's name; the last two checks of this test rely on that.
                online::submitTransaction(client, {"score", "name"},
                                          DataController::recordTransaction({score, name, std::nullopt}), finished);
            }
            const auto deadline = Clock::now() + std::chrono::seconds(120);
            // Two submissions a round make 200 endings per device. They are counted only as the
            // queue is drained, so the thread has to keep draining until the last one or the
            // deadline.
            while (done < 2 * kScores && Clock::now() < deadline) {
                queue.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (done < 2 * kScores) ++unfinished;
        });
    }
    // The threads use this function's locals by reference, and the reads below need every write
    // finished, so all are joined first.
    for (std::thread& device : devices) device.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(unfinished.load(), 0);

    const Json leaders = readNode(server.url("game"), "", "Leaders");
    ASSERT_TRUE(leaders.is_array()) << leaders.dump();
    // 100 submissions from one device must leave one entry. More would mean a missed own entry,
    // fewer an update overwritten by another device.
    EXPECT_EQ(leaders.size(), static_cast<size_t>(kDevices));
    // -1 marks a device not seen yet, so a second entry for the same one is caught as the loop
    // reaches it.
    std::vector<int> best(kDevices, -1);
    for (const Json& entry : leaders) {
        const std::string id = entry.value("deviceID", "");
        // Takes the number behind the dash: "device-7" gives index 7.
        const int d = std::stoi(id.substr(id.find('-') + 1));
        EXPECT_EQ(best[static_cast<size_t>(d)], -1) << "two entries for " << id;
        best[static_cast<size_t>(d)] = entry.value("score", 0);
        EXPECT_EQ(entry.value("name", ""), "P" + std::to_string(d));
    }
    // The last round decides: device 0 ends at 10000 and device 31 at 10031.
    for (int d = 0; d < kDevices; ++d) EXPECT_EQ(best[static_cast<size_t>(d)], scoreOf(d, kScores)) << d;
    // The highest score of all is 100 * 100 + 31 = 10031, so the record must carry the name P31.
    EXPECT_EQ(readNode(server.url("game"), "", "score"), scoreOf(kDevices - 1, kScores));
    EXPECT_EQ(readNode(server.url("game"), "", "name"), "P" + std::to_string(kDevices - 1));
}

/// Loads the rule library for prefix "game" (as the default user: no ACL users).
void loadRules(int port, const std::string& password) {
    redisContext* context = redisConnect("127.0.0.1", port);
    ASSERT_TRUE(context && !context->err);
    const std::string library = app::rulesLibrary("game", "0123456789abcdef0123456789abcdef");
    // A server started with a password refuses other commands before this. The reply is not
    // checked here, since a failed login shows up as an error reply to the load below.
    auto* auth = static_cast<redisReply*>(redisCommand(context, "AUTH %s", password.c_str()));
    if (auth) freeReplyObject(auth);
    auto* reply =
        static_cast<redisReply*>(redisCommand(context, "FUNCTION LOAD REPLACE %b", library.data(), library.size()));
    ASSERT_TRUE(reply);
    // Success is a string reply with the library's name; an error has another type, and its text
    // goes into the failure message.
    EXPECT_EQ(reply->type, REDIS_REPLY_STRING) << (reply->str ? reply->str : "");
    freeReplyObject(reply);
    redisFree(context);
}

TEST(OnlineRedis, AStackGameGoesOnThroughAServerRestartAndItsWritesLand) {
    const std::string password = "s3cret-Pa55word";
    // With appendfsync set to always, a write is on disk before the server acknowledges it, so a
    // kill cannot lose what a client was told is done.
    testing::RedisServer server({"--requirepass", password, "--appendonly", "yes", "--appendfsync", "always"});
    ASSERT_TRUE(server.ok()) << server.error();
    // The library goes into the append-only file with the data, and comes back with them.
    loadRules(server.port(), password);
    testing::TestEngine t(true, 5);
    log::Capture logs;
    std::mutex traceMutex;
    std::vector<std::string> traceLines;
    // The lines are copied, as a view need not outlive the call, and the lock allows them to come
    // from several threads.
    trace::setSink([&](std::string_view line) {
        std::lock_guard lock(traceMutex);
        traceLines.emplace_back(line);
    });
    t.engine().preferences().setString("PlayerName", "Ann");
    twotaps::testing::AppScenes scenes;
    app::Settings& settings = scenes.settings;
    settings.game = "stack";
    settings.ads = "off";
    settings.autoplay = 1;
    {
        db::RedisDatabase client(t.engine().mainThread(), server.url("game"), password);
        t.engine().services().install<db::Database>(&client);
        t.build(scenes.scene("stack"));
        app::StackBot& bot = *t.scene().find("stack.bot")->get<app::StackBot>();
        bot.cutEvery = 0;
        DataController& data = *DataController::Instance();
        LeaderBoardManager& leaderboard = *LeaderBoardManager::Instance();
        const auto best = [&t] { return t.engine().preferences().getInt("PlayerScore"); };

        // One frame a millisecond or so of real time; the database client works on its own time.
        // The built-in player places one block more every game, so that each one is a new best.
        double longestFrame = 0.0;
        int gamesSeen = 0;
        const auto frame = [&] {
            const auto start = Clock::now();
            t.runFrames(1);
            // Measured before the sleep below, so it holds the frame's own work only and would
            // show a frame that waited for the server.
            longestFrame = std::max(longestFrame, std::chrono::duration<double>(Clock::now() - start).count());
            if (bot.gamesPlayed() > gamesSeen) {
                gamesSeen = bot.gamesPlayed();
                // One block more than last time makes the next game's score higher, so new bests
                // keep coming, during the outage as well.
                ++bot.blocksPerGame;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        const auto runUntil = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
            const auto deadline = Clock::now() + limit;
            while (!condition() && Clock::now() < deadline) frame();
            return condition();
        };
        // True once the whole round trip is done: the local best has become the server's record
        // under the right name, and the listener has brought back a board with this one entry. The
        // test for a positive best keeps it from holding before the first game has scored.
        const auto landed = [&] {
            return best() > 0 && data.highScoreFromServer == best() && data.nameOfPlayer == "Ann" &&
                   leaderboard.leaderBoard.size() == 1 && leaderboard.leaderBoard.front().score == best();
        };

        // Two finished games show that a later best replaces an earlier one while the server is
        // still up.
        ASSERT_TRUE(runUntil([&] { return gamesSeen >= 2 && landed(); }, std::chrono::seconds(30)));
        server.kill();
        const int64_t framesBefore = t.engine().frameCount();
        const int32_t bestBefore = best();
        const auto outageEnd = Clock::now() + std::chrono::seconds(2);
        // Plays on for the two seconds of the outage. The three-second limit is only a backstop,
        // so the result is not used.
        runUntil([&] { return Clock::now() >= outageEnd; }, std::chrono::seconds(3));
        // More than 500 frames in about two seconds means under 4 ms a frame on average, sleep
        // included.
        EXPECT_GT(t.engine().frameCount() - framesBefore, 500) << "the game stopped while the server was away";
        EXPECT_GT(best(), bestBefore) << "no new best while the server was away";
        // The best has risen locally, while the record and the board still hold what came before
        // the kill.
        EXPECT_FALSE(landed());
        EXPECT_FALSE(client.serverReachable()) << "the screens would not say the board is the last received";
        ASSERT_TRUE(server.restart());
        const int gamesAtRestart = gamesSeen;
        // At least one more game has to end after the restart, so that fresh submissions mix with
        // those queued during the outage.
        ASSERT_TRUE(runUntil([&] { return gamesSeen > gamesAtRestart; }, std::chrono::seconds(30)));
        // With the built-in player stopped the best no longer changes, so landed() compares
        // against a fixed value and does not chase each new game.
        bot.setEnabled(false);
        ASSERT_TRUE(runUntil(landed, std::chrono::seconds(20)))
            << "record " << data.highScoreFromServer << ", best " << best();

        EXPECT_TRUE(logs.countPrefix("Reconnected to the database") >= 1);
        EXPECT_TRUE(client.serverReachable());
        EXPECT_LT(longestFrame, 1.0) << "a frame waited for the database";
        EXPECT_EQ(logs.countPrefix("The transaction"), 0) << "a queued write failed";
        // Each attempt has exactly one completion, including those made while the server was down:
        // none was dropped and none ran to completion twice.
        EXPECT_EQ(logs.count("Transaction complete."), logs.countPrefix("Attempting to add score Ann "));
        const Json leaders = readNode(server.url("game"), password, "Leaders");
        ASSERT_TRUE(leaders.is_array() && leaders.size() == 1) << leaders.dump();
        EXPECT_EQ(leaders[0]["score"], best());
        // The entry identifies the device by the SHA-1 of its secret, so the secret itself does
        // not appear on the board.
        EXPECT_EQ(leaders[0]["deviceID"], online::sha1Hex(t.engine().device().secret()));
        EXPECT_EQ(readNode(server.url("game"), password, "score"), best());
        EXPECT_EQ(readNode(server.url("game"), password, "name"), "Ann");

        // The scene's components detach from the client as they go, so the scene is emptied and
        // the service cleared before the block ends and destroys the client.
        t.build([](Scene&) {});
        t.engine().services().install<db::Database>(nullptr);
    }
    // The sink refers to this function's mutex and vector, so it has to be removed before they go
    // out of scope.
    trace::setSink(nullptr);
    for (const std::string& line : logs.texts()) EXPECT_EQ(line.find(password), std::string::npos) << line;
    std::lock_guard lock(traceMutex);
    // Without at least one line the search below would pass without having looked at anything.
    EXPECT_FALSE(traceLines.empty());
    for (const std::string& line : traceLines) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

}  // namespace
}  // namespace twotaps
