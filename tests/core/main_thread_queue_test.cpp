/*
 * Checks that work posted to the main thread survives a failing item. Four items go into one batch
 * and run during the next frame; the two in the middle throw, and the log has to name the source
 * line that posted each of them.
 */
#include "core/main_thread_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/log.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

TEST(MainThreadQueue, AFailingItemIsLoggedWithItsOriginAndTheRestOfTheBatchRuns) {
    testing::TestEngine t;
    std::vector<std::string> ran;
    log::Capture capture;
    Engine& engine = t.engine();
    engine.mainThread().post([&] { ran.push_back("first"); });
    // Has to stay directly above the first throwing post, with the second directly below that: the
    // expected messages use `line` and `line + 1`, so anything inserted between them breaks the
    // match. The thrown 42 is no std::exception, so its message carries no reason.
    const int line = __LINE__ + 1;
    engine.mainThread().post([] { throw std::runtime_error("the value is malformed"); });
    engine.mainThread().post([] { throw 42; });
    engine.mainThread().post([&] { ran.push_back("last"); });
    t.runFrames(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(capture.count("work posted to the main thread from main_thread_queue_test.cpp:" + std::to_string(line) +
                            " failed: the value is malformed"),
              1);
    EXPECT_EQ(capture.count("work posted to the main thread from main_thread_queue_test.cpp:" +
                            std::to_string(line + 1) + " failed"),
              1);
    // The frame ended as usual: the engine is not left inside it, and the next frames run.
    EXPECT_FALSE(engine.inFrame());
    engine.mainThread().post([&] { ran.push_back("next frame"); });
    t.runFrames(1);
    EXPECT_EQ(ran.back(), "next frame");
    EXPECT_TRUE(engine.mainThread().empty());
}

}  // namespace
}  // namespace twotaps
