#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ad_client.h"

namespace twotaps {

class Engine;

/// How the simulated network behaves ("--ads sim:fill=0.8,latency=0.5,fail=No fill").
struct SimulatedAdSettings {
    /// Chance that a load succeeds, 0..1 (1: every load fills, 0: none does).
    double fill = 1.0;
    /// Seconds from a load to its result. Results never come sooner than kMinimumLatency.
    double latency = 0.5;
    /// The failure message of a load that does not fill.
    std::string failure = "No fill";
    /// Length of a rewarded video in seconds: the reward comes when it has run to its end.
    double video = 5.0;
    /// Seed of the network's own generator (fill draws); the game's generator is never touched.
    uint64_t seed = 0;
};

enum class AdKind { Banner, Interstitial, Rewarded };
/// "banner", "interstitial" or "rewarded" (trace lines).
const char* adKindName(AdKind kind);

/// One ad load as the network received it.
struct AdRequestRecord {
    AdKind kind = AdKind::Banner;
    std::string adUnitId;
    AdRequest request;
    /// The network's clock when the load was made, in seconds.
    double time = 0.0;
};

/// An ad network that runs inside the process: loads fill with a seeded chance after a latency,
/// failures carry a set message, and every event is delivered on the network's own thread, as a
/// real client's are (or, without a thread, from the frame loop: see Delivery). It keeps what the player would see (the
/// overlay draws it) and records every request. Trace: `ad` {kind, adEvent:
/// request|loaded|failed|shown|closed|rewarded, unit, ...}
/// ("adEvent", since every trace line's "event" is already the line's own name).
///
/// Clocks:
/// - Game: the network's time is the frame loop's unscaled time (ads load and videos play on
///   while the game is paused). The ad thread delivers only while a frame lets it: once attached
///   to an engine, each frame waits, just before the main-thread queue runs, until the ad thread
///   has delivered every event due by that frame's time. A seeded headless run therefore repeats
///   exactly, though the events still come from the ad thread.
/// - Real: the network's time is the steady clock; events come whenever they are due.
///
/// Delivery:
/// - Thread: events come from the network's own thread (the window's ads, the thread tests).
/// - Frame: no thread. The attached frame loop delivers every event due by the frame's time on
///   the main thread, at the same point of the frame where the threaded game clock waits for its
///   thread; with the game clock the events, their order and their times are the same as
///   threaded. For builds without threads (the browser) and headless runs.
class SimulatedAdNetwork final : public AdClient {
public:
    enum class Clock { Game, Real };
    enum class Delivery { Thread, Frame };

    /// Loads never answer sooner than this, in seconds (so that a re-request made from an event
    /// cannot come back within the same instant, again and again).
    static constexpr double kMinimumLatency = 0.001;

    SimulatedAdNetwork(SimulatedAdSettings settings, Clock clock, Delivery delivery = Delivery::Thread);
    /// Stops the ad thread (if any); events still pending are dropped. Ad objects outlive it harmlessly.
    ~SimulatedAdNetwork() override;
    SimulatedAdNetwork(const SimulatedAdNetwork&) = delete;
    SimulatedAdNetwork& operator=(const SimulatedAdNetwork&) = delete;

    /// Follows `engine`'s frames (see Clocks). Call once, on the main thread. The engine may end
    /// before the network or after it.
    void attach(Engine& engine);

    // AdClient ---------------------------------------------------------------------------------
    void initialize(const std::string& appId) override;
    std::shared_ptr<BannerAd> createBanner(const std::string& adUnitId, AdSize size, AdPosition position) override;
    std::shared_ptr<InterstitialAd> createInterstitial(const std::string& adUnitId) override;
    std::shared_ptr<RewardedVideoAd> rewardedVideo() override;

    // Settings that may change while it runs (later loads use them) ----------------------------
    void setFillRate(double fill);
    void setLatency(double seconds);

    // What the player sees, and the player's controls (main thread) ----------------------------
    struct Screen {
        /// A loaded banner is on screen.
        bool banner = false;
        bool bannerAtTop = false;
        /// A full-screen interstitial is open.
        bool interstitial = false;
        /// A rewarded video is playing.
        bool rewarded = false;
        /// Seconds left of the playing video.
        double rewardedRemaining = 0.0;
    };
    Screen screen() const;
    /// The player closes the open interstitial.
    void closeInterstitial();
    /// The player closes the playing video before its end: no reward.
    void closeRewardedVideo();
    /// The player taps the banner: it opens, the player leaves the app and comes back.
    void clickBanner();

    // Records (tests, traces) ------------------------------------------------------------------
    /// The app identifier given to initialize, or "" before.
    std::string initializedAppId() const;
    std::vector<AdRequestRecord> requests() const;
    /// Banners created and not destroyed, now and at most at any time.
    int liveBanners() const;
    int mostLiveBanners() const;
    /// Number of ads of a kind that were shown.
    int shows(AdKind kind) const;
    /// Number of events delivered so far.
    uint64_t delivered() const;
    /// The network's clock in seconds.
    double now() const;

    /// Delivers `count` reward events of the rewarded video from the ad thread, due now, without a
    /// video being shown (stress tests of the hand-over to the main thread).
    void fireRewards(int count, const AdReward& reward);
    /// Game clock: delivers every event due by `seconds` and returns once the ad thread has (or,
    /// with frame delivery, once it has itself, on the calling thread). Real clock with frame
    /// delivery: delivers what is due by the steady clock. The attached frame loop calls it
    /// every frame.
    void advanceTo(double seconds);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace twotaps
