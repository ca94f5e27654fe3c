/*
 * Reacts to window focus, shortcut keys and the exit choice by acting on objects of the scene
 * looked up by name. Pausing and the score shortcuts use the buttons' own handling instead of a
 * second path, and do nothing when an object they need is absent.
 */
#include "app/window_behaviour.h"

#include "app/scenes.h"
#include "core/log.h"
#include "core/scene.h"
#include "core/ui.h"
#include "road/game_controller.h"
#include "road/play_state.h"

namespace twotaps::app {

namespace {

struct ScorePanelKeys {
    const char* panel;
    const char* replay;
    const char* home;
};

constexpr ScorePanelKeys kScorePanels[] = {
    {"stack.score.panel", "stack.replay", "stack.home"},
    {"road.score.panel", "road.replay", "road.home"},
};

// A missing object counts as not shown, so callers need no null check of their own.
bool shown(Scene& scene, const char* name) {
    SceneObject* object = scene.find(name);
    return object && object->activeInHierarchy();
}

}  // namespace

void onWindowForeground(Scene& scene, bool foreground) {
    if (foreground || currentSceneName() != "road") return;
    GameController* game = GameController::Instance();
    // With the game already paused, a second loss of focus must not reach the pause button's
    // handler again.
    if (!game || !game->GameStarted_ || game->IsGameOver_ || game->_isPauseGame) return;
    SceneObject* play = scene.find("road.play.panel");
    PlayState* pause = play ? play->get<PlayState>() : nullptr;
    if (!pause) return;
    log::info("Window: in the background; the game is paused");
    pause->OnPauseButtonClicked();
}

bool onShortcutKey(Scene& scene, Key key) {
    if (key != Key::Space && key != Key::Enter && key != Key::Escape) return false;
    // The first shown panel settles the answer: with stack.score.panel up, Escape tries stack.home
    // and the road entry is not looked at.
    for (const ScorePanelKeys& keys : kScorePanels) {
        if (!shown(scene, keys.panel)) continue;
        const char* button = key == Key::Escape ? keys.home : keys.replay;
        // The road's buttons grow in after the panel: until then the key keeps its own meaning.
        return shown(scene, button) && UiEvents::pressNamed(scene, button);
    }
    return false;
}

void exitGame(const std::function<void()>& quit) {
    if (gameOpenedFromChooser())
        openScene("chooser");
    else
        quit();
}

}  // namespace twotaps::app
