#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/vector.h"

#include "core/component.h"
#include "core/ref.h"
#include "core/scene.h"

/// Parts that both games' score cards share.
namespace twotaps::app {

/// What the world-best line's caption says instead when the database is the in-process one
/// (the best is this device's own), and the leaderboard's title then.
inline constexpr const char* kOnThisDeviceBest = "Best on this device";
inline constexpr const char* kOnThisDeviceBoard = "On this device";
/// The leaderboard's title while its server cannot be reached: the rows are the last received.
inline constexpr const char* kLastBoardReceived = "Last board received";

/// The world-best line of a score card, `top` canvas units below the card's top: a trophy and the
/// best score of all players (bold, teal), room for seven digits, the two centred on the card
/// together whatever the number's length, with the holder's name below it and, with a `caption`,
/// a caption above it (kOnThisDeviceBest on the in-process database). Returns the number's label: the game shows and
/// hides its object, and the trophy, the caption and the name (NAME + ".name") go with it.
SceneObject& worldBestLine(SceneObject& card, const std::string& name, float top, float fontSize,
                           const std::string& caption = {});

/// The best score on a home panel: a trophy and "Best N" under `parent` at `at`, read with `best`
/// each time the panel is shown; hidden while there is none (nothing, or 0).
SceneObject& homeBest(SceneObject& parent, const std::string& name, Vector2 anchor,
                      std::function<std::optional<int32_t>()> best);

/// Keeps a score card only as tall as what it shows: `fullHeight` while `line` (the world-best
/// line) is shown, `compactHeight` while it is hidden (offline). The card's pivot is its top
/// edge, so the top stays and the bottom comes up.
class FitCardToContent final : public Component {
public:
    Ref<SceneObject> line;
    float fullHeight = 0.0f;
    float compactHeight = 0.0f;

protected:
    void start() override { update(); }
    void update() override;
};

}  // namespace twotaps::app
