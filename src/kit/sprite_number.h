#pragma once

#include <cstdint>
#include <string>

#include "core/colour.h"
#include "core/vector.h"

namespace twotaps {
class NumberObject;
class SceneObject;
}  // namespace twotaps

namespace twotaps::app {

/// Where and how a sprite number sits in its parent element.
struct SpriteNumberLayout {
    /// Cell objects to make; 0 makes one per digit of the number. Surplus cells are destroyed
    /// when the number is shown (the cell list only ever shrinks), so leave it 0 unless needed.
    int cells = 0;
    /// Height of the digits, in canvas units; the width follows the sheet's cells.
    float height = 48.0f;
    Colour colour = Colour::white();
    /// As RectTransform::place: the pivot sits at `anchor` of the parent, moved by `offset`.
    Vector2 anchor{0.5f, 0.5f};
    Vector2 offset{0.0f, 0.0f};
    Vector2 pivot{0.5f, 0.5f};
};

/// Builds under the user-interface element `parent` an element called `name` that shows
/// `number` (0 or more) in the app's digit sheet: a NumberManager cutting the sheet, its
/// NumberTileHolder, a NumberObject and its cell objects, laid out left to right. The number is
/// shown before the element's first frame, so a hidden panel shows it when it first comes up.
/// For a number shown once (a reward, a price); signs and words ("+", "gems") are labels of
/// their own. Call during scene building or anywhere on the main thread.
NumberObject& addSpriteNumber(SceneObject& parent, const std::string& name, int32_t number,
                              const SpriteNumberLayout& layout = {});

}  // namespace twotaps::app
