#pragma once

#include <functional>
#include <string>

namespace twotaps {
class Scene;
}

namespace twotaps::app {

struct Settings;

/// Scene builders: each fills an empty scene with its objects, components, panels and bindings
/// (what a visual editor would otherwise store), as the run's `settings` ask (bots, ads, the
/// database address). They run inside a deferred-creation guard, so creation hooks run once the
/// whole scene is built. `settings` must outlive the scene (buttons keep a reference to it).
void buildChooserScene(Scene& scene, const Settings& settings);
void buildStackScene(Scene& scene, const Settings& settings);
void buildRoadScene(Scene& scene, const Settings& settings);

/// A scene builder as the engine takes it: `builder` with `settings` bound (by reference).
using SceneBuilder = void (*)(Scene& scene, const Settings& settings);
std::function<void(Scene&)> withSettings(SceneBuilder builder, const Settings& settings);

/// Switches to "chooser", "stack" or "road" (at the end of the frame during a frame), built
/// with `settings` (which must outlive the scene).
void openScene(const Settings& settings, const std::string& name);
/// The scene opened last: "chooser", "stack" or "road".
std::string& currentSceneName();
/// True when the game now open was opened from the chooser (not with --game).
bool gameOpenedFromChooser();

}  // namespace twotaps::app
