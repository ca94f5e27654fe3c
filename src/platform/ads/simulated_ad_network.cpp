/*
 * Simulates an ad network on a queue of timed events: a load, show or close changes the shared
 * state at once and queues the ad's callbacks for a due time. A load draws its outcome
 * immediately, finishLoad publishes it after the latency, and a show uses up the filled load. Core
 * keeps the state of all ads behind one mutex, which methods ending in Locked expect to be held
 * already. Queued actions keep their ad alive, so load answers, clicks, interstitial events and a
 * video's end check again, when they run, that they still apply.
 */
#include "platform/ads/simulated_ad_network.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "core/engine.h"
#include "core/log.h"
#include "core/random.h"
#include "core/trace.h"
#include "platform/ads/simulated_ad_queue.h"

namespace twotaps {

const char* adKindName(AdKind kind) {
    switch (kind) {
        case AdKind::Banner:
            return "banner";
        case AdKind::Interstitial:
            return "interstitial";
        case AdKind::Rewarded:
            return "rewarded";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

namespace {

// Declared ahead because Core holds pointers to these classes, while their own code needs the
// complete Core.
class SimBanner;
class SimInterstitial;
class SimRewardedVideo;

void traceAd(AdKind kind, const char* event, const std::string& unit) {
    TraceEvent("ad").add("kind", adKindName(kind)).add("adEvent", event).add("unit", unit);
}

}  // namespace

// Everything the network knows, shared with its ad objects (which hold it weakly, so an object
// kept after the network has gone does nothing). The queue's lock guards all of it; events are
// fired with the lock released.
struct SimulatedAdNetwork::Core : SimulatedAdQueue {
    Core(SimulatedAdSettings s, Clock c, Delivery d)
        : SimulatedAdQueue(c, d), settings(std::move(s)), random(settings.seed) {}

    // Under `mutex` -----------------------------------------------------------------------------
    SimulatedAdSettings settings;
    // Must stay declared after `settings`: members are initialised in declaration order, and the
    // constructor seeds this from settings.seed once `s` has been moved from.
    Random random;

    std::string appId;
    std::vector<AdRequestRecord> requests;
    std::vector<std::weak_ptr<SimBanner>> banners;
    // Banners created and not yet destroyed, whether or not they have loaded; SimBanner::destroy
    // takes them off.
    int liveBanners = 0;
    int mostLiveBanners = 0;
    int shows[3] = {0, 0, 0};
    // Weak, so an interstitial whose last reference is dropped while open no longer counts as on
    // screen.
    std::weak_ptr<SimInterstitial> openInterstitial;
    // The core owns the video and the video refers back weakly, so the two do not keep each other
    // alive.
    std::shared_ptr<SimRewardedVideo> rewarded;
    bool rewardedPlaying = false;
    uint64_t rewardedShowId = 0;  // a close or a new show makes an earlier video's end stale
    double rewardedEnds = 0.0;

    /// Records a load and draws its outcome (lock held). Returns whether it fills and when its
    /// result is due.
    std::pair<bool, double> admitLoadLocked(AdKind kind, const std::string& unit, const AdRequest& request) {
        const double now = nowLocked();
        // Recorded before the outcome is drawn, so loads that will fail are listed too.
        requests.push_back({kind, unit, request, now});
        TraceEvent("ad")
            .add("kind", adKindName(kind))
            .add("adEvent", "request")
            .add("unit", unit)
            .add("childDirected", request.tagForChildDirectedTreatment)
            .addWith("extras", [&](JsonWriter& w) {
                w.beginObject();
                for (const auto& [key, value] : request.extras) w.field(key, value);
                w.endObject();
            });
        const bool initialised = !appId.empty();
        // With fill at 0.5 a draw of 0.3 fills and one of 0.7 does not. No number is drawn before
        // initialisation or at a fill of 1 or more, so such loads leave the random sequence where
        // it was.
        const bool fills = initialised && (settings.fill >= 1.0 || random.value01() < settings.fill);
        // A latency of 0 still waits kMinimumLatency, so a result is due later than the load that
        // asked for it.
        return {fills, now + std::max(settings.latency, kMinimumLatency)};
    }
    std::string failureLocked() const {
        return appId.empty() ? std::string("Ad client is not initialised") : settings.failure;
    }
};

namespace {

using Core = SimulatedAdNetwork::Core;

/// What the three simulated ad objects share: the network (held weakly, so an ad kept after the
/// network has gone does nothing), whether the ad was destroyed, and its loads. A load draws its
/// outcome when it is made and answers after the network's latency; a later load, or destroying
/// the ad, makes an earlier load's answer stale. `Self` is the ad's own class (its events are
/// delivered holding it), `Ad` the interface it implements.
template <class Self, class Ad>
class SimAd : public Ad, public std::enable_shared_from_this<Self> {
protected:
    SimAd(std::weak_ptr<Core> core, AdKind kind) : core_(std::move(core)), kind_(kind) {}

    /// Starts a load for the ad unit `unit` (the unit its trace lines name).
    void load(const AdRequest& request, const std::string& unit) {
        // Taken before the lock guard and so released after it: the mutex lives in the core and
        // must outlast the guard.
        auto core = core_.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        if (destroyed_) return;
        // If load 1 is followed by load 2 before its answer, finishLoad finds 1 != 2 and drops the
        // first answer.
        const uint64_t load = ++loadId_;
        loadUnit_ = unit;
        const auto [fills, due] = core->admitLoadLocked(kind_, unit, request);
        // Taken now, with the outcome, so initialising or other changes during the latency do not
        // alter the reported reason.
        const std::string message = core->failureLocked();
        core->pushLocked(due, [self = this->shared_from_this(), load, fills = fills, message, unit] {
            self->finishLoad(load, fills, message, unit);
        });
    }

    /// Whether a load has filled and the ad was neither shown since nor destroyed.
    bool loaded() const {
        auto core = core_.lock();
        if (!core) return false;
        std::lock_guard lock(core->mutex);
        return loaded_ && !destroyed_;
    }

    /// Shows the loaded ad, if there is one: counts the show and calls `shown(core)` with the
    /// network's lock held. A load shows once.
    template <class Shown>
    void showLoaded(Shown shown) {
        auto core = core_.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        if (!loaded_ || destroyed_) return;
        // Tested and cleared under one lock, so two calls to show cannot both use the same load.
        loaded_ = false;
        ++core->shows[static_cast<int>(kind_)];
        // Runs under the lock, so `shown` may change the core and queue events, but must not take
        // the lock or fire events itself.
        shown(*core);
    }

    // Takes the lock, so it is for queued actions, which run without it; code already holding the
    // lock reads `destroyed_` directly.
    bool alive() const {
        auto core = core_.lock();
        if (!core) return false;
        std::lock_guard lock(core->mutex);
        return !destroyed_;
    }

    std::weak_ptr<Core> core_;
    // Under the core's lock.
    bool destroyed_ = false;
    bool loaded_ = false;
    std::string loadUnit_;  // the ad unit of the latest load

private:
    // Delivers a load's answer from the queue. `unit` is the one the load was made with, as
    // `loadUnit_` may already name a later load's.
    void finishLoad(uint64_t load, bool fills, const std::string& message, const std::string& unit) {
        {
            auto core = core_.lock();
            if (!core) return;
            std::lock_guard lock(core->mutex);
            if (destroyed_ || load != loadId_) return;
            // A failed answer also clears an earlier fill that was not shown yet; for a banner
            // this takes it off the screen.
            loaded_ = fills;
        }
        // The lock is released by now, because a handler may call back into the ad, for example
        // show() from onAdLoaded, and that takes the same lock.
        traceAd(kind_, fills ? "loaded" : "failed", unit);
        if (fills)
            this->onAdLoaded.fire();
        else
            this->onAdFailedToLoad.fire(message);
    }

    const AdKind kind_;
    uint64_t loadId_ = 0;  // under the core's lock
};

class SimBanner final : public SimAd<SimBanner, BannerAd> {
public:
    SimBanner(std::weak_ptr<Core> core, std::string unit, AdPosition position)
        : SimAd(std::move(core), AdKind::Banner), unit_(std::move(unit)), position_(position) {}

    void loadAd(const AdRequest& request) override { load(request, unit_); }

    void destroy() override {
        auto core = core_.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        // A second destroy stops here, so `liveBanners` goes down once per banner.
        if (destroyed_) return;
        destroyed_ = true;
        --core->liveBanners;
    }

    // Lock held.
    bool onScreenLocked() const { return !destroyed_ && loaded_; }
    AdPosition position() const { return position_; }

    // Must be called without the lock. The click is queued, and a banner destroyed before delivery
    // fires none of the three events.
    void click() {
        auto core = core_.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        if (!onScreenLocked()) return;
        core->pushLocked(core->nowLocked(), [self = shared_from_this()] {
            if (!self->alive()) return;
            self->onAdOpening.fire();
            self->onAdLeavingApplication.fire();
            self->onAdClosed.fire();
        });
    }

private:
    const std::string unit_;
    const AdPosition position_;
};

class SimInterstitial final : public SimAd<SimInterstitial, InterstitialAd> {
public:
    SimInterstitial(std::weak_ptr<Core> core, std::string unit)
        : SimAd(std::move(core), AdKind::Interstitial), unit_(std::move(unit)) {}

    void loadAd(const AdRequest& request) override { load(request, unit_); }
    bool isLoaded() const override { return loaded(); }

    void show() override {
        showLoaded([this](Core& core) {
            core.openInterstitial = weak_from_this();
            traceAd(AdKind::Interstitial, "shown", unit_);
            // Queued instead of fired, since showLoaded calls this with the lock held.
            core.pushLocked(core.nowLocked(), [self = shared_from_this()] {
                if (self->alive()) self->onAdOpening.fire();
            });
        });
    }

    void destroy() override {
        auto core = core_.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        destroyed_ = true;
        loaded_ = false;
        // A destroyed ad leaves the screen with it.
        if (core->openInterstitial.lock().get() == this) core->openInterstitial.reset();
    }

    /// The player closed it (lock held).
    void closeLocked(Core& core) {
        // closeInterstitial has already cleared `openInterstitial`, so the screen is free before
        // onAdClosed reaches the game.
        core.pushLocked(core.nowLocked(), [self = shared_from_this()] {
            if (!self->alive()) return;
            traceAd(AdKind::Interstitial, "closed", self->unit_);
            self->onAdClosed.fire();
        });
    }

private:
    const std::string unit_;
};

/// The client's one rewarded video: it is never destroyed, and each load names its ad unit.
class SimRewardedVideo final : public SimAd<SimRewardedVideo, RewardedVideoAd> {
public:
    explicit SimRewardedVideo(std::weak_ptr<Core> core) : SimAd(std::move(core), AdKind::Rewarded) {}

    void loadAd(const AdRequest& request, const std::string& adUnitId) override { load(request, adUnitId); }
    bool isLoaded() const override { return loaded(); }

    void show() override {
        showLoaded([this](Core& core) {
            const double now = core.nowLocked();
            // The number identifies this showing, so that the end queued below can tell whether it
            // still belongs to the current one.
            const uint64_t showId = ++core.rewardedShowId;
            core.rewardedPlaying = true;
            // A negative video length counts as 0, so the end is never due before the start.
            core.rewardedEnds = now + std::max(core.settings.video, 0.0);
            // Copied because a load made while the video plays overwrites `loadUnit_`.
            const std::string unit = loadUnit_;
            traceAd(AdKind::Rewarded, "shown", unit);
            core.pushLocked(now, [self = shared_from_this()] {
                self->onAdOpening.fire();
                self->onAdStarted.fire();
            });
            // Queued up front for the full length. A video of 30 seconds shown at 10 is due to end
            // at 40; closed at 25, the entry stays queued and finishVideo ignores it.
            core.pushLocked(core.rewardedEnds,
                            [self = shared_from_this(), showId, unit] { self->finishVideo(showId, unit); });
        });
    }

    /// The player closed the video before its end (lock held).
    void closeEarlyLocked(Core& core) {
        // Makes the end queued by show() stale, so an early close brings onAdClosed without a
        // reward.
        ++core.rewardedShowId;
        core.rewardedPlaying = false;
        core.pushLocked(core.nowLocked(), [self = shared_from_this(), unit = loadUnit_] {
            traceAd(AdKind::Rewarded, "closed", unit);
            self->onAdClosed.fire();
        });
    }

    // Queues a reward whether or not a video is playing, and leaves the playing state alone.
    void fireRewardLocked(Core& core, const AdReward& reward) {
        core.pushLocked(core.nowLocked(),
                        [self = shared_from_this(), reward, unit = loadUnit_] { self->reward(reward, unit); });
    }

private:
    void reward(const AdReward& reward, const std::string& unit) {
        TraceEvent("ad")
            .add("kind", "rewarded")
            .add("adEvent", "rewarded")
            .add("unit", unit)
            .add("amount", reward.amount)
            .add("type", reward.type);
        onAdRewarded.fire(reward);
    }
    void finishVideo(uint64_t showId, const std::string& unit) {
        {
            auto core = core_.lock();
            if (!core) return;
            std::lock_guard lock(core->mutex);
            // Stale if the video was closed early or another showing has begun since. The flag is
            // cleared under the same lock, so a close arriving later finds nothing playing.
            if (showId != core->rewardedShowId || !core->rewardedPlaying) return;
            core->rewardedPlaying = false;
        }
        // A video watched to its end pays out first and closes second, so a handler for onAdClosed
        // can already rely on the reward having been delivered.
        reward({1.0, "Reward"}, unit);
        traceAd(AdKind::Rewarded, "closed", unit);
        onAdClosed.fire();
    }
};

}  // namespace

SimulatedAdNetwork::SimulatedAdNetwork(SimulatedAdSettings settings, Clock clock, Delivery delivery)
    : core_(std::make_shared<Core>(std::move(settings), clock, delivery)) {
    core_->rewarded = std::make_shared<SimRewardedVideo>(core_);
    // Started last, once the rewarded video is in place, so the delivery thread does not run
    // against a half-built core.
    if (delivery == Delivery::Thread) core_->startThread();
}

SimulatedAdNetwork::~SimulatedAdNetwork() { core_->stop(); }

void SimulatedAdNetwork::attach(Engine& engine) {
    // The callbacks hold the core weakly: they stay registered with the engine and do nothing once
    // the network has gone.
    std::weak_ptr<Core> weak = core_;
    engine.addPhaseCallback(Engine::Phase::BeforeInput, [weak, &engine] {
        if (auto core = weak.lock()) {
            std::lock_guard lock(core->mutex);
            core->frameBeganLocked(engine.unscaledTime());
        }
    });
    // With its own thread and a clock other than the game's, the queue delivers without the frame
    // loop. In the other combinations the callback below moves it forward each frame.
    if (core_->clock() != Clock::Game && core_->delivery() == Delivery::Thread) return;
    engine.addPhaseCallback(Engine::Phase::BeforeQueue, [weak, &engine] {
        if (auto core = weak.lock()) core->advanceTo(engine.unscaledTime());
    });
}

void SimulatedAdNetwork::initialize(const std::string& appId) {
    std::lock_guard lock(core_->mutex);
    // An empty identifier leaves an earlier one in force; without an earlier one, admitLoadLocked
    // lets no load fill.
    if (appId.empty()) {
        log::error("The ad client needs an app identifier; ads will not load");
        return;
    }
    core_->appId = appId;
}

std::shared_ptr<BannerAd> SimulatedAdNetwork::createBanner(const std::string& adUnitId, AdSize size,
                                                           AdPosition position) {
    (void)size;  // the simulated network has one banner size: the full width, a fixed height
    auto banner = std::make_shared<SimBanner>(core_, adUnitId, position);
    std::lock_guard lock(core_->mutex);
    // Entries whose banner no longer exists are dropped here, so the list does not grow with each
    // banner ever made.
    std::erase_if(core_->banners, [](const std::weak_ptr<SimBanner>& b) { return b.expired(); });
    core_->banners.push_back(banner);
    ++core_->liveBanners;
    // A high-water mark: it does not go down when banners are destroyed, so an overlap of two
    // banners stays visible afterwards.
    core_->mostLiveBanners = std::max(core_->mostLiveBanners, core_->liveBanners);
    return banner;
}

std::shared_ptr<InterstitialAd> SimulatedAdNetwork::createInterstitial(const std::string& adUnitId) {
    return std::make_shared<SimInterstitial>(core_, adUnitId);
}

std::shared_ptr<RewardedVideoAd> SimulatedAdNetwork::rewardedVideo() {
    std::lock_guard lock(core_->mutex);
    // Every caller gets the same object, so its load state and its event handlers are shared.
    return core_->rewarded;
}

void SimulatedAdNetwork::setFillRate(double fill) {
    std::lock_guard lock(core_->mutex);
    // Holds for loads made from now on; those already queued keep the outcome they drew. A rate of
    // 1.5 becomes 1.
    core_->settings.fill = std::clamp(fill, 0.0, 1.0);
}

void SimulatedAdNetwork::setLatency(double seconds) {
    std::lock_guard lock(core_->mutex);
    // Loads already queued keep their due time.
    core_->settings.latency = std::max(seconds, 0.0);
}

SimulatedAdNetwork::Screen SimulatedAdNetwork::screen() const {
    std::lock_guard lock(core_->mutex);
    Screen s;
    for (const auto& weak : core_->banners) {
        if (auto banner = weak.lock(); banner && banner->onScreenLocked()) {
            s.banner = true;
            // With several banners on screen, the one created last decides the position.
            s.bannerAtTop = banner->position() == AdPosition::Top;
        }
    }
    s.interstitial = !core_->openInterstitial.expired();
    s.rewarded = core_->rewardedPlaying;
    // The end may be past while its event still waits for delivery; the remaining time then reads
    // 0 and not a negative number.
    if (s.rewarded) s.rewardedRemaining = std::max(0.0, core_->rewardedEnds - core_->nowLocked());
    return s;
}

void SimulatedAdNetwork::closeInterstitial() {
    std::lock_guard lock(core_->mutex);
    auto open = core_->openInterstitial.lock();
    if (!open) return;
    // Cleared before the event is queued, so a second call finds nothing open and onAdClosed is
    // not queued twice.
    core_->openInterstitial.reset();
    open->closeLocked(*core_);
}

void SimulatedAdNetwork::closeRewardedVideo() {
    std::lock_guard lock(core_->mutex);
    if (!core_->rewardedPlaying || !core_->rewarded) return;
    core_->rewarded->closeEarlyLocked(*core_);
}

void SimulatedAdNetwork::clickBanner() {
    // The banner is picked under the lock but clicked after its release, because click() takes the
    // same lock. With several on screen, the last created gets the click.
    std::shared_ptr<SimBanner> shown;
    {
        std::lock_guard lock(core_->mutex);
        for (const auto& weak : core_->banners)
            if (auto banner = weak.lock(); banner && banner->onScreenLocked()) shown = banner;
    }
    if (shown) shown->click();
}

std::string SimulatedAdNetwork::initializedAppId() const {
    std::lock_guard lock(core_->mutex);
    return core_->appId;
}

std::vector<AdRequestRecord> SimulatedAdNetwork::requests() const {
    std::lock_guard lock(core_->mutex);
    // A copy made under the lock, so the caller can read it while further loads are being
    // recorded.
    return core_->requests;
}

int SimulatedAdNetwork::liveBanners() const {
    std::lock_guard lock(core_->mutex);
    return core_->liveBanners;
}

int SimulatedAdNetwork::mostLiveBanners() const {
    std::lock_guard lock(core_->mutex);
    return core_->mostLiveBanners;
}

int SimulatedAdNetwork::shows(AdKind kind) const {
    std::lock_guard lock(core_->mutex);
    return core_->shows[static_cast<int>(kind)];
}

uint64_t SimulatedAdNetwork::delivered() const {
    std::lock_guard lock(core_->mutex);
    return core_->deliveredLocked();
}

double SimulatedAdNetwork::now() const {
    std::lock_guard lock(core_->mutex);
    return core_->nowLocked();
}

void SimulatedAdNetwork::fireRewards(int count, const AdReward& reward) {
    std::lock_guard lock(core_->mutex);
    if (!core_->rewarded) return;
    // Each reward is an event of its own, so a count of 3 fires onAdRewarded three times; zero or
    // a negative count queues nothing.
    for (int i = 0; i < count; ++i) core_->rewarded->fireRewardLocked(*core_, reward);
}

void SimulatedAdNetwork::advanceTo(double seconds) { core_->advanceTo(seconds); }

}  // namespace twotaps
