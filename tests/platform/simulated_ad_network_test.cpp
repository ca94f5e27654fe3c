/*
 * Drives the simulated ad network on game time, so that load results fall due at chosen moments
 * without real waiting. One test lets engine frames move the clock through an attached network;
 * the others call advanceTo themselves and need no engine. Callbacks may arrive on another thread,
 * so what they write is atomic or guarded by a mutex where the tests count or collect results.
 */
#include "platform/ads/simulated_ad_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/engine.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

using testing::TestEngine;

SimulatedAdSettings settings(double fill, double latency, uint64_t seed = 0) {
    SimulatedAdSettings s;
    s.fill = fill;
    s.latency = latency;
    s.seed = seed;
    return s;
}

TEST(SimulatedAdNetwork, EventsComeFromTheAdThreadWithinTheFrameTheyAreDue) {
    TestEngine t;
    SimulatedAdNetwork network(settings(1.0, 0.5), SimulatedAdNetwork::Clock::Game);
    network.attach(t.engine());
    network.initialize("app");
    std::shared_ptr<BannerAd> banner = network.createBanner("unit", AdSize::SmartBanner, AdPosition::Bottom);
    std::atomic<int> loaded{0};
    std::thread::id deliveredOn;
    banner->onAdLoaded.add([&] {
        // Stored before the atomic increment, so a test thread that has read loaded as 1 also sees
        // this id.
        deliveredOn = std::this_thread::get_id();
        ++loaded;
    });
    banner->loadAd({});
    // At 60 frames a second, 29 frames reach about 0.483 s, just short of the 0.5 s latency.
    t.runFrames(29);
    EXPECT_EQ(loaded, 0);
    t.runFrames(1);  // the frame at 0.5 s takes the result in before it ends
    EXPECT_EQ(loaded, 1);
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
    EXPECT_TRUE(network.screen().banner);
}

TEST(SimulatedAdNetwork, FillDrawsAreSeededAndADestroyedAdHearsNothingMore) {
    const auto outcomes = [](uint64_t seed) {
        SimulatedAdNetwork network(settings(0.5, 0.0, seed), SimulatedAdNetwork::Clock::Game);
        network.initialize("app");
        std::vector<int> events;
        std::mutex mutex;
        for (int i = 0; i < 32; ++i) {
            auto ad = network.createInterstitial("unit");
            ad->onAdLoaded.add([&, i] {
                std::lock_guard lock(mutex);
                events.push_back(i);
            });
            ad->onAdFailedToLoad.add([&, i](const std::string&) {
                std::lock_guard lock(mutex);
                // Failures are stored as -1 - i so that ad 0 stays distinguishable: its load gives
                // 0, its failure -1; ad 3 gives 3 or -4.
                events.push_back(-1 - i);
            });
            ad->loadAd({});
            // Moving the clock on after each load settles that ad before the next asks, which
            // keeps the order of events comparable between runs.
            network.advanceTo(i + 1.0);
        }
        std::lock_guard lock(mutex);
        return events;
    };
    const std::vector<int> first = outcomes(5);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first, outcomes(5));
    EXPECT_NE(first, outcomes(6));
    const long filled = std::count_if(first.begin(), first.end(), [](int e) { return e >= 0; });
    // With a fill of 0.5 about 16 of 32 loads succeed; 5 to 27 pass, which rules out a fill that
    // is ignored.
    EXPECT_GT(filled, 4);
    EXPECT_LT(filled, 28);

    SimulatedAdNetwork network(settings(1.0, 0.5), SimulatedAdNetwork::Clock::Game);
    network.initialize("app");
    auto banner = network.createBanner("unit", AdSize::SmartBanner, AdPosition::Bottom);
    std::atomic<int> heard{0};
    banner->onAdLoaded.add([&] { ++heard; });
    banner->loadAd({});
    // Destroyed while its result is still pending; the clock then passes the due time of 0.5 s.
    banner->destroy();
    network.advanceTo(2.0);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(network.liveBanners(), 0);
    EXPECT_FALSE(network.screen().banner);
}

TEST(SimulatedAdNetwork, LoadsBeforeInitialisingFail) {
    SimulatedAdNetwork network({}, SimulatedAdNetwork::Clock::Game);
    std::shared_ptr<RewardedVideoAd> video = network.rewardedVideo();
    std::string message;
    video->onAdFailedToLoad.add([&](const std::string& m) { message = m; });
    video->loadAd({}, "unit");
    network.advanceTo(1.0);
    EXPECT_EQ(message, "Ad client is not initialised");
    EXPECT_FALSE(video->isLoaded());
}

}  // namespace
}  // namespace twotaps
