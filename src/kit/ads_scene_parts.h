#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/ads/simulated_ad_network.h"

namespace twotaps {
class AdManager;
class AdOverlay;
class Engine;
class RewardManager;
class Scene;
class SceneObject;
}  // namespace twotaps

namespace twotaps::app {

struct Settings;

/// What the "--ads" text asks for.
struct AdsChoice {
    /// "off": no ad client at all (AdManager logs once and every ad stays unloaded).
    bool off = false;
    SimulatedAdSettings sim;
    /// The text set `seed` itself (otherwise the run's seed is used).
    bool seeded = false;
};

/// Parses "--ads": "off", "sim", or "sim:" with comma-separated settings: fill=0..1,
/// latency=SECONDS (≥ 0), fail=MESSAGE (the failure message, no commas), video=SECONDS (> 0),
/// seed=N. A failure says what is wrong with the text, for main to print before it exits with
/// code 2.
Result<AdsChoice> parseAdsSetting(std::string_view text);

/// Makes the ad client that the run's settings ask for into `client` (none for "off") and
/// installs it in `engine`'s services, following `engine`'s frames: headless runs and the browser
/// build use the game clock (repeatable) with events handed over by the frame loop (no thread),
/// desktop windows the real clock on the network's own thread. The caller owns the client and
/// calls uninstallAdClient(engine) before it frees it. Returns false, with an error line and nothing
/// installed, when settings.ads does not parse.
bool installAdClient(Engine& engine, const Settings& settings, std::unique_ptr<AdClient>& client);
/// Removes the installed client (the app calls it once the scenes are gone, before the engine ends).
void uninstallAdClient(Engine& engine);

/// What addAdsSceneParts added.
struct AdsParts {
    AdManager* adManager = nullptr;
    /// Null unless the reward offer was asked for.
    RewardManager* rewardManager = nullptr;
    /// The reward panel (`reward.panel`, hidden) with its buttons `reward.watch` and `reward.close`.
    SceneObject* rewardPanel = nullptr;
    /// Null unless the installed client is the simulated network.
    AdOverlay* overlay = nullptr;
};

/// Adds the ads to the scene being built: an "Ads" object with AdManager (identifiers from
/// `settings`), with `withRewardOffer` the RewardManager and its panel, and the simulated
/// network's overlay when that network is installed.
AdsParts addAdsSceneParts(Scene& scene, const Settings& settings, bool withRewardOffer);

/// The action the Colour road game's game over is bound to: ShowRewardPanel of the single
/// RewardManager (with a log line if the scene holds none).
std::function<void()> rewardOfferAction();

}  // namespace twotaps::app
