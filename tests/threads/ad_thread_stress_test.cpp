// Rewards handed from the ad network's own thread to the game. This program links only the
// engine, the platform, the local state and the ads, so that it can be built and run under
// ThreadSanitizer quickly (scripts/test.sh does).

#include <gtest/gtest.h>

#include <memory>

#include "ads/ad_manager.h"
#include "ads/reward_manager.h"
#include "core/ad_client.h"
#include "core/log.h"
#include "core/scene.h"
#include "core/ui.h"
#include "local/gem_controller.h"
#include "local/load_save_check.h"
#include "platform/ads/simulated_ad_network.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

TEST(AdThreadStress, AThousandRewardsFromTheAdThreadGiveExactlyTwentyThousandGems) {
    testing::TestEngine t;
    log::Capture capture;
    // The real clock: the ad thread delivers whenever events are due, while the frame loop runs.
    SimulatedAdSettings settings;
    settings.latency = 0.0;
    auto network = std::make_shared<SimulatedAdNetwork>(settings, SimulatedAdNetwork::Clock::Real);
    network->attach(t.engine());
    t.engine().services().install<AdClient>(network.get());
    AdManager* ads = nullptr;
    t.build([&](Scene& scene) {
        SceneObject& gems = scene.create("gems");
        auto& file = gems.add<LoadSaveCheck>();
        file.filename = "Gem.txt";
        file.defaultValue = "0";
        auto& counter = gems.add<GemController>();
        counter._loadAndSave = file;
        counter._gemNumerText = scene.create("gem.label").add<UiText>();
        SceneObject& adsObject = scene.create("Ads");
        ads = &adsObject.add<AdManager>();
        ads->AppID_Android = "app";
        ads->BannerID_Android = "banner";
        ads->InterstitialID_Android = "interstitial";
        ads->RewardVideoID_Android = "rewarded";
        SceneObject& panel = scene.create("reward.panel");
        panel.setActive(false);
        adsObject.add<RewardManager>().rewardPanel = panel;
    });
    ASSERT_TRUE(t.runUntil([&] { return !network->initializedAppId().empty(); }, 400));

    const int target = GemController::Instance()->numberOfGem + 20000;
    int fired = 0;
    for (int frame = 0; frame < 2000000 && GemController::Instance()->numberOfGem < target; ++frame) {
        if (fired < 1000) {
            network->fireRewards(10, {1.0, "gems"});
            fired += 10;
        }
        // The main thread keeps using the same client meanwhile.
        if (!ads->CheckRewardBasedVideoAlready()) ads->RequestRewardBasedVideo();
        if (frame % 7 == 0) ads->ShowInterstitial();
        t.runFrames(1);
    }
    t.runFrames(30);
    EXPECT_EQ(GemController::Instance()->numberOfGem, target);
    EXPECT_EQ(capture.count("HandleRewardBasedVideoRewarded event received for 1 gems"), 1000);
    EXPECT_EQ(network->mostLiveBanners(), 1);
    t.build([](Scene&) {});
    t.engine().services().install<AdClient>(nullptr);
}

}  // namespace
}  // namespace twotaps
