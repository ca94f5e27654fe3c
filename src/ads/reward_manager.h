#pragma once

#include <cstdint>

#include "core/component.h"
#include "core/ref.h"
#include "core/sequence.h"
#include "core/tween.h"

namespace twotaps {

/// Offers 20 gems for a watched rewarded video. Every call of ShowRewardPanel counts; the second,
/// fifth, eighth ... call shows the reward panel when a video is ready, the calls in between make
/// sure one is loading. The panel closes itself after 5 s unless the player chose to watch; the
/// gems come when the ad client reports the reward (handed to the main thread by AdManager).
/// Trace: `panel` {name: "reward.panel", shown} at every show and hide of the panel.
class RewardManager final : public Component, public SingleInstance<RewardManager> {
public:
    /// The reward panel with its watch and close buttons (scene).
    Ref<SceneObject> rewardPanel;
    /// True from the moment the panel is shown until its closing tween has completed (the road
    /// game's score panel waits while it is).
    bool isShowRewardPanel = false;

    /// Counts an offer moment: requests a video, or shows the panel on an offer call with a video
    /// ready (it grows in over 0.5 s with a spring ease).
    void ShowRewardPanel();
    /// The watch button: shows the video.
    void OnWatchVideoClicked();
    /// The close button (and the reward, and the click wait): the panel shrinks over 0.3 s and is
    /// hidden when it has.
    void OnClose();
    /// The video earned its reward: +20 gems, and the panel closes. Main thread.
    void RewardWhenVideoExit();

protected:
    void awake() override { publishInstance(); }

private:
    Sequence WaitForPlayerClick();
    void tracePanel(bool shown) const;

    bool rewardVideoAlready = false;
    bool showingVideo = false;
    int32_t countToShow = 1;
    /// The panel's running grow or shrink: a new one replaces it, so an earlier shrink cannot
    /// hide a panel shown again meanwhile.
    TweenHandle panelTween_;
};

}  // namespace twotaps
