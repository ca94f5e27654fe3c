#include "app/app_settings.h"
#include "app/scenes.h"
#include "core/engine.h"

namespace twotaps::app {

Settings& settings() {
    static Settings s;
    return s;
}

std::string& currentSceneName() {
    static std::string name = "chooser";
    return name;
}

void openScene(const std::string& name) {
    Engine& engine = Engine::current();
    currentSceneName() = (name == "stack" || name == "road") ? name : "chooser";
    if (name == "stack")
        engine.loadScene(buildStackScene);
    else if (name == "road")
        engine.loadScene(buildRoadScene);
    else
        engine.loadScene(buildChooserScene);
}

}  // namespace twotaps::app
