/*
 * Checks the ad manager against a simulated ad network, by calling it as the game would and
 * running frames until the network's answers arrive. Each test builds its own AdsWorld, then
 * compares three views of the outcome: the network's request and show counts, the captured log
 * lines and the ad elements on screen. Fill rate, latency and seed decide how loads end, so the
 * tests can force failures or repeat a run. Apart from the checks made before set-up, setUp has to
 * succeed before ads are requested.
 */
#include "ads/ad_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ads_fixture.h"
#include "kit/app_settings.h"

namespace twotaps {
namespace {

using testing::AdsOptions;
using testing::AdsWorld;
using testing::kSetupFrames;

TEST(AdManager, SetsUpFiveSecondsAfterStartAndRequestsOneBanner) {
    log::Capture capture;
    AdsWorld w;
    // Stops one frame short of set-up, so the single frame run further down pins the exact moment
    // it happens.
    w.t.runFrames(kSetupFrames - 1);
    EXPECT_EQ(w.network->initializedAppId(), "");
    // Before set-up there is no rewarded video to ask about or show; a load asked for now is made
    // at set-up, after the banner's.
    EXPECT_FALSE(w.ads->CheckRewardBasedVideoAlready());
    w.ads->RequestRewardBasedVideo();
    w.ads->ShowRewardBasedVideo();
    EXPECT_EQ(capture.count("Reward based video ad is not ready yet"), 1);
    EXPECT_TRUE(w.network->requests().empty());

    w.t.runFrames(1);
    EXPECT_EQ(w.network->initializedAppId(), app::Settings{}.adAppId);
    const auto requests = w.network->requests();
    // An ASSERT, because the lines below index both entries and must not run on a shorter list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, AdKind::Banner);
    EXPECT_EQ(requests[1].kind, AdKind::Rewarded);
    EXPECT_EQ(requests[0].adUnitId, app::Settings{}.adBannerId);
    EXPECT_FALSE(requests[0].request.tagForChildDirectedTreatment);
    const std::vector<std::pair<std::string, std::string>> extras{{"color_bg", "9B30FF"}};
    EXPECT_EQ(requests[0].request.extras, extras);
    EXPECT_TRUE(w.ads->isBannerActive);

    w.runSeconds(0.6f);
    EXPECT_EQ(capture.count("HandleAdLoaded event received"), 1);
    EXPECT_TRUE(w.shown("ad.banner"));
    // One banner at a time: asking again while it is active does nothing.
    w.ads->RequestBanner();
    w.runSeconds(1.0f);
    EXPECT_EQ(w.requests(AdKind::Banner), 1);
}

// The calls follow a cycle of four: the second loads, the third shows, the first and fourth do
// neither. Over eight calls that gives loads on 2 and 6 and shows on 3 and 7.
TEST(AdManager, InterstitialShowsOnTheThirdAndSeventhOfEightCalls) {
    log::Capture capture;
    AdsWorld w;
    ASSERT_TRUE(w.setUp());
    struct Call {
        bool loads;
        bool shows;
        bool notReady;
    };
    const Call calls[8] = {{false, false, true}, {true, false, true}, {false, true, false}, {false, false, true},
                           {false, false, true}, {true, false, true}, {false, true, false}, {false, false, true}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        const Call& expected = calls[i];
        // The network's counters run on through the whole loop, so each call is judged by the
        // difference; the log capture is cleared instead.
        const int requestsBefore = w.requests(AdKind::Interstitial);
        const int showsBefore = w.network->shows(AdKind::Interstitial);
        capture.clear();
        w.ads->ShowInterstitial();
        // Gives a load started by this call time to finish, so the ad is ready when the next call
        // is its show turn.
        w.runSeconds(1.0f);
        EXPECT_EQ(w.requests(AdKind::Interstitial) - requestsBefore, expected.loads ? 1 : 0);
        EXPECT_EQ(capture.count("HandleInterstitialLoaded event received"), expected.loads ? 1 : 0);
        EXPECT_EQ(w.network->shows(AdKind::Interstitial) - showsBefore, expected.shows ? 1 : 0);
        EXPECT_EQ(capture.count("Interstitial is not ready yet"), expected.notReady ? 1 : 0);
        EXPECT_EQ(w.shown("ad.interstitial"), expected.shows);
        if (expected.shows) {
            EXPECT_EQ(capture.count("HandleInterstitialOpened event received"), 1);
            // Closes the ad so that it is off the screen before the next call is checked.
            w.press("ad.close");
            w.t.runFrames(1);
            EXPECT_EQ(capture.count("HandleInterstitialClosed event received"), 1);
            EXPECT_FALSE(w.shown("ad.interstitial"));
        }
    }
    // Eight calls end at 9: the counter starts at 1 and goes up once per call.
    EXPECT_EQ(w.ads->countToShowInterstital, 9);
    // The banner stayed the one loaded at set-up.
    EXPECT_EQ(w.requests(AdKind::Banner), 1);
}

TEST(AdManager, AShowTurnWhoseInterstitialIsStillLoadingShowsAndLogsNothing) {
    AdsWorld w;
    ASSERT_TRUE(w.setUp());
    // Otherwise the banner's own loaded line could land in the capture below, which has to stay
    // empty.
    w.runSeconds(1.0f);  // the banner is in
    w.ads->ShowInterstitial();
    w.ads->ShowInterstitial();  // loads
    // Created only now, because the two calls above log that the interstitial is not ready.
    log::Capture capture;
    w.ads->ShowInterstitial();  // its turn, in the same frame: still loading
    EXPECT_TRUE(capture.texts().empty());
    // The load does finish, but a late arrival must not open the ad after its turn has passed.
    w.runSeconds(1.0f);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"HandleInterstitialLoaded event received"});
    EXPECT_EQ(w.network->shows(AdKind::Interstitial), 0);
    EXPECT_FALSE(w.shown("ad.interstitial"));
    // Its turn is over: the next call drops it unseen.
    w.ads->ShowInterstitial();
    w.runSeconds(1.0f);
    EXPECT_EQ(w.network->shows(AdKind::Interstitial), 0);
    EXPECT_FALSE(w.ads->interstitial->isLoaded());
}

TEST(AdManager, IsShowAdsOneTurnsBannersAndInterstitialsOffButNotRewardedVideos) {
    log::Capture capture;
    // The stored value is the reverse of the member: 1 in storage makes isShowAds false.
    AdsWorld w(AdsOptions().storedIsShowAds(1));
    EXPECT_FALSE(w.ads->isShowAds);
    ASSERT_TRUE(w.setUp());
    // Four calls cover a whole cycle, including the turns that would otherwise load and show.
    for (int i = 0; i < 4; ++i) w.ads->ShowInterstitial();
    w.runSeconds(2.0f);
    // With ads off the calls are not even counted, so the counter keeps its starting value.
    EXPECT_EQ(w.ads->countToShowInterstital, 1);
    EXPECT_EQ(w.requests(AdKind::Banner), 0);
    EXPECT_EQ(w.requests(AdKind::Interstitial), 0);
    EXPECT_FALSE(w.ads->isBannerActive);
    EXPECT_EQ(capture.count("Interstitial is not ready yet"), 0);
    EXPECT_FALSE(w.shown("ad.banner"));

    w.ads->RequestRewardBasedVideo();
    w.runSeconds(0.6f);
    ASSERT_TRUE(w.ads->CheckRewardBasedVideoAlready());
    w.ads->ShowRewardBasedVideo();
    EXPECT_EQ(w.network->shows(AdKind::Rewarded), 1);
}

TEST(AdManager, AFailedBannerIsRequestedAgainAtOnceAndNeverTwoAtATime) {
    log::Capture capture;
    // With a fill rate of 0 the requests fail, here with a message that the log line must carry
    // through.
    AdsWorld w(AdsOptions().fill(0.0).failure("Simulated no fill"));
    ASSERT_TRUE(w.setUp());
    const std::string failed = "HandleFailedToReceiveAd event received with message: Simulated no fill";
    ASSERT_TRUE(w.t.runUntil([&] { return capture.count(failed) == 1; }, 60));
    // Within the frame that took the failure in: a new request, and the banner is active again.
    EXPECT_EQ(w.requests(AdKind::Banner), 2);
    // Equal times prove that the retry was made in the frame that handled the failure, with no
    // delay.
    EXPECT_EQ(w.network->requests().back().time, w.network->now());
    EXPECT_TRUE(w.ads->isBannerActive);

    // Comes after the second request was made, so it only affects the third.
    w.network->setFillRate(1.0);
    w.runSeconds(1.2f);  // the second fails too (drawn when it was made); the third fills
    EXPECT_EQ(capture.count(failed), 2);
    EXPECT_EQ(capture.count("HandleAdLoaded event received"), 1);
    // Extra time in which a further request would show up; the total must stay at three, two
    // failed and one filled.
    w.runSeconds(2.0f);
    EXPECT_EQ(w.requests(AdKind::Banner), 3);
    EXPECT_EQ(w.network->liveBanners(), 1);
    // The peak count, not the current one: it would reveal a new banner created before the failed
    // one was gone.
    EXPECT_EQ(w.network->mostLiveBanners(), 1);
    EXPECT_TRUE(w.shown("ad.banner"));
}

TEST(AdManager, RewardedVideoIsReadyOnlyOnceLoadedAndOnlyUntilShown) {
    log::Capture capture;
    AdsWorld w;
    ASSERT_TRUE(w.setUp());
    EXPECT_FALSE(w.ads->CheckRewardBasedVideoAlready());
    w.ads->RequestRewardBasedVideo();
    EXPECT_FALSE(w.ads->CheckRewardBasedVideoAlready());  // still loading
    // Showing during the load must only log; the show count below stays at 0.
    w.ads->ShowRewardBasedVideo();
    EXPECT_EQ(capture.count("Reward based video ad is not ready yet"), 1);
    EXPECT_EQ(w.network->shows(AdKind::Rewarded), 0);

    w.runSeconds(0.6f);
    EXPECT_EQ(capture.count("HandleRewardBasedVideoLoaded event received"), 1);
    ASSERT_TRUE(w.ads->CheckRewardBasedVideoAlready());
    EXPECT_EQ(w.network->requests().back().adUnitId, app::Settings{}.adRewardedId);
    w.ads->ShowRewardBasedVideo();
    EXPECT_EQ(w.network->shows(AdKind::Rewarded), 1);
    // Showing uses the video up, so the second show logs the not ready line again and leaves the
    // network's count at 1.
    EXPECT_FALSE(w.ads->CheckRewardBasedVideoAlready());
    w.ads->ShowRewardBasedVideo();
    EXPECT_EQ(capture.count("Reward based video ad is not ready yet"), 2);
    EXPECT_EQ(w.network->shows(AdKind::Rewarded), 1);

    // Set before the request, since the outcome is drawn when the request is made.
    w.network->setFillRate(0.0);
    w.ads->RequestRewardBasedVideo();
    w.runSeconds(0.6f);
    EXPECT_EQ(capture.count("HandleRewardBasedVideoFailedToLoad event received with message: No fill"), 1);
    EXPECT_FALSE(w.ads->CheckRewardBasedVideoAlready());
}

TEST(AdManager, EachRewardEventReachesTheOfferOnceOnTheMainThread) {
    log::Capture capture;
    AdsWorld w;
    ASSERT_TRUE(w.setUp());
    const int before = w.gems();
    // Three events at 20 gems each make 60. The offer pays a fixed sum: neither the amount of 2.5
    // nor the unit changes it, they only appear in the log.
    w.network->fireRewards(3, {2.5, "coins"});
    w.t.runFrames(1);
    EXPECT_EQ(capture.count("HandleRewardBasedVideoRewarded event received for 2.5 coins"), 3);
    EXPECT_EQ(w.gems(), before + 60);
    // More frames would expose an event that is delivered twice.
    w.t.runFrames(30);
    EXPECT_EQ(w.gems(), before + 60);
}

TEST(AdManager, ASeededHeadlessRunRepeatsExactly) {
    // Builds a new world from the same seed each time and returns its ad lines, so two calls can
    // be compared line by line.
    const auto run = [] {
        testing::TraceLines trace;
        AdsWorld w(AdsOptions().fill(0.5).latency(0.3).seed(11));
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion needs a function
        // returning void and this lambda returns the lines.
        EXPECT_TRUE(w.setUp());
        for (int i = 0; i < 12; ++i) {
            w.ads->ShowInterstitial();
            w.ads->RequestRewardBasedVideo();
            // Longer than the 0.3 second latency, so a load is settled within the round that asked
            // for it.
            w.runSeconds(0.45f);
            if (w.shown("ad.interstitial")) w.press("ad.close");
        }
        // Only the ads' own lines: others name the test's temporary directory.
        std::vector<std::string> ads;
        // Keeps the ad events, the handlers' log lines and the not ready messages.
        for (const std::string& line : trace.lines())
            if (line.find("\"event\":\"ad\"") != std::string::npos ||
                line.find("\"text\":\"Handle") != std::string::npos ||
                line.find("Interstitial is not ready yet") != std::string::npos)
                ads.push_back(line);
        return ads;
    };
    const std::vector<std::string> first = run();
    const std::vector<std::string> second = run();
    // Equal sizes are required first, so that the loop can index both lists by the first one's
    // length.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "first difference at line " << i;
    // Both outcomes happened, so the comparison covered the fill draws.
    const auto has = [&](const std::string& text) {
        return std::any_of(first.begin(), first.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // At a fill rate of one half a run could end all one way; these checks make sure that this
    // seed gives both a failure and a load.
    EXPECT_TRUE(has("\"adEvent\":\"failed\""));
    EXPECT_TRUE(has("\"adEvent\":\"loaded\""));
}

}  // namespace
}  // namespace twotaps
