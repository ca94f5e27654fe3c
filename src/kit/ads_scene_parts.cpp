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
/// The banner strip's height (ad_overlay.cpp) and a margin: what the offer keeps clear at the bottom.
constexpr float kAboveBanner = 84.0f + 14.0f;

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

/// Keeps a button from being pressed for its first `seconds` on screen (unscaled time): a tap
/// the player meant for the game, just before the button came, cannot press it. The button is
/// drawn faded until then.
class ArmAfterShown final : public Component {
public:
    float seconds = 1.0f;

protected:
    void onEnable() override {
        shownFor_ = 0.0f;
        arm(false);
    }
    void update() override {
        shownFor_ += engine().unscaledDeltaTime();
        // A thousandth of slack: sixty frames of 1/60 s add up to a hair under a second in floats.
        arm(shownFor_ >= seconds - 1e-3f);
    }

private:
    void arm(bool armed) {
        if (UiButton* button = get<UiButton>()) button->interactable = armed;
        if (UiImage* fill = get<UiImage>()) fill->colour.a = armed ? 1.0f : 0.45f;
    }
    float shownFor_ = 0.0f;
};

/// Shows `dim` for as long as the offer counts as open (from its grow to the end of its shrink):
/// the panel itself grows and shrinks, and would let presses past its edges meanwhile.
class DimWhileOfferOpen final : public Component {
public:
    Ref<SceneObject> dim;
    Ref<RewardManager> offer;

protected:
    void update() override {
        const bool open = offer && offer->isShowRewardPanel;
        if (SceneObject* d = dim.get(); d && d->activeSelf() != open) d->setActive(open);
    }
};

/// The rewarded-gems offer: a card low on the screen, above the banner, so that the score card
/// stays in view above it once the score panel comes, over a light dim that takes every press
/// while the offer is open. Its Watch button takes presses only after its first second on screen;
/// close takes them at once.
SceneObject& addRewardPanel(Scene& scene, RewardManager& offer) {
    SceneObject& layer = ui::canvas(scene, "reward.ui", kRewardLayerOrder);
    SceneObject& dim = ui::panel(layer, "reward.dim", ui::rgb(0x12142A, 0.35f), true);
    dim.setActive(false);
    auto& follower = layer.add<DimWhileOfferOpen>();
    follower.dim = dim;
    follower.offer = offer;
    SceneObject& panel = ui::panel(layer, "reward.panel");
    SceneObject& card =
        ui::card(panel, "reward.card",
                 {.anchor = {0.5f, 1.0f}, .offset = {0, -kAboveBanner}, .size = {460, 200}, .pivot = {0.5f, 1.0f}});
    // "+20" beside the gem; the digits are sprites cut from the digit sheet (shown once).
    ui::image(card, "reward.gem", {.anchor = {0.5f, 0.0f}, .offset = {-168, 58}, .size = {64, 64}}, ui::kGem,
              ui::icon(ui::Icon::Gem));
    ui::label(card, "reward.plus", "+", {.anchor = {0.5f, 0.0f}, .offset = {-118, 54}, .size = {36, 56}}, 46.0f,
              ui::kInk, true);
    addSpriteNumber(card, "reward.amount", 20,
                    {.height = 50.0f, .colour = ui::kInk, .anchor = {0.5f, 0.0f}, .offset = {-70, 58}});
    ui::label(card, "reward.title", "Free gems", {.anchor = {0.5f, 0.0f}, .offset = {64, 44}, .size = {210, 44}}, 32.0f,
              ui::kInk, true);
    ui::label(card, "reward.text", "Watch a video for 20",
              {.anchor = {0.5f, 0.0f}, .offset = {64, 80}, .size = {210, 30}}, 20.0f, ui::kInkSoft);
    SceneObject& watch = ui::primaryButton(card, "reward.watch", "Watch",
                                           {.anchor = {0.5f, 1.0f}, .offset = {0, -52}, .size = {400, 72}});
    watch.add<ArmAfterShown>();
    withClickSound(*watch.get<UiButton>());
    const Ref<RewardManager> bound(offer);
    ui::onClick(watch, [bound] {
        if (RewardManager* r = bound.get()) r->OnWatchVideoClicked();
    });
    SceneObject& close =
        ui::iconButton(card, "reward.close", ui::Icon::Close, {.anchor = {1, 0}, .offset = {-38, 38}, .size = {52, 52}},
                       {}, ui::kPaperShade, ui::kInkSoft);
    withClickSound(*close.get<UiButton>());
    ui::onClick(close, [bound] {
        if (RewardManager* r = bound.get()) r->OnClose();
    });
    dim.add<UiCancel>().button = close;
    panel.setActive(false);
    return panel;
}

}  // namespace

Result<AdsChoice> parseAdsSetting(std::string_view text) {
    // Quoted in the error lines as any outside text is: bounded (the line's filter escapes it).
    const std::string whole = log::excerpt(text);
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
            return bad("\"" + log::excerpt(item) + "\" is not KEY=VALUE");
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return bad("\"" + log::excerpt(key) + "\" is given twice");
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
            return bad("unknown setting \"" + log::excerpt(key) + "\" (known: fill, latency, fail, video, seed)");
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
        engine.services().install<AdClient>(nullptr);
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
    engine.services().install<AdClient>(network.get());
    client = std::move(network);
    return true;
}

void uninstallAdClient(Engine& engine) { engine.services().install<AdClient>(nullptr); }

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
        SceneObject& panel = addRewardPanel(scene, offer);
        offer.rewardPanel = panel;
        parts.rewardManager = &offer;
        parts.rewardPanel = &panel;
    }

    if (auto* network = dynamic_cast<SimulatedAdNetwork*>(scene.engine().service<AdClient>()))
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
