#pragma once

#include <string>

#include "core/component.h"
#include "core/ref.h"
#include "core/scene.h"

/// Parts that both games' score cards share.
namespace twotaps::app {

/// The world-best line of a score card, `top` canvas units below the card's top: a trophy and the
/// best score of all players (bold, teal), room for seven digits, with the holder's name below
/// it and, with a `caption`, a caption above it. Returns the number's label: the game shows and
/// hides its object, and the trophy, the caption and the name (NAME + ".name") go with it.
SceneObject& worldBestLine(SceneObject& card, const std::string& name, float top, float fontSize,
                           const std::string& caption = {});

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
