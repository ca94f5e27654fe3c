#pragma once

// A scene holding the ads as the game scenes add them (AdManager, the reward offer with its panel,
// the overlay) and the gem counter, on a simulated network installed as the app's ad client.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/ad_manager.h"
#include "ads/reward_manager.h"
#include "core/ad_client.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/scene.h"
#include "core/trace.h"
#include "kit/ad_overlay.h"
#include "kit/ads_scene_parts.h"
#include "kit/app_settings.h"
#include "kit/local_scene_parts.h"
#include "kit/ui_kit.h"
#include "local/gem_controller.h"
#include "platform/ads/simulated_ad_network.h"
#include "support/test_engine.h"

namespace twotaps::testing {

/// Frames from the start until SetupAds has run (its delayed call counts the first frame).
inline constexpr int kSetupFrames = 300;

struct AdsOptions {
    SimulatedAdSettings network;
    SimulatedAdNetwork::Clock clock = SimulatedAdNetwork::Clock::Game;
    SimulatedAdNetwork::Delivery delivery = SimulatedAdNetwork::Delivery::Thread;
    /// Stored as "IsShowAds" before the scene is built.
    int isShowAds = 0;

    AdsOptions& fill(double f) { return network.fill = f, *this; }
    AdsOptions& latency(double seconds) { return network.latency = seconds, *this; }
    AdsOptions& failure(std::string message) { return network.failure = std::move(message), *this; }
    AdsOptions& video(double seconds) { return network.video = seconds, *this; }
    AdsOptions& seed(uint64_t n) { return network.seed = n, *this; }
    AdsOptions& realClock() { return clock = SimulatedAdNetwork::Clock::Real, *this; }
    AdsOptions& frameDelivery() { return delivery = SimulatedAdNetwork::Delivery::Frame, *this; }
    AdsOptions& storedIsShowAds(int value) { return isShowAds = value, *this; }
};

struct AdsWorld {
    explicit AdsWorld(AdsOptions options = {})
        : network(std::make_shared<SimulatedAdNetwork>(options.network, options.clock, options.delivery)) {
        network->attach(t.engine());
        t.engine().services().install<AdClient>(network.get());
        if (options.isShowAds != 0) t.engine().preferences().setInt("IsShowAds", options.isShowAds);
        t.build([&](Scene& scene) {
            SceneObject& ui = app::ui::canvas(scene, "ui");
            app::addGemCounter(scene, ui);
            parts = app::addAdsSceneParts(scene, app::Settings{}, true);
        });
        ads = parts.adManager;
        offer = parts.rewardManager;
        panel = parts.rewardPanel;
    }
    ~AdsWorld() { t.engine().services().install<AdClient>(nullptr); }
    AdsWorld(const AdsWorld&) = delete;
    AdsWorld& operator=(const AdsWorld&) = delete;

    void runSeconds(float seconds) { t.runFrames(TestEngine::framesFor(seconds)); }
    /// Runs until SetupAds has run.
    bool setUp() {
        return t.runUntil([&] { return !network->initializedAppId().empty(); }, kSetupFrames + 10);
    }
    /// Presses the offer's Watch button once it takes presses (a second after the offer came).
    void watch() {
        UiButton* button = t.scene().find("reward.watch")->get<UiButton>();
        ASSERT_TRUE(t.runUntil([&] { return button->interactable; }, TestEngine::framesFor(1.1f)));
        press("reward.watch");
    }
    /// Presses a control by name, as a player would, in the next frame.
    void press(const std::string& name) {
        t.engine().input().queuePressNamed(name);
        t.runFrames(1);
    }
    bool shown(const std::string& name) {
        SceneObject* o = t.scene().find(name);
        return o && o->activeInHierarchy();
    }
    int gems() const { return GemController::Instance()->numberOfGem; }
    int requests(AdKind kind) const {
        int n = 0;
        for (const AdRequestRecord& r : network->requests()) n += r.kind == kind ? 1 : 0;
        return n;
    }

    TestEngine t;
    std::shared_ptr<SimulatedAdNetwork> network;
    app::AdsParts parts;
    AdManager* ads = nullptr;
    RewardManager* offer = nullptr;
    SceneObject* panel = nullptr;
};

/// Collects trace lines (they may come from the ad thread).
class TraceLines {
public:
    TraceLines() {
        trace::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~TraceLines() { trace::setSink(nullptr); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    /// The events called `event`, parsed.
    std::vector<nlohmann::json> events(const std::string& event) const {
        std::vector<nlohmann::json> out;
        for (const std::string& line : lines()) {
            nlohmann::json j = nlohmann::json::parse(line);
            if (j.value("event", "") == event) out.push_back(std::move(j));
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace twotaps::testing
