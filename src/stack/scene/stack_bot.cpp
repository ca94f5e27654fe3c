#include "stack/scene/stack_bot.h"

#include <cmath>

#include "core/engine.h"
#include "stack/game_stack_controller.h"
#include "stack/the_stack.h"

namespace twotaps::app {

namespace {
// A placement within this distance of the block below is perfect (the game allows 0.1); at the
// fastest slide a tile moves at most 0.146 a frame of 1/60 s, so every crossing has a frame in it.
constexpr float kPerfect = 0.09f;
// The late tap of a cut: an overhang in this range.
constexpr float kCutFrom = 0.2f;
constexpr float kCutTo = 0.45f;
// A miss is sure only if the swing goes this much beyond the footprint (the sine's top is not
// hit exactly in a frame).
constexpr float kSureMissMargin = 0.3f;
// Frames the score panel stays fully in before replay, so that an interstitial has come up.
constexpr int kScorePanelDwell = 30;
}  // namespace

void StackBot::update() {
    if (waiting()) return;
    // Ads first: they cover the game.
    if (pressIfShown("ad.close")) return;

    GameStackController* game = GameStackController::Instance();
    if (!game) return;
    if (shown(game->HomePanel)) {
        pressIfShown("stack.play");
        return;
    }
    if (shown(game->ScorePanel)) {
        if (!scoreSeen_) {
            scoreSeen_ = true;
            panelInFrames_ = 0;
            ++gamesPlayed_;
        }
        if (game->ScorePanel->localScale().x >= 0.999f && ++panelInFrames_ > kScorePanelDwell)
            pressIfShown("stack.replay");
        return;
    }
    scoreSeen_ = false;
    if (game->isGameStarted)
        playTile();
    else
        watchedScore_ = -1;
}

void StackBot::playTile() {
    TheStack* stack = GameStackController::Instance()->stackManager.get();
    if (!stack || stack->gameOver || stack->isCuttingBlock) return;
    SceneObject* tile = stack->activeTile();
    if (!tile) return;

    // This frame's slide has been done (the bot's frame hook runs after the tower's), and the tap
    // is taken in next frame, in which the tile does not slide: it is placed where it is now.
    const int axis = stack->isMovingOnX ? 0 : 2;
    const float delta = tile->position()[axis] - stack->lastTilePosition[axis];
    const float distance = std::fabs(delta);
    const float footprint = stack->isMovingOnX ? stack->stackBounds.x : stack->stackBounds.y;
    const bool fresh = watchedScore_ != stack->scoreCount;
    const bool receding = !fresh && distance > lastDistance_;
    if (fresh) handOut_ = tile->position();
    watchedScore_ = stack->scoreCount;
    lastDistance_ = distance;
    // A player waits for the new tile to come: it stands still where it was handed out for a frame.
    if (tile->position() == handOut_) return;

    bool placeNow = false;
    if (blocksPerGame >= 0 && stack->scoreCount >= blocksPerGame) {
        // Let the game end: a sure miss when the swing reaches far enough out; otherwise cut off
        // about half the tile, so that the next one misses.
        const float reach = TheStack::BOUNDS_SIZE + std::fabs(stack->lastTilePosition[axis]);
        placeNow = reach > footprint + kSureMissMargin ? distance >= footprint : distance >= footprint * 0.5f;
    } else if (cutEvery > 0 && (stack->scoreCount + 1) % cutEvery == 0) {
        placeNow = receding && distance >= kCutFrom && distance <= kCutTo;
    } else {
        placeNow = distance <= kPerfect;
    }
    if (placeNow) tap();
}

}  // namespace twotaps::app
