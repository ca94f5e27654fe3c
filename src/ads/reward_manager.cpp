/*
 * Offers gems for watching a video: calls of ShowRewardPanel first have a video loaded, and each
 * third count opens the panel if one is ready. The panel then closes after five seconds, unless
 * the player chose to watch; in that case the reward, posted to the main thread by AdManager, adds
 * the gems and closes it.
 */
#include "ads/reward_manager.h"

#include "ads/ad_manager.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/trace.h"
#include "local/gem_controller.h"

namespace twotaps {

namespace {

// The offer needs both controllers in its scene; a scene without one is logged, not crashed.
AdManager* adManager() {
    AdManager* ads = AdManager::Instance();
    if (!ads) log::error("RewardManager: this scene has no AdManager");
    return ads;
}

}  // namespace

void RewardManager::ShowRewardPanel() {
    ++countToShow;
    // Count 1 requests a video, count 2 finds the request already made, and count 3 tries to open
    // the panel. If no video has loaded by then, the next try is at count 6.
    if (countToShow % 3 != 0) {
        if (!rewardVideoAlready) {
            rewardVideoAlready = true;
            if (AdManager* ads = adManager()) ads->RequestRewardBasedVideo();
        }
        return;
    }
    AdManager* ads = adManager();
    if (!ads || !ads->CheckRewardBasedVideoAlready()) return;
    SceneObject* panel = rewardPanel.get();
    if (!panel) {
        log::error("RewardManager: rewardPanel is not set in the scene");
        return;
    }
    isShowRewardPanel = true;
    panel->setActive(true);
    tracePanel(true);
    panel->setLocalScale(Vector3::zero());
    // A closing tween still running would go on shrinking the panel, and its onComplete would hide
    // it again.
    panelTween_.kill();
    panelTween_ = engine().tweens().scale(*panel, Vector3::one(), 0.5f).setEase(Ease::Spring);
    startSequence(WaitForPlayerClick());
}

Sequence RewardManager::WaitForPlayerClick() {
    co_await WaitSeconds{5.0f};
    if (!showingVideo) OnClose();
}

void RewardManager::OnWatchVideoClicked() {
    // Lets the next call that is not a third one request another video.
    rewardVideoAlready = false;
    showingVideo = true;
    if (AdManager* ads = adManager()) ads->ShowRewardBasedVideo();
}

void RewardManager::RewardWhenVideoExit() {
    if (GemController* gems = GemController::Instance())
        gems->UpdateGemNumber(20);
    else
        log::error("RewardManager: this scene has no GemController; the 20 gems are lost");
    showingVideo = false;
    OnClose();
}

void RewardManager::OnClose() {
    SceneObject* panel = rewardPanel.get();
    if (!panel) {
        log::error("RewardManager: rewardPanel is not set in the scene");
        return;
    }
    panelTween_.kill();
    panelTween_ = engine().tweens().scale(*panel, Vector3::zero(), 0.3f).onComplete([self = Ref<RewardManager>(this)] {
        RewardManager* offer = self.get();
        // The tween belongs to the engine and can complete after this object has gone.
        if (!offer) return;
        offer->isShowRewardPanel = false;
        if (SceneObject* shown = offer->rewardPanel.get()) shown->setActive(false);
        offer->tracePanel(false);
    });
}

void RewardManager::tracePanel(bool shown) const {
    const SceneObject* panel = rewardPanel.get();
    // Qualified, because the member of the same name hides the free function.
    twotaps::tracePanel(panel ? panel->name() : std::string("reward.panel"), shown);
}

}  // namespace twotaps
