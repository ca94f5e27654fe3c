#pragma once

#include "core/scene.h"

namespace twotaps {
class DataController;
class LeaderBoardManager;
}  // namespace twotaps

namespace twotaps::app {

struct Settings;

/// What addOnlineSceneParts added.
struct OnlineParts {
    DataController* data = nullptr;
    /// Null unless a parent for the leaderboard button was given.
    LeaderBoardManager* leaderboard = nullptr;
    /// `leaderboard.open`, the round trophy button.
    SceneObject* button = nullptr;
    /// `leaderboard.panel`, hidden at start: a dim overlay holding the card with the ranked rows,
    /// the player's own row `leaderboard.player` and the close button `leaderboard.close`.
    SceneObject* panel = nullptr;
};

/// Adds the online services to the scene being built: the object "DataController" (both games;
/// the score screens find it through DataController::Instance()), and, when `leaderboardParent`
/// is given, the object "LeaderBoardManager" with its panel (on a canvas of its own over the
/// game's panels) and the button that opens it under `leaderboardParent`, top right below the
/// volume button. Both components set the database address of `settings` on the client that the
/// app installed (the engine's `service<db::Database>()`).
OnlineParts addOnlineSceneParts(Scene& scene, const Settings& settings, SceneObject* leaderboardParent);

/// The leaderboard row template: a light rounded row with the rank, name, score and date labels
/// (`leaderboard.row.order`, `.name`, `.score`, `.date`) and its LeaderBoardItem.
SceneObject& leaderboardRow(Scene& scene);

}  // namespace twotaps::app
