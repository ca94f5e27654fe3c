/*
 * Tests the easing curves as plain functions, then the tween runner through a test engine stepped
 * frame by frame. The fixture builds a scene with one box at height 6. The tests start tweens or
 * delayed calls, step a counted number of 1/60 s frames and read back the box, the tween's handle
 * or a callback counter.
 */
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/tween.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

TEST(Ease, EveryCurveStartsAndEndsExactly) {
    for (Ease e : {Ease::Linear, Ease::Spring, Ease::BounceOut, Ease::BounceIn, Ease::ExpoIn, Ease::ExpoOut}) {
        EXPECT_EQ(ease(e, 0.0f), 0.0f) << easeName(e);
        EXPECT_EQ(ease(e, 1.0f), 1.0f) << easeName(e);
    }
    EXPECT_LT(ease(Ease::ExpoIn, 0.5f), 0.05f);                     // slow start
    EXPECT_GT(ease(Ease::ExpoOut, 0.5f), 0.95f);                    // fast start
    EXPECT_GT(ease(Ease::Spring, 0.5f), 1.0f);                      // overshoots before it settles
    EXPECT_NEAR(ease(Ease::BounceOut, 1.0f / 2.75f), 1.0f, 1e-5f);  // first touch down
}

struct TweenTest : ::testing::Test {
    TestEngine t;
    SceneObject* box = nullptr;
    void SetUp() override {
        t.build([&](Scene& s) { box = &s.create("box"); });
        box->setLocalPosition({0, 6, 0});
    }
};

TEST_F(TweenTest, ReachesItsTargetExactlyAndCompletesOnce) {
    int completions = 0;
    t.engine().tweens().moveLocalY(*box, 0.0f, 0.75f).setEase(Ease::ExpoOut).onComplete([&] { ++completions; });
    // 44 frames are about 0.733 s, just short of the 0.75 s length, so the box must still be above
    // its target.
    t.runFrames(44);
    EXPECT_GT(box->localPosition().y, 0.0f);
    t.runFrames(1);  // 45 frames of 1/60 s
    EXPECT_EQ(box->localPosition().y, 0.0f);
    EXPECT_EQ(completions, 1);
    t.runFrames(30);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, UnscaledTweensRunWhileTheGameIsPaused) {
    t.engine().setTimeScale(0.0f);
    t.engine().tweens().scale(*box, Vector3::zero(), 0.3f).setEase(Ease::Spring);
    auto scaled = t.engine().tweens().moveLocal(*box, {5, 5, 5}, 0.3f);
    // This tween ignores the time scale of 0. The 18 frames are 0.3 s, its whole length, so the
    // box reaches scale 2 while the move stays at its start.
    t.engine().tweens().scale(*box, Vector3::one() * 2.0f, 0.3f).setUnscaled();
    t.runFrames(18);
    EXPECT_TRUE(box->localScale().exactlyEquals(Vector3::one() * 2.0f));
    EXPECT_TRUE(scaled.isRunning());
    EXPECT_TRUE(box->localPosition().exactlyEquals({0, 6, 0}));
}

TEST_F(TweenTest, ATweenWhoseObjectDiesEndsWithoutTouchingItOrCompleting) {
    bool completed = false;
    auto handle = t.engine().tweens().move(*box, {1, 1, 1}, 0.5f).onComplete([&] { completed = true; });
    t.runFrames(5);
    t.scene().destroy(*box);
    // A second is well past the 0.5 s length, so a tween that was still alive would have completed
    // by now.
    t.runFrames(60);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(handle.isRunning());
    EXPECT_EQ(t.engine().tweens().running(), 0u);
}

TEST_F(TweenTest, DelayedCallsRunOnceAfterTheirTime) {
    int calls = 0;
    t.engine().tweens().delayedCall(0.5f, [&] { ++calls; });
    t.runFrames(29);
    EXPECT_EQ(calls, 0);
    t.runFrames(1);
    EXPECT_EQ(calls, 1);
    t.runFrames(60);
    EXPECT_EQ(calls, 1);
}
