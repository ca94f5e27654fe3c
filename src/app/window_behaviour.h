#pragma once

#include <functional>

#include "core/input.h"

namespace twotaps {
class Scene;
}

namespace twotaps::app {

/// The window went to the background (`foreground` false: focus lost, minimised) or came back.
/// Going away pauses a running Colour road game as its pause button would (the popup shows and
/// stays until the player resumes); the Stack game, which waits for taps, is left running.
void onWindowForeground(Scene& scene, bool foreground);

/// The keyboard on the score panels: Space and Enter press the replay button, Escape the home
/// button. True when the key was taken (a score panel with that button is shown).
bool onShortcutKey(Scene& scene, Key key);

/// The games' "Exit": back to the chooser when the game was opened from it, otherwise `quit`
/// (the game's own exit, which ends the app: the game was opened with --game).
void exitGame(const std::function<void()>& quit);

}  // namespace twotaps::app
