/*
 * Builds one canvas with a banner, an interstitial and a rewarded video, all hidden, and keeps
 * them in step with the simulated network. Control runs in a loop: a press only tells the network,
 * and refresh later copies the network's screen state back onto the objects. No button handler
 * here hides an ad itself, so the network stays the single source of what is shown.
 */
#include "kit/ad_overlay.h"

#include <cmath>
#include <string>

#include "core/engine.h"
#include "core/scene.h"
#include "core/text.h"
#include "platform/ads/simulated_ad_network.h"

namespace twotaps {

namespace {

const Colour kAdBackground = Colour::hex(0x20232a);
const Colour kAdBorder = Colour::hex(0xf2c94c);
const Colour kAdText = Colour::hex(0xf5f5f5);

// Adds the RectTransform at once, which lets the callers below use it without a null check.
SceneObject& element(Scene& scene, SceneObject& parent, std::string name) {
    SceneObject& o = scene.create(std::move(name), &parent);
    o.add<RectTransform>();
    return o;
}

// Centres the box on the parent, moved by `offset`. The returned text lets a caller change its
// colour or weight afterwards.
UiText& label(Scene& scene, SceneObject& parent, std::string name, std::string text, float size, Vector2 offset,
              Vector2 box) {
    SceneObject& o = element(scene, parent, std::move(name));
    o.get<RectTransform>()->place({0.5f, 0.5f}, offset, box);
    UiText& t = o.add<UiText>();
    t.text = std::move(text);
    t.fontSize = size;
    t.colour = kAdText;
    return t;
}

/// The close control; Escape (a phone's back) presses it too.
SceneObject& closeControl(Scene& scene, SceneObject& parent, std::string name, std::function<void()> action) {
    SceneObject& o = element(scene, parent, std::move(name));
    // The cancel handler sits on the ad, not on the button, so it is switched off together with a
    // hidden ad.
    parent.add<UiCancel>().button = o;
    // Anchor and pivot are both the top right corner, so the control covers 24 to 96 units in from
    // the top and right edges.
    o.get<RectTransform>()->place({1.0f, 0.0f}, {-24.0f, 24.0f}, {72.0f, 72.0f}, {1.0f, 0.0f});
    UiImage& image = o.add<UiImage>();
    image.colour = Colour::hex(0x3a3f4b);
    // Half of the 72-unit side, which makes the square a circle.
    image.cornerRadius = 36.0f;
    image.raycastTarget = true;
    o.add<UiButton>().bind(std::move(action));
    label(scene, o, o.name() + ".label", "\u00d7", 44.0f, {0, 0}, {72.0f, 72.0f});
    return o;
}

SceneObject& fullScreenAd(Scene& scene, SceneObject& canvas, std::string name, const std::string& kind) {
    SceneObject& ad = element(scene, canvas, std::move(name));
    ad.get<RectTransform>()->stretch();
    // The whole screen, notch and all; its close control and texts keep to the safe area.
    ad.get<RectTransform>()->fillsCanvas = true;
    ad.get<RectTransform>()->keepsChildrenSafe = true;
    UiImage& back = ad.add<UiImage>();
    back.colour = kAdBackground;
    back.gradientBottom = Colour::hex(0x101216);
    // A full-screen ad takes every press that misses its controls.
    back.raycastTarget = true;
    label(scene, ad, ad.name() + ".title", "Test ad", 56.0f, {0, -120.0f}, {480.0f, 80.0f}).bold = true;
    label(scene, ad, ad.name() + ".kind", kind, 32.0f, {0, -40.0f}, {480.0f, 48.0f});
    label(scene, ad, ad.name() + ".note", "Simulated ad network: nothing is real", 22.0f, {0, 20.0f}, {480.0f, 40.0f})
        .colour = kAdBorder;
    // Starts hidden; refresh switches it on once the network reports the ad.
    ad.setActive(false);
    return ad;
}

}  // namespace

AdOverlay& buildAdOverlay(Scene& scene, SimulatedAdNetwork& network) {
    SceneObject& root = scene.create("ad.overlay");
    root.add<RectTransform>().stretch();
    // The banner sits above the gesture bar (or below the notch when it is at the top).
    root.get<RectTransform>()->keepsChildrenSafe = true;
    root.add<Canvas>().sortOrder = AdOverlay::kSortOrder;
    // The network and the Refs are filled in after the component is added, so refresh has to cope
    // with any of them being null.
    AdOverlay& overlay = root.add<AdOverlay>();
    overlay.network = &network;
    // The button handlers keep this raw pointer, which is valid only because the network outlives
    // the scene.
    SimulatedAdNetwork* const n = &network;

    SceneObject& banner = element(scene, root, "ad.banner");
    RectTransform& strip = *banner.get<RectTransform>();
    // The x anchors 0 and 1 with a zero width delta stretch the strip across the parent. Its
    // height of 84 is repeated in kAboveBanner of ads_scene_parts.cpp, so change both together.
    strip.anchorMin = {0.0f, 1.0f};
    strip.anchorMax = {1.0f, 1.0f};
    strip.pivot = {0.5f, 1.0f};
    strip.sizeDelta = {0.0f, 84.0f};
    UiImage& bannerImage = banner.add<UiImage>();
    bannerImage.colour = kAdBackground;
    bannerImage.raycastTarget = true;
    banner.add<UiButton>().bind([n] { n->clickBanner(); });
    label(scene, banner, "ad.banner.label", "Test ad \u00b7 banner", 26.0f, {0, 0}, {500.0f, 60.0f}).colour = kAdBorder;
    banner.setActive(false);
    overlay.banner = banner;

    SceneObject& interstitial = fullScreenAd(scene, root, "ad.interstitial", "Interstitial");
    closeControl(scene, interstitial, "ad.close", [n] { n->closeInterstitial(); });
    overlay.interstitial = interstitial;

    SceneObject& rewarded = fullScreenAd(scene, root, "ad.rewarded", "Rewarded video");
    overlay.countdown = label(scene, rewarded, "ad.reward.countdown", "", 40.0f, {0, 120.0f}, {480.0f, 60.0f});
    closeControl(scene, rewarded, "ad.reward.close", [n] { n->closeRewardedVideo(); });
    overlay.rewarded = rewarded;
    return overlay;
}

void AdOverlay::awake() {
    // Brought up to date before the input step too: an ad shown late in a frame (at the end of a
    // tween) covers the screen for the next frame's presses and keys, not one frame later.
    Engine& owner = engine();
    // The callback belongs to the engine, not to this component, so it holds a Ref instead of
    // `this`.
    refreshCallback_ = owner.addPhaseCallback(Engine::Phase::BeforeInput, [self = Ref<AdOverlay>(this)] {
        if (AdOverlay* overlay = self.get()) overlay->refresh();
    });
    engine_ = &owner;
}

// Unregisters the callback made in awake. The pointer is null if awake never ran, and clearing it
// makes a second call harmless.
void AdOverlay::onDestroy() {
    if (engine_) engine_->removePhaseCallback(refreshCallback_);
    engine_ = nullptr;
}

void AdOverlay::refresh() {
    if (!network) return;
    // One copy serves the whole pass, so all the ads are drawn from the same state even when the
    // network runs on its own thread.
    const SimulatedAdNetwork::Screen s = network->screen();
    if (SceneObject* b = banner.get()) {
        if (RectTransform* rt = b->get<RectTransform>()) {
            // 0 is the top edge and 1 the bottom. Anchors and pivot move together, which keeps the
            // strip inside the screen at either edge.
            const float edge = s.bannerAtTop ? 0.0f : 1.0f;
            rt->anchorMin = {0.0f, edge};
            rt->anchorMax = {1.0f, edge};
            rt->pivot = {0.5f, edge};
        }
        // Switches only on a change, as refresh runs more than once a frame.
        if (b->activeSelf() != s.banner) b->setActive(s.banner);
    }
    if (SceneObject* i = interstitial.get(); i && i->activeSelf() != s.interstitial) i->setActive(s.interstitial);
    if (SceneObject* r = rewarded.get(); r && r->activeSelf() != s.rewarded) r->setActive(s.rewarded);
    if (UiText* c = countdown.get(); c && s.rewarded) {
        // Rounds up, so 4.2 s left reads 5 and "Reward earned" waits for the end. The small slack
        // keeps a float remainder such as 3.0000001 from showing as 4.
        const int seconds = static_cast<int>(std::ceil(s.rewardedRemaining - 1e-6));
        c->text = seconds > 0 ? "Reward in " + decimal(seconds) : "Reward earned";
    }
}

}  // namespace twotaps
