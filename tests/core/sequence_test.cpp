/*
 * Checks when coroutine sequences resume and that their frames are freed. A component owns the
 * sequences and records its progress in `stage`, which the tests read between frames; an instance
 * counter passed as a parameter shows whether a coroutine frame still exists. Starting a sequence
 * runs it at once up to its first wait, and from then on the engine's frames resume it.
 */
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/sequence.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

namespace {

// Counts live instances, so a leaked or doubly destroyed coroutine frame shows.
struct LifetimeCounter {
    static inline int alive = 0;
    LifetimeCounter() { ++alive; }
    // Copies have to count too: the coroutine keeps its own copy of the parameter in its frame,
    // and that copy remains after the caller's temporary is gone.
    LifetimeCounter(const LifetimeCounter&) { ++alive; }
    ~LifetimeCounter() { --alive; }
};

class Owner final : public Component {
public:
    int stage = 0;
    int64_t resumedAtFrame = -1;

    Sequence waitThenMark(float seconds, LifetimeCounter) {
        stage = 1;
        co_await WaitSeconds{seconds};
        stage = 2;
        resumedAtFrame = Engine::current().frameCount();
    }
    Sequence waitUnscaled(float seconds) {
        co_await WaitUnscaledSeconds{seconds};
        stage = 9;
    }
    Sequence stopsItself() {
        co_await NextFrame{};
        stopAllSequences();  // ends this very sequence at its next wait
        stage = 5;
        co_await NextFrame{};
        stage = 6;
    }
    Sequence endOfFrameTwice() {
        co_await EndOfFrame{};
        stage = 1;
        co_await EndOfFrame{};  // awaited during the end-of-frame step: the next frame's end
        stage = 2;
    }
};

struct SequenceTest : ::testing::Test {
    TestEngine t;
    Owner* owner = nullptr;
    void SetUp() override {
        // The counter is static, so it would otherwise carry a leak from one test into the next.
        LifetimeCounter::alive = 0;
        t.build([&](Scene& s) { owner = &s.create("owner").add<Owner>(); });
    }
};

}  // namespace

TEST_F(SequenceTest, ThirtyFramesOfOneSixtiethEndAHalfSecondWait) {
    // 30 × (1/60 as a float) sums to a little under 0.5: the 10 µs allowance absorbs it.
    owner->startSequence(owner->waitThenMark(0.5f, LifetimeCounter{}));
    EXPECT_EQ(owner->stage, 1);  // ran at once up to its first wait
    t.runFrames(29);
    EXPECT_EQ(owner->stage, 1);
    t.runFrames(1);
    EXPECT_EQ(owner->stage, 2);
    // Frames count from 0, so the thirtieth frame has number 29.
    EXPECT_EQ(owner->resumedAtFrame, 29);
    EXPECT_EQ(LifetimeCounter::alive, 0);
}

TEST_F(SequenceTest, WaitsTableOfFrameTimes) {
    struct Case {
        float seconds;
        float dt;
        int frames;
    } cases[] = {{0.3f, 0.1f, 3}, {0.1f, 0.1f, 1}, {0.0f, 0.1f, 1}, {1.1f, 0.1f, 11}, {0.2f, 1.0f / 60.0f, 12}};
    // Checks both sides of the boundary: still waiting one frame early, done on the frame given. A
    // wait of 0 s ends in the next frame, not at once. Each sequence finishes within its case, so
    // none disturbs the following one.
    for (const Case& c : cases) {
        owner->stage = 0;
        owner->startSequence(owner->waitThenMark(c.seconds, LifetimeCounter{}));
        t.runFrames(c.frames - 1, c.dt);
        EXPECT_EQ(owner->stage, 1) << c.seconds << " s at " << c.dt;
        t.runFrames(1, c.dt);
        EXPECT_EQ(owner->stage, 2) << c.seconds << " s at " << c.dt;
    }
}

TEST_F(SequenceTest, ATimeScaleOfZeroHoldsScaledWaitsButNotUnscaledOnes) {
    owner->startSequence(owner->waitThenMark(0.5f, LifetimeCounter{}));
    t.engine().setTimeScale(0.0f);
    // 120 frames are two seconds of unscaled time, four times the wait, yet the scaled clock has
    // not moved.
    t.runFrames(120);
    EXPECT_EQ(owner->stage, 1);
    owner->startSequence(owner->waitUnscaled(0.3f));
    // 0.3 s at 1/60 s per frame is 18 frames.
    t.runFrames(18);
    EXPECT_EQ(owner->stage, 9);
}

TEST_F(SequenceTest, DestroyingTheOwnerFreesASuspendedSequence) {
    owner->startSequence(owner->waitThenMark(10.0f, LifetimeCounter{}));
    EXPECT_EQ(LifetimeCounter::alive, 1);
    t.scene().destroy(owner->object());
    // The destruction takes effect at the end of this frame. After that `owner` points to a dead
    // object, so the checks use the counter and the engine only.
    t.runFrames(1);
    EXPECT_EQ(LifetimeCounter::alive, 0);
    EXPECT_EQ(t.engine().sequences().running(), 0u);
}

TEST_F(SequenceTest, StoppingEndsEverySequenceWhereItStands) {
    owner->startSequence(owner->waitThenMark(1.0f, LifetimeCounter{}));
    owner->startSequence(owner->waitThenMark(2.0f, LifetimeCounter{}));
    owner->stopAllSequences();
    // No frame has run yet, so stopping frees the suspended frames immediately. The 200 frames
    // that follow last longer than both waits and would expose a late resume.
    EXPECT_EQ(LifetimeCounter::alive, 0);
    t.runFrames(200);
    EXPECT_EQ(owner->stage, 1);
}

TEST_F(SequenceTest, ASequenceThatStopsItsOwnerEndsAtItsNextWait) {
    owner->startSequence(owner->stopsItself());
    t.runFrames(1);
    // The code after stopAllSequences still runs, up to the next wait; stage 6 is never reached.
    EXPECT_EQ(owner->stage, 5);
    t.runFrames(5);
    EXPECT_EQ(owner->stage, 5);
    EXPECT_EQ(t.engine().sequences().running(), 0u);
}

TEST_F(SequenceTest, EndOfFrameAwaitedAtTheEndOfAFrameWaitsForTheNextOne) {
    owner->startSequence(owner->endOfFrameTwice());
    t.runFrames(1);
    // A stage of 2 here would mean that the second wait was served in the same end-of-frame step
    // that began it.
    EXPECT_EQ(owner->stage, 1);
    t.runFrames(1);
    EXPECT_EQ(owner->stage, 2);
}
