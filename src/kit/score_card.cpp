#include "kit/score_card.h"

#include "core/ui.h"
#include "kit/ui_kit.h"

namespace twotaps::app {

namespace {

// DejaVu Sans Bold's digits are 0.70 em wide: seven of them, with a little to spare.
constexpr float kSevenDigitsPerEm = 7.0f * 0.70f + 0.3f;
constexpr float kTrophy = 38.0f;
constexpr float kGap = 10.0f;

}  // namespace

SceneObject& worldBestLine(SceneObject& card, const std::string& name, float top, float fontSize,
                           const std::string& caption) {
    using namespace ui;
    const float width = fontSize * kSevenDigitsPerEm;
    // The trophy and a four-digit score sit centred; longer scores grow to the right.
    const float left = -(kTrophy + kGap + fontSize * 0.70f * 4.0f) * 0.5f;
    SceneObject& number = label(card, name, "0",
                                {.anchor = {0.5f, 0.0f},
                                 .offset = {left + kTrophy + kGap, top},
                                 .size = {width, fontSize * 1.4f},
                                 .pivot = {0.0f, 0.5f}},
                                fontSize, kTeal, true, TextAlign::Left);
    image(number, name + ".icon",
          {.anchor = {0, 0.5f}, .offset = {-kGap - kTrophy * 0.5f, 0}, .size = {kTrophy, kTrophy}}, kGold,
          icon(Icon::Trophy));
    const float centre = -(left + kTrophy + kGap);  // from the number's left edge to the card's centre
    if (!caption.empty())
        label(number, name + ".caption", caption,
              {.anchor = {0.0f, 0.0f}, .offset = {centre, -fontSize * 0.55f}, .size = {300, 40}}, 24.0f, kInkSoft);
    label(number, name + ".name", "", {.anchor = {0.0f, 1.0f}, .offset = {centre, fontSize * 0.55f}, .size = {400, 40}},
          24.0f, kInkSoft);
    return number;
}

void FitCardToContent::update() {
    RectTransform* rect = get<RectTransform>();
    if (!rect) return;
    const bool full = line && line->activeSelf();
    rect->sizeDelta.y = full ? fullHeight : compactHeight;
}

}  // namespace twotaps::app
