#include "kit/window_behaviour.h"

#include "core/scene.h"
#include "core/ui.h"
#include "kit/games.h"

namespace twotaps::app {

namespace {

bool shown(Scene& scene, const std::string& name) {
    SceneObject* object = scene.find(name);
    return object && object->activeInHierarchy();
}

}  // namespace

void onWindowForeground(const Games& games, Scene& scene, bool foreground) {
    if (foreground) return;
    const GameModule* game = games.currentGame();
    if (game && game->onBackground) game->onBackground(scene);
}

bool onShortcutKey(const Games& games, Scene& scene, Key key) {
    if (key != Key::Space && key != Key::Enter && key != Key::Escape) return false;
    const GameModule* open = games.currentGame();
    if (key == Key::Escape && open && open->onEscape && open->onEscape(scene)) return true;
    for (const GameModule& game : games.all()) {
        const ScorePanelKeys& keys = game.scorePanel;
        if (keys.panel.empty() || !shown(scene, keys.panel)) continue;
        const std::string& button = key == Key::Escape ? keys.home : keys.replay;
        // A panel's buttons may grow in after it: until then the key keeps its own meaning. An ad or
        // a popup over the panel keeps the key from the button, as it keeps a tap.
        return shown(scene, button) && UiEvents::pressNamed(scene, button);
    }
    return false;
}

void exitGame(const SceneContext& context, const std::function<void()>& quit) {
    if (context.games.openedFromChooser())
        context.games.open(context, "chooser");
    else
        quit();
}

}  // namespace twotaps::app
