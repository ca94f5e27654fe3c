#pragma once

namespace twotaps {
class Engine;
class Scene;
}  // namespace twotaps

namespace twotaps::app {

struct SceneContext;

/// The chooser: a card for every registered game, the about panel, and the question asked before
/// the app quits.
void buildChooserScene(Scene& scene, const SceneContext& context);

/// Paints the pictures the chooser shares with other scenes (its background, the floating cubes'
/// sheet) now instead of when they are first drawn, as a thread of the run's start does while
/// the window opens: no scene may draw them meanwhile. The cards are Games::paintPictures'.
void paintChooserPictures();

/// The chooser's question before quitting (`chooser.quit`, with `chooser.quit.yes`,
/// `chooser.quit.no` and `chooser.quit.close`).
inline constexpr const char* kQuitQuestion = "chooser.quit";

/// Escape on the chooser in a window: shows the question (it stays if it is shown). False when
/// `scene` has none (it is not the chooser).
bool askToQuit(Scene& scene);

/// Escape (a phone's back) that neither a popup, an ad nor a game's own rule took: a game goes
/// back to the chooser; the chooser asks before the app quits (a page never quits: it has
/// nothing to quit to).
void goBack(Engine& engine, const SceneContext& context);

}  // namespace twotaps::app
