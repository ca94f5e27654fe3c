#pragma once

#include <memory>

#include "core/component.h"
#include "core/ref.h"
#include "core/ui.h"

namespace twotaps {

class Engine;
class Scene;
class SimulatedAdNetwork;

/// The simulated network's ads as the player sees them, drawn over everything and labelled as
/// test ads: a full-width banner strip at the bottom (pressing it is a banner click), a
/// full-screen interstitial with a close control (`ad.close`) and a rewarded video with a
/// countdown and a close control (`ad.reward.close`; closing before the end earns nothing).
/// Escape presses the close control of the ad shown. Follows the network's screen every frame,
/// before the input step and in the frame hooks.
class AdOverlay final : public Component {
public:
    /// Draw order of the overlay's canvas: above every game panel.
    static constexpr int kSortOrder = 1000;

    /// The installed network; like every service it outlives the scenes.
    SimulatedAdNetwork* network = nullptr;
    Ref<SceneObject> banner;
    Ref<SceneObject> interstitial;
    Ref<SceneObject> rewarded;
    Ref<UiText> countdown;

    /// Shows what the network has on screen now.
    void refresh();

protected:
    void awake() override;
    void update() override { refresh(); }
    void onDestroy() override;

private:
    Engine* engine_ = nullptr;
    int refreshCallback_ = 0;
};

/// Builds the overlay canvas (hidden ads) for `network` at the scene's root.
AdOverlay& buildAdOverlay(Scene& scene, SimulatedAdNetwork& network);

}  // namespace twotaps
