// The Colour road game's scene: camera, road, runner, panels and their bindings.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/engine.h"
#include "core/files.h"
#include "core/scene.h"
#include "core/text.h"
#include "core/ui.h"
#include "kit/about_panel.h"
#include "kit/ads_scene_parts.h"
#include "kit/app_settings.h"
#include "kit/assets/textures.h"
#include "kit/feedback.h"
#include "kit/local_scene_parts.h"
#include "kit/online_scene_parts.h"
#include "kit/score_card.h"
#include "kit/ui_kit.h"
#include "kit/window_behaviour.h"
#include "local/gem_controller.h"
#include "local/load_save_check.h"
#include "local/sound_manager.h"
#include "road/animation_script.h"
#include "road/game_controller.h"
#include "road/ground_move_ai.h"
#include "road/play_state.h"
#include "road/player_controller.h"
#include "road/scene/road_scene.h"
#include "road/scene/road_symbols.h"
#include "road/tutorial_state.h"

namespace twotaps::app {

namespace {

using namespace ui;

// Tiles in the road's pool. A tile the runner leaves is gone for its fall and its drop back in
// (0.62 s + 0.75 s at the speed cap of 5 units/s, about 7 tiles); 17 leave at least 9 landed
// tiles, 1.8 s, ahead of the runner at the cap (13 left 5, 1 s).
constexpr int32_t kRoadTiles = 17;
/// Calls OnTouchScreen of the runner for every game tap of the frame.
class RoadTapRelay final : public Component {
protected:
    void update() override {
        const int taps = engine().input().tapsThisFrame();
        PlayerController* player = PlayerController::Instance();
        for (int i = 0; i < taps && player; ++i) player->OnTouchScreen();
    }
};

// How far below the screen's centre the camera's focus sits (scene units; 77 canvas units
// each): the runner runs near the bottom, above the colour strip, and the road ahead fills the
// screen up to the score.
constexpr float kFocusBelowCentre = 3.0f;

/// Keeps the camera and the decorations with the runner: the camera looks down the road from
/// behind and above, the runner in the lower part of the screen.
class RoadCameraRig final : public Component {
public:
    Ref<SceneObject> camera;
    Ref<SceneObject> decor;
    Ref<SceneObject> target;

protected:
    void start() override { follow(1.0f); }
    void update() override { follow(clamp01(engine().unscaledDeltaTime() * 3.0f)); }

private:
    /// Between the runner and the next tiles of the road, so the road ahead stays in view.
    Vector3 wantedFocus() const {
        SceneObject* t = target.get();
        if (!t || !t->activeInHierarchy()) return Vector3::zero();
        const Vector3 runner{t->position().x, 0.0f, t->position().z};
        PlayerController* player = t->get<PlayerController>();
        SceneObject* ground = player ? player->GroundList.get() : nullptr;
        const int count = ground ? ground->childCount() : 0;
        if (count < 2) return runner;
        Vector3 ahead;
        constexpr int kAhead = 4;
        for (int i = 0; i < kAhead; ++i) {
            const Vector3 p = ground->child((player->currentIndex - 1 + i + count) % count)->localPosition();
            ahead += Vector3{p.x, 0.0f, p.z};
        }
        return runner * 0.6f + ahead * (0.4f / kAhead);
    }
    void follow(float blend) {
        const Vector3 focus = wantedFocus();
        // A jump (a new game back at the start) is followed at once.
        if ((focus - focus_).sqrLength() > 16.0f) blend = 1.0f;
        focus_ = Vector3::lerp(focus_, focus, blend);
        if (SceneObject* c = camera.get()) {
            const Quaternion view = c->localRotation();
            // A screen taller than 9:16 shows more road ahead: the runner keeps its distance from
            // the bottom edge (the camera's size is half the design canvas's height). The view is
            // centred on the safe area, between the HUD's bands.
            const Camera* lens = c->get<Camera>();
            const float unitsPerCanvas = lens ? lens->size * 2.0f / kCanvasHeight : 0.0f;
            const SafeArea& safe = engine().safeArea();
            const float below =
                kFocusBelowCentre +
                ((engine().canvasSize().y - kCanvasHeight) * 0.5f + (safe.top - safe.bottom) * 0.5f) * unitsPerCanvas;
            c->setPosition(focus_ + view.rotate({0, 1, 0}) * below - view.rotate({0, 0, 1}) * 30.0f);
        }
        if (SceneObject* d = decor.get()) d->setPosition({focus_.x, 0.0f, focus_.z});
    }
    Vector3 focus_;
};

/// While the score panel stands grown over the road, the road behind it stands still: the gems stop
/// spinning, bobbing and pulsing, the floating cubes stop drifting and the runner's dust stops. The
/// game is over, and a picture that does not change costs the window next to nothing (the gems
/// kept a window redrawing every frame). All goes on once the panel goes (a replay builds a new
/// road; the cubes and the dust are the scene's own).
class StillBehindScorePanel final : public Component {
public:
    Ref<SceneObject> panel;
    Ref<SceneObject> ground;
    Ref<SceneObject> decor;
    Ref<ParticleSystem> dust;

protected:
    void update() override {
        const bool hold = panel && panel->activeInHierarchy() && panel->localScale().x >= 1.0f;
        if (hold == held_) return;
        held_ = hold;
        if (SceneObject* road = ground.get())
            for (SceneObject* tile : road->children())
                if (tile->childCount() > 1)
                    if (auto* idle = tile->child(1)->get<AnimationScript>()) idle->isAnimated = !hold;
        if (SceneObject* cubes = decor.get())
            for (SceneObject* cube : cubes->children())
                if (auto* drift = cube->get<GroundMoveAI>()) drift->setEnabled(!hold);
        if (ParticleSystem* puffs = dust.get()) {
            if (hold) dustWasOn_ = puffs->emitting();
            puffs->setEmission(hold ? false : dustWasOn_);
        }
    }

private:
    bool held_ = false;
    bool dustWasOn_ = true;
};

/// The sounds of the runner's moments that its rules leave silent: a gem picked up (the gem count
/// rises during a game) and a boost's start and end. It reads the game's state, changing nothing.
class RoadSounds final : public Component {
protected:
    void update() override {
        const GameController* game = GameController::Instance();
        const PlayerController* runner = PlayerController::Instance();
        const GemController* gems = GemController::Instance();
        SoundManager* sound = SoundManager::Instance();
        const bool running = game && game->GameStarted_ && !game->IsGameOver_;
        const int32_t count = gems ? gems->numberOfGem : 0;
        const bool boosting = runner && runner->isBoostSpeedMode;
        if (sound && running) {
            // A boost's price comes off the count; only a rise is a pickup.
            if (count > gems_) sound->PlayGemSound();
            if (boosting && !boosting_) sound->PlayBoostStartSound();
        }
        if (sound && !boosting && boosting_) sound->PlayBoostEndSound();
        gems_ = count;
        boosting_ = boosting;
    }

private:
    int32_t gems_ = 0;
    bool boosting_ = false;
};

/// The best score in the road's save file as it is, read without the save component (which would
/// set a damaged file aside before the game's own read); nothing when it cannot be read.
std::optional<int32_t> storedBest(const Ref<GameController>& owner) {
    const GameController* g = owner.get();
    const LoadSaveCheck* file = g ? g->loadAndSave() : nullptr;
    if (!file) return std::nullopt;
    const files::ReadResult read = files::readFile(file->path(), files::kSaveFileLimit);
    if (!read) return std::nullopt;
    const ParsedInt value = parseInt32(*read.bytes);
    return value ? std::optional<int32_t>(*value.value) : std::nullopt;
}

/// Moves its user-interface element to `shownOffset` while `panel` is shown, and back to
/// `hiddenOffset` otherwise (canvas units from the anchor).
class PlaceWhileShown final : public Component {
public:
    Ref<SceneObject> panel;
    Vector3 shownOffset;
    Vector3 hiddenOffset;

protected:
    void update() override {
        const bool shown = panel && panel->activeInHierarchy();
        object().setLocalPosition(shown ? shownOffset : hiddenOffset);
    }
};

/// Paints `dots` in this game's colours (GameController's ListColorChoosed) while shown.
class GameColourDots final : public Component {
public:
    std::vector<Ref<UiImage>> dots;

protected:
    void update() override {
        const GameController* game = GameController::Instance();
        if (!game) return;
        for (size_t i = 0; i < dots.size() && i < game->ListColorChoosed.size(); ++i)
            if (UiImage* dot = dots[i].get(); dot && game->ListColorChoosed[i])
                dot->colour = game->ListColorChoosed[i]->colour;
    }
};

/// The boost button's look: dimmed and not pressable with fewer than ten gems; while a boost
/// runs, its time left in seconds and a bar that shrinks with it.
class BoostButtonLook final : public Component {
public:
    Ref<UiText> label;
    Ref<SceneObject> gem;
    Ref<SceneObject> bar;

protected:
    void update() override {
        const PlayerController* runner = PlayerController::Instance();
        const GemController* gems = GemController::Instance();
        const bool boosting = runner && runner->isBoostSpeedMode;
        const bool affordable = gems && gems->numberOfGem >= kBoostPrice;
        // A running boost stays lit (a press then does nothing); only the unaffordable one is dimmed.
        if (UiButton* button = get<UiButton>()) button->interactable = affordable || boosting;
        if (UiImage* fill = get<UiImage>()) fill->colour = boosting ? ui::kTeal : affordable ? ui::kAccent : kDisabled;
        if (UiText* text = label.get()) {
            text->colour = boosting || affordable ? ui::kWhite : ui::kWhite.withAlpha(0.7f);
            text->text = boosting ? timeLeft(runner->boostSecondsLeft()) : "Boost 10";
        }
        if (SceneObject* g = gem.get()) g->setActive(!boosting);
        if (SceneObject* b = bar.get()) {
            b->setActive(boosting);
            const float total = runner ? runner->boostSecondsTotal() : 0.0f;
            const float share = boosting && total > 0.0f ? runner->boostSecondsLeft() / total : 0.0f;
            b->setLocalScale({std::clamp(share, 0.0f, 1.0f), 1.0f, 1.0f});
        }
    }

private:
    static constexpr int32_t kBoostPrice = 10;
    static constexpr Colour kDisabled = ui::rgb(0x8F93AE, 0.85f);
    static std::string timeLeft(float seconds) {
        // Tenths, rounded up: "0.0 s" only once the boost has ended.
        const int tenths = static_cast<int>(std::ceil(seconds * 10.0f - 1e-3f));
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
};

void startRunner(Engine& engine) {
    // The new road's tiles are the ground parent's only children once the frame that built it
    // has ended; the main-thread queue runs after that.
    engine.mainThread().post([] {
        if (PlayerController* player = PlayerController::Instance()) player->StartGame();
    });
}

void addSymbolImage(SceneObject& dot, const std::string& name, float size) {
    SceneObject& symbol = ui::image(dot, name, {.size = {size, size}}, ui::rgb(0x2B2E4A, 0.85f));
    symbol.add<road::SymbolImage>().palette = road::paletteColours();
}

/// During a game the gem counter moves up into the top bar, beside the score, out of the way of
/// the road ahead; on the other panels it stays below the name button.
void addGemCounterPlace(Scene& scene, GameController& game) {
    SceneObject& gems = *scene.find("gems");
    auto& placement = gems.add<PlaceWhileShown>();
    placement.panel = game.PlayStatePanel;
    placement.shownOffset = {16, 16, 0};
    placement.hiddenOffset = gems.localPosition();
}

/// The backdrop, the camera with its rig, the decorations, the road's parent and the runner.
void addWorld(Scene& scene, GameController& game) {
    SceneObject& back = canvas(scene, "road.background", -1);
    background(back, "road.sky", assets::backgroundSprite(3));

    SceneObject& cameraObject = scene.create("camera");
    cameraObject.setLocalEulerAngles(road::kCameraAngles);
    // Half the view's height in scene units: 75 canvas units a unit, so a wall's symbol reads at
    // the speed cap and the road ahead (up to 14 tiles) fits between the HUD's bands.
    cameraObject.add<Camera>().size = 6.4f;

    SceneObject& decor = scene.create("decor");
    road::addDecor(scene, decor);

    SceneObject& ground = scene.create("Ground");
    SceneObject& ball = road::runner(scene);
    ball.get<PlayerController>()->GroundList = &ground;
    ball.setActive(false);
    road::runnerShadow(scene, ball);

    auto& rig = scene.create("camera.rig").add<RoadCameraRig>();
    rig.camera = &cameraObject;
    rig.decor = &decor;
    rig.target = &ball;

    game.GroundPrefab = road::tile;
    game.MaximumGroundCount = kRoadTiles;
    game.GroundParrent = &ground;
    game.ListColor = road::palette();
    game.PlayerPrefab = &ball;
    game.ExplosionPrefab = road::explosion;
}

/// The home panel with the shared services' buttons, and the gem counter (shown over the home
/// panel and during a game; the popups and the score panel cover it).
void addHome(Scene& scene, SceneObject& ui, GameController& game, SoundManager& sound, const Action& click) {
    SceneObject& home = panel(ui, "road.home.panel");
    title(home, "road.title", "Colour Road", {.anchor = {0.5f, 0.27f}}, 76.0f);
    label(home, "road.subtitle", "Tap to switch colour. Pass the walls of yours.",
          {.anchor = {0.5f, 0.35f}, .size = {480, 50}}, 24.0f, kWhite);
    const Ref<GameController> owner(game);
    homeBest(home, "road.home.best", {0.5f, 0.47f}, [owner] { return storedBest(owner); });
    primaryButton(home, "road.play", "Play", {.anchor = {0.5f, 0.62f}}, click);
    secondaryButton(home, "road.exit", "Exit", {.anchor = {0.5f, 0.74f}}, click);
    addSettings(scene, home, true);
    addVolumeButton(scene, home, sound);
    addNameParts(scene, home);
    addGemCounter(scene, ui);
    game.HomePanel = &home;
}

/// The tutorial's card: the coming game's cycle of colours (with their symbols) and an animated
/// tap hint. Returns the hint's animator.
UiAnimator& addTutorialCard(SceneObject& tutorial) {
    SceneObject& tutorialCard = card(tutorial, "road.tutorial.card", {.anchor = {0.5f, 0.42f}, .size = {460, 500}});
    label(tutorialCard, "road.tutorial.title", "How to play", {.anchor = {0.5f, 0.0f}, .offset = {0, 64}}, 40.0f, kInk,
          true);
    label(tutorialCard, "road.tutorial.text1", "Tap anywhere to switch", {.anchor = {0.5f, 0.0f}, .offset = {0, 130}},
          28.0f, kInk);
    label(tutorialCard, "road.tutorial.text2", "to the next colour:", {.anchor = {0.5f, 0.0f}, .offset = {0, 166}},
          28.0f, kInk);
    std::vector<Ref<UiImage>> tutorialDots;
    for (int i = 0; i < 3; ++i) {
        SceneObject& dot =
            image(tutorialCard, "road.tutorial.dot" + std::to_string(i),
                  {.anchor = {0.5f, 0.0f}, .offset = {-110.0f + 110.0f * static_cast<float>(i), 236}, .size = {64, 64}},
                  kInkSoft, nullptr, 32.0f);
        tutorialDots.emplace_back(dot.get<UiImage>());
        addSymbolImage(dot, "road.tutorial.dot" + std::to_string(i) + ".symbol", 40.0f);
        if (i < 2)
            label(tutorialCard, "road.tutorial.arrow" + std::to_string(i), "›",
                  {.anchor = {0.5f, 0.0f}, .offset = {-55.0f + 110.0f * static_cast<float>(i), 232}, .size = {30, 64}},
                  40.0f, kInkSoft, true);
    }
    label(tutorialCard, "road.tutorial.text3", "Walls only let your colour through.",
          {.anchor = {0.5f, 0.0f}, .offset = {0, 306}, .size = {420, 40}}, 22.0f, kInkSoft);
    // The tap hint: a ring that presses down once a second around a dot.
    SceneObject& hand =
        image(tutorialCard, "road.tutorial.hint", {.anchor = {0.5f, 0.0f}, .offset = {0, 410}, .size = {84, 84}},
              kAccent.withAlpha(0.35f), nullptr, 42.0f);
    image(hand, "road.tutorial.hint.dot", {.size = {40, 40}}, kAccent, nullptr, 20.0f);
    auto& animator = hand.add<UiAnimator>();
    animator.animate = [](SceneObject& o, float t) {
        // A tap: a quick press and release every second.
        const float phase = std::fmod(t, 1.0f);
        const float press = phase < 0.15f ? phase / 0.15f : (phase < 0.35f ? 1.0f - (phase - 0.15f) / 0.2f : 0.0f);
        const float s = 1.0f - 0.22f * press;
        o.setLocalScale({s, s, 1.0f});
    };
    animator.setEnabled(false);
    tutorialCard.add<GameColourDots>().dots = tutorialDots;
    return animator;
}

/// The tutorial panel; its button starts the game. Returns the button's TutorialState.
TutorialState& addTutorial(SceneObject& ui, GameController& game, const Action& click) {
    SceneObject& tutorial = panel(ui, "road.tutorial.panel", kOverlay, true);
    UiAnimator& animator = addTutorialCard(tutorial);
    SceneObject& tutorialButton = primaryButton(tutorial, "road.tutorial", "Got it!", {.anchor = {0.5f, 0.76f}}, click);
    auto& tutorialState = tutorialButton.add<TutorialState>();
    tutorialState.tutorialAnimator = &animator;
    tutorial.setActive(false);
    game.TutorialPanel = &tutorial;
    return tutorialState;
}

/// Marks the runner's colour on the colour strip: a white ring that glides to the current dot,
/// the current dot drawn larger than the others.
class CurrentColourMark final : public Component {
public:
    std::vector<Ref<SceneObject>> dots;
    Ref<SceneObject> ring;

protected:
    void update() override {
        const PlayerController* runner = PlayerController::Instance();
        const int32_t current = runner ? runner->currentColorIndex : 0;
        for (size_t i = 0; i < dots.size(); ++i) {
            SceneObject* dot = dots[i].get();
            if (!dot) continue;
            const float wanted = static_cast<int32_t>(i) == current ? 1.15f : 0.82f;
            const float s = dot->localScale().x + (wanted - dot->localScale().x) * blend();
            dot->setLocalScale({s, s, 1.0f});
        }
        SceneObject* mark = ring.get();
        SceneObject* target =
            current >= 0 && current < static_cast<int32_t>(dots.size()) ? dots[current].get() : nullptr;
        if (!mark || !target) return;
        const Vector3 at = mark->localPosition(), to = target->localPosition();
        // A new game starts on the first colour: the ring is there at once.
        const float k = std::fabs(to.x - at.x) > 100.0f ? 1.0f : blend();
        mark->setLocalPosition({at.x + (to.x - at.x) * k, to.y, 0.0f});
    }

private:
    float blend() const { return clamp01(engine().unscaledDeltaTime() * 18.0f); }
};

/// The colour strip (bottom left): this game's cycle of colours with their symbols, the runner's
/// own colour marked.
std::vector<Ref<UiImage>> addColourStrip(SceneObject& play) {
    SceneObject& strip =
        card(play, "road.colors", {.anchor = {0.0f, 1.0f}, .offset = {141, -154}, .size = {250, 70}}, kGlass);
    strip.get<UiImage>()->shadow = 0.0f;
    strip.get<UiImage>()->raycastTarget = false;
    std::vector<Ref<UiImage>> progress;
    auto& mark = strip.add<CurrentColourMark>();
    mark.ring = image(strip, "road.color.ring", {.offset = {-80, 0}, .size = {60, 60}}, kWhite.withAlpha(0.95f),
                      nullptr, 30.0f);
    for (int i = 0; i < 3; ++i) {
        const float x = -80.0f + 80.0f * static_cast<float>(i);
        SceneObject& dot = image(strip, "road.color" + std::to_string(i), {.offset = {x, 0}, .size = {46, 46}}, kWhite,
                                 nullptr, 23.0f);
        progress.emplace_back(dot.get<UiImage>());
        mark.dots.emplace_back(dot);
        addSymbolImage(dot, "road.color" + std::to_string(i) + ".symbol", 30.0f);
        if (i < 2)
            label(strip, "road.arrow" + std::to_string(i), "›", {.offset = {x + 40.0f, -2}, .size = {30, 46}}, 30.0f,
                  kWhite, true);
    }
    return progress;
}

/// The boost button (bottom right): its price, dimmed while unaffordable; a running boost's time.
SceneObject& addBoostButton(SceneObject& play, const Action& click) {
    SceneObject& boostButton = primaryButton(
        play, "road.boost", "Boost  10", {.anchor = {1.0f, 1.0f}, .offset = {-141, -154}, .size = {240, 84}}, click);
    UiText& boostText = textOf(boostButton);
    boostText.text = "Boost 10";
    boostText.fontSize = 30.0f;
    boostText.object().setLocalPosition({-20.0f, 0.0f, 0.0f});
    SceneObject& boostGem = image(boostButton, "road.boost.gem",
                                  {.anchor = {1, 0.5f}, .offset = {-36, 0}, .size = {38, 38}}, kGem, icon(Icon::Gem));
    SceneObject& boostBar = image(boostButton, "road.boost.bar",
                                  {.anchor = {0, 1}, .offset = {20, -12}, .size = {200, 8}, .pivot = {0, 0.5f}},
                                  kWhite.withAlpha(0.85f), nullptr, 4.0f);
    auto& boostLook = boostButton.add<BoostButtonLook>();
    boostLook.label = &boostText;
    boostLook.gem = &boostGem;
    boostLook.bar = &boostBar;
    return boostButton;
}

/// The in-game panel: score, colour strip, pause, boost and the first seconds' hint. The HUD keeps
/// to the top and bottom edges: the road ahead of the runner, where the coming walls stand, runs
/// up the middle of the screen between them (tests/road/road_view_test.cpp).
PlayState& addPlayPanel(SceneObject& ui, GameController& game, const Action& click) {
    SceneObject& play = panel(ui, "road.play.panel");
    SceneObject& score =
        bigScore(play, "road.score", {.anchor = {0.5f, 0.0f}, .offset = {32, 62}, .size = {228, 104}}, 80.0f);
    game.progressColorList = addColourStrip(play);
    SceneObject& pauseButton =
        iconButton(play, "road.pause", Icon::Pause, {.anchor = {1, 0}, .offset = {-62, 62}}, click);
    SceneObject& boostButton = addBoostButton(play, click);
    // In the boost button's place: the button comes when the hint goes.
    SceneObject& hint = label(play, "road.hint", "Tap to change colour!",
                              {.anchor = {1.0f, 1.0f}, .offset = {-141, -154}, .size = {240, 84}}, 28.0f, kWhite, true);
    hint.get<UiText>()->shadow = true;
    game.ScoreText = score.get<UiText>();
    game.PlayStatePanel = &play;
    game.TutorialTextGO = &hint;
    game.BoostSpeedButton = &boostButton;
    game.PauseButton = &pauseButton;
    // At scene start only the home panel shows.
    play.setActive(false);
    hint.setActive(false);
    pauseButton.setActive(false);
    boostButton.setActive(false);
    return play.add<PlayState>();
}

/// The pause popup: the overlay is shown and hidden as a whole; the card grows in and out.
void addPausePopup(SceneObject& ui, PlayState& playState, const Action& click) {
    SceneObject& pauseOverlay = panel(ui, "road.pause.panel", kOverlay, true);
    SceneObject& pauseCard = card(pauseOverlay, "road.pause.card", {.size = {420, 380}});
    label(pauseCard, "road.pause.title", "Paused", {.anchor = {0.5f, 0.0f}, .offset = {0, 70}}, 44.0f, kInk, true);
    SceneObject& resume =
        primaryButton(pauseCard, "road.resume", "Resume", {.anchor = {0.5f, 0.5f}, .offset = {0, 10}}, click);
    // Escape on the pause popup resumes, as its main button does.
    pauseOverlay.add<UiCancel>().button = resume;
    secondaryButton(pauseCard, "road.quit", "Home", {.anchor = {0.5f, 0.5f}, .offset = {0, 120}}, click);
    playState.pausePopup = &pauseCard;
    pauseOverlay.setActive(false);
}

/// The score card: this game's score, the best on this device, and the best of all players with
/// its holder's name (shown once known; offline the card ends below the best score).
void addScoreCard(SceneObject& scorePanel, GameController& game) {
    // Below the gem counter, which a reward may just have raised.
    SceneObject& scoreCard =
        card(scorePanel, "road.score.card",
             {.anchor = {0.5f, 0.0f}, .offset = {0, 206}, .size = {460, 480}, .pivot = {0.5f, 0.0f}});
    label(scoreCard, "road.score.title", "Game Over", {.anchor = {0.5f, 0.0f}, .offset = {0, 60}}, 44.0f, kDanger,
          true);
    label(scoreCard, "road.score.caption", "Score", {.anchor = {0.5f, 0.0f}, .offset = {0, 122}}, 26.0f, kInkSoft);
    SceneObject& current = label(scoreCard, "road.score.current", "0",
                                 {.anchor = {0.5f, 0.0f}, .offset = {0, 186}, .size = {400, 100}}, 88.0f, kInk, true);
    label(scoreCard, "road.best.caption", "Best", {.anchor = {0.5f, 0.0f}, .offset = {0, 256}}, 26.0f, kInkSoft);
    SceneObject& best =
        label(scoreCard, "road.score.best", "0", {.anchor = {0.5f, 0.0f}, .offset = {0, 298}}, 44.0f, kGold, true);
    // Shown only once the online best score is known (its caption and name go with it).
    SceneObject& online = worldBestLine(scoreCard, "road.score.online", 396, 36.0f, "World best");
    online.setActive(false);
    UiText& onlineName = textOf(*online.findChild("road.score.online.name"));
    auto& fit = scoreCard.add<FitCardToContent>();
    fit.line = &online;
    fit.fullHeight = 480.0f;
    fit.compactHeight = 350.0f;
    game.currentScoreText = current.get<UiText>();
    game.bestScoreText = best.get<UiText>();
    game.highScoreFromServerText = online.get<UiText>();
    game.nameOfPlayerFromSever = &onlineName;
}

/// The score panel: the card and the replay and home buttons. The whole panel grows in, so it
/// carries no full-screen dimming.
void addScorePanel(SceneObject& ui, GameController& game, const Action& click) {
    SceneObject& scorePanel = panel(ui, "road.score.panel", kClear, true);
    addScoreCard(scorePanel, game);
    SceneObject& homeButton = secondaryButton(scorePanel, "road.home", "Home",
                                              {.anchor = {0.5f, 0.84f}, .offset = {-90, 0}, .size = {170, 84}}, click);
    SceneObject& replayButton = primaryButton(scorePanel, "road.replay", "Replay",
                                              {.anchor = {0.5f, 0.84f}, .offset = {90, 0}, .size = {170, 92}}, click);
    scorePanel.setActive(false);

    game.ScoreStatePanel = &scorePanel;
    game.replayButton = &replayButton;
    game.homeButton = &homeButton;
}

/// The buttons' bindings to the game's operations.
void bindRoadScene(Scene& scene, const SceneContext& context, GameController& game, PlayState& playState,
                   TutorialState& tutorialState) {
    GameController* controller = &game;
    Ref<SceneObject> tutorial = game.TutorialPanel;
    onClick(*scene.find("road.play"), [controller, tutorial] {
        controller->ShowTutorialPanel();
        if (!tutorial || !tutorial->activeSelf()) startRunner(controller->engine());
    });
    onClick(*scene.find("road.exit"),
            [controller, &context] { exitGame(context, [controller] { controller->OnExitButtonClick(); }); });
    onClick(*scene.find("road.pause"), [state = &playState] { state->OnPauseButtonClicked(); });
    onClick(*scene.find("road.resume"), [state = &playState] { state->OnResumeClicked(); });
    onClick(*scene.find("road.quit"), [state = &playState] { state->OnQuitClicked(); });
    onClick(*scene.find("road.boost"), [] {
        if (PlayerController* runner = PlayerController::Instance()) runner->OnBootspeedClicked();
    });
    onClick(*scene.find("road.replay"), [controller] {
        controller->OnResetGame();
        startRunner(controller->engine());
    });
    onClick(*scene.find("road.home"), [controller] { controller->OnHomeButtonClick(); });
    onClick(tutorialState.object(), [state = &tutorialState] {
        state->TurnOffTutorial();
        startRunner(state->engine());
    });
}

}  // namespace

void buildRoadScene(Scene& scene, const SceneContext& context) {
    const Settings& settings = context.settings;
    const Action click = playClick;
    SoundManager& sound = addSoundManager(scene, settings);
    SceneObject& controllerObject = scene.create("GameController");
    GameController& game = controllerObject.add<GameController>();
    controllerObject.add<RoadTapRelay>();
    addWorld(scene, game);

    SceneObject& ui = canvas(scene, "road.ui", 0);
    addHome(scene, ui, game, sound, click);
    TutorialState& tutorial = addTutorial(ui, game, click);
    PlayState& playState = addPlayPanel(ui, game, click);
    addGemCounterPlace(scene, game);
    addPausePopup(ui, playState, click);
    addScorePanel(ui, game, click);

    // The shared best score of all players (the leaderboard belongs to the Stack game).
    addOnlineSceneParts(scene, settings, nullptr);
    addRemoteSceneParts(scene, nullptr);
    // The ads and the reward offer go last, over everything; the offer comes when the explosion
    // has ended, never over it.
    addAdsSceneParts(scene, settings, true);
    game.onExplosionEndActions.push_back(rewardOfferAction());

    bindRoadScene(scene, context, game, playState, tutorial);

    // Feedback: the moments' sounds, scores that pop, screens that change through a quick veil, a
    // new best's moment on the score card.
    scene.create("road.sounds").add<RoadSounds>();
    // The score sits between the gem counter and the pause button: a small pop keeps it clear of
    // them, and a flash of gold makes it read.
    auto& scorePop = scene.find("road.score")->add<PopOnChange>();
    scorePop.peak = 1.07f;
    scorePop.flash = ui::kGold;
    if (GemController* gems = GemController::Instance(); gems && gems->_gemNumerText)
        gems->_gemNumerText->object().add<PopOnChange>().peak = 1.2f;
    addScreenTransitions(scene, {game.HomePanel, game.TutorialPanel, game.PlayStatePanel});
    const Ref<GameController> owner(game);
    addNewBest(
        scene, *scene.find("road.score.card"), "road.score.newbest", {.anchor = {0.5f, 0.0f}, .offset = {0, 0}},
        game.PlayStatePanel, game.ScoreStatePanel, [owner] { return storedBest(owner).value_or(0); },
        [owner] { return owner ? owner->CurrentScore : 0; });

    auto& still = scene.create("road.still").add<StillBehindScorePanel>();
    still.panel = game.ScoreStatePanel;
    still.ground = game.GroundParrent;
    still.decor = scene.find("decor");
    still.dust = game.PlayerPrefab->get<PlayerController>()->DustTrailVFX;
}

}  // namespace twotaps::app
