#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/component.h"
#include "core/ref.h"
#include "core/scene.h"
#include "kit/ui_kit.h"

/// The games' feedback, as scene data around their rules: screens that change with a short veil,
/// scores that pop, a "new best" moment on the score card. Pictures and sounds only: nothing here
/// changes what the games do.
namespace twotaps::app {

/// Makes its label pop whenever its text changes: it jumps to `peak` times its size, its colour
/// to `flash` (when set), and eases back over `seconds` (unscaled time). A change to "0" (a new
/// game) does not pop.
class PopOnChange final : public Component {
public:
    float peak = 1.35f;
    float seconds = 0.22f;
    std::optional<Colour> flash;

protected:
    void start() override;
    void update() override;

private:
    std::string shown_;
    Colour colour_;
    float age_ = 1e6f;
};

/// Seconds a screen change's veil takes to clear (0.2–0.3 s: quick, but seen).
inline constexpr float kTransitionSeconds = 0.25f;

/// A veil over the whole screen (drawn over the panels and popups, under the ads, taking no
/// presses) that clears over kTransitionSeconds when the scene starts and each time one of
/// `panels` comes up: screens change through a quick dip instead of a hard cut.
void addScreenTransitions(Scene& scene, const std::vector<Ref<SceneObject>>& panels);

/// The "new best" moment of a score card: a gold ribbon `name` under `card` at `at` that pops in
/// once the score panel has grown when the game just ended beat the best score it started with,
/// and pulses gently while the panel stays. `best` reads the best score kept on the device and
/// `score` the game's score; the best is taken when `playPanel` comes up (a new game).
void addNewBest(Scene& scene, SceneObject& card, const std::string& name, const ui::Place& at,
                const Ref<SceneObject>& playPanel, const Ref<SceneObject>& scorePanel, std::function<int32_t()> best,
                std::function<int32_t()> score);

}  // namespace twotaps::app
