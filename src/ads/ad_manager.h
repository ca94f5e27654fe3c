#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ad_client.h"
#include "core/component.h"

namespace twotaps {

class MainThreadQueue;

/// Drives the advertising client: a banner at the bottom of the screen, an interstitial at some
/// ends of a game (the third call and every fourth after it) and the rewarded video that the
/// rewarded-gems offer shows. Sets the client up five seconds after the scene starts and logs
/// every ad event.
///
/// Threads: every public operation runs on the main thread. The event handlers run on the ad
/// client's thread and only log there; what they change (a banner re-request, the reward) is
/// handed to the main-thread queue, so every field below is touched on the main thread only.
class AdManager final : public Component, public SingleInstance<AdManager> {
public:
    /// The current banner, or null; kept (destroyed) after DestroyBanner.
    std::shared_ptr<BannerAd> bannerView;
    /// The current interstitial, or null; kept (destroyed) after it is dropped.
    std::shared_ptr<InterstitialAd> interstitial;
    /// The client's single rewarded-video object; null until SetupAds.
    std::shared_ptr<RewardedVideoAd> rewardBasedVideo;

    /// The app identifier and the three ad unit identifiers (the scene sets them from the app's
    /// settings).
    std::string AppID_Android;
    std::string BannerID_Android;
    std::string InterstitialID_Android;
    std::string RewardVideoID_Android;

    /// Whether banners and interstitials are shown: the stored "IsShowAds" is 0 or absent. Read
    /// once at creation.
    bool isShowAds = true;
    /// Counts ShowInterstitial calls made while ads are shown.
    int32_t countToShowInterstital = 1;
    /// True from a banner request until that banner fails to load.
    bool isBannerActive = false;

    /// Counts an interstitial moment: shows the interstitial on its turn, loads one a call ahead,
    /// drops it otherwise.
    void ShowInterstitial();
    /// Replaces the interstitial with a new one and loads it.
    void RequestInterstitial();
    /// Requests a banner unless ads are off or one is already active.
    void RequestBanner();
    /// Loads a rewarded video. Asked before SetupAds, the request is kept and made as soon as the
    /// client is set up (the offer counts a request as pending from the moment it asks).
    void RequestRewardBasedVideo();
    /// Shows the loaded rewarded video, or logs "Reward based video ad is not ready yet".
    void ShowRewardBasedVideo();
    /// Whether a rewarded video has loaded.
    bool CheckRewardBasedVideoAlready() const;
    void DestroyBanner();
    void DestroyInterstitial();
    /// Does nothing: the rewarded-video object belongs to the client.
    void DestroyRewardVideo() {}

    /// Initialises the client with AppID_Android, takes its rewarded-video object and requests
    /// the first banner. Scheduled 5 s after start; runs once.
    void SetupAds();
    /// A new request for every load: not child-directed, one extra "color_bg" = "9B30FF".
    static AdRequest CreateAdRequest();

    // Event handlers: called on the ad client's thread. -----------------------------------------
    void HandleAdLoaded();
    void HandleAdFailedToLoad(const std::string& message);
    void HandleAdOpened();
    void HandleAdClosed();
    void HandleAdLeftApplication();
    void HandleInterstitialLoaded();
    void HandleInterstitialFailedToLoad(const std::string& message);
    void HandleInterstitialOpened();
    void HandleInterstitialClosed();
    void HandleInterstitialLeftApplication();
    void HandleRewardBasedVideoLoaded();
    void HandleRewardBasedVideoFailedToLoad(const std::string& message);
    void HandleRewardBasedVideoOpened();
    void HandleRewardBasedVideoStarted();
    void HandleRewardBasedVideoRewarded(const AdReward& reward);
    void HandleRewardBasedVideoClosed();
    void HandleRewardBasedVideoLeftApplication();

protected:
    void awake() override;
    void start() override;
    void onDestroy() override;

private:
    void attachBannerHandlers(BannerAd& banner);
    void attachInterstitialHandlers(InterstitialAd& ad);
    void attachRewardedHandlers(RewardedVideoAd& video);

    /// The installed client (engine().service<AdClient>() at SetupAds); it outlives the scene.
    AdClient* client_ = nullptr;
    /// Our handlers on the client's shared rewarded-video object (others may have theirs).
    std::vector<std::function<void()>> detachRewarded_;
    /// Where the handlers hand their work; set at SetupAds, lives as long as the engine.
    MainThreadQueue* mainThread_ = nullptr;
    Ref<AdManager> self_;
    /// A rewarded video was asked for before SetupAds: SetupAds requests it.
    bool rewardedRequestWaiting_ = false;
};

}  // namespace twotaps
