/*
 * Drives the ads of one scene through an ad client: set-up runs once after a delay, and later
 * calls request, show or drop a banner, an interstitial and a rewarded video. Banners and
 * interstitials are created here, so they are replaced and destroyed here, while the rewarded
 * video is borrowed from the client and only gains and loses handlers. Ad events arrive as
 * handlers that log; those that must change state post a job to the main-thread queue. Requests
 * made before set-up find no client: a banner or interstitial request is dropped, a rewarded one
 * is remembered.
 */
#include "ads/ad_manager.h"

#include "ads/reward_manager.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/text.h"

namespace twotaps {

namespace {

// Once these return, no handler of the ad runs any more, so a handler never outlives its manager.
void detach(BannerAd& banner) {
    // clear() empties the whole event, which suits an ad this manager created for itself. The
    // client's shared rewarded video must not go through here; its handlers are removed one by one
    // by id.
    banner.onAdLoaded.clear();
    banner.onAdFailedToLoad.clear();
    banner.onAdOpening.clear();
    banner.onAdClosed.clear();
    banner.onAdLeavingApplication.clear();
}

void detach(InterstitialAd& ad) {
    ad.onAdLoaded.clear();
    ad.onAdFailedToLoad.clear();
    ad.onAdOpening.clear();
    ad.onAdClosed.clear();
    ad.onAdLeavingApplication.clear();
}

}  // namespace

void AdManager::awake() {
    publishInstance();
    // A stored 1, or any other non-zero value, turns banners and interstitials off; the rewarded
    // video does not look at this flag.
    isShowAds = engine().preferences().getInt("IsShowAds") == 0;
}

void AdManager::start() {
    delayedCall(5.0f, [this] { SetupAds(); });
}

void AdManager::onDestroy() {
    if (bannerView) {
        // Handlers go first, so that an event raised by destroy() cannot call into a manager that
        // is being torn down.
        detach(*bannerView);
        bannerView->destroy();
    }
    if (interstitial) {
        detach(*interstitial);
        interstitial->destroy();
    }
    // The rewarded video stays with the client for the next scene; only our handlers go.
    for (const auto& undo : detachRewarded_) undo();
    // Each undo refers to an event inside the rewarded video, so they must run while
    // rewardBasedVideo still holds that object.
    detachRewarded_.clear();
}

void AdManager::SetupAds() {
    if (rewardBasedVideo) {
        log::error("AdManager: the ads are already set up");
        return;
    }
    client_ = engine().service<AdClient>();
    // Without a client the pointers stay null, and the later request and show calls fall through
    // their own null checks.
    if (!client_) {
        log::info("Ads are off: no ad client is installed");
        return;
    }
    // The queue and the self reference must be set before any handler is attached, because
    // handlers use both from the ad client's thread.
    mainThread_ = &engine().mainThread();
    self_ = Ref<AdManager>(this);
    client_->initialize(AppID_Android);
    rewardBasedVideo = client_->rewardedVideo();
    if (rewardBasedVideo) attachRewardedHandlers(*rewardBasedVideo);
    RequestBanner();
    if (rewardedRequestWaiting_) {
        // Cleared before the call, not after: if the client gave no video, RequestRewardBasedVideo
        // sets the flag again and the request stays remembered.
        rewardedRequestWaiting_ = false;
        RequestRewardBasedVideo();
    }
}

AdRequest AdManager::CreateAdRequest() {
    AdRequest request;
    request.tagForChildDirectedTreatment = false;
    request.extras.emplace_back("color_bg", "9B30FF");
    return request;
}

void AdManager::RequestBanner() {
    if (!isShowAds || isBannerActive) return;
    // Before set-up there is no client to ask.
    if (!client_) return;
    // Set before loading, so further calls return early until HandleAdFailedToLoad's job resets
    // it.
    isBannerActive = true;
    if (bannerView) {
        detach(*bannerView);
        bannerView->destroy();
    }
    bannerView = client_->createBanner(BannerID_Android, AdSize::SmartBanner, AdPosition::Bottom);
    // Handlers are attached before loadAd so that no event of this load is missed.
    attachBannerHandlers(*bannerView);
    bannerView->loadAd(CreateAdRequest());
}

void AdManager::ShowInterstitial() {
    if (!isShowAds) return;
    // The counter starts at 1, so the first call gives 2 (drop), the second 3 (request), the third
    // 4 (show), then 5 and 6 drop, 7 requests and 8 shows. Calls made while ads are off do not
    // move it.
    const int32_t c = ++countToShowInterstital;
    if (interstitial && c % 4 == 0) {
        // Still loading: nothing shown and nothing logged.
        if (interstitial->isLoaded()) interstitial->show();
        return;
    }
    if (c % 4 == 3)
        RequestInterstitial();
    else
        DestroyInterstitial();
    log::info("Interstitial is not ready yet");
}

void AdManager::RequestInterstitial() {
    if (!client_) return;
    if (interstitial) {
        detach(*interstitial);
        interstitial->destroy();
    }
    interstitial = client_->createInterstitial(InterstitialID_Android);
    attachInterstitialHandlers(*interstitial);
    interstitial->loadAd(CreateAdRequest());
}

void AdManager::RequestRewardBasedVideo() {
    // The offer marks a request as pending when it asks and asks no more until a video is
    // watched: a request dropped here would leave the whole session without offers.
    if (!rewardBasedVideo) {
        // A flag, not a count: several early requests become a single load at set-up.
        rewardedRequestWaiting_ = true;
        return;
    }
    rewardBasedVideo->loadAd(CreateAdRequest(), RewardVideoID_Android);
}

void AdManager::ShowRewardBasedVideo() {
    if (rewardBasedVideo && rewardBasedVideo->isLoaded()) {
        rewardBasedVideo->show();
        return;
    }
    log::info("Reward based video ad is not ready yet");
}

// Also false before SetupAds, when there is no video object yet.
bool AdManager::CheckRewardBasedVideoAlready() const { return rewardBasedVideo && rewardBasedVideo->isLoaded(); }

void AdManager::DestroyBanner() {
    if (!bannerView) return;
    detach(*bannerView);
    // The pointer is kept, so a later replacement or onDestroy calls destroy() on the same object
    // again.
    bannerView->destroy();
}

void AdManager::DestroyInterstitial() {
    if (!interstitial) return;
    detach(*interstitial);
    interstitial->destroy();
}

// Handlers ----------------------------------------------------------------------------------------

void AdManager::attachBannerHandlers(BannerAd& banner) {
    banner.onAdLoaded.add([this] { HandleAdLoaded(); });
    banner.onAdFailedToLoad.add([this](const std::string& message) { HandleAdFailedToLoad(message); });
    banner.onAdOpening.add([this] { HandleAdOpened(); });
    banner.onAdClosed.add([this] { HandleAdClosed(); });
    banner.onAdLeavingApplication.add([this] { HandleAdLeftApplication(); });
}

void AdManager::attachInterstitialHandlers(InterstitialAd& ad) {
    ad.onAdLoaded.add([this] { HandleInterstitialLoaded(); });
    ad.onAdFailedToLoad.add([this](const std::string& message) { HandleInterstitialFailedToLoad(message); });
    ad.onAdOpening.add([this] { HandleInterstitialOpened(); });
    ad.onAdClosed.add([this] { HandleInterstitialClosed(); });
    ad.onAdLeavingApplication.add([this] { HandleInterstitialLeftApplication(); });
}

void AdManager::attachRewardedHandlers(RewardedVideoAd& video) {
    const auto attach = [this](auto& event, auto handler) {
        const auto id = event.add(std::move(handler));
        // The lambda keeps a reference to the event itself and a copy of the id, so it removes
        // just this handler and leaves those that others added.
        detachRewarded_.push_back([&event, id] { event.remove(id); });
    };
    attach(video.onAdLoaded, [this] { HandleRewardBasedVideoLoaded(); });
    attach(video.onAdFailedToLoad, [this](const std::string& message) { HandleRewardBasedVideoFailedToLoad(message); });
    attach(video.onAdOpening, [this] { HandleRewardBasedVideoOpened(); });
    attach(video.onAdStarted, [this] { HandleRewardBasedVideoStarted(); });
    attach(video.onAdRewarded, [this](const AdReward& reward) { HandleRewardBasedVideoRewarded(reward); });
    attach(video.onAdClosed, [this] { HandleRewardBasedVideoClosed(); });
    attach(video.onAdLeavingApplication, [this] { HandleRewardBasedVideoLeftApplication(); });
}

void AdManager::HandleAdLoaded() { log::info("HandleAdLoaded event received"); }

void AdManager::HandleAdFailedToLoad(const std::string& message) {
    log::info("HandleFailedToReceiveAd event received with message: " + message);
    // The banner fields belong to the main thread: the re-request runs there, in this frame's
    // queue, before anything else can ask for a banner.
    mainThread_->post([self = self_] {
        AdManager* manager = self.get();
        if (!manager) return;
        // RequestBanner returns at once while this is true, so it has to be reset first.
        manager->isBannerActive = false;
        manager->RequestBanner();
    });
}

void AdManager::HandleAdOpened() { log::info("HandleAdOpened event received"); }

void AdManager::HandleAdClosed() { log::info("HandleAdClosed event received"); }

void AdManager::HandleAdLeftApplication() { log::info("HandleAdLeftApplication event received"); }

void AdManager::HandleInterstitialLoaded() { log::info("HandleInterstitialLoaded event received"); }

void AdManager::HandleInterstitialFailedToLoad(const std::string& message) {
    // No retry here: the show turn finds nothing loaded, and the next new interstitial comes with
    // the next request turn, four calls after the last.
    log::info("HandleInterstitialFailedToLoad event received with message: " + message);
}

void AdManager::HandleInterstitialOpened() { log::info("HandleInterstitialOpened event received"); }

void AdManager::HandleInterstitialClosed() {
    log::info("HandleInterstitialClosed event received");
    mainThread_->post([self = self_] {
        AdManager* manager = self.get();
        // isBannerActive is read inside the job because it may only be touched on the main thread.
        if (manager && !manager->isBannerActive) manager->RequestBanner();
    });
}

void AdManager::HandleInterstitialLeftApplication() { log::info("HandleInterstitialLeftApplication event received"); }

void AdManager::HandleRewardBasedVideoLoaded() { log::info("HandleRewardBasedVideoLoaded event received"); }

void AdManager::HandleRewardBasedVideoFailedToLoad(const std::string& message) {
    log::info("HandleRewardBasedVideoFailedToLoad event received with message: " + message);
}

void AdManager::HandleRewardBasedVideoOpened() { log::info("HandleRewardBasedVideoOpened event received"); }

void AdManager::HandleRewardBasedVideoStarted() { log::info("HandleRewardBasedVideoStarted event received"); }

void AdManager::HandleRewardBasedVideoRewarded(const AdReward& reward) {
    log::info("HandleRewardBasedVideoRewarded event received for " + shortestDouble(reward.amount) + " " + reward.type);
    // The gem count, its label and the panel's tween belong to the main thread: one hand-over per
    // reward event, run there exactly once.
    mainThread_->post([] {
        if (RewardManager* offer = RewardManager::Instance())
            offer->RewardWhenVideoExit();
        else
            log::error("A rewarded video earned its reward, but this scene has no RewardManager");
    });
}

// Closing grants nothing: gems come only through the rewarded event, so a video closed without it
// pays nothing.
void AdManager::HandleRewardBasedVideoClosed() { log::info("HandleRewardBasedVideoClosed event received"); }

void AdManager::HandleRewardBasedVideoLeftApplication() {
    log::info("HandleRewardBasedVideoLeftApplication event received");
}

}  // namespace twotaps
