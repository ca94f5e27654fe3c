/*
 * Plays the road game by itself, taking at most one action per update. The checks run from what
 * covers the screen down to the road: ads, reward offer, home, tutorial and score panels, then
 * boost and colour. Most branches return early, so the colour is chosen only while a game runs
 * unpaused.
 */
#include "road/scene/road_bot.h"

#include "core/engine.h"
#include "core/mesh.h"
#include "core/physics.h"
#include "local/gem_controller.h"
#include "road/game_controller.h"
#include "road/player_controller.h"

namespace twotaps::app {

int32_t RoadBot::nextWallColour(const PlayerController& player) const {
    SceneObject* ground = player.GroundList.get();
    if (!ground || ground->childCount() == 0) return -1;
    // The count is added before the modulo so that index 0 wraps back: with 10 tiles, (0 - 1 + 10)
    // % 10 = 9.
    const int count = ground->childCount();
    // The runner heads for the tile before `currentIndex`; every tile behind it has been judged.
    const int target = (player.currentIndex - 1 + count) % count;
    for (int step = 0; step < count; ++step) {
        SceneObject* tile = ground->child((target + step) % count);
        SceneObject* wall = tile ? tile->child(0) : nullptr;
        const MeshRenderer* renderer = wall ? wall->get<MeshRenderer>() : nullptr;
        // The runner hides a wall as it passes it, so the search moves on to the next one.
        if (!renderer || !renderer->enabled()) continue;
        const Rigidbody* body = wall->get<Rigidbody>();
        return body ? colourIndexFromMass(body->mass) : 0;
    }
    return -1;
}

void RoadBot::update() {
    if (waiting()) return;
    // Ads first: they cover the game.
    if (pressIfShown("ad.close")) return;
    SceneObject* offer = scene().find("reward.panel");
    // Once the offer is gone the flag clears, so the next offer gets its own press.
    if (!offer || !offer->activeInHierarchy()) watched_ = false;
    if (!watched_ && pressIfShown("reward.watch")) {
        watched_ = true;
        return;
    }

    GameController* game = GameController::Instance();
    if (!game) return;
    if (shown(game->HomePanel)) {
        pressIfShown("road.play");
        return;
    }
    if (shown(game->TutorialPanel)) {
        pressIfShown("road.tutorial");
        return;
    }
    if (shown(game->ScoreStatePanel)) {
        // The panel stays up for many updates; the flag counts the game once.
        if (!scoreSeen_) {
            scoreSeen_ = true;
            ++gamesPlayed_;
        }
        SceneObject* replay = game->replayButton.get();
        if (replay && replay->activeInHierarchy() && replay->localScale().x >= 0.999f) pressIfShown("road.replay");
        return;
    }
    scoreSeen_ = false;

    PlayerController* player = PlayerController::Instance();
    if (!player || !game->GameStarted_ || game->IsGameOver_ || game->_isPauseGame) return;
    const bool done = wallsPerGame >= 0 && game->CurrentScore >= wallsPerGame;

    GemController* gems = GemController::Instance();
    // No boost is bought once done, since a boosted runner passes walls of any colour and the game
    // would not end.
    if (buyBoosts && !done && !player->isBoostSpeedMode && gems && gems->numberOfGem >= 10 &&
        shown(game->BoostSpeedButton)) {
        pressIfShown("road.boost");
        return;
    }

    const int32_t wall = nextWallColour(*player);
    if (wall < 0 || player->MaxColorCount < 1) return;
    // When done, the next colour round is wrong on purpose: with 3 colours, wall 2 gives 0.
    const int32_t wanted = done ? (wall + 1) % player->MaxColorCount : wall;
    // With one colour there is no wrong one to take: the game goes on.
    if (player->currentColorIndex != wanted) tap();
}

}  // namespace twotaps::app
