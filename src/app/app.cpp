/*
 * Holds the run's settings and the current scene's name, and switches scenes by name; a name other
 * than "stack" or "road" opens the chooser.
 */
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

void openScene(const std::string& name) {
    Engine& engine = Engine::current();
    const bool game = name == "stack" || name == "road";
    // Must run before the next two lines overwrite the state it reads. The name starts as
    // "chooser", so chooserShown tells a chooser really opened from a run started directly in a
    // game.
    fromChooser() = game && chooserShown() && currentSceneName() == "chooser";
    chooserShown() = chooserShown() || !game;
    currentSceneName() = game ? name : "chooser";
    if (name == "stack")
        engine.loadScene(buildStackScene);
    else if (name == "road")
        engine.loadScene(buildRoadScene);
    else
        engine.loadScene(buildChooserScene);
}

}  // namespace twotaps::app
