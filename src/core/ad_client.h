#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace twotaps {

/// What is sent with every ad load.
struct AdRequest {
    /// Ask the network to treat the request as directed at children.
    bool tagForChildDirectedTreatment = false;
    /// Key-value pairs passed through to the network, in order.
    std::vector<std::pair<std::string, std::string>> extras;
};

/// Banner sizes. SmartBanner: the full width of the screen, a height the network chooses.
enum class AdSize { SmartBanner };
/// Where a banner sits on the screen.
enum class AdPosition { Top, Bottom };

/// What a watched rewarded video earned.
struct AdReward {
    double amount = 0.0;
    std::string type;
};

/// One event of an ad object. Handlers run on the ad client's own callback thread, never on the
/// main thread: a handler that touches game state must hand the work to the main-thread queue.
/// Adding, clearing and firing are safe from any thread; once clear() has returned no handler of
/// this event is running or will run. A handler must not add to or clear its own event.
template <class... Args>
class AdEvent {
public:
    using Handler = std::function<void(Args...)>;
    using HandlerId = uint64_t;

    /// Attaches a handler; the id detaches it again.
    HandlerId add(Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_.push_back({++lastId_, std::move(handler)});
        return lastId_;
    }
    /// Detaches one handler, waiting for a call in progress to finish.
    void remove(HandlerId id) {
        std::lock_guard lock(mutex_);
        std::erase_if(handlers_, [id](const Entry& e) { return e.id == id; });
    }
    /// Detaches every handler, waiting for a call in progress to finish.
    void clear() {
        std::lock_guard lock(mutex_);
        handlers_.clear();
    }
    /// Calls every handler in the order they were added (the client's side).
    void fire(Args... args) {
        // Held during the calls, so that remove() and clear() return only once no handler runs
        // any more.
        std::lock_guard lock(mutex_);
        for (const Entry& e : handlers_) e.handler(args...);
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return handlers_.empty();
    }

private:
    struct Entry {
        HandlerId id;
        Handler handler;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> handlers_;
    HandlerId lastId_ = 0;
};

/// A banner ad on screen. Created by AdClient::createBanner.
class BannerAd {
public:
    virtual ~BannerAd() = default;
    virtual void loadAd(const AdRequest& request) = 0;
    /// Takes the banner off the screen for good; its pending events are dropped.
    virtual void destroy() = 0;

    AdEvent<> onAdLoaded;
    AdEvent<const std::string&> onAdFailedToLoad;
    AdEvent<> onAdOpening;
    AdEvent<> onAdClosed;
    AdEvent<> onAdLeavingApplication;
};

/// A full-screen ad shown between games. Created by AdClient::createInterstitial; loaded once,
/// shown at most once.
class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;
    virtual void loadAd(const AdRequest& request) = 0;
    /// True once a load has succeeded and the ad has not been shown yet.
    virtual bool isLoaded() const = 0;
    /// Shows the loaded ad; does nothing when none is loaded.
    virtual void show() = 0;
    virtual void destroy() = 0;

    AdEvent<> onAdLoaded;
    AdEvent<const std::string&> onAdFailedToLoad;
    AdEvent<> onAdOpening;
    AdEvent<> onAdClosed;
    AdEvent<> onAdLeavingApplication;
};

/// The client's single rewarded-video object: load a video for an ad unit, show it, and hear
/// when the player earned its reward.
class RewardedVideoAd {
public:
    virtual ~RewardedVideoAd() = default;
    virtual void loadAd(const AdRequest& request, const std::string& adUnitId) = 0;
    virtual bool isLoaded() const = 0;
    virtual void show() = 0;

    AdEvent<> onAdLoaded;
    AdEvent<const std::string&> onAdFailedToLoad;
    AdEvent<> onAdOpening;
    AdEvent<> onAdStarted;
    AdEvent<const AdReward&> onAdRewarded;
    AdEvent<> onAdClosed;
    AdEvent<> onAdLeavingApplication;
};

/// A mobile advertising client. Calls are made on the main thread; events arrive on the client's
/// own thread (see AdEvent).
/// The run installs its client in the engine's service table (Services).
class AdClient {
public:
    virtual ~AdClient() = default;

    virtual void initialize(const std::string& appId) = 0;
    virtual std::shared_ptr<BannerAd> createBanner(const std::string& adUnitId, AdSize size, AdPosition position) = 0;
    virtual std::shared_ptr<InterstitialAd> createInterstitial(const std::string& adUnitId) = 0;
    /// The one rewarded-video object of this client (always the same).
    virtual std::shared_ptr<RewardedVideoAd> rewardedVideo() = 0;
};

}  // namespace twotaps
