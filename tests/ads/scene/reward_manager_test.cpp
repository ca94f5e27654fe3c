#include "ads/reward_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ads_fixture.h"
#include "core/text.h"

namespace twotaps {
namespace {

using testing::AdsOptions;
using testing::AdsWorld;

/// Calls 1 and 2 of the offer: a video is requested and loaded, then offered.
void offerOnce(AdsWorld& w) {
    ASSERT_TRUE(w.setUp());
    w.offer->ShowRewardPanel();
    w.runSeconds(1.0f);
    w.offer->ShowRewardPanel();
    ASSERT_TRUE(w.offer->isShowRewardPanel);
    ASSERT_TRUE(w.shown("reward.panel"));
}

std::vector<bool> panelEvents(const testing::TraceLines& trace) {
    std::vector<bool> shown;
    for (const auto& e : trace.events("panel"))
        if (e.value("name", "") == "reward.panel") shown.push_back(e.value("shown", false));
    return shown;
}

TEST(RewardManager, OffersComeOnTheSecondFifthAndEighthCall) {
    struct Case {
        bool watch;
        std::vector<int> requestCalls;
    };
    // Left alone, the first video stays loaded and is offered again; watched, each offer is
    // followed by a new request on the next call that is not an offer call.
    for (const Case& c : {Case{false, {1}}, Case{true, {1, 3, 6, 9}}}) {
        SCOPED_TRACE(c.watch ? "watched" : "ignored");
        AdsWorld w;
        ASSERT_TRUE(w.setUp());
        const int gemsBefore = w.gems();
        const std::function<void()> gameOver = app::rewardOfferAction();
        for (int call = 1; call <= 9; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            const int requestsBefore = w.requests(AdKind::Rewarded);
            gameOver();
            const bool offer = call == 2 || call == 5 || call == 8;
            const bool request = std::count(c.requestCalls.begin(), c.requestCalls.end(), call) > 0;
            EXPECT_EQ(w.offer->isShowRewardPanel, offer);
            EXPECT_EQ(w.requests(AdKind::Rewarded) - requestsBefore, request ? 1 : 0);
            if (offer && c.watch) w.watch();
            // Long enough for a load, a 5 s video and the offer's own closing.
            w.runSeconds(offer ? 5.6f : 1.0f);
            EXPECT_FALSE(w.offer->isShowRewardPanel);
        }
        EXPECT_EQ(w.gems(), gemsBefore + (c.watch ? 60 : 0));
    }
}

TEST(RewardManager, NoOfferWithoutALoadedVideoAndNoSecondRequestWhileOneIsPending) {
    AdsWorld w(AdsOptions().fill(0.0));
    ASSERT_TRUE(w.setUp());
    w.offer->ShowRewardPanel();
    w.runSeconds(1.0f);  // the load fails
    w.offer->ShowRewardPanel();
    EXPECT_FALSE(w.offer->isShowRewardPanel);
    w.t.runFrames(1);
    EXPECT_FALSE(w.shown("reward.panel"));
    w.offer->ShowRewardPanel();
    EXPECT_EQ(w.requests(AdKind::Rewarded), 1);
}

TEST(RewardManager, AGameOverBeforeTheAdsAreSetUpStillGetsItsVideoRequestedAndOffered) {
    // A Colour road game lost within the client's 5 s set-up: the offer's first call marks a
    // request as pending; the request is made once the client is set up, so the second game over
    // offers the video and the pattern (2nd, 5th, 8th ...) holds.
    AdsWorld w(AdsOptions().fill(1.0).latency(0.0));
    const std::function<void()> gameOver = app::rewardOfferAction();
    w.runSeconds(1.0f);
    gameOver();
    EXPECT_EQ(w.requests(AdKind::Rewarded), 0);
    ASSERT_TRUE(w.setUp());
    w.t.runFrames(2);
    EXPECT_EQ(w.requests(AdKind::Rewarded), 1);
    EXPECT_TRUE(w.ads->CheckRewardBasedVideoAlready());
    gameOver();
    EXPECT_TRUE(w.offer->isShowRewardPanel);
    w.runSeconds(5.6f);
    for (int call = 3; call <= 5; ++call) gameOver();
    EXPECT_TRUE(w.offer->isShowRewardPanel);
    EXPECT_EQ(w.requests(AdKind::Rewarded), 1);
}

TEST(RewardManager, AnIgnoredOfferClosesAfterFiveSecondsShrinkingForAThirdOfASecond) {
    testing::TraceLines trace;
    AdsWorld w;
    offerOnce(w);
    EXPECT_EQ(w.panel->localScale(), Vector3::zero());
    w.runSeconds(0.5f);
    EXPECT_EQ(w.panel->localScale(), Vector3::one());
    w.runSeconds(4.4f);  // 4.9 s
    EXPECT_EQ(w.panel->localScale(), Vector3::one());
    w.runSeconds(0.2f);  // 5.1 s: shrinking, still counted as shown
    EXPECT_GT(w.panel->localScale().x, 0.0f);
    EXPECT_LT(w.panel->localScale().x, 1.0f);
    EXPECT_TRUE(w.offer->isShowRewardPanel);
    EXPECT_TRUE(w.shown("reward.panel"));
    w.runSeconds(0.25f);  // 5.35 s
    EXPECT_FALSE(w.offer->isShowRewardPanel);
    EXPECT_FALSE(w.shown("reward.panel"));
    EXPECT_EQ(panelEvents(trace), (std::vector<bool>{true, false}));
}

TEST(RewardManager, AWatchedVideoGivesTwentyGemsAndClosesTheOffer) {
    log::Capture capture;
    AdsWorld w(AdsOptions().video(6.0));
    offerOnce(w);
    const int before = w.gems();
    w.watch();
    EXPECT_TRUE(w.shown("ad.rewarded"));
    EXPECT_EQ(w.parts.overlay->countdown->text, "Reward in 6");
    w.runSeconds(5.5f);  // past the offer's own 5 s: a playing video keeps it open
    EXPECT_EQ(w.gems(), before);
    EXPECT_TRUE(w.offer->isShowRewardPanel);
    w.runSeconds(0.6f);
    EXPECT_EQ(capture.count("HandleRewardBasedVideoRewarded event received for 1 Reward"), 1);
    EXPECT_EQ(w.gems(), before + 20);
    EXPECT_EQ(GemController::Instance()->_gemNumerText->text, decimal(before + 20));
    w.runSeconds(0.35f);
    EXPECT_FALSE(w.offer->isShowRewardPanel);
    EXPECT_FALSE(w.shown("reward.panel"));
    EXPECT_FALSE(w.shown("ad.rewarded"));
    // The next call that is not an offer call asks for a new video.
    const int requests = w.requests(AdKind::Rewarded);
    w.offer->ShowRewardPanel();
    EXPECT_EQ(w.requests(AdKind::Rewarded), requests + 1);
}

TEST(RewardManager, AVideoClosedEarlyEarnsNothingAndTheOfferStaysUntilItsCloseButton) {
    log::Capture capture;
    AdsWorld w;
    offerOnce(w);
    const int before = w.gems();
    w.watch();
    w.runSeconds(1.0f);
    w.press("ad.reward.close");
    w.runSeconds(10.0f);
    EXPECT_EQ(capture.count("HandleRewardBasedVideoClosed event received"), 1);
    EXPECT_EQ(capture.countPrefix("HandleRewardBasedVideoRewarded"), 0);
    EXPECT_EQ(w.gems(), before);
    EXPECT_FALSE(w.shown("ad.rewarded"));
    EXPECT_TRUE(w.offer->isShowRewardPanel);
    EXPECT_TRUE(w.shown("reward.panel"));
    w.press("reward.close");
    w.runSeconds(0.35f);
    EXPECT_FALSE(w.offer->isShowRewardPanel);
    EXPECT_FALSE(w.shown("reward.panel"));
}

TEST(RewardManager, ARewardAfterTheOfferWasClosedByHandStillGivesTheGems) {
    testing::TraceLines trace;
    AdsWorld w;
    offerOnce(w);
    const int before = w.gems();
    w.watch();
    // The video covers the offer's close button: its operation is run as the button would.
    w.offer->OnClose();
    w.runSeconds(0.35f);
    EXPECT_FALSE(w.offer->isShowRewardPanel);
    EXPECT_FALSE(w.shown("reward.panel"));
    w.runSeconds(5.5f);  // the video runs to its end
    EXPECT_EQ(w.gems(), before + 20);
    EXPECT_FALSE(w.offer->isShowRewardPanel);
    EXPECT_FALSE(w.shown("reward.panel"));
    // The closing tween ran once more, on the hidden panel.
    EXPECT_EQ(panelEvents(trace), (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace twotaps
