#include "kit/feedback.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/engine.h"
#include "core/ui.h"

namespace twotaps::app {

namespace {

/// Draw order of the veil: over the panels and popups (20–500), under the ads (1000).
constexpr int kVeilOrder = 900;
/// How dark the veil starts: the whole way at a scene's start, half-way at a panel's change.
constexpr float kSceneVeil = 0.85f;
constexpr float kPanelVeil = 0.5f;

/// An ease-out: quick at first, settling at the end.
float easeOut(float t) {
    const float u = 1.0f - std::clamp(t, 0.0f, 1.0f);
    return 1.0f - u * u * u;
}

/// Clears the veil over kTransitionSeconds after the scene starts and after each of `panels`
/// comes up.
class ScreenVeil final : public Component {
public:
    std::vector<Ref<SceneObject>> panels;
    Ref<UiImage> veil;

protected:
    void start() override {
        from_ = kSceneVeil;
        age_ = 0.0f;
        for (const Ref<SceneObject>& panel : panels) wasShown_.push_back(panel && panel->activeInHierarchy());
        paint();
    }
    void update() override {
        for (size_t i = 0; i < panels.size(); ++i) {
            const bool shown = panels[i] && panels[i]->activeInHierarchy();
            if (shown && !wasShown_[i]) {
                from_ = std::max(kPanelVeil, alpha());
                age_ = 0.0f;
            }
            wasShown_[i] = shown;
        }
        age_ += engine().unscaledDeltaTime();
        paint();
    }

private:
    float alpha() const { return from_ * (1.0f - easeOut(age_ / kTransitionSeconds)); }
    void paint() {
        UiImage* image = veil.get();
        if (!image) return;
        const float a = alpha();
        image->colour.a = a;
        if (image->object().activeSelf() != (a > 0.0f)) image->object().setActive(a > 0.0f);
    }

    std::vector<bool> wasShown_;
    float from_ = 0.0f;
    float age_ = 1e6f;
};

/// Takes the best score when a game starts and, once the score panel has come after it, pops the
/// ribbon in if the game beat it.
class NewBestMoment final : public Component {
public:
    Ref<SceneObject> playPanel;
    Ref<SceneObject> scorePanel;
    Ref<SceneObject> ribbon;
    std::function<int32_t()> best;
    std::function<int32_t()> score;

    /// Seconds after the score panel comes before the ribbon pops (the panel grows meanwhile), and
    /// the pop's length.
    static constexpr float kDelay = 0.8f;
    static constexpr float kPop = 0.35f;

protected:
    void update() override {
        const bool playing = playPanel && playPanel->activeInHierarchy();
        if (playing && !wasPlaying_ && best) bestAtStart_ = best();
        wasPlaying_ = playing;
        const bool scored = scorePanel && scorePanel->activeInHierarchy();
        if (scored && !wasScored_) {
            newBest_ = score && score() > bestAtStart_ && score() > 0;
            age_ = 0.0f;
        }
        wasScored_ = scored;
        SceneObject* r = ribbon.get();
        if (!r) return;
        const bool show = scored && newBest_ && age_ >= kDelay;
        if (r->activeSelf() != show) r->setActive(show);
        age_ += engine().unscaledDeltaTime();
        if (!show) return;
        // Over its size and back, then a slow breath.
        const float t = (age_ - kDelay) / kPop;
        const float grow = t < 1.0f ? std::sin(std::min(t, 1.0f) * 2.0f) / std::sin(2.0f) : 1.0f;
        const float breath = t < 1.0f ? 1.0f : 1.0f + 0.04f * std::sin((age_ - kDelay - kPop) * 4.0f);
        const float s = grow * breath;
        r->setLocalScale({s, s, 1.0f});
    }

private:
    int32_t bestAtStart_ = 0;
    bool wasPlaying_ = false;
    bool wasScored_ = false;
    bool newBest_ = false;
    float age_ = 0.0f;
};

}  // namespace

void PopOnChange::start() {
    if (const UiText* text = get<UiText>()) {
        shown_ = text->text;
        colour_ = text->colour;
    }
}

void PopOnChange::update() {
    UiText* text = get<UiText>();
    if (!text) return;
    if (text->text != shown_) {
        if (text->text != "0") age_ = 0.0f;
        shown_ = text->text;
    }
    age_ += engine().unscaledDeltaTime();
    const float left = 1.0f - easeOut(std::min(1.0f, age_ / seconds));
    const float s = 1.0f + (peak - 1.0f) * left;
    object().setLocalScale({s, s, 1.0f});
    if (flash) text->colour = Colour::lerp(colour_, *flash, left);
}

void addScreenTransitions(Scene& scene, const std::vector<Ref<SceneObject>>& panels) {
    SceneObject& layer = ui::canvas(scene, "transition.canvas", kVeilOrder);
    SceneObject& veil = ui::panel(layer, "transition.veil", ui::rgb(0x12142A, kSceneVeil));
    auto& fade = layer.add<ScreenVeil>();
    fade.panels = panels;
    fade.veil = veil.get<UiImage>();
}

void addNewBest(Scene& scene, SceneObject& card, const std::string& name, const ui::Place& at,
                const Ref<SceneObject>& playPanel, const Ref<SceneObject>& scorePanel, std::function<int32_t()> best,
                std::function<int32_t()> score) {
    using namespace ui;
    SceneObject& ribbon = image(card, name, {at.anchor, at.offset, {220, 50}, at.pivot}, kGold, nullptr, 25.0f);
    ribbon.get<UiImage>()->shadow = 6.0f;
    label(ribbon, name + ".text", "New best!", {.size = {200, 44}}, 28.0f, kWhite, true).get<UiText>()->shadow = true;
    ribbon.setActive(false);
    auto& moment = scene.create(name + ".moment").add<NewBestMoment>();
    moment.playPanel = playPanel;
    moment.scorePanel = scorePanel;
    moment.ribbon = ribbon;
    moment.best = std::move(best);
    moment.score = std::move(score);
}

}  // namespace twotaps::app
