/*
 * Turns a number into decimal digits and puts their pictures into the cell images. ShowNumber
 * starts DrawNumber, which splits the number, destroys surplus cells and then draws. numberChars
 * runs from the units up while numberList runs left to right, so the drawing reads one against the
 * other. A number that arrives before the manager is ready is not kept; the caller has to show it
 * again.
 */
#include "digits/number_object.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "core/ui.h"
#include "digits/number_manager.h"

namespace twotaps {

namespace {
constexpr float kMaxScaleChange = 0.6f;
}

void NumberObject::ShowNumber(int32_t number) {
    if (!object().activeInHierarchy()) return;
    if (number < 0) {
        // The digit split would give values outside 0..9.
        log::error("NumberObject on \"" + object().name() + "\" cannot show the negative number " + decimal(number));
        return;
    }
    // SeperateNumber only appends, so the digits of the last call must go first.
    numberChars.clear();
    NumberManager* numbers = manager();
    if (!numbers) return;
    if (numbers->NumberCreated()) {
        startSequence(DrawNumber(number));
        return;
    }
    log::error("Number List was not created");
    numbers->CreateNumberList();
}

void NumberObject::ShowNumber(int32_t number, const std::string& suffix) {
    numberChars.clear();
    NumberManager* numbers = manager();
    if (!numbers) return;
    if (numbers->NumberCreated()) {
        startSequence(DrawNumber(number, suffix));
        return;
    }
    log::error("Number List was not created");
    numbers->CreateNumberList();
}

void NumberObject::SetColor(Colour _color) { color = _color; }

void NumberObject::ColorFadeOut(float duration) { (void)duration; }

float NumberObject::getScale(int32_t numberCount) const {
    if (numberCount > startScaleAt)
        return std::min(defaultScaleJump * static_cast<float>(numberCount - startScaleAt), kMaxScaleChange);
    // fabs makes the step positive before the cap: with the defaults, 2 digits give -|0.2 * (3 -
    // 5)| = -0.4 and 1 digit gives -0.6.
    return -std::min(std::fabs(defaultScaleJump * static_cast<float>(numberCount + 1 - startScaleAt)), kMaxScaleChange);
}

Sequence NumberObject::DrawNumber(int32_t number) {
    SeperateNumber(number);
    // The list only ever shrinks: surplus cells go from its front, missing ones are not made.
    while (numberList.size() > numberChars.size()) {
        Ref<SceneObject> first = numberList.front();
        // The cell leaves the list before it is destroyed, which is why its Ref is copied first.
        // For 42 and four cells, the two leftmost go.
        numberList.erase(numberList.begin());
        if (SceneObject* cell = first.get()) scene().destroyImmediate(*cell);
    }
    if (!isAlive()) co_return;  // a cell object held this component
    drawDigits();
    co_await NextFrame{};
}

Sequence NumberObject::DrawNumber(int32_t number, std::string suffix) {
    (void)number;
    (void)suffix;
    co_await NextFrame{};
}

void NumberObject::SeperateNumber(int32_t aNum) {
    tempNum = aNum;
    int32_t before = 0;
    // The loop tests the value from before the division, so 0 still yields one digit. 407 appends
    // 7, 0, 4 and stops once before is 4.
    do {
        numberChars.push_back(static_cast<uint8_t>(tempNum % 10));
        before = tempNum;
        tempNum /= 10;
    } while (before > 9);
}

NumberManager* NumberObject::manager() const {
    NumberManager* numbers = get<NumberManager>();
    if (!numbers) log::error("NumberObject on \"" + object().name() + "\" needs a NumberManager on the same object");
    return numbers;
}

void NumberObject::drawDigits() {
    NumberManager* numbers = get<NumberManager>();
    if (!numbers) return;
    // Left to right with the units in the last cell; the trimming left no more cells than digits.
    const size_t cells = numberList.size();
    for (size_t k = 0; k < cells; ++k) {
        SceneObject* cell = numberList[k].get();
        UiImage* image = cell ? cell->get<UiImage>() : nullptr;
        if (!image) continue;
        // For 407 in two cells, k = 0 reads numberChars[1] = 0 and k = 1 reads 7. A digit with no
        // cell in the manager's list clears the picture.
        image->sprite = numbers->GetASpriteFromNumberList(numberChars[cells - 1 - k]);
        image->colour = color;
    }
}

}  // namespace twotaps
