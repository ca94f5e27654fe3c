#pragma once

#include <functional>

#include "core/input.h"

namespace twotaps {
class Scene;
}

namespace twotaps::app {

class Games;
struct SceneContext;

/// The window went to the background (`foreground` false: focus lost, minimised) or came back.
/// Going away runs the open game's background rule (the Colour road game pauses a running game as
/// its pause button would; the Stack game, which waits for taps, is left running).
void onWindowForeground(const Games& games, Scene& scene, bool foreground);

/// The keyboard in a game: Escape first runs the open game's own rule (the Colour road game pauses
/// a running game); on the score panels Space and Enter press the replay button, Escape the home
/// button, unless something covers the button (an ad, a popup). True when the key was taken.
bool onShortcutKey(const Games& games, Scene& scene, Key key);

/// The games' "Exit": back to the chooser when the game was opened from it, otherwise `quit` (the
/// game's own exit, which ends the app: the game was opened with --game).
void exitGame(const SceneContext& context, const std::function<void()>& quit);

}  // namespace twotaps::app
