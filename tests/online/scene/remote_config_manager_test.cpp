// RemoteConfigManager as the app's scenes hold it, on the in-process database and on a real
// redis-server: defaults, fetches that activate, throttled and failed fetches.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/device.h"
#include "remote_fixture.h"

namespace twotaps {
namespace {

using testing::Backend;
using testing::RemoteScene;
using Lines = std::vector<std::string>;

// These are the lines DisplayData() writes when the defaults alone are active. "number_of_gem" is
// missing because it goes to the label and not to the log; the float 1 prints without decimals and
// the bool with a capital letter.
const Lines kDefaultLines = {"Current Data:", "config_test_string: default local string", "config_test_int: 1",
                             "config_test_float: 1", "config_test_bool: False"};

// Every TEST_P below runs once in process and once against a redis-server; backendName() gives the
// two runs readable suffixes.
class RemoteConfigOn : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, RemoteConfigOn, ::testing::Values(Backend::Memory, Backend::Redis),
                         testing::backendName);

TEST_P(RemoteConfigOn, DefaultsShowWithoutAnyFetch) {
    RemoteScene s(GetParam());
    ASSERT_TRUE(s.ready());
    // The lines from starting up, such as the token's announcement, would otherwise come before
    // the expected ones.
    s.logs.clear();
    s.manager().DisplayData();
    EXPECT_EQ(s.lines(), kDefaultLines);
    EXPECT_EQ(s.numberServer(), "10");
}

TEST_P(RemoteConfigOn, AFetchActivatesTheServerValuesAndKeepsDefaultsForTheRest) {
    RemoteScene s(GetParam());
    ASSERT_TRUE(s.ready());
    // The integer is sent as text and must still show as 42. The float is left out, so its default
    // 1 stays, and the nested object under an unknown key must not disturb the rest.
    s.write("remote_config", {{"config_test_string", "from the server"},
                              {"config_test_int", "42"},
                              {"config_test_bool", true},
                              {"number_of_gem", 25},
                              {"unused", {{"nested", 1}}}});
    s.logs.clear();
    s.manager().FetchData();
    // The time shown is kStartTime, since the fixture's clock stands still until a test moves it.
    ASSERT_TRUE(s.untilLogged("Remote data loaded and ready (last fetch time 03/05/2024 14:07:09)."));
    EXPECT_EQ(s.lines(), (Lines{"Fetching data...", "Fetch completed successfully!",
                                "Remote data loaded and ready (last fetch time 03/05/2024 14:07:09)."}));

    s.logs.clear();
    s.manager().DisplayData();
    EXPECT_EQ(s.lines(), (Lines{"Current Data:", "config_test_string: from the server", "config_test_int: 42",
                                "config_test_float: 1", "config_test_bool: True"}));
    EXPECT_EQ(s.numberServer(), "25");
}

TEST_P(RemoteConfigOn, FailedFetchesAreLoggedAndLeaveTheActiveValues) {
    enum class Cause { NotAnObject, Offline, ServerGone };
    struct Case {
        Cause cause;
        const char* clientLine;
    };
    std::vector<Case> cases = {
        {Cause::NotAnObject,
         "Remote configuration: the fetch failed: the node \"remote_config\" holds a text, not an object of keys and "
         "values"},
        {Cause::Offline, "Remote configuration: the values were not fetched: the network is unreachable"},
    };
    // This cause needs a server process to kill; with the in-process back-end redis() is null.
    if (GetParam() == Backend::Redis)
        cases.push_back(
            {Cause::ServerGone, "Remote configuration: the fetch failed: the server did not answer within 30 s"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientLine);
        // A new scene for every cause gives each one a fresh server and an unused fetch limit.
        RemoteScene s(GetParam());
        ASSERT_TRUE(s.ready());
        // A good fetch comes first so that the active value, 25, differs from the default, 10. The
        // check at the end of the loop can then tell values that were kept from values that fell
        // back.
        s.write("remote_config", {{"number_of_gem", 25}});
        s.manager().FetchData();
        ASSERT_TRUE(s.untilLogged("Remote data loaded and ready (last fetch time 03/05/2024 14:07:09)."));

        // The fault is set up after the good fetch and before the log is cleared, so the lines
        // compared below belong to the second fetch alone.
        if (c.cause == Cause::NotAnObject) s.write("remote_config", "not an object");
        if (c.cause == Cause::Offline) s.t.engine().device().setNetworkReachable(false);
        if (c.cause == Cause::ServerGone) s.redis()->kill();
        s.logs.clear();
        s.manager().FetchData();
        if (c.cause == Cause::ServerGone) {
            // No answer comes; the wall clock passes the fetch's time limit.
            s.t.runFrames(3);
            EXPECT_FALSE(s.logs.contains("Fetch encountered an error."));
            // `now` drives both of the client's clocks, so these 30 s, the limit named in the
            // expected line, pass at once and the test does not really wait.
            s.now += std::chrono::seconds(30);
        }
        ASSERT_TRUE(s.untilLogged("Fetch failed for unknown reason"));
        // The client's own line gives the precise cause; the manager's two lines after it are the
        // same for the three causes.
        EXPECT_EQ(s.lines(), (Lines{"Fetching data...", c.clientLine, "Fetch encountered an error.",
                                    "Fetch failed for unknown reason"}));
        s.t.engine().device().setNetworkReachable(true);

        // DisplayData() reads the active values again, so the label shows what survived the failed
        // fetch.
        s.manager().DisplayData();
        EXPECT_EQ(s.numberServer(), "25");
    }
}

TEST(RemoteConfig, FetchesBeyondTheLimitAreThrottledUntilTheWindowMovesOn) {
    // With two fetches allowed in 60 minutes, those at 14:07:09 and 14:17:09 succeed and the one
    // at 14:27:09 is refused. The end given is the oldest counted fetch plus the window: 14:07:09
    // plus 60 minutes is 15:07:09.
    RemoteScene s(Backend::Memory, {.fetchLimit = 2, .fetchWindow = std::chrono::minutes(60)});
    ASSERT_TRUE(s.ready());
    s.write("remote_config", {{"number_of_gem", 25}});
    s.manager().FetchData();
    ASSERT_TRUE(s.untilLogged("Remote data loaded and ready (last fetch time 03/05/2024 14:07:09)."));
    s.now += std::chrono::minutes(10);
    s.logs.clear();
    s.manager().FetchData();
    // The later fetch time shows that FetchData() went to the server again and was not served from
    // a cache ten minutes old.
    ASSERT_TRUE(s.untilLogged("Remote data loaded and ready (last fetch time 03/05/2024 14:17:09)."));

    s.write("remote_config", {{"number_of_gem", 40}});
    s.now += std::chrono::minutes(10);
    s.logs.clear();
    s.manager().FetchData();
    ASSERT_TRUE(s.untilLogged("Fetch throttled until 03/05/2024 15:07:09"));
    EXPECT_EQ(s.lines(),
              (Lines{"Fetching data...", "Fetch encountered an error.", "Fetch throttled until 03/05/2024 15:07:09"}));
    // The refused fetch brought nothing, so the 40 already on the server is not seen and 25 stays.
    s.manager().DisplayData();
    EXPECT_EQ(s.numberServer(), "25");

    // The first fetch leaves the window: one more may go to the server.
    s.now += std::chrono::minutes(40);
    s.logs.clear();
    s.manager().FetchData();
    ASSERT_TRUE(s.untilLogged("Remote data loaded and ready (last fetch time 03/05/2024 15:07:09)."));
    s.manager().DisplayData();
    EXPECT_EQ(s.numberServer(), "40");
}

TEST(RemoteConfig, AFetchThatEndsWhileALaterOneWaitsSaysTheLatestIsPending) {
    RemoteScene s(Backend::Memory);
    ASSERT_TRUE(s.ready());
    s.manager().FetchData();
    // until() tests its condition before it runs another frame, so it stops as soon as the client
    // reports success and leaves the manager's continuation queued. Running a frame more here
    // would let that continuation finish and lose the case being tested.
    ASSERT_TRUE(s.until([&] { return s.config().info().lastFetchStatus == remote::LastFetchStatus::Success; }));
    // The first fetch's continuation has not run yet; a second fetch starts before it does.
    s.logs.clear();
    s.manager().FetchData();
    // This frame runs the first fetch's continuation. Its own task succeeded, but info() now
    // describes the second call, which is still pending, so the manager says so and does not
    // report the data as ready.
    s.t.runFrames(1);
    EXPECT_EQ(s.lines(),
              (Lines{"Fetching data...", "Fetch completed successfully!", "Latest Fetch call still pending."}));
    ASSERT_TRUE(s.untilLogged("Remote data loaded and ready (last fetch time 03/05/2024 14:07:09)."));
}

TEST(RemoteConfig, AFailedDependencyCheckRegistersNoDefaults) {
    // An address that cannot be a Redis address: the client reports itself invalid.
    testing::TestEngine t;
    // The recorder starts before the services are made, so the token check further down also
    // covers what they log while starting.
    log::Capture logs;
    db::RedisDatabase database(t.engine().mainThread(), "redis://");
    // RemoteScene cannot be used here because it builds its own working database, so this test
    // installs and removes the service by hand.
    t.engine().services().install<db::Database>(&database);
    {
        app::RemoteServices services(t.engine(), database, app::Settings{}, {});
        app::RemoteParts parts;
        t.build([&](Scene& scene) { parts = app::addRemoteSceneParts(scene, &scene.create("root"), true); });
        // The check's answer comes through the main thread, so frames must run until it is logged.
        ASSERT_TRUE(t.runUntil([&] { return logs.countPrefix("Could not resolve") > 0; }, 60));
        EXPECT_TRUE(logs.contains("Could not resolve all remote configuration dependencies: UnavailableInvalid"));
        EXPECT_EQ(parts.remoteConfig->dependencyStatus, db::DependencyStatus::UnavailableInvalid);
        // A client that cannot listen at all keeps the token out of the log all the same.
        EXPECT_TRUE(logs.contains("Push messaging: the client could not listen for messages; none will arrive"));
        for (const std::string& line : logs.texts())
            EXPECT_EQ(line.find(services.push()->token()), std::string::npos) << line;
        logs.clear();
        parts.remoteConfig->DisplayData();
        // Defaults are registered after a successful check. Without them the keys are unknown and
        // read as an empty text, zero and false, and the label is empty instead of "10".
        EXPECT_EQ(logs.texts(), (Lines{"Current Data:", "config_test_string: ", "config_test_int: 0",
                                       "config_test_float: 0", "config_test_bool: False"}));
        EXPECT_EQ(parts.remoteConfig->numberServer->text, "");
        // The scene goes first, while the services its components detach from still exist; the end
        // of the block then destroys the services, and after that the database is uninstalled
        // before it is destroyed itself.
        t.build([](Scene&) {});
    }
    t.engine().services().install<db::Database>(nullptr);
}

TEST(RemoteConfig, TheAboutPanelReachesFetchAndDisplay) {
    RemoteScene s(Backend::Memory);
    ASSERT_TRUE(s.ready());
    s.write("remote_config", {{"number_of_gem", 31}});
    // A queued press takes effect when the next frame runs, so the frame belongs to the press.
    auto press = [&](const char* name) {
        s.t.engine().input().queuePressNamed(name);
        s.t.runFrames(1);
    };
    press("about.open");
    ASSERT_TRUE(s.parts.panel->activeInHierarchy());
    press("about.fetch");
    // The press merely starts the fetch, which needs further frames to end; displaying before the
    // line appears could still show the default 10. Opening, displaying and closing are finished
    // within the frame of their press.
    ASSERT_TRUE(s.untilLogged("Remote data loaded and ready (last fetch time 03/05/2024 14:07:09)."));
    press("about.display");
    EXPECT_EQ(s.numberServer(), "31");
    press("about.close");
    EXPECT_FALSE(s.parts.panel->activeInHierarchy());
}

}  // namespace
}  // namespace twotaps
