#include "app/scenes.h"
#include "core/engine.h"

namespace twotaps::app {

std::string& currentSceneName() {
    static std::string name = "chooser";
    return name;
}

namespace {
bool& chooserShown() {
    static bool shown = false;
    return shown;
}
bool& fromChooser() {
    static bool from = false;
    return from;
}
}  // namespace

bool gameOpenedFromChooser() { return fromChooser(); }

std::function<void(Scene&)> withSettings(SceneBuilder builder, const Settings& settings) {
    return [builder, &settings](Scene& scene) { builder(scene, settings); };
}

void openScene(const Settings& settings, const std::string& name) {
    Engine& engine = Engine::current();
    const bool game = name == "stack" || name == "road";
    fromChooser() = game && chooserShown() && currentSceneName() == "chooser";
    chooserShown() = chooserShown() || !game;
    currentSceneName() = game ? name : "chooser";
    if (name == "stack")
        engine.loadScene(withSettings(buildStackScene, settings));
    else if (name == "road")
        engine.loadScene(withSettings(buildRoadScene, settings));
    else
        engine.loadScene(withSettings(buildChooserScene, settings));
}

}  // namespace twotaps::app
