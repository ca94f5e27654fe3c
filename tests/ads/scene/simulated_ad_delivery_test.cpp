// The simulated ad network without a thread (frame delivery): what headless runs and the browser
// build use. Its events must be the threaded game clock's, in the same frames and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ads_fixture.h"
#include "platform/ads/simulated_ad_network.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

using testing::AdsOptions;
using testing::AdsWorld;
using testing::TestEngine;
using testing::TraceLines;

TEST(SimulatedAdDelivery, FrameDeliveryRunsOnTheMainThreadWithinTheFrameAnEventIsDue) {
    TestEngine t;
    SimulatedAdSettings s;
    s.latency = 0.5;
    SimulatedAdNetwork network(s, SimulatedAdNetwork::Clock::Game, SimulatedAdNetwork::Delivery::Frame);
    network.attach(t.engine());
    network.initialize("app");
    std::shared_ptr<InterstitialAd> ad = network.createInterstitial("unit");
    int loaded = 0;
    int failedThenReloaded = 0;
    std::thread::id deliveredOn;
    ad->onAdLoaded.add([&] {
        deliveredOn = std::this_thread::get_id();
        ++loaded;
    });
    ad->loadAd({});
    t.runFrames(29);
    EXPECT_EQ(loaded, 0);
    t.runFrames(1);  // the frame at 0.5 s takes the result in before it ends
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());

    // A load made by an event's handler is answered after its own latency, not at once.
    network.setFillRate(0.0);
    network.setLatency(0.0);
    ad->onAdFailedToLoad.add([&](const std::string&) {
        if (++failedThenReloaded < 3) ad->loadAd({});
    });
    ad->loadAd({});
    t.runFrames(1);
    EXPECT_EQ(failedThenReloaded, 3);
    EXPECT_EQ(network.delivered(), 4u);
}

// The same ads game (setup, banner, interstitials that fill half the time, a rewarded video, the
// player closing what opens) traced with each delivery.
std::vector<std::string> tracedAdsGame(AdsOptions options) {
    TraceLines trace;
    AdsWorld world(options.fill(0.5).latency(0.3).video(1.5).seed(11));
    EXPECT_TRUE(world.setUp());
    for (int round = 0; round < 12; ++round) {
        world.runSeconds(1.0f);
        world.ads->ShowInterstitial();
        world.runSeconds(0.5f);
        if (world.network->screen().interstitial) world.network->closeInterstitial();
        if (round == 5) world.network->rewardedVideo()->show();
        if (round == 8) world.network->fireRewards(2, {1.0, "Reward"});
    }
    world.runSeconds(3.0f);
    // Each world has a data directory of its own: the lines name it as DIR.
    std::vector<std::string> lines;
    for (std::string line : trace.lines()) lines.push_back(std::regex_replace(line, std::regex("/tmp/[^/\"]+"), "DIR"));
    return lines;
}

TEST(SimulatedAdDelivery, FrameAndThreadDeliveryTraceTheSameAdsGame) {
    const std::vector<std::string> threaded = tracedAdsGame(AdsOptions{});
    const std::vector<std::string> framed = tracedAdsGame(AdsOptions{}.frameDelivery());
    const auto adEvents = std::count_if(threaded.begin(), threaded.end(),
                                        [](const std::string& l) { return l.find("\"event\":\"ad\"") != l.npos; });
    ASSERT_GT(adEvents, 10);
    EXPECT_EQ(framed, threaded);
}

}  // namespace
}  // namespace twotaps
