/*
 * Checks how failures are reported at three levels: a Result or Status returned to the caller, a
 * guard that logs and returns early, and an assertion that ends the process. Small functions above
 * the tests provide a passing and a failing path for each of the first two.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/error.h"
#include "core/log.h"

using namespace twotaps;

namespace {

Result<int> half(int n) {
    // -5 % 2 is -1 in C++, so the test is for non-zero and not for 1.
    if (n % 2 != 0) return fail(std::to_string(n) + " is odd");
    return n / 2;
}

Status even(int n) {
    if (Result<int> h = half(n); !h) return fail(h.error());
    return {};
}

/// A move-only value travels through a Result (lock files, devices).
Result<std::unique_ptr<int>> boxed(int n) {
    if (n < 0) return fail("negative");
    return std::make_unique<int>(n);
}

int guardedIndex(int index, int size) {
    // On a bad index the macro logs the message and returns its second argument, 0, from this
    // function; the line below is then not reached.
    TWOTAPS_FAIL_IF_V(index < 0 || index >= size, 0, "index " + std::to_string(index) + " is out of range");
    return index;
}

int sideEffects = 0;
void guardedStep(bool misuse) {
    TWOTAPS_FAIL_IF(misuse, "a step taken in the wrong state");
    ++sideEffects;
}

}  // namespace

TEST(Result, CarriesTheValueOrTheReason) {
    const struct {
        int n;
        bool ok;
        int value;
        const char* reason;
    } cases[] = {{4, true, 2, ""}, {0, true, 0, ""}, {3, false, 0, "3 is odd"}, {-5, false, 0, "-5 is odd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Result<int> r = half(c.n);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(static_cast<bool>(r), c.ok);
        EXPECT_EQ(r.error(), c.reason);
        if (c.ok) {
            EXPECT_EQ(*r, c.value);
        }
        // Comes last for r, since valueOr on an rvalue may move the value out.
        EXPECT_EQ(std::move(r).valueOr(-1), c.ok ? c.value : -1);
        const Status s = even(c.n);
        EXPECT_EQ(s.ok(), c.ok);
        EXPECT_EQ(s.error(), c.reason);
    }
    Result<std::unique_ptr<int>> box = boxed(7);
    ASSERT_TRUE(box);
    std::unique_ptr<int> taken = std::move(*box);
    EXPECT_EQ(*taken, 7);
    EXPECT_EQ(boxed(-1).error(), "negative");
}

TEST(Guard, LogsTheMessageWithItsFunctionFileAndLineAndReturnsTheSafeValue) {
    log::setStderrEnabled(false);
    log::Capture capture;
    EXPECT_EQ(guardedIndex(2, 3), 2);
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_EQ(guardedIndex(5, 3), 0);
    // A global, so it is reset for runs that repeat the test in one process.
    sideEffects = 0;
    guardedStep(false);
    guardedStep(true);
    EXPECT_EQ(sideEffects, 1);
    const std::vector<log::Capture::Line> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, log::Level::Error);
    // The file is named from the repository's root, the same in every checkout.
    EXPECT_TRUE(lines[0].text.starts_with("index 5 is out of range [guardedIndex, tests/core/error_test.cpp:"))
        << lines[0].text;
    EXPECT_TRUE(lines[1].text.starts_with("a step taken in the wrong state [guardedStep, tests/core/error_test.cpp:"))
        << lines[1].text;
}

TEST(Assert, AbortsWithTheConditionInEveryBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int frames = 3;
    // The condition is evaluated in a child process, whose error output is matched against the
    // pattern; this process survives and reaches the last line.
    EXPECT_DEATH(TWOTAPS_ASSERT(frames > 5, "a run has more than five frames"),
                 "assertion failed: frames > 5: a run has more than five frames \\[.*tests/core/error_test.cpp:");
    TWOTAPS_ASSERT(frames == 3, "a condition that holds costs nothing");
}
