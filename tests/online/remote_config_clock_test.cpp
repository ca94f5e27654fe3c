// The remote configuration client's timeouts and throttling on the system's own clocks, while the
// wall clock jumps: the test runs itself again under libfaketime, whose offset it moves from a
// timestamp file (the monotonic clock left real).

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/main_thread_queue.h"
#include "platform/db/database_memory.h"
#include "platform/remote/remote_config_client.h"
#include "support/run_program.h"

namespace twotaps {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using std::chrono::system_clock;

/// The timestamp file of the faked run, or null when this is not one.
const char* fakedTimeFile() { return std::getenv("TWOTAPS_FAKETIME_FILE"); }

/// Sets the wall clock's offset from the real time ("+0", "-1h", "+2h").
void setWallClockOffset(const std::string& offset) {
    const fs::path file = fakedTimeFile();
    const fs::path temp = file.string() + ".new";
    std::ofstream(temp) << offset << "\n";
    fs::rename(temp, file);
}

/// A client on an in-process database whose answers wait in `queue` until it is drained, so a
/// fetch stays pending as long as the test wants.
struct FakedClock {
    MainThreadQueue queue;
    db::MemoryDatabase database{queue, db::MemoryDatabase::makeStore()};
    remote::RemoteConfigClient client;
    log::Capture logs;

    explicit FakedClock(remote::RemoteConfigOptions options) : client(queue, database, std::move(options)) {}

    /// Checks the timeouts (as the app does every frame) until the fetch ends or `limit` of real
    /// time has passed, without delivering the database's answer.
    bool failsWithin(const Task<Unit>& fetch, std::chrono::milliseconds limit) {
        const auto deadline = steady_clock::now() + limit;
        while (steady_clock::now() < deadline) {
            client.checkTimeouts();
            if (fetch.isDone()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Runs under libfaketime only (the test below starts it); elsewhere it has nothing to do.
TEST(RemoteConfigClock, UnderAFakedWallClock) {
    if (!fakedTimeFile()) GTEST_SKIP() << "runs inside RemoteConfigClock.WallClockJumpsNeitherHoldNorFailAFetch";
    log::setStderrEnabled(false);
    // The faking works: the wall clock moves by the offset, the monotonic clock does not.
    setWallClockOffset("+0");
    const auto wall = system_clock::now();
    const auto steady = steady_clock::now();
    setWallClockOffset("-1h");
    ASSERT_LT(system_clock::now() - wall, -std::chrono::minutes(59)) << "libfaketime did not move the wall clock";
    ASSERT_LT(steady_clock::now() - steady, std::chrono::seconds(1));
    setWallClockOffset("+0");

    remote::RemoteConfigOptions options;
    options.fetchTimeout = std::chrono::milliseconds(300);
    {
        SCOPED_TRACE("the wall clock set back an hour while a fetch waits");
        FakedClock c(options);
        const auto started = steady_clock::now();
        const Task<Unit> fetch = c.client.fetch(std::chrono::seconds(0));
        setWallClockOffset("-1h");
        EXPECT_TRUE(c.failsWithin(fetch, std::chrono::seconds(3))) << "the fetch never timed out";
        EXPECT_GE(steady_clock::now() - started, std::chrono::milliseconds(300));
        EXPECT_EQ(c.logs.count("Remote configuration: the fetch failed: the server did not answer within 0.3 s"), 1);
        setWallClockOffset("+0");
    }
    {
        SCOPED_TRACE("the wall clock set forward an hour while a fetch waits");
        FakedClock c(options);
        const Task<Unit> fetch = c.client.fetch(std::chrono::seconds(0));
        setWallClockOffset("+1h");
        c.client.checkTimeouts();
        EXPECT_FALSE(fetch.isDone()) << "a false timeout";
        c.queue.drain();  // the database's answer
        ASSERT_TRUE(fetch.isDone());
        EXPECT_TRUE(fetch.result()->isCompleted()) << fetch.result()->error;
        EXPECT_EQ(c.logs.countPrefix("Remote configuration: the fetch failed"), 0);
        setWallClockOffset("+0");
    }
    {
        SCOPED_TRACE("a throttled client stays throttled when the wall clock runs two hours ahead");
        remote::RemoteConfigOptions throttled = options;
        throttled.fetchLimit = 1;
        FakedClock c(throttled);
        const Task<Unit> first = c.client.fetch(std::chrono::seconds(0));
        c.queue.drain();
        ASSERT_TRUE(first.result() && first.result()->isCompleted());
        setWallClockOffset("+2h");
        const Task<Unit> second = c.client.fetch(std::chrono::seconds(0));
        c.queue.drain();
        ASSERT_TRUE(second.isDone());
        EXPECT_FALSE(second.result()->isCompleted());
        EXPECT_EQ(c.client.info().lastFetchFailureReason, remote::FetchFailureReason::Throttled);
        // Its end is said on the wall clock as it now reads: about an hour from now.
        const auto left = c.client.info().throttledEndTime - system_clock::now();
        EXPECT_GT(left, std::chrono::minutes(59));
        EXPECT_LT(left, std::chrono::minutes(61));
        setWallClockOffset("+0");
    }
}

TEST(RemoteConfigClock, WallClockJumpsNeitherHoldNorFailAFetch) {
    // The thread-safe build of libfaketime: the test program has threads.
    const fs::path library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    ASSERT_TRUE(fs::exists(library)) << library << " is missing: bash scripts/setup.sh installs faketime";
    const fs::path file = fs::temp_directory_path() / ("twotaps-faketime-" + std::to_string(::getpid()));
    std::ofstream(file) << "+0\n";
    const std::string self = fs::read_symlink("/proc/self/exe");
    // ASan wants its runtime first in the list of libraries: libfaketime comes first here.
    const twotaps::testing::ProgramOutcome run = twotaps::testing::runProgram(
        "--gtest_filter=RemoteConfigClock.UnderAFakedWallClock",
        "env LD_PRELOAD=" + library.string() + " FAKETIME_TIMESTAMP_FILE=" + file.string() +
            " FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 TWOTAPS_FAKETIME_FILE=" + file.string() +
            " ASAN_OPTIONS=verify_asan_link_order=0 ",
        self);
    fs::remove(file);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace twotaps
