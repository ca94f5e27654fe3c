// Run this suite under ThreadSanitizer too (-DTWOTAPS_SANITIZE=thread, --gtest_filter=AdThreadStress.*).

#include <gtest/gtest.h>

#include "ads_fixture.h"

namespace twotaps {
namespace {

using testing::AdsOptions;
using testing::AdsWorld;

TEST(AdThreadStress, AThousandRewardsFromTheAdThreadGiveExactlyTwentyThousandGems) {
    log::Capture capture;
    // The real clock: the ad thread delivers whenever events are due, while the frame loop runs.
    AdsWorld w(AdsOptions().latency(0.0).realClock());
    ASSERT_TRUE(w.setUp());
    const int before = w.gems();
    const int target = before + 20000;
    int fired = 0;
    for (int frame = 0; frame < 2000000 && w.gems() < target; ++frame) {
        if (fired < 1000) {
            w.network->fireRewards(10, {1.0, "gems"});
            fired += 10;
        }
        // The main thread keeps using the same client meanwhile.
        if (!w.ads->CheckRewardBasedVideoAlready()) w.ads->RequestRewardBasedVideo();
        if (frame % 7 == 0) w.ads->ShowInterstitial();
        w.t.runFrames(1);
    }
    w.t.runFrames(30);
    EXPECT_EQ(w.gems(), target);
    EXPECT_EQ(capture.count("HandleRewardBasedVideoRewarded event received for 1 gems"), 1000);
    EXPECT_EQ(w.network->mostLiveBanners(), 1);
}

}  // namespace
}  // namespace twotaps
