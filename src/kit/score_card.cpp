#include "kit/score_card.h"

#include <algorithm>

#include "core/database.h"
#include "core/engine.h"
#include "core/text.h"
#include "core/ui.h"
#include "kit/ui_kit.h"

namespace twotaps::app {

namespace {

// DejaVu Sans Bold's digits are 0.70 em wide: seven of them, with a little to spare.
constexpr float kDigitPerEm = 0.70f;
constexpr float kSevenDigitsPerEm = 7.0f * kDigitPerEm + 0.3f;
constexpr float kTrophy = 38.0f;
constexpr float kGap = 10.0f;

/// Keeps the trophy and the number centred on the card whatever the number's length: moves the
/// number (its left edge) and brings its caption and name back to the card's centre.
class CentreWorldBest final : public Component {
public:
    Ref<SceneObject> caption;
    Ref<SceneObject> holder;

protected:
    void start() override {
        // On the in-process database the "world" best is this device's own.
        const db::Database* database = engine().service<db::Database>();
        if (UiText* text = caption ? caption->get<UiText>() : nullptr; text && database && database->keptOnThisDevice())
            text->text = kOnThisDeviceBest;
        update();
    }
    void update() override {
        const UiText* number = get<UiText>();
        if (!number) return;
        const float digits = static_cast<float>(std::min<size_t>(number->text.size(), 7));
        const float left = -(kTrophy + kGap + number->fontSize * kDigitPerEm * digits) * 0.5f + kTrophy + kGap;
        const Vector3 at = object().localPosition();
        if (at.x == left) return;
        object().setLocalPosition({left, at.y, at.z});
        for (const Ref<SceneObject>& child : {caption, holder})
            if (SceneObject* c = child.get()) c->setLocalPosition({-left, c->localPosition().y, 0.0f});
    }
};

/// Shows "Best N" when the panel it sits on is shown, with N read then.
class HomeBestLabel final : public Component {
public:
    std::function<std::optional<int32_t>()> best;
    Ref<UiText> number;
    Ref<SceneObject> badge;

protected:
    void onEnable() override { refresh(); }
    void start() override { refresh(); }

private:
    void refresh() {
        const int32_t value = (best ? best() : std::nullopt).value_or(0);
        const bool shown = value > 0;
        if (UiText* text = number.get(); text && shown) text->text = "Best " + decimal(value);
        if (SceneObject* b = badge.get(); b && b->activeSelf() != shown) b->setActive(shown);
    }
};

}  // namespace

SceneObject& homeBest(SceneObject& parent, const std::string& name, Vector2 anchor,
                      std::function<std::optional<int32_t>()> best) {
    using namespace ui;
    // The holder stays active (its component must hear the panel come); the badge inside it shows.
    SceneObject& holder = group(parent, name, {.anchor = anchor, .size = {240, 52}});
    SceneObject& badge = image(holder, name + ".badge", {.size = {240, 52}}, rgb(0x12142A, 0.32f), nullptr, 26.0f);
    image(badge, name + ".icon", {.anchor = {0, 0.5f}, .offset = {34, 0}, .size = {30, 30}}, kGold, icon(Icon::Trophy));
    SceneObject& number = label(badge, name + ".text", "",
                                {.anchor = {0, 0.5f}, .offset = {58, 0}, .size = {170, 44}, .pivot = {0, 0.5f}}, 28.0f,
                                kGold, true, TextAlign::Left);
    textOf(number).shadow = true;
    auto& look = holder.add<HomeBestLabel>();
    look.best = std::move(best);
    look.number = number.get<UiText>();
    look.badge = badge;
    badge.setActive(false);
    return holder;
}

SceneObject& worldBestLine(SceneObject& card, const std::string& name, float top, float fontSize,
                           const std::string& caption) {
    using namespace ui;
    const float width = fontSize * kSevenDigitsPerEm;
    // Placed for one digit here; CentreWorldBest keeps the trophy and the number centred as the
    // number changes.
    const float left = -(kTrophy + kGap + fontSize * kDigitPerEm) * 0.5f + kTrophy + kGap;
    SceneObject& number =
        label(card, name, "0",
              {.anchor = {0.5f, 0.0f}, .offset = {left, top}, .size = {width, fontSize * 1.4f}, .pivot = {0.0f, 0.5f}},
              fontSize, kTeal, true, TextAlign::Left);
    image(number, name + ".icon",
          {.anchor = {0, 0.5f}, .offset = {-kGap - kTrophy * 0.5f, 0}, .size = {kTrophy, kTrophy}}, kGold,
          icon(Icon::Trophy));
    auto& centring = number.add<CentreWorldBest>();
    // The caption and the name sit on the card's centre line: from the number's left edge, -left.
    if (!caption.empty())
        centring.caption =
            label(number, name + ".caption", caption,
                  {.anchor = {0.0f, 0.0f}, .offset = {-left, -fontSize * 0.55f}, .size = {300, 40}}, 24.0f, kInkSoft);
    centring.holder =
        label(number, name + ".name", "",
              {.anchor = {0.0f, 1.0f}, .offset = {-left, fontSize * 0.55f}, .size = {400, 40}}, 24.0f, kInkSoft);
    return number;
}

void FitCardToContent::update() {
    RectTransform* rect = get<RectTransform>();
    if (!rect) return;
    const bool full = line && line->activeSelf();
    rect->sizeDelta.y = full ? fullHeight : compactHeight;
}

}  // namespace twotaps::app
