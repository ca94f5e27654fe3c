#pragma once

#include <cstdint>

#include "kit/autoplay_bot.h"

namespace twotaps {
class PlayerController;
class GameController;
}  // namespace twotaps

namespace twotaps::app {

/// The Colour road game's built-in player (`--autoplay[=N]`). Through the same input a player
/// has (named presses and taps) it presses play and the tutorial's control, switches the runner's
/// colour to match each coming wall for N walls a game (`--autoplay=N`, -1: forever), buys
/// a boost whenever it can (unless `buyBoosts` is off), closes ads and watches
/// offered rewarded videos, then takes a wrong wall on purpose, waits for the score panel and
/// presses replay.
class RoadBot final : public AutoplayBot {
public:
    /// Walls to pass per game before taking a wrong one (-1: never).
    int32_t wallsPerGame = -1;
    bool buyBoosts = true;

    /// Games finished (score panels seen).
    int32_t gamesPlayed() const { return gamesPlayed_; }

protected:
    void update() override;

private:
    /// Colour index of the next shown wall ahead of the runner, or -1.
    int32_t nextWallColour(const PlayerController& player) const;

    int32_t gamesPlayed_ = 0;
    bool scoreSeen_ = false;
    /// Watch was pressed on the offer now shown (it is pressed once an offer).
    bool watched_ = false;
};

}  // namespace twotaps::app
