#include "kit/ads_scene_parts.h"

#include "kit/sprite_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>

#include "ads/ad_manager.h"
#include "ads/reward_manager.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/scene.h"
#include "kit/ad_overlay.h"
#include "kit/app_settings.h"
#include "kit/local_scene_parts.h"
#include "kit/ui_kit.h"
#include "platform/window/frame_loop.h"

namespace twotaps::app {

namespace {

/// Drawn over the game's panels and popups, under the ads themselves.
constexpr int kRewardLayerOrder = 500;

bool parseNumber(std::string_view text, double& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

bool parseUnsigned(std::string_view text, uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

Result<AdsChoice> parseAdsSetting(std::string_view text) {
    const std::string whole(text);
    AdsChoice choice;
    if (text == "off") {
        choice.off = true;
        return choice;
    }
    if (text == "sim") return choice;
    if (!text.starts_with("sim:"))
        return fail("--ads \"" + whole + "\": expected off, sim or sim:fill=F,latency=S,fail=TEXT,video=S,seed=N");
    std::string_view rest = text.substr(4);
    std::vector<std::string_view> seen;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const size_t equals = item.find('=');
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        const auto bad = [&](const std::string& why) { return fail("--ads \"" + whole + "\": " + why); };
        if (equals == std::string_view::npos || key.empty())
            return bad("\"" + std::string(item) + "\" is not KEY=VALUE");
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return bad("\"" + std::string(key) + "\" is given twice");
        seen.push_back(key);
        if (key == "fill") {
            if (!parseNumber(value, choice.sim.fill) || choice.sim.fill < 0.0 || choice.sim.fill > 1.0)
                return bad("fill must be a number from 0 to 1");
        } else if (key == "latency") {
            if (!parseNumber(value, choice.sim.latency) || choice.sim.latency < 0.0)
                return bad("latency must be a number of seconds, 0 or more");
        } else if (key == "video") {
            if (!parseNumber(value, choice.sim.video) || choice.sim.video <= 0.0)
                return bad("video must be a number of seconds above 0");
        } else if (key == "fail") {
            if (value.empty()) return bad("fail needs a failure message");
            choice.sim.failure = std::string(value);
        } else if (key == "seed") {
            if (!parseUnsigned(value, choice.sim.seed)) return bad("seed must be a whole number, 0 or more");
            choice.seeded = true;
        } else {
            return bad("unknown setting \"" + std::string(key) + "\" (known: fill, latency, fail, video, seed)");
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return choice;
}

bool installAdClient(Engine& engine, const Settings& settings, std::unique_ptr<AdClient>& client) {
    Result<AdsChoice> choice = parseAdsSetting(settings.ads);
    if (!choice) {
        log::error(choice.error());
        return false;
    }
    client.reset();
    if (choice->off) {
        AdClient::setInstance(nullptr);
        return true;
    }
    if (!choice->seeded) choice->sim.seed = settings.seeded ? settings.seed : std::random_device{}();
    // Headless runs and the browser (no threads) count latency in game time and deliver from the
    // frame loop; a desktop window's network runs on its own thread in real time.
    const bool frameDelivered = settings.headless || !platform::threadsAvailable();
    const auto clock = frameDelivered ? SimulatedAdNetwork::Clock::Game : SimulatedAdNetwork::Clock::Real;
    const auto delivery = frameDelivered ? SimulatedAdNetwork::Delivery::Frame : SimulatedAdNetwork::Delivery::Thread;
    auto network = std::make_unique<SimulatedAdNetwork>(choice->sim, clock, delivery);
    network->attach(engine);
    AdClient::setInstance(network.get());
    client = std::move(network);
    return true;
}

void uninstallAdClient() { AdClient::setInstance(nullptr); }

AdsParts addAdsSceneParts(Scene& scene, const Settings& settings, bool withRewardOffer) {
    AdsParts parts;
    SceneObject& ads = scene.create("Ads");
    AdManager& manager = ads.add<AdManager>();
    manager.AppID_Android = settings.adAppId;
    manager.BannerID_Android = settings.adBannerId;
    manager.InterstitialID_Android = settings.adInterstitialId;
    manager.RewardVideoID_Android = settings.adRewardedId;
    parts.adManager = &manager;

    if (withRewardOffer) {
        RewardManager& offer = ads.add<RewardManager>();
        SceneObject& layer = ui::canvas(scene, "reward.ui", kRewardLayerOrder);
        SceneObject& panel = ui::panel(layer, "reward.panel", ui::kOverlay, true);
        SceneObject& card = ui::card(panel, "reward.card", {.size = {460, 420}});
        // "+20" beside the gem; the digits are sprites cut from the digit sheet (shown once).
        ui::image(card, "reward.gem", {.anchor = {0.5f, 0.0f}, .offset = {-70, 96}, .size = {88, 88}}, ui::kGem,
                  ui::icon(ui::Icon::Gem));
        ui::label(card, "reward.plus", "+", {.anchor = {0.5f, 0.0f}, .offset = {4, 92}, .size = {48, 72}}, 60.0f,
                  ui::kInk, true);
        addSpriteNumber(card, "reward.amount", 20,
                        {.height = 68.0f, .colour = ui::kInk, .anchor = {0.5f, 0.0f}, .offset = {74, 96}});
        ui::label(card, "reward.title", "Free gems", {.anchor = {0.5f, 0.0f}, .offset = {0, 178}, .size = {380, 56}},
                  40.0f, ui::kInk, true);
        ui::label(card, "reward.text", "Watch a video to get 20 gems",
                  {.anchor = {0.5f, 0.0f}, .offset = {0, 230}, .size = {400, 44}}, 26.0f, ui::kInkSoft);
        SceneObject& watch =
            ui::primaryButton(card, "reward.watch", "Watch", {.anchor = {0.5f, 1.0f}, .offset = {0, -76}});
        withClickSound(*watch.get<UiButton>());
        const Ref<RewardManager> bound(offer);
        ui::onClick(watch, [bound] {
            if (RewardManager* r = bound.get()) r->OnWatchVideoClicked();
        });
        SceneObject& close = ui::iconButton(card, "reward.close", ui::Icon::Close,
                                            {.anchor = {1, 0}, .offset = {-50, 50}, .size = {64, 64}}, {},
                                            ui::kPaperShade, ui::kInkSoft);
        withClickSound(*close.get<UiButton>());
        ui::onClick(close, [bound] {
            if (RewardManager* r = bound.get()) r->OnClose();
        });
        panel.setActive(false);
        offer.rewardPanel = panel;
        parts.rewardManager = &offer;
        parts.rewardPanel = &panel;
    }

    if (auto* network = dynamic_cast<SimulatedAdNetwork*>(AdClient::instance()))
        parts.overlay = &buildAdOverlay(scene, *network);
    return parts;
}

std::function<void()> rewardOfferAction() {
    return [] {
        if (RewardManager* offer = RewardManager::Instance())
            offer->ShowRewardPanel();
        else
            log::error("The reward offer was asked for, but this scene has no RewardManager");
    };
}

}  // namespace twotaps::app
