// A Redis server set up by `twotaps server setup`: what a game's credentials can still do, tried
// the way a cheating player would (redis-cli with the game's user), and the games still playing
// on the same server afterwards.

#include <hiredis/hiredis.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/desktop/server_command.h"
#include "core/log.h"
#include "online/leader_board_manager.h"
#include "online/sha1.h"
#include "platform/db/database_memory.h"
#include "platform/redis/database_redis.h"
#include "support/redis_server.h"

namespace twotaps {
namespace {

using db::Json;

/// A hiredis connection signed in as one user.
class As {
public:
    // Signing in is the first command on the connection. A failed sign-in does not throw; it shows
    // in ok(), and commands can still be sent afterwards.
    As(int port, const std::string& user, const std::string& password) : context_(redisConnect("127.0.0.1", port)) {
        const std::string reply = run({"AUTH", user, password});
        ok_ = reply == "OK";
    }
    ~As() { redisFree(context_); }
    bool ok() const { return ok_; }
    /// The reply as text: "ERROR: ..." for an error, "(nil)", an integer's digits, a text, or the
    /// texts of a list joined by newlines.
    std::string run(const std::vector<std::string>& args) {
        // ReplyPtr holds the reply until the function returns; describe() copies the text out
        // before that.
        const testing::ReplyPtr reply = testing::sendCommand(context_, args);
        return reply ? describe(reply.get()) : "(no reply)";
    }

private:
    static std::string describe(const redisReply* reply) {
        switch (reply->type) {
            case REDIS_REPLY_ERROR:
                return "ERROR: " + std::string(reply->str, reply->len);
            case REDIS_REPLY_NIL:
                return "(nil)";
            case REDIS_REPLY_INTEGER:
                return std::to_string(reply->integer);
            case REDIS_REPLY_ARRAY: {
                std::string all;
                // Recurses for nested lists and ends each element with a newline, the last one
                // too: a list of "a" and "b" becomes "a\nb\n".
                for (size_t i = 0; i < reply->elements; ++i) all += describe(reply->element[i]) + "\n";
                return all;
            }
            default:
                // Status replies such as OK end here together with plain strings. The length is
                // passed so that a zero byte inside does not cut the text.
                return std::string(reply->str, reply->len);
        }
    }
    redisContext* context_;
    bool ok_ = false;
};

std::string aclFile() {
    // mkdtemp writes the folder's name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/twotaps-acl-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a server is started with it. It lists admin alone; the game and operator accounts have to
    // come from the setup command. The folder holds nothing else, which lets callers delete it
    // through parent_path().
    std::ofstream(folder + "/users.acl") << "user admin on >admin-pw ~* &* +@all\n";
    return folder + "/users.acl";
}

// Secrets in the form that the rules accept: 64 lower-case hexadecimal digits. The attack table
// shows that upper case and a shorter text are refused.
const std::string kAlice(64, 'a');
const std::string kBob(64, 'b');

// One server serves all tests of this suite, and what a test writes stays there for the next. A
// new test should therefore compare with a state it has read itself, not with an exact content.
class ServerRules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        log::setStderrEnabled(false);
        acl = new std::string(aclFile());
        server = new testing::RedisServer({"--aclfile", *acl});
        ASSERT_TRUE(server->ok()) << server->error();
        ::setenv("TWOTAPS_DB_PASSWORD", "admin-pw", 1);
        ::setenv("TWOTAPS_GAME_PASSWORD", "game-pw", 1);
        ::setenv("TWOTAPS_OPERATOR_PASSWORD", "operator-pw", 1);
        // The URL names the user but no password; that one comes from the environment variable set
        // above.
        const std::string url = "redis://admin@127.0.0.1:" + std::to_string(server->port()) + "/game";
        ASSERT_EQ(app::runServerCommand({"setup", "--db", url}), 0);
        // Run again, it changes nothing and still succeeds.
        ASSERT_EQ(app::runServerCommand({"setup", "--db", url}), 0);
        ASSERT_EQ(app::runServerCommand({"check", "--db", url}), 0);
        ::unsetenv("TWOTAPS_DB_PASSWORD");
        ::unsetenv("TWOTAPS_GAME_PASSWORD");
        ::unsetenv("TWOTAPS_OPERATOR_PASSWORD");
        // This sign-in also proves that setup created the account, as the ACL file started with
        // admin alone.
        As game(server->port(), "game", "game-pw");
        ASSERT_TRUE(game.ok());
        // Two devices' entries and Alice's record, which every attack below must leave alone.
        ASSERT_EQ(game.run({"FCALL", "twotaps_submit", "0", kAlice, "500", "Alice", "01/01/2027"}), "1");
        ASSERT_EQ(game.run({"FCALL", "twotaps_submit", "0", kBob, "300", "Bob", "01/01/2027"}), "1");
        ASSERT_EQ(game.run({"FCALL", "twotaps_record", "0", kAlice, "500", "Alice"}), "1");
    }
    static void TearDownTestSuite() {
        // The server goes first, because its ACL file is in the folder removed next.
        delete server;
        std::filesystem::remove_all(std::filesystem::path(*acl).parent_path());
        delete acl;
    }

    /// Everything an attack could change, as the admin sees it.
    std::string state() {
        // Connects anew at each call, so the picture does not depend on the connection that the
        // attacks use.
        As admin(server->port(), "admin", "admin-pw");
        std::string all;
        for (const char* node : {"Leaders", "score", "name"})
            all += admin.run({"FCALL_RO", "twotaps_read", "0", node}) + "|";
        // DBSIZE shows an added or removed key, twotaps_own each device's own entry, FUNCTION LIST
        // WITHCODE a replaced library, ACL LIST a widened account, and appendonly the setting that
        // one of the attacks tries to change.
        for (const std::vector<std::string>& command :
             std::vector<std::vector<std::string>>{{"DBSIZE"},
                                                   {"FCALL_RO", "twotaps_own", "0", kAlice},
                                                   {"FCALL_RO", "twotaps_own", "0", kBob},
                                                   {"FUNCTION", "LIST", "WITHCODE"},
                                                   {"ACL", "LIST"},
                                                   {"CONFIG", "GET", "appendonly"}})
            all += admin.run(command) + "|";
        return all;
    }

    // Pointers, so that SetUpTestSuite and TearDownTestSuite decide when the server starts and
    // stops.
    static std::string* acl;
    static testing::RedisServer* server;
};

std::string* ServerRules::acl = nullptr;
testing::RedisServer* ServerRules::server = nullptr;

TEST_F(ServerRules, EveryAttackWithTheGamesCredentialsIsRefusedAndLeavesTheBoardAsItWas) {
    // The identifier that a board entry shows for Alice. Knowing it must not be enough to submit
    // in her name, which the table tries.
    const std::string aliceId = online::sha1Hex(kAlice);
    // Has the library name of the real rules, so a successful load would replace them, and the
    // code listing in state() would differ.
    const std::string lua = "#!lua name=twotaps\nredis.register_function('twotaps_version', function() return 9 end)";
    struct Attack {
        const char* what;
        std::vector<std::string> command;
        /// What the reply starts with.
        const char* reply;
    };
    // The start of the reply tells which barrier held. NOPERM is Redis turning the user away
    // before anything runs, REFUSED is a function rejecting its arguments, and 0 is a valid call
    // that changes nothing, such as 499 or 500 against Alice's 500. The score 2147483648 is 2^31,
    // one more than a signed 32-bit integer holds. The seven emoji would pass as 7 characters but
    // count as 14 UTF-16 units.
    const Attack attacks[] = {
        // Plain writes of the stored values.
        {"wipe the board", {"DEL", "game:Leaders"}, "ERROR: NOPERM"},
        {"rewrite the board", {"SET", "game:Leaders", "[]"}, "ERROR: NOPERM"},
        {"set the world best", {"SET", "game:score", "2000000000"}, "ERROR: NOPERM"},
        {"rename the record", {"SET", "game:name", "\"Mallory\""}, "ERROR: NOPERM"},
        {"change remote configuration", {"SET", "game:remote_config", "{\"number_of_gem\":1}"}, "ERROR: NOPERM"},
        {"change an ad identifier", {"SET", "game:AndroidAppID", "x"}, "ERROR: NOPERM"},
        {"guess the secret prefix", {"ZADD", "game:rules:0:board", "1e9", aliceId}, "ERROR: NOPERM"},
        {"rename a key", {"RENAME", "game:Leaders", "game:x"}, "ERROR: NOPERM"},
        {"expire a key", {"EXPIRE", "game:Leaders", "1"}, "ERROR: NOPERM"},
        {"flush everything", {"FLUSHALL"}, "ERROR: NOPERM"},
        {"flush the database", {"FLUSHDB"}, "ERROR: NOPERM"},
        // Finding the secret part, running code, changing the server.
        {"list the keys", {"KEYS", "*"}, "ERROR: NOPERM"},
        {"scan the keys", {"SCAN", "0"}, "ERROR: NOPERM"},
        {"run a script", {"EVAL", "return redis.call('FLUSHALL')", "0"}, "ERROR: NOPERM"},
        {"run a read-only script", {"EVAL_RO", "return 1", "0"}, "ERROR: NOPERM"},
        {"a transaction", {"MULTI"}, "ERROR: NOPERM"},
        {"read the configuration", {"CONFIG", "GET", "*"}, "ERROR: NOPERM"},
        {"change the configuration", {"CONFIG", "SET", "appendonly", "yes"}, "ERROR: NOPERM"},
        {"read the library's code", {"FUNCTION", "LIST", "WITHCODE"}, "ERROR: NOPERM"},
        {"replace the library", {"FUNCTION", "LOAD", "REPLACE", lua}, "ERROR: NOPERM"},
        {"delete the library", {"FUNCTION", "DELETE", "twotaps"}, "ERROR: NOPERM"},
        {"flush the functions", {"FUNCTION", "FLUSH"}, "ERROR: NOPERM"},
        {"call the admins' migration", {"FCALL", "twotaps_migrate", "0"}, "ERROR: NOPERM"},
        {"read the users", {"ACL", "LIST"}, "ERROR: NOPERM"},
        {"grant itself everything", {"ACL", "SETUSER", "game", "+@all", "~*"}, "ERROR: NOPERM"},
        {"watch every command", {"MONITOR"}, "ERROR: NOPERM"},
        {"list the clients", {"CLIENT", "LIST"}, "ERROR: NOPERM"},
        {"stop the server", {"SHUTDOWN", "NOSAVE"}, "ERROR: NOPERM"},
        {"make it a replica", {"REPLICAOF", "127.0.0.1", "1"}, "ERROR: NOPERM"},
        {"save over the disk", {"SAVE"}, "ERROR: NOPERM"},
        {"debug", {"DEBUG", "SLEEP", "0"}, "ERROR: "},
        // Messages.
        {"push to every device", {"PUBLISH", "game:channel/push", "{\"data\":{}}"}, "ERROR: NOPERM"},
        {"push to one device", {"PUBLISH", "game:channel/push-0123456789abcdef0123456789abcdef", "x"}, "ERROR: NOPERM"},
        {"announce remote configuration", {"PUBLISH", "game:remote_config", "{}"}, "ERROR: NOPERM"},
        {"find others' push channels", {"PUBSUB", "CHANNELS"}, "ERROR: NOPERM"},
        {"listen to every channel", {"PSUBSCRIBE", "game:*"}, "ERROR: NOPERM"},
        // The functions with what they must refuse.
        {"another device's public id",
         {"FCALL", "twotaps_submit", "0", aliceId, "900", "M", "01/01/2027"},
         "ERROR: REFUSED"},
        {"an upper-case secret",
         {"FCALL", "twotaps_submit", "0", std::string(64, 'A'), "900", "M", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a short secret", {"FCALL", "twotaps_submit", "0", "abc", "900", "M", "01/01/2027"}, "ERROR: REFUSED"},
        {"a negative score", {"FCALL", "twotaps_submit", "0", kAlice, "-1", "A", "01/01/2027"}, "ERROR: REFUSED"},
        {"a score past 2^31-1",
         {"FCALL", "twotaps_submit", "0", kAlice, "2147483648", "A", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a score in exponent form",
         {"FCALL", "twotaps_submit", "0", kAlice, "1e9", "A", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a score with leading zeros",
         {"FCALL", "twotaps_submit", "0", kAlice, "0900", "A", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a score with a space", {"FCALL", "twotaps_submit", "0", kAlice, " 900", "A", "01/01/2027"}, "ERROR: REFUSED"},
        {"a fractional score", {"FCALL", "twotaps_submit", "0", kAlice, "900.5", "A", "01/01/2027"}, "ERROR: REFUSED"},
        {"an empty name", {"FCALL", "twotaps_submit", "0", kAlice, "900", "", "01/01/2027"}, "ERROR: REFUSED"},
        {"a 13-character name",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "ABCDEFGHIJKLM", "01/01/2027"},
         "ERROR: REFUSED"},
        {"seven emoji (14 UTF-16 units)",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "😀😀😀😀😀😀😀", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a newline in the name",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "A\nerror: x", "01/01/2027"},
         "ERROR: REFUSED"},
        {"an escape in the name",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "A\x1b[31m", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a C1 control in the name",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "A\xc2\x85", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a line separator in the name",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "A\xe2\x80\xa8", "01/01/2027"},
         "ERROR: REFUSED"},
        {"invalid UTF-8", {"FCALL", "twotaps_submit", "0", kAlice, "900", "A\xff", "01/01/2027"}, "ERROR: REFUSED"},
        {"an overlong form",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "\xc0\x80", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a lone surrogate",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "\xed\xa0\x80", "01/01/2027"},
         "ERROR: REFUSED"},
        {"a 10 MB name",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", std::string(10 << 20, 'x'), "01/01/2027"},
         "ERROR: REFUSED"},
        {"a date in another form",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "A", "2027-01-01"},
         "ERROR: REFUSED"},
        {"a date that is no date",
         {"FCALL", "twotaps_submit", "0", kAlice, "900", "A", "32/13/2027"},
         "ERROR: REFUSED"},
        {"a lower score", {"FCALL", "twotaps_submit", "0", kAlice, "499", "Alice", "01/01/2027"}, "0"},
        {"the same score", {"FCALL", "twotaps_submit", "0", kAlice, "500", "Alice", "01/01/2027"}, "0"},
        {"rename another's record", {"FCALL", "twotaps_record", "0", kBob, "", "Mallory"}, "0"},
        {"lower the record", {"FCALL", "twotaps_record", "0", kBob, "499", "Bob"}, "0"},
        {"a record with a bad name", {"FCALL", "twotaps_record", "0", kBob, "900", "A\n"}, "ERROR: REFUSED"},
        {"read a node that is not public", {"FCALL_RO", "twotaps_read", "0", "rules"}, "ERROR: REFUSED"},
        {"read past the view", {"FCALL_RO", "twotaps_top", "0", "1000000"}, "ERROR: REFUSED"},
        {"a write through the read-only call",
         {"FCALL_RO", "twotaps_submit", "0", kBob, "900", "B", "01/01/2027"},
         "ERROR: NOPERM"},
        {"a function with a declared key",
         {"FCALL", "twotaps_submit", "1", "game:Leaders", kBob, "900", "B", "01/01/2027"},
         "ERROR: NOPERM"},
    };
    // A lower bound on the table's size, so that rows cannot quietly drop out of it in a later
    // edit.
    ASSERT_GE(std::size(attacks), 30u + 8u);
    // One connection is used for the whole table, so an accepted attack may also disturb the rows
    // after it: after an accepted MULTI, for example, later commands would be answered with
    // QUEUED.
    As game(server->port(), "game", "game-pw");
    ASSERT_TRUE(game.ok());
    // Taken once, before the first attack, and compared after each one, so a change is reported
    // under the name of the attack that made it.
    const std::string before = state();
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        const std::string reply = game.run(attack.command);
        // rfind with position 0 looks at the start alone, so a result of 0 means that the reply
        // begins with the expected text. The message is cut to 200 characters to keep a long reply
        // out of the log.
        EXPECT_EQ(reply.rfind(attack.reply, 0), 0u) << reply.substr(0, 200);
        EXPECT_EQ(state(), before);
    }
    // A forged notice changes nothing: the games read the value back and find it as it was.
    {
        MainThreadQueue queue;
        db::RedisDatabase client(queue, "redis://game@127.0.0.1:" + std::to_string(server->port()) + "/game",
                                 "game-pw");
        std::vector<Json> seen;
        client.reference("Leaders").addValueListener([&](const db::ValueEvent& event) {
            if (!event.error) seen.push_back(event.snapshot.value());
        });
        // Drains on this thread until the listener has been given count values, or until 10 s have
        // passed; seen is filled during the drains and needs no lock.
        const auto waitFor = [&](size_t count) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
                queue.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return seen.size() >= count;
        };
        // The first value has to be in before the notice is forged, so that there is a listening
        // client to mislead.
        ASSERT_TRUE(waitFor(1));
        const Json board = seen.front();
        ASSERT_EQ(board.size(), 2u);
        // The 1 is the number of subscribers that got the message. The game's user may publish on
        // this channel, unlike the ones in the table, so the protection has to be in how a client
        // treats the notice.
        EXPECT_EQ(game.run({"PUBLISH", "game:Leaders", "[{\"score\":2000000000,\"name\":\"Mallory\"}]"}), "1");
        // The games still play: a new device's score lands, and the listener hears it.
        const Task<Json> submitted =
            client.callRule("twotaps_submit", {std::string(64, 'c'), "700", "Carol", "02/01/2027"}, false);
        // The second value is expected to be the board with Carol on it; an extra event caused by
        // the forged notice alone would fail the size check below.
        ASSERT_TRUE(waitFor(2));
        // Looks at each value heard, not just the last, so a forged board shown for a moment would
        // be caught as well.
        for (const Json& value : seen) EXPECT_NE(value.dump().find("Alice"), std::string::npos) << value.dump();
        for (const Json& value : seen) EXPECT_EQ(value.dump().find("Mallory"), std::string::npos) << value.dump();
        // Alice, Bob and now Carol, whose 700 beats Alice's 500 and puts her first.
        EXPECT_EQ(seen.back().size(), 3u);
        EXPECT_EQ(seen.back()[0]["name"], "Carol");
        // Not waited for: the answer has to be there by the drain that brought the listener's
        // second value.
        ASSERT_TRUE(submitted.isDone());
        EXPECT_EQ(submitted.result()->value, 1);
    }
}

TEST_F(ServerRules, TheOperatorSendsPushMessagesAndTheGameCannot) {
    As op(server->port(), "operator", "operator-pw");
    ASSERT_TRUE(op.ok());
    // 0 is the number of receivers, so the message was allowed and simply found nobody listening.
    EXPECT_EQ(op.run({"PUBLISH", "game:channel/push", "{}"}), "0");
    // The value stays on the shared server. The attack test takes its own picture before it
    // starts, so the two tests can run in either order.
    EXPECT_EQ(op.run({"SET", "game:remote_config", "{\"number_of_gem\":25}"}), "OK");
    // The operator runs no game write either.
    EXPECT_EQ(op.run({"FCALL", "twotaps_submit", "0", kAlice, "900", "A", "01/01/2027"}).rfind("ERROR: NOPERM", 0), 0u);
    EXPECT_EQ(op.run({"SET", "game:Leaders", "[]"}).rfind("ERROR: NOPERM", 0), 0u);
}

TEST(ServerRulesLoad, TwentyDevicesSubmittingAtOnceToATwentyThousandEntryBoardLoseNothingInThreeRounds) {
    log::setStderrEnabled(false);
    testing::RedisServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string secretPart = "0123456789abcdef0123456789abcdef";
    // The start of the library's own keys. The secret part is fixed here so that the test can
    // write to them and count them directly.
    const std::string state = "game:rules:" + secretPart;
    {
        As admin(server.port(), "default", "");
        // A successful load answers with the library's name.
        ASSERT_EQ(admin.run({"FUNCTION", "LOAD", app::rulesLibrary("game", secretPart)}), "twotaps");
        // 20,000 other devices, written straight into the library's keys.
        std::vector<std::string> zadd = {"ZADD", state + ":board"};
        std::vector<std::string> hset = {"HSET", state + ":entries"};
        // Each device goes into both keys, the sorted set with its score and the hash with its
        // entry as JSON, so the two agree as they would after real submissions.
        for (int i = 0; i < 20000; ++i) {
            const std::string device = "old-" + std::to_string(i);
            zadd.insert(zadd.end(), {std::to_string(i), device});
            hset.insert(hset.end(),
                        {device, "{\"score\":" + std::to_string(i) + ",\"name\":\"P\",\"date\":\"01/01/2026\"," +
                                     "\"deviceID\":\"" + device + "\"}"});
        }
        // ZADD and HSET answer with the number of new members and fields, so 20000 shows that none
        // was lost or written twice.
        ASSERT_EQ(admin.run(zadd), "20000");
        ASSERT_EQ(admin.run(hset), "20000");
    }
    constexpr int kDevices = 20;
    constexpr int kRounds = 3;
    // Device 19 in round 3 gets 100000 + 3000 + 19 = 103019. The step of 1000 per round is larger
    // than the number of devices, so each submission beats that device's last one, and the lowest,
    // 101000, is above the 19,999 of the old entries.
    const auto scoreOf = [](int device, int round) { return 100000 + round * 1000 + device; };
    std::atomic<int> landed{0};
    // One slot per device. A thread writes to its own slot only, and the threads of a round are
    // joined before the next one starts, so no lock is needed.
    std::vector<std::string> failures(kDevices);
    for (int round = 1; round <= kRounds; ++round) {
        // A latch works once, so each round makes its own.
        std::latch ready(kDevices);
        std::vector<std::thread> devices;
        for (int d = 0; d < kDevices; ++d) {
            // d and round are copied, because d moves on while the thread runs. The rest is taken
            // by reference, which holds because the threads are joined before the round's locals
            // go away.
            devices.emplace_back([&, d, round] {
                // Each thread has its own queue and client, as separate devices would, and drains
                // that queue itself.
                MainThreadQueue queue;
                db::RedisDatabase client(queue, server.url("game"));
                // Waits until the other threads have built their clients too, so that the
                // submissions set off together and not one after another.
                ready.arrive_and_wait();
                char secret[65];
                // Pads to 64 digits, which with the closing zero fills the 65 bytes. Adding 1
                // makes device 0 end in 1.
                std::snprintf(secret, sizeof secret, "%064x", d + 1);
                const Task<Json> sent = client.callRule(
                    "twotaps_submit",
                    {secret, std::to_string(scoreOf(d, round)), "D" + std::to_string(d), "02/01/2027"}, false);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!sent.isDone() && std::chrono::steady_clock::now() < deadline) {
                    queue.drain();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // The answer has to be 1. A 0 would mean that the server did not see the score as
                // higher than that device's earlier one, which here would be a mistake in ordering
                // or storage.
                if (sent.isDone() && sent.result()->isCompleted() && sent.result()->value == 1)
                    ++landed;
                else
                    failures[static_cast<size_t>(d)] = sent.isDone() ? sent.result()->error : "no answer";
            });
        }
        // Needed before ready and devices go out of scope, and it also keeps a device's rounds in
        // order.
        for (std::thread& device : devices) device.join();
    }
    EXPECT_EQ(landed.load(), kDevices * kRounds);
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    As game(server.port(), "default", "");
    for (int d = 0; d < kDevices; ++d) {
        char secret[65];
        std::snprintf(secret, sizeof secret, "%064x", d + 1);
        const std::string own = game.run({"FCALL_RO", "twotaps_own", "0", secret});
        // The last round's score, 103000 + d, has to be the one kept for each device.
        EXPECT_NE(own.find("\"score\":" + std::to_string(scoreOf(d, kRounds))), std::string::npos) << own;
    }
    const Json top = Json::parse(game.run({"FCALL_RO", "twotaps_read", "0", "Leaders"}));
    // The public view stops at 50 entries although the board holds 20,020.
    ASSERT_EQ(top.size(), 50u);
    // Device 19 in round 3, with 103019, is the highest score of the whole test.
    EXPECT_EQ(top[0]["score"], scoreOf(kDevices - 1, kRounds));
    // Three rounds from one device update a single member, so the count grows by 20 and not by 60.
    EXPECT_EQ(game.run({"ZCARD", state + ":board"}), std::to_string(20000 + kDevices));
}

TEST(ServerSetup, CheckSaysWhatIsMissingAndSetupMovesAOneDocumentBoardOnce) {
    log::setStderrEnabled(false);
    const std::string acl = aclFile();
    testing::RedisServer server({"--aclfile", acl});
    ASSERT_TRUE(server.ok()) << server.error();
    {
        As admin(server.port(), "admin", "admin-pw");
        // A board of the one-document layout, as games wrote it before: device a twice, b once, and
        // an entry without a device; the record beside it.
        ASSERT_EQ(
            admin.run({"SET", "game:Leaders",
                       R"([{"score":5,"name":"Ann","date":"01/01/2026","deviceID":"a"},)"
                       R"({"score":9,"name":"Bob","date":"02/01/2026","deviceID":"b"},)"
                       R"({"score":7,"name":"Ann","date":"03/01/2026","deviceID":"a"},{"score":99,"name":"X"}])"}),
            "OK");
        // The values are stored as JSON, which is why the name in the next line has its own
        // quotes.
        ASSERT_EQ(admin.run({"SET", "game:score", "9"}), "OK");
        ASSERT_EQ(admin.run({"SET", "game:name", "\"Bob\""}), "OK");
    }
    ::setenv("TWOTAPS_DB_PASSWORD", "admin-pw", 1);
    ::setenv("TWOTAPS_GAME_PASSWORD", "game-pw", 1);
    ::setenv("TWOTAPS_OPERATOR_PASSWORD", "operator-pw", 1);
    const std::string url = "redis://admin@127.0.0.1:" + std::to_string(server.port()) + "/game";
    // Setup has not run yet, so check has to report the gaps through its exit code of 1.
    EXPECT_EQ(app::runServerCommand({"check", "--db", url}), 1);
    // A game meanwhile: one line says the rules are missing, and its writes fail without a retry.
    {
        log::Capture logs;
        MainThreadQueue queue;
        // Signs in as admin because the game account does not exist until setup creates it.
        db::RedisDatabase client(queue, "redis://admin@127.0.0.1:" + std::to_string(server.port()) + "/game",
                                 "admin-pw");
        const Task<Json> first = client.callRule("twotaps_submit", {kAlice, "10", "A", "02/01/2027"}, false);
        // A second call, to show that each call fails with its own error while the log line is
        // written once.
        const Task<Json> second = client.callRule("twotaps_submit", {kAlice, "11", "A", "02/01/2027"}, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!second.isDone() && std::chrono::steady_clock::now() < deadline) {
            queue.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The loop waited for the second call alone, so the first is checked here before its
        // result is read.
        ASSERT_TRUE(first.isDone() && second.isDone());
        EXPECT_NE(first.result()->error.find("no twotaps rules"), std::string::npos) << first.result()->error;
        EXPECT_NE(second.result()->error.find("no twotaps rules"), std::string::npos);
        EXPECT_EQ(logs.countPrefix("The database server at"), 1);
    }
    // Moves the old board into the rules' own keys. Device a has 5 and 7 and keeps 7, b keeps 9,
    // and the entry with 99 is dropped because it names no device.
    ASSERT_EQ(app::runServerCommand({"setup", "--db", url}), 0);
    const auto board = [&] {
        As game(server.port(), "game", "game-pw");
        // A multiset ignores the order of the rows but keeps equal ones, so a doubled entry would
        // show.
        std::multiset<std::string> rows;
        const Json view = Json::parse(game.run({"FCALL_RO", "twotaps_read", "0", "Leaders"}), nullptr, false);
        for (const Json& entry : view)
            rows.insert(entry.value("name", "") + "=" + std::to_string(entry.value("score", 0)));
        return rows;
    };
    // Each device's highest entry; the one without a device stays behind.
    EXPECT_EQ(board(), (std::multiset<std::string>{"Ann=7", "Bob=9"}));
    {
        As game(server.port(), "game", "game-pw");
        // The record is still 9: the 99 of the entry without a device did not become the world
        // best.
        EXPECT_EQ(game.run({"FCALL_RO", "twotaps_read", "0", "score"}), "9");
        EXPECT_EQ(game.run({"FCALL_RO", "twotaps_read", "0", "name"}), "\"Bob\"");
        // The moved entries belong to no device's secret: nobody can claim them.
        EXPECT_EQ(game.run({"FCALL", "twotaps_submit", "0", kAlice, "8", "Ann", "02/01/2027"}), "1");
    }
    // Run again, it moves nothing: the board keeps what was written since.
    ASSERT_EQ(app::runServerCommand({"setup", "--db", url}), 0);
    // Two rows named Ann are right here. An entry belongs to a device and not to a name, and the 8
    // was sent with Alice's secret, which is not the device behind the moved 7.
    EXPECT_EQ(board(), (std::multiset<std::string>{"Ann=7", "Ann=8", "Bob=9"}));
    EXPECT_EQ(app::runServerCommand({"check", "--db", url}), 0);
    ::unsetenv("TWOTAPS_DB_PASSWORD");
    ::unsetenv("TWOTAPS_GAME_PASSWORD");
    ::unsetenv("TWOTAPS_OPERATOR_PASSWORD");
    std::filesystem::remove_all(std::filesystem::path(acl).parent_path());
}

TEST(ServerRulesConformance, OneTableOfSubmissionsGivesTheSameBoardInProcessAndOnARulesServer) {
    log::setStderrEnabled(false);
    // The devices: a label, its secret (the rules server's identity) and the in-process id.
    struct Submission {
        const char* what;
        // One letter stands for the device on both sides: as it is for the in-process identifier,
        // repeated 64 times as the secret on the rules server.
        char device;
        int32_t score;
        std::string name;
    };
    // The rows build on one another, so their order matters. Device a goes from 100 to 150, then
    // the equal 150 and the lower 120 change nothing, not even the name. Device b has three rows
    // refused, then 90 and 95 land. That leaves Ann=150 and Bob=95.
    const Submission table[] = {
        {"first, on an absent node", 'a', 100, "Ann"},
        {"higher", 'a', 150, "Ann"},
        {"equal", 'a', 150, "Ann 2"},
        {"lower", 'a', 120, "Ann 3"},
        {"bad name", 'b', 200, "B\x1b[31m"},
        {"name too long", 'b', 200, "Bobbobbobbobb"},
        {"bad score", 'b', -5, "Bob"},
        {"another device", 'b', 90, "Bob"},
        {"another device, higher", 'b', 95, "Bob"},
    };
    // "Another device's identifier" has no in-process form (the device's own database): on the
    // rules server it is refused, below.
    const auto boardOf = [](const Json& list) {
        // Compares names and scores alone, because the same device has a different identifier on
        // each side.
        std::multiset<std::string> rows;
        for (const Json& entry : list)
            rows.insert(entry.value("name", "") + "=" + std::to_string(entry.value("score", 0)));
        return rows;
    };
    const std::string date = "02/01/2027";

    MainThreadQueue memoryQueue;
    // The path is the same in each run, so the folder is emptied first; a board left from an
    // earlier run would spoil the first row, which needs an absent node.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "twotaps-conformance";
    std::filesystem::remove_all(folder);
    Json inProcess;
    {
        db::MemoryDatabase memory(memoryQueue, folder);
        for (const Submission& s : table) {
            // Each transaction is waited for before the next one starts, so the rows apply in
            // table order.
            const Task<db::TransactionOutcome> done = memory.runTransaction(
                "Leaders", LeaderBoardManager::makeTransaction({s.score, s.name, std::string(1, s.device), date}));
            while (!done.isDone()) memoryQueue.drain();
        }
        // A separate flag, because inProcess starts as null and could not show whether the
        // listener has been called.
        bool read = false;
        memory.reference("Leaders").addValueListener([&](const db::ValueEvent& event) {
            inProcess = event.snapshot.value();
            read = true;
        });
        while (!read) memoryQueue.drain();
    }
    // The database went out of scope just above, so it no longer uses the folder.
    std::filesystem::remove_all(folder);

    testing::RedisServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    {
        As admin(server.port(), "default", "");
        EXPECT_EQ(admin.run({"FUNCTION", "LOAD", app::rulesLibrary("game", "0123456789abcdef0123456789abcdef")}),
                  "twotaps");
    }
    As game(server.port(), "default", "");
    // The answers are not looked at here, as refused rows are part of the table; what counts is
    // the board they leave.
    for (const Submission& s : table)
        game.run({"FCALL", "twotaps_submit", "0", std::string(64, s.device), std::to_string(s.score), s.name, date});
    // Another device's public identifier as its proof: refused, the board as it was.
    EXPECT_EQ(game.run({"FCALL", "twotaps_submit", "0", online::sha1Hex(std::string(64, 'a')), "999", "M", date})
                  .rfind("ERROR: REFUSED", 0),
              0u);
    const Json onServer = Json::parse(game.run({"FCALL_RO", "twotaps_read", "0", "Leaders"}));
    // The two boards are first compared with each other, then with the expected rows, since both
    // sides could share the same mistake.
    EXPECT_EQ(boardOf(inProcess), boardOf(onServer)) << inProcess.dump() << "\n" << onServer.dump();
    EXPECT_EQ(boardOf(onServer), (std::multiset<std::string>{"Ann=150", "Bob=95"}));
}

}  // namespace
}  // namespace twotaps
