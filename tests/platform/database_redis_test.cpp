// What only the Redis back-end has: a server that goes away and comes back, other writers on the
// same key, sign-in, and values other tools left on the server.

#include <hiredis/hiredis.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/database_test_util.h"
#include "platform/redis/database_redis.h"
#include "support/redis_server.h"

namespace twotaps {
namespace {

using db::Json;
using testing::Heard;
using testing::Pump;
using testing::recordInto;

/// A plain hiredis connection, for playing another program on the same server.
class RawClient {
public:
    explicit RawClient(int port) : context_(redisConnect("127.0.0.1", port)) {}
    ~RawClient() {
        if (context_) redisFree(context_);
    }
    bool ok() const { return context_ && !context_->err; }
    /// The reply as text ("(nil)" for nil, the message for an error).
    std::string command(std::initializer_list<std::string> args) {
        const testing::ReplyPtr reply = testing::sendCommand(context_, args);
        if (!reply) return "(no reply)";
        return reply->type == REDIS_REPLY_NIL       ? "(nil)"
               : reply->type == REDIS_REPLY_INTEGER ? std::to_string(reply->integer)
               : reply->str                         ? std::string(reply->str, reply->len)
                                                    : "";
    }

private:
    redisContext* context_;
};

class RedisDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::setStderrEnabled(false);
        ASSERT_TRUE(server.ok()) << server.error();
    }
    void TearDown() override { EXPECT_EQ(pump.misplaced(), 0); }

    MainThreadQueue queue;
    Pump pump{queue, true};
    testing::RedisServer server;
};

TEST_F(RedisDatabaseTest, ListenersResumeAndWaitingWritesLandInOrderAfterTheServerRestarts) {
    db::RedisDatabase database(queue, server.url("game"));
    Heard score;
    database.reference("score").addValueListener(recordInto(pump, score));
    ASSERT_TRUE(pump.until([&] { return score.size() == 1; }));
    ASSERT_TRUE(pump.await(database.setValue("score", 1))->isCompleted());
    ASSERT_TRUE(pump.until([&] { return score.size() == 2; }));

    server.kill();
    ASSERT_TRUE(pump.until([&] { return !database.connected(); }));
    std::vector<Task<Unit>> writes;
    for (int value : {2, 3, 4}) writes.push_back(database.setValue("score", value));
    auto transaction = database.runTransaction(
        "score", [](db::MutableData& data) { return db::TransactionResult::Success(data.value().get<int>() * 10); });
    ASSERT_TRUE(server.restart()) << server.error();

    ASSERT_TRUE(pump.until([&] { return score.size() == 7; }));
    // The restarted server lost its data: the listener hears that first, then each waiting write.
    EXPECT_EQ(score.texts(), (std::vector<std::string>{"absent", "1", "absent", "2", "3", "4", "40"}));
    for (const Task<Unit>& write : writes) EXPECT_TRUE(pump.await(write)->isCompleted());
    EXPECT_TRUE(pump.await(transaction)->value.committed);

    // Changes by another client reach the listener through the new subscription.
    db::RedisDatabase other(queue, server.url("game"));
    ASSERT_TRUE(pump.await(other.setValue("score", 5))->isCompleted());
    ASSERT_TRUE(pump.until([&] { return score.size() == 8; }));
    EXPECT_EQ(score.texts().back(), "5");
}

TEST_F(RedisDatabaseTest, WritesBeyondTheWaitingLimitAreRefusedAndLogged) {
    server.kill();
    db::RedisOptions options;
    options.maxWaiting = 3;
    db::RedisDatabase database(queue, server.url("game"), {}, options);
    log::Capture capture;
    std::vector<Task<Unit>> writes;
    for (int value = 1; value <= 5; ++value) writes.push_back(database.setValue("score", value));
    EXPECT_TRUE(pump.await(writes[3])->isFaulted());
    EXPECT_TRUE(pump.await(writes[4])->isFaulted());
    EXPECT_EQ(capture.countPrefix("The database client already has 3 writes waiting"), 2);

    ASSERT_TRUE(server.restart());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pump.await(writes[i])->isCompleted());
    RawClient raw(server.port());
    EXPECT_EQ(raw.command({"GET", "game:score"}), "3");
}

TEST_F(RedisDatabaseTest, ATransactionThatAlwaysLosesGivesUpAfter25Reruns) {
    db::RedisDatabase database(queue, server.url("game"));
    RawClient other(server.port());
    ASSERT_TRUE(other.ok());
    std::atomic<int> runs{0};
    // Another writer changes the key while every attempt is under way.
    auto result = pump.await(database.runTransaction("counter", [&](db::MutableData&) {
        const int run = ++runs;
        other.command({"SET", "game:counter", std::to_string(run)});
        return db::TransactionResult::Success(-1);
    }));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isFaulted());
    EXPECT_NE(result->error.find("26 times"), std::string::npos) << result->error;
    EXPECT_EQ(runs.load(), db::kMaxTransactionReruns + 1);
    EXPECT_EQ(other.command({"GET", "game:counter"}), "26");
}

TEST_F(RedisDatabaseTest, ValuesLeftByOtherToolsAreReadOrReportedButNeverOverwrittenByATransaction) {
    RawClient raw(server.port());
    raw.command({"SET", "game:Leaders", R"({"1":{"score":2},"0":{"score":7}})"});
    raw.command({"SET", "game:score", "not json {"});
    raw.command({"SET", "game:deep", std::string(100, '[') + std::string(100, ']')});
    db::RedisDatabase database(queue, server.url("game"));
    log::Capture capture;

    Heard leaders, score, deep;
    database.reference("Leaders").orderByChild("score").addValueListener(recordInto(pump, leaders));
    database.reference("score").addValueListener(recordInto(pump, score));
    database.reference("deep").addValueListener(recordInto(pump, deep));
    ASSERT_TRUE(pump.until([&] { return leaders.size() == 1 && score.size() == 1 && deep.size() == 1; }));
    EXPECT_TRUE(leaders.last().snapshot.value().is_array());
    EXPECT_EQ(leaders.last().snapshot.children().front().key(), "1");
    ASSERT_TRUE(score.last().error.has_value());
    EXPECT_EQ(score.last().error->code, db::kErrorMalformedValue);
    ASSERT_TRUE(deep.last().error.has_value());
    EXPECT_EQ(capture.countPrefix("The value stored at \"score\" cannot be read"), 1);

    const auto transaction = pump.await(
        database.runTransaction("score", [](db::MutableData&) { return db::TransactionResult::Success(1); }));
    EXPECT_TRUE(transaction->isFaulted());
    EXPECT_EQ(raw.command({"GET", "game:score"}), "not json {");

    // A plain write replaces the whole value, and the listener recovers.
    ASSERT_TRUE(pump.await(database.setValue("score", 3))->isCompleted());
    ASSERT_TRUE(pump.until([&] { return score.size() == 2; }));
    EXPECT_EQ(score.texts().back(), "3");
}

/// A change to a list that another program stored in a form of its own (spaces, an object of
/// positions) is made on the value, and the list is written in the client's stored form.
TEST_F(RedisDatabaseTest, AChangeToAListStoredInAnotherFormIsWrittenInTheStoredForm) {
    RawClient raw(server.port());
    db::RedisDatabase database(queue, server.url("game"));
    const auto change = [&](db::ListChange listChange) {
        return pump.await(database.reference("Leaders").runTransaction(
            [listChange](db::MutableData&) { return db::TransactionResult::Changed(listChange); }));
    };
    for (const char* stored : {R"([ {"score": 1}, {"score": 2} ])", R"({"1":{"score":2},"0":{"score":1}})"}) {
        SCOPED_TRACE(stored);
        raw.command({"SET", "game:Leaders", stored});
        const auto outcome = change({{0}, {Json{{"score", 3}}}});
        ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
        EXPECT_EQ(raw.command({"GET", "game:Leaders"}), R"([{"score":2},{"score":3}])");
    }
    // The client's own text, changed again by another program between two changes.
    ASSERT_TRUE(change({{}, {Json{{"score", 4}}}})->isCompleted());
    raw.command({"SET", "game:Leaders", R"([{"score":9}])"});
    ASSERT_TRUE(change({{}, {Json{{"score", 5}}}})->isCompleted());
    EXPECT_EQ(raw.command({"GET", "game:Leaders"}), R"([{"score":9},{"score":5}])");
}

TEST_F(RedisDatabaseTest, TheWritersOwnListenerHearsWhatEveryOtherClientReads) {
    // The writer does not parse its own writes again; what it hears must still be what the
    // stored text says, also for a text that is not UTF-8 (stored with replacement characters).
    db::RedisDatabase writer(queue, server.url("game"));
    db::RedisDatabase reader(queue, server.url("game"));
    Heard own, other;
    writer.reference("name").addValueListener(recordInto(pump, own));
    reader.reference("name").addValueListener(recordInto(pump, other));
    ASSERT_TRUE(pump.until([&] { return own.size() == 1 && other.size() == 1; }));
    for (const Json& value :
         {Json("Ann"), Json("bad \xff byte"), Json{{"0", 1}, {"1", Json{{"a", nullptr}, {"b", 2}}}}}) {
        SCOPED_TRACE(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        ASSERT_TRUE(pump.await(writer.setValue("name", value))->isCompleted());
        ASSERT_TRUE(pump.until([&] {
            return own.size() == other.size() && own.last().snapshot.value() == other.last().snapshot.value() &&
                   !own.last().snapshot.value().is_null();
        }));
        EXPECT_EQ(own.texts().back(), other.texts().back());
    }
    EXPECT_EQ(own.texts(), other.texts());
    EXPECT_EQ(own.texts().back(), R"([1,{"b":2}])");
    const auto outcome = pump.await(writer.runTransaction(
        "name", [](db::MutableData& data) { return db::TransactionResult::Success(data.value()[1]); }));
    ASSERT_TRUE(outcome && outcome->isCompleted());
    EXPECT_EQ(outcome->value.snapshot.value(), Json::parse(R"({"b":2})"));
    ASSERT_TRUE(pump.until([&] { return own.size() == 5 && other.size() == 5; }));
    EXPECT_EQ(own.texts(), other.texts());
}

TEST_F(RedisDatabaseTest, ThePasswordNeverAppearsInALogLineOrAnErrorText) {
    const std::string password = "pw-Secret-4711";
    const std::string wrong = "wrong-Secret-0815";
    // The app's user, as it is set up on a real server; the default user is locked.
    testing::RedisServer secured(
        {"--requirepass", "admin-Secret-99", "--user",  "game",  "on",       ">" + password, "resetkeys",
         "~game:*",       "resetchannels",   "&game:*", "-@all", "+get",     "+set",         "+del",
         "+watch",        "+unwatch",        "+multi",  "+exec", "+publish", "+subscribe",   "+unsubscribe",
         "+ping"});
    ASSERT_TRUE(secured.ok()) << secured.error();
    log::Capture capture;
    std::vector<std::string> errors;
    const std::string address = "redis://game@127.0.0.1:" + std::to_string(secured.port()) + "/game";
    {
        // Everything the client does fits within that user's rights.
        db::RedisDatabase database(queue, address, password);
        auto* channels = static_cast<MessageChannels*>(&database);
        std::vector<std::string> messages;
        channels->subscribe("push", [&](const std::string& message) {
            pump.delivered();
            messages.push_back(message);
        });
        Heard name;
        database.reference("name").addValueListener(recordInto(pump, name));
        ASSERT_TRUE(pump.until([&] { return name.size() == 1; }));
        EXPECT_FALSE(name.last().error.has_value());
        for (const auto& result :
             {pump.await(database.setValue("name", "Ann")), pump.await(database.setValue("name/first", "Bo")),
              pump.await(database.setValue("name", nullptr))}) {
            ASSERT_TRUE(result);
            EXPECT_TRUE(result->isCompleted()) << result->error;
            errors.push_back(result->error);
        }
        ASSERT_TRUE(pump.until([&] { return name.size() == 4; }));
        ASSERT_TRUE(pump.until([&] {
            if (!messages.empty()) return true;
            channels->publish("push", "hi");
            return false;
        }));
    }
    {
        db::RedisDatabase refused(queue, address, wrong);
        const Task<Unit> write = refused.setValue("score", 1);
        ASSERT_TRUE(pump.until([&] { return capture.countPrefix("Cannot reach the database at " + address) > 0; }));
        EXPECT_FALSE(write.isDone()) << "a refused sign-in is retried like a lost connection";
    }
    {
        // A password written into the address is refused and not repeated anywhere.
        const std::string leaky = "redis://game:" + password + "@127.0.0.1:" + std::to_string(secured.port());
        db::RedisDatabase database(queue, leaky);
        EXPECT_EQ(database.databaseUrl().find(password), std::string::npos);
        const auto result = pump.await(database.setValue("score", 1));
        EXPECT_TRUE(result->isFaulted());
        errors.push_back(result->error);
        const auto status = pump.await(database.checkAndFixDependencies());
        EXPECT_EQ(status->value, db::DependencyStatus::UnavailableInvalid);
    }
    EXPECT_GT(capture.countPrefix("The database address is not a valid redis:// address"), 0);
    for (const std::string& line : capture.texts()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(wrong), std::string::npos) << line;
    }
    for (const std::string& error : errors) EXPECT_EQ(error.find(password), std::string::npos) << error;
}

// A value longer than the limit is neither parsed nor overwritten: its listeners get an error
// event with a clear log line, and writes beyond the limit are refused. The client's default is
// the documented 64 MiB; the behaviour is checked with a small limit (a 64 MiB text takes seconds
// under the sanitizers).
TEST_F(RedisDatabaseTest, AValueBeyondTheSizeLimitGivesAnErrorEventAndIsNeverOverwritten) {
    static_assert(db::kMaxValueBytes == 67108864);
    EXPECT_EQ(db::RedisOptions{}.maxValueBytes, db::kMaxValueBytes);
    RawClient raw(server.port());
    raw.command({"SET", "game:Leaders", "[" + std::string(2000, ' ') + "]"});
    log::Capture capture;
    db::RedisOptions options;
    options.maxValueBytes = 1000;
    db::RedisDatabase database(queue, server.url("game"), {}, options);
    Heard leaders;
    database.reference("Leaders").addValueListener(recordInto(pump, leaders));
    ASSERT_TRUE(pump.until([&] { return leaders.size() == 1; }));
    ASSERT_TRUE(leaders.last().error.has_value());
    EXPECT_EQ(leaders.last().error->code, db::kErrorMalformedValue);
    EXPECT_EQ(capture.count("The value stored at \"Leaders\" cannot be read: its text is 2002 bytes long, more than "
                            "the 1000 bytes a value may hold"),
              1);
    const auto transaction = pump.await(
        database.runTransaction("Leaders", [](db::MutableData&) { return db::TransactionResult::Success(1); }));
    EXPECT_TRUE(transaction->isFaulted());
    EXPECT_NE(transaction->error.find("bytes a value may hold"), std::string::npos) << transaction->error;
    EXPECT_EQ(raw.command({"GET", "game:Leaders"}).size(), 2002u);

    const auto tooLong = pump.await(database.setValue("Leaders", std::string(1000, 'x')));
    EXPECT_TRUE(tooLong->isFaulted());
    EXPECT_NE(tooLong->error.find("was refused: its text is 1002 bytes long"), std::string::npos) << tooLong->error;
    const auto grows = pump.await(database.runTransaction(
        "other", [](db::MutableData&) { return db::TransactionResult::Success(std::string(1000, 'x')); }));
    EXPECT_TRUE(grows->isFaulted());
    EXPECT_EQ(raw.command({"GET", "game:other"}), "(nil)");

    // A value within the limit is read again as usual.
    ASSERT_TRUE(pump.await(database.setValue("Leaders", Json::array({1, 2})))->isCompleted());
    ASSERT_TRUE(pump.until([&] { return leaders.size() == 2; }));
    EXPECT_EQ(leaders.texts().back(), "[1,2]");
}

// A server that accepts connections but never answers (frozen with SIGSTOP; the system still
// completes the connection) must not hold the client: not the sign-in, the first step of all.
TEST_F(RedisDatabaseTest, ClosingReturnsWithinTwoSecondsWhileASilentServerHoldsTheSignIn) {
    testing::RedisServer silent({"--requirepass", "pw-Silent-1"});
    ASSERT_TRUE(silent.ok()) << silent.error();
    silent.pause();
    auto database = std::make_unique<db::RedisDatabase>(queue, silent.url("game"), "pw-Silent-1");
    Heard score;
    database->reference("score").addValueListener(recordInto(pump, score));
    const Task<Unit> write = database->setValue("score", 7);
    // Time for the client's thread to connect and send AUTH; the reply never comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto closed = std::async(std::launch::async, [&database] { database.reset(); });
    // Two seconds is the promise; the rest is room for a loaded machine.
    const bool inTime = closed.wait_for(std::chrono::seconds(4)) == std::future_status::ready;
    silent.resume();
    closed.wait();
    EXPECT_TRUE(inTime) << "closing the client waited for the silent server";
    ASSERT_TRUE(pump.until([&] { return write.isDone(); }));
    EXPECT_TRUE(write.result()->isFaulted());
    EXPECT_TRUE(score.events.empty());
}

// Every step has a timeout: a silent sign-in counts as a failed attempt (logged), and once the
// server answers again the client connects and the listener gets its value.
TEST_F(RedisDatabaseTest, ASilentSignInTimesOutAndTheClientConnectsOnceTheServerAnswers) {
    testing::RedisServer silent({"--requirepass", "pw-Silent-2"});
    ASSERT_TRUE(silent.ok()) << silent.error();
    log::Capture capture;
    silent.pause();
    db::RedisOptions options;
    options.commandTimeout = std::chrono::milliseconds(200);
    db::RedisDatabase database(queue, silent.url("game"), "pw-Silent-2", options);
    Heard score;
    database.reference("score").addValueListener(recordInto(pump, score));
    ASSERT_TRUE(pump.until([&] { return capture.countPrefix("Cannot reach the database at ") > 0; }));
    bool named = false;
    for (const std::string& line : capture.texts())
        named |= line.find("the sign-in got no answer: the server did not answer within 200 ms") != std::string::npos;
    EXPECT_TRUE(named) << "the log line says which step timed out";
    silent.resume();
    ASSERT_TRUE(pump.until([&] { return score.size() == 1; }));
    EXPECT_EQ(score.texts(), std::vector<std::string>{"absent"});
}

// A subscription the server never confirms counts as a lost connection too; the listener gets its
// value once the server answers again.
TEST_F(RedisDatabaseTest, ASubscriptionTheServerNeverConfirmsCountsAsALostConnection) {
    log::Capture capture;
    db::RedisOptions options;
    options.commandTimeout = std::chrono::milliseconds(200);
    db::RedisDatabase database(queue, server.url("game"), {}, options);
    Heard first, second;
    database.reference("first").addValueListener(recordInto(pump, first));
    ASSERT_TRUE(pump.until([&] { return first.size() == 1; }));
    server.pause();
    database.reference("second").addValueListener(recordInto(pump, second));
    ASSERT_TRUE(pump.until([&] {
        return capture.count("The database connection to redis://127.0.0.1:" + std::to_string(server.port()) +
                             "/game was lost (the server did not confirm a subscription within 200 ms); "
                             "reconnecting") == 1;
    }));
    server.resume();
    ASSERT_TRUE(pump.until([&] { return second.size() == 1; }));
    EXPECT_EQ(second.texts(), std::vector<std::string>{"absent"});
}

/// Notes the thread each preparer's result is freed on.
struct FreedOn {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    size_t count() {
        std::lock_guard lock(mutex);
        return threads.size();
    }
};
struct Prepared {
    explicit Prepared(std::shared_ptr<FreedOn> on) : freed(std::move(on)) {}
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    std::shared_ptr<FreedOn> freed;
    ~Prepared() {
        std::lock_guard lock(freed->mutex);
        freed->threads.push_back(std::this_thread::get_id());
    }
};

TEST_F(RedisDatabaseTest, WhatAPreparerMadeIsFreedOnTheClientsThreadAndNeverWrittenToAfterTheClientCloses) {
    // An event's blocks (its snapshot's order, its preparer's data) come from the client
    // thread's heap. Freed by the main thread, a large one made the C library tidy that heap in
    // the middle of a frame (up to 3 ms for a board of 10,000 entries).
    auto freed = std::make_shared<FreedOn>();
    auto prepare = [freed](const db::ValueEvent&) { return std::make_shared<Prepared>(freed); };
    int heard = 0;
    {
        db::RedisDatabase client(queue, server.url("game"));
        client.reference("name").addValueListener(
            [&](const db::ValueEvent& event) {
                pump.delivered();
                if (event.prepared) ++heard;
            },
            prepare);
        ASSERT_TRUE(pump.until([&] { return heard == 1; }));
        for (const char* name : {"Ann", "Bo"})
            ASSERT_TRUE(pump.await(client.setValue("name", Json(name)))->isCompleted());
        ASSERT_TRUE(pump.until([&] { return heard == 3 && freed->count() == 3; }));
    }
    for (const std::thread::id thread : freed->threads) EXPECT_NE(thread, std::this_thread::get_id());

    // An event still queued when its client goes is freed where it is dropped. The client's
    // wake-up is closed by then, and its number may already name another file, which must not
    // be written to.
    MainThreadQueue later;
    {
        db::RedisDatabase client(later, server.url("game"));
        client.reference("name").addValueListener([](const db::ValueEvent&) {}, prepare);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (later.empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(later.empty());
    }
    char path[] = "/tmp/twotaps-redis-fd-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::unlink(path);
    EXPECT_GE(later.drain(), 1);
    EXPECT_EQ(::lseek(file, 0, SEEK_END), 0);
    ::close(file);
    EXPECT_EQ(freed->count(), 4u);
}

TEST(RedisAddress, ParsesTheFormsTheAppAcceptsAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool valid;
        const char* text;
    };
    const Case cases[] = {
        {"redis://127.0.0.1:6380", true, "redis://127.0.0.1:6380"},
        {"redis://game@db.example:7000/game", true, "redis://game@db.example:7000/game"},
        {"redis://localhost", true, "redis://localhost:6379"},
        {"redis://[::1]:6379/p/", true, "redis://[::1]:6379/p"},
        {"redis://u:secret@host:1", false, ""},
        {"http://host:1", false, ""},
        {"redis://host:0", false, ""},
        {"redis://host:99999", false, ""},
        {"redis://host:12x", false, ""},
        {"redis://ho st:1", false, ""},
        {"redis://host:1/a*b", false, ""},
        {"redis://:1", false, ""},
        // Sentinel sets: the same limits and refusals for each host, a service, then the prefix.
        {"redis+sentinel://game@10.0.0.1:26379,10.0.0.2,[::1]:5000/twotaps/game", true,
         "redis+sentinel://game@10.0.0.1:26379,10.0.0.2:26379,[::1]:5000/twotaps/game"},
        {"redis+sentinel://h1/svc", true, "redis+sentinel://h1:26379/svc"},
        {"redis+sentinel://h1:1,h2:2/svc/p/", true, "redis+sentinel://h1:1,h2:2/svc/p"},
        {"redis+sentinel://h1:1,h2:2", false, ""},
        {"redis+sentinel://h1:1/", false, ""},
        {"redis+sentinel://h1:1/s*v", false, ""},
        {"redis+sentinel://h1:1,,h2:2/svc", false, ""},
        {"redis+sentinel://h1:1,/svc", false, ""},
        {"redis+sentinel://h1:0/svc", false, ""},
        {"redis+sentinel://h1:1,h2:70000/svc", false, ""},
        {"redis+sentinel://h1:1,ho st:2/svc", false, ""},
        {"redis+sentinel://u:secret@h1:1/svc", false, ""},
        {"redis+sentinel://[::1/svc", false, ""},
        {"redis+sentinel://h1/svc/a*b", false, ""},
        {"redis+sentinel://h,h,h,h,h,h,h,h,h,h,h,h,h,h,h,h,h/svc", false, ""},
        {"redis+sentinels://h1/svc", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const db::RedisAddressResult result = db::parseRedisAddress(c.url);
        EXPECT_EQ(result.address.has_value(), c.valid) << result.error;
        if (result.address)
            EXPECT_EQ(result.address->text(), c.text);
        else
            EXPECT_EQ(result.error.find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace twotaps
