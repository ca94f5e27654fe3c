#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/component.h"
#include "core/ref.h"
#include "core/scene.h"
#include "core/sequence.h"

namespace twotaps {

class NumberManager;

/// Shows a non-negative number with the digit pictures of the NumberManager on the same object.
/// The cell objects come from the scene and only ever shrink: a number with fewer digits than
/// there are cells destroys the surplus from the front of the list, a number with more digits
/// adds none. So it suits a number shown once (a reward, a price), not a growing score.
///
/// Drawing: the cells are read left to right with the units in the last one; each cell's UiImage
/// (when it has one) shows the picture of its digit (cell index = digit) in `SetColor`'s colour.
/// With fewer cells than digits the leading digits are not shown.
class NumberObject final : public Component {
public:
    /// Not read: the cells come from `numberList`.
    Template prefabCellSprite;
    /// The cell objects, left to right.
    std::vector<Ref<SceneObject>> numberList;
    /// The digits of the last number drawn, least significant first, each 0 to 9.
    std::vector<uint8_t> numberChars;
    /// The digit count at which `getScale` turns.
    int32_t startScaleAt = 5;
    /// Not read.
    bool canBeChangeSize = false;
    /// The step per digit of `getScale`.
    float defaultScaleJump = 0.2f;

    /// Splits `number` into digits and trims the cell list to them, once the manager is ready;
    /// while it waits, logs "Number List was not created" and starts another sheet creation.
    /// Does nothing while this object is inactive. A negative number is refused with an error line.
    void ShowNumber(int32_t number);
    /// Clears the digit list and draws nothing.
    void ShowNumber(int32_t number, const std::string& suffix);
    /// The colour the digit pictures are drawn in (white at construction).
    void SetColor(Colour _color);
    /// Fades nothing.
    void ColorFadeOut(float duration);

    /// The size change for a number of `numberCount` digits: positive above `startScaleAt`
    /// digits, negative from it down, at most 0.6 either way. Computed, never applied.
    float getScale(int32_t numberCount) const;

private:
    Sequence DrawNumber(int32_t number);
    Sequence DrawNumber(int32_t number, std::string suffix);
    void SeperateNumber(int32_t aNum);
    /// The manager on this object, or null (with an error line).
    NumberManager* manager() const;
    void drawDigits();

    Colour color = Colour::white();
    int32_t tempNum = 0;
    [[maybe_unused]] float cellWidth = 0.0f;
    [[maybe_unused]] float cellHeight = 0.0f;
};

}  // namespace twotaps
