#pragma once

#include <string>

namespace twotaps {
class Scene;
}

namespace twotaps::app {

/// Scene builders: each fills an empty scene with its objects, components, panels and bindings
/// (what a visual editor would otherwise store). They run inside a deferred-creation guard, so
/// creation hooks run once the whole scene is built.
void buildChooserScene(Scene& scene);
void buildStackScene(Scene& scene);
void buildRoadScene(Scene& scene);

/// Switches to "chooser", "stack" or "road" (at the end of the frame during a frame).
void openScene(const std::string& name);
/// The scene opened last: "chooser", "stack" or "road".
std::string& currentSceneName();
/// True when the game now open was opened from the chooser (not with --game).
bool gameOpenedFromChooser();

}  // namespace twotaps::app
