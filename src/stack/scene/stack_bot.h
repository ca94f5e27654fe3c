#pragma once

#include <cstdint>

#include "core/vector.h"
#include "kit/autoplay_bot.h"

namespace twotaps::app {

/// The Stack game's built-in player (`--autoplay[=N]`). Through the same input a player has
/// (named presses and taps) it presses play, places N blocks a game well
/// (`--autoplay=N`, -1: forever), then lets the game end, waits for the score panel,
/// closes any ad and presses replay. The end is a sure miss when the swing reaches far enough
/// past the tower; otherwise a poor placement or two (half the tile cut off) come first.
///
/// "Well": it taps when the tile stands over the block below (a perfect placement), except that
/// every `kCutEvery`-th block it taps a little late, so that rubble is cut off now and then; the
/// perfect runs in between widen the tower back.
class StackBot final : public AutoplayBot {
public:
    /// Blocks to place per game before letting it end (-1: never).
    int32_t blocksPerGame = -1;
    /// Every this-many-th block is placed a little off (0: never).
    int32_t cutEvery = 7;

    /// Games finished (score panels seen).
    int32_t gamesPlayed() const { return gamesPlayed_; }

protected:
    void update() override;

private:
    void playTile();

    int32_t gamesPlayed_ = 0;
    bool scoreSeen_ = false;
    int panelInFrames_ = 0;
    /// The tile being watched (score at its hand-out) and its distance from the block below
    /// in the previous frame.
    int watchedScore_ = -1;
    float lastDistance_ = 0.0f;
    Vector3 handOut_;
};

}  // namespace twotaps::app
