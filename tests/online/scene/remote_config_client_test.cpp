// The remote configuration client on the in-process database: typed reads across types,
// activation, the cache and the node's odd shapes.

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "remote_fixture.h"

namespace twotaps {
namespace {

using testing::Backend;
using testing::RemoteScene;
using Json = nlohmann::json;

/// Fetches with `cache` and activates; true when the fetch succeeded.
bool fetchAndActivate(RemoteScene& s, std::chrono::seconds cache = std::chrono::seconds(0)) {
    // A cache age of zero forces a request to the server. The result of activate() is left out of
    // the return value, since it is false when there is nothing new to activate, for example after
    // a fetch served from the cache.
    const Task<Unit> task = s.config().fetch(cache);
    if (!s.until([&] { return task.isDone(); })) return false;
    s.config().activate();
    return task.result()->isCompleted();
}

TEST(RemoteConfigClient, TypedReadsConvertBetweenTypes) {
    struct Case {
        Json server;
        std::string text;
        int64_t integer;
        double number;
        bool flag;
    };
    // Texts are read as numbers with surrounding spaces and one sign, so " +8" gives 8 but "+-3"
    // gives 0. A fraction is not cut to an integer: 4.5 reads as 0, while 3.0 reads as 3. Values
    // beyond the signed 64-bit range, such as 1e19 and UINT64_MAX, read as integer 0 but keep
    // their double. Among the numbers 1 alone is true here; 42 and 7 are false.
    const Case cases[] = {
        {"42", "42", 42, 42.0, false},
        {" -7 ", " -7 ", -7, -7.0, false},
        {"4.5", "4.5", 0, 4.5, false},
        {"TRUE", "TRUE", 0, 0.0, true},
        {"0", "0", 0, 0.0, false},
        {"+-3", "+-3", 0, 0.0, false},
        {" +8", " +8", 8, 8.0, false},
        {"", "", 0, 0.0, false},
        {7, "7", 7, 7.0, false},
        {1, "1", 1, 1.0, true},
        {-5, "-5", -5, -5.0, false},
        {2.5, "2.5", 0, 2.5, false},
        {3.0, "3", 3, 3.0, false},
        {1e19, "1e+19", 0, 1e19, false},
        {true, "true", 0, 0.0, true},
        {INT64_MAX, "9223372036854775807", INT64_MAX, 9223372036854775807.0, false},
        {UINT64_MAX, "18446744073709551615", 0, 18446744073709551615.0, false},
        {Json{{"a", 1}}, "{\"a\":1}", 0, 0.0, false},
    };
    RemoteScene s(Backend::Memory);
    ASSERT_TRUE(s.ready());
    Json node = Json::object();
    // The cases go into one node under k0, k1 and so on, so a single write and a single fetch
    // serve them all. No defaults exist for these keys, which is why an unreadable value gives
    // zero and not a default.
    for (size_t i = 0; i < std::size(cases); ++i) node["k" + std::to_string(i)] = cases[i].server;
    s.write("remote_config", node);
    ASSERT_TRUE(fetchAndActivate(s));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string key = "k" + std::to_string(i);
        SCOPED_TRACE(c.server.dump());
        EXPECT_EQ(s.config().getString(key), c.text);
        EXPECT_EQ(s.config().getInt64(key), c.integer);
        EXPECT_DOUBLE_EQ(s.config().getDouble(key), c.number);
        EXPECT_EQ(s.config().getBool(key), c.flag);
    }
}

TEST(RemoteConfigClient, AServerValueOfTheWrongTypeFallsBackToTheDefault) {
    RemoteScene s(Backend::Memory);
    ASSERT_TRUE(s.ready());
    s.write("remote_config", {{"config_test_int", "many"}, {"config_test_bool", "maybe"}});
    ASSERT_TRUE(fetchAndActivate(s));
    // Clearing after the fetch shows that the warnings come from the typed reads below.
    s.logs.clear();
    EXPECT_EQ(s.config().getInt64("config_test_int"), 1);
    EXPECT_FALSE(s.config().getBool("config_test_bool"));
    // The fallback belongs to the kind of read, not to the key: the same value that failed as an
    // integer is still returned as text, and this read adds no warning.
    EXPECT_EQ(s.config().getString("config_test_int"), "many");
    EXPECT_EQ(s.lines(), (std::vector<std::string>{"Remote configuration: the server's value of \"config_test_int\" "
                                                   "cannot be read as a 64-bit integer; its default is used",
                                                   "Remote configuration: the server's value of \"config_test_bool\" "
                                                   "cannot be read as true or false; its default is used"}));
    // A key nobody set reads as zero without a word.
    s.logs.clear();
    EXPECT_EQ(s.config().getInt64("nobody"), 0);
    EXPECT_EQ(s.config().getString("nobody"), "");
    EXPECT_TRUE(s.lines().empty());
}

TEST(RemoteConfigClient, FetchedValuesWaitForActivationAndTheCacheSparesTheServer) {
    // The limit of two makes the count of server requests visible: the first fetch uses one, the
    // forced one at five minutes uses the other. Had any of the three cached fetches counted, the
    // forced one would be throttled.
    RemoteScene s(Backend::Memory, {.fetchLimit = 2});
    ASSERT_TRUE(s.ready());
    s.write("remote_config", {{"number_of_gem", 25}});
    const Task<Unit> first = s.config().fetch(std::chrono::seconds(0));
    ASSERT_TRUE(s.until([&] { return first.isDone(); }));
    // The fetch has ended, yet the default 10 is still read, because fetched values become active
    // on activate(). A second activate() returns false, as nothing new is waiting.
    EXPECT_EQ(s.config().getInt64("number_of_gem"), 10);
    EXPECT_TRUE(s.config().activate());
    EXPECT_FALSE(s.config().activate());
    EXPECT_EQ(s.config().getInt64("number_of_gem"), 25);

    // Within the cache's age the values fetched before serve, and no server request is counted.
    s.write("remote_config", {{"number_of_gem", 40}});
    s.now += std::chrono::minutes(5);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetchAndActivate(s, std::chrono::hours(1)));
    EXPECT_EQ(s.config().getInt64("number_of_gem"), 25);
    // The fetch time stays that of the first fetch, though the clock is five minutes further on:
    // serving from the cache does not renew it.
    EXPECT_EQ(s.config().info().fetchTime, testing::kStartTime);
    ASSERT_TRUE(fetchAndActivate(s));
    EXPECT_EQ(s.config().getInt64("number_of_gem"), 40);

    // A node that is gone means the server has no values: the defaults serve again.
    s.write("remote_config", nullptr);
    // Two hours take both earlier requests out of the limit's window, so this third request is
    // allowed.
    s.now += std::chrono::hours(2);
    ASSERT_TRUE(fetchAndActivate(s));
    EXPECT_EQ(s.config().getInt64("number_of_gem"), 10);
    // The keys of the defaults are still listed, in sorted order, when the server has no values.
    EXPECT_EQ(s.config().keys(), (std::vector<std::string>{"config_test_bool", "config_test_float", "config_test_int",
                                                           "config_test_string", "number_of_gem"}));
    EXPECT_EQ(s.config().keysByPrefix("config_test_s"), (std::vector<std::string>{"config_test_string"}));
}

TEST(RemoteConfigClient, TheInformationDescribesTheLatestCallEvenWhenAnEarlierOneEndsLater) {
    RemoteScene s(Backend::Memory, {.fetchLimit = 1});
    ASSERT_TRUE(s.ready());
    s.write("remote_config", {{"number_of_gem", 25}});
    const Task<Unit> first = s.config().fetch(std::chrono::seconds(0));
    // The second call starts before the first has ended and finds the limit of one used up, so it
    // is refused while the first is still under way.
    const Task<Unit> throttled = s.config().fetch(std::chrono::seconds(0));
    ASSERT_TRUE(s.until([&] { return first.isDone() && throttled.isDone(); }));
    EXPECT_TRUE(first.result()->isCompleted());
    EXPECT_TRUE(throttled.result()->isFaulted());
    const remote::ConfigInfo info = s.config().info();
    EXPECT_EQ(info.lastFetchStatus, remote::LastFetchStatus::Failure);
    EXPECT_EQ(info.lastFetchFailureReason, remote::FetchFailureReason::Throttled);
    // The end of throttling is the moment the first fetch leaves the window, one hour after it
    // began with the default options.
    EXPECT_EQ(info.throttledEndTime, testing::kStartTime + std::chrono::hours(1));
    // The earlier fetch's values came all the same.
    EXPECT_TRUE(s.config().activate());
    EXPECT_EQ(s.config().getInt64("number_of_gem"), 25);
}

TEST(RemoteConfigClient, AClientThatGoesCancelsItsFetches) {
    testing::TestEngine t;
    // The database is declared before the client because the client uses it until it is destroyed.
    db::MemoryDatabase database(t.engine().mainThread(), db::MemoryDatabase::makeStore());
    auto client = std::make_unique<remote::RemoteConfigClient>(t.engine().mainThread(), database);
    // No frame runs between the fetch and the reset, so the client goes while the task is pending.
    // The task is held separately and can still be asked for its result afterwards; it must end as
    // canceled, or a caller waiting on it would wait forever.
    const Task<Unit> task = client->fetch(std::chrono::seconds(0));
    client.reset();
    t.runFrames(2);
    ASSERT_TRUE(task.isDone());
    EXPECT_TRUE(task.result()->isCanceled());
}

}  // namespace
}  // namespace twotaps
