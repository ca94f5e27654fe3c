#include "stack/scene/stack_scene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/engine.h"
#include "core/mesh.h"
#include "core/physics.h"
#include "core/preferences.h"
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
#include "local/sound_manager.h"
#include "stack/background_manager.h"
#include "stack/destroy_block.h"
#include "stack/game_stack_controller.h"
#include "stack/remove_cube.h"
#include "stack/the_stack.h"

namespace twotaps::app {

namespace stack {

namespace {

// TheStack moves the rig to the level of play; the camera sits on it looking down at 30° from a
// corner of the tower, at a point a little below that level so the sliding tile shows in the
// upper half of the picture. Half the picture's height is kCameraSize: the widest swing fits.
constexpr Vector3 kViewAngles{30.0f, 45.0f, 0.0f};
constexpr float kCameraDistance = 40.0f;
constexpr float kFocusBelowRig = 3.0f;
constexpr float kCameraSize = 9.6f;
/// The catch plane's top, below the rig: under the bottom of the picture, so pieces are gone
/// only once they have fallen out of sight.
constexpr float kCatchBelowRig = 22.0f;

/// Scene dressing that follows whether a panel is shown: fades an image in and out (the dim
/// behind the score panel, which itself grows in with a bounce) and switches a particle effect's
/// emission (the sparkles show only while a game is played).
class PanelFollower final : public Component {
public:
    Ref<SceneObject> panel;
    Ref<UiImage> dim;
    float dimAlpha = 0.0f;
    /// Alpha units per second.
    float fadeRate = 2.5f;
    Ref<ParticleSystem> effect;

protected:
    void update() override {
        const bool shown = panel && panel->activeInHierarchy();
        if (UiImage* image = dim.get()) {
            const float target = shown ? dimAlpha : 0.0f;
            const float step = fadeRate * engine().unscaledDeltaTime();
            float& a = image->colour.a;
            a = a < target ? std::min(target, a + step) : std::max(target, a - step);
        }
        if (ParticleSystem* particles = effect.get()) particles->setEmission(shown);
    }
};

/// Shows on its own image whatever picture `sky` shows (the background changes on every return home).
class SkyCover final : public Component {
public:
    Ref<UiImage> sky;

protected:
    void update() override {
        UiImage* own = get<UiImage>();
        if (own && sky) own->sprite = sky->sprite;
    }
};

/// A flash on a block placed perfectly that reads at a glance on a phone: a white square over the
/// block's top that grows well past it and fades, the word "Perfect" (with the streak from the
/// second in a row) popping under the score, and a chime one step higher with each perfect drop
/// in a row. Only pictures and a sound: the tower's state is read, never changed.
class PerfectFlash final : public Component {
public:
    Ref<TheStack> stack;
    /// The word: its label pops and fades.
    Ref<UiText> word;
    static constexpr float kSeconds = 0.45f;
    static constexpr float kWordSeconds = 0.7f;

protected:
    void update() override {
        TheStack* tower = stack.get();
        if (!tower) return;
        // A perfect placement raises the count of perfect drops in a row together with the score.
        if (tower->scoreCount > lastScore_ && tower->combo > lastCombo_) {
            flash(*tower);
            if (SoundManager* sound = SoundManager::Instance()) sound->PlayPerfectSound(tower->combo);
            if (UiText* w = word.get())
                w->text = tower->combo > 1 ? "Perfect \u00d7" + std::to_string(tower->combo) : "Perfect!";
            wordAge_ = 0.0f;
        }
        animateWord();
        lastScore_ = tower->scoreCount;
        lastCombo_ = tower->combo;
        const float dt = engine().unscaledDeltaTime();
        for (auto it = flashes_.begin(); it != flashes_.end();) {
            it->age += dt;
            SceneObject* object = it->object.get();
            const float t = std::min(1.0f, it->age / kSeconds);
            if (!object || t >= 1.0f) {
                if (object) scene().destroy(*object);
                it = flashes_.erase(it);
                continue;
            }
            const float grow = 1.04f + 0.76f * (1.0f - (1.0f - t) * (1.0f - t));
            object->setLocalScale({grow, 1.0f, grow});
            it->material->colour.a = 0.95f * (1.0f - t) * (1.0f - t * 0.5f);
            ++it;
        }
    }

private:
    struct Flash {
        Ref<SceneObject> object;
        std::shared_ptr<Material> material;
        float age = 0.0f;
    };

    /// The word jumps in large, settles, and fades in its last third.
    void animateWord() {
        UiText* w = word.get();
        if (!w) return;
        wordAge_ += engine().unscaledDeltaTime();
        const float t = wordAge_ / kWordSeconds;
        const bool shown = t < 1.0f;
        if (w->object().activeSelf() != shown) w->object().setActive(shown);
        if (!shown) return;
        const float pop = t < 0.2f ? 1.45f - 0.45f * (t / 0.2f) : 1.0f;
        w->object().setLocalScale({pop, pop, 1.0f});
        w->colour.a = t < 0.66f ? 1.0f : (1.0f - t) / 0.34f;
    }

    void flash(TheStack& tower) {
        for (const Ref<SceneObject>& ref : tower.theStack) {
            SceneObject* placed = ref.get();
            if (!placed || placed->localPosition() != tower.lastTilePosition) continue;
            auto material = std::make_shared<Material>();
            material->lit = false;
            material->colour = {1.0f, 1.0f, 1.0f, 0.85f};
            SceneObject& square = scene().create("stack.flash", placed);
            square.setLocalPosition({0.0f, 0.51f, 0.0f});
            square.add<MeshFilter>().sharedMesh = Mesh::quad();
            MeshRenderer& look = square.add<MeshRenderer>();
            look.sharedMaterials = {material};
            // Drawn before the tile that slides in above it, however far the flash has grown.
            look.sortBias = -1.0f;
            flashes_.push_back({Ref<SceneObject>(&square), material, 0.0f});
            return;
        }
    }

    std::vector<Flash> flashes_;
    int lastScore_ = 0;
    int lastCombo_ = 0;
    float wordAge_ = 1e6f;
};

/// Cut pieces tumble: each new piece of rubble gets the spin its cut gives it, tipping away from
/// the tower about the edge it was cut along (a sliver spins faster than a slab), and a push
/// outwards. Only the rubble's fall changes; the tower and the game read nothing from it.
class RubbleSpin final : public Component {
public:
    Ref<TheStack> stack;

protected:
    void update() override {
        TheStack* tower = stack.get();
        if (!tower) return;
        for (const Ref<SceneObject>& piece : tower->_listRubble) {
            SceneObject* rubble = piece.get();
            if (!rubble || spun_.contains(rubble->id())) continue;
            spun_.insert(rubble->id());
            Rigidbody* body = rubble->get<Rigidbody>();
            if (!body) continue;
            const Vector3 scale = rubble->localScale();
            // The piece lies beside the block it was cut from (the one placed last) along the cut's
            // axis, level with it along the other: it falls away along that axis, turning about the
            // other horizontal one, the faster the thinner it is.
            const Vector3 at = rubble->position();
            const Vector3 kept = tower->lastTilePosition;
            const bool cutAlongX = std::fabs(at.x - kept.x) > std::fabs(at.z - kept.z);
            const float away = (cutAlongX ? at.x - kept.x : at.z - kept.z) >= 0.0f ? 1.0f : -1.0f;
            const float thickness = std::max(0.05f, cutAlongX ? scale.x : scale.z);
            const float degrees = std::clamp(220.0f / thickness, 120.0f, 540.0f);
            // Tipping away: a negative turn about z lowers +x, a positive one about x lowers +z.
            body->angularVelocity =
                cutAlongX ? Vector3{0.0f, 0.0f, -away * degrees} : Vector3{away * degrees, 0.0f, 0.0f};
            body->velocity = cutAlongX ? Vector3{away * 1.6f, 0.5f, 0.0f} : Vector3{0.0f, 0.5f, away * 1.6f};
        }
        // Pieces gone from the list are gone for good (a new game starts a new list).
        if (tower->_listRubble.empty()) spun_.clear();
    }

private:
    std::unordered_set<uint64_t> spun_;
};

/// The tower below the first tile is shaded darker with depth, so the tile handed out stands out
/// from the tower it lands on (the first game's tower has the tile's own colour otherwise). The
/// pool blocks take their colours at each set-up; a block handed out as a tile takes its own
/// colour again.
class TowerBaseShade final : public Component {
public:
    Ref<TheStack> stack;

protected:
    void update() override {
        TheStack* tower = stack.get();
        if (!tower || tower->theStack.empty()) return;
        const SceneObject* first = tower->theStack.front().get();
        if (first != setUp_) {
            setUp_ = first;
            shaded_.clear();
        }
        for (const Ref<SceneObject>& ref : tower->theStack) {
            SceneObject* block = ref.get();
            if (!block || block->localPosition().y >= 0.0f || shaded_.contains(block->id())) continue;
            MeshFilter* filter = block->getInChildren<MeshFilter>(true);
            Mesh* mesh = filter ? filter->mesh() : nullptr;
            if (!mesh || mesh->colors32.empty()) continue;
            shaded_.insert(block->id());
            const float depth = -block->localPosition().y;
            const float dark = std::min(0.5f, 0.16f + 0.045f * depth);
            for (Colour32& c : mesh->colors32) c = Colour32::lerp(c, {28, 24, 52, 255}, dark);
        }
    }

private:
    const SceneObject* setUp_ = nullptr;
    std::unordered_set<uint64_t> shaded_;
};

}  // namespace

std::shared_ptr<Material> blockMaterial() {
    auto material = std::make_shared<Material>();
    material->vertexColours = true;
    material->lit = true;
    material->sideShade = 0.16f;  // a seam between blocks of one colour
    return material;
}

std::vector<Colour32> towerColours() {
    return {{255, 122, 89, 255}, {255, 196, 84, 255}, {46, 196, 182, 255}, {112, 96, 232, 255}};
}

SceneObject& block(Scene& scene, const std::shared_ptr<Material>& material) {
    SceneObject& object = scene.create("block");
    object.add<MeshFilter>().sharedMesh = Mesh::cube();
    object.add<MeshRenderer>().sharedMaterials = {material};
    object.add<BoxCollider>();
    object.setLocalScale({TheStack::BOUNDS_SIZE, 1.0f, TheStack::BOUNDS_SIZE});
    return object;
}

Tower tower(Scene& scene, int numberOfBlock) {
    Tower parts;
    SceneObject& rig = scene.create("stack.camera.rig");
    rig.setPosition({0.0f, 1.0f, 0.0f});
    parts.rig = &rig;

    SceneObject& cameraObject = scene.create("stack.camera", &rig);
    const Quaternion view = Quaternion::euler(kViewAngles);
    cameraObject.setLocalRotation(view);
    cameraObject.setLocalPosition(Vector3{0.0f, -kFocusBelowRig, 0.0f} - view.rotate({0, 0, 1}) * kCameraDistance);
    cameraObject.add<Camera>().size = kCameraSize;

    // Sparkles rising around the top of the tower, in the tower's colour.
    SceneObject& effectObject = scene.create("stack.sparkles", &rig);
    effectObject.setLocalPosition({0.0f, -1.5f, 0.0f});
    ParticleSystem& effect = effectObject.add<ParticleSystem>();
    effect.rate = 7.0f;
    effect.lifetime = 2.2f;
    effect.startSpeed = 0.8f;
    effect.startSize = 0.26f;
    effect.endSize = 0.0f;
    effect.spread = 25.0f;
    effect.gravity = {0.0f, 0.2f, 0.0f};
    effect.radius = 2.4f;
    effect.maxParticles = 48;
    effect.setEmission(false);
    parts.effect = &effect;

    // Under the picture, following the camera: whatever lands on it (or is left behind on a
    // ledge as it rises) is removed. Kinematic, so it also reaches pieces that have gone to sleep.
    SceneObject& catcher = scene.create("stack.catch", &rig);
    catcher.setLocalPosition({0.0f, -kCatchBelowRig - 0.5f, 0.0f});
    catcher.add<BoxCollider>().size = {80.0f, 1.0f, 80.0f};
    Rigidbody& body = catcher.add<Rigidbody>();
    body.isKinematic = true;
    body.useGravity = false;
    catcher.add<RemoveCube>();
    catcher.add<DestroyBlock>();
    parts.catchPlane = &catcher;

    SceneObject& root = scene.create("stack.tower");
    TheStack& stack = root.add<TheStack>();
    const std::shared_ptr<Material> material = blockMaterial();
    stack.NumberOfBlock = numberOfBlock;
    stack.BlockPrefabs = [material](Scene& s) -> SceneObject& { return block(s, material); };
    stack.gameColors = towerColours();
    stack.stackMat = material;
    stack._mainCamera = &rig;
    stack.effectGO = &effect;
    root.add<PerfectFlash>().stack = &stack;
    root.add<RubbleSpin>().stack = &stack;
    root.add<TowerBaseShade>().stack = &stack;
    parts.stack = &stack;
    return parts;
}

}  // namespace stack

namespace {

using namespace ui;

/// The home panel: the title over a small stack of the tower's colours, play and exit, and the
/// shared services' buttons, over a copy of the background picture `sky`.
SceneObject& addStackHome(Scene& scene, SceneObject& ui, UiImage& sky, SoundManager& sound, const Action& click) {
    SceneObject& home = panel(ui, "stack.home.panel");
    // The finished tower stays in the scene until the next play: at home the picture behind it
    // covers it, so that it does not show through the title and the logo.
    SceneObject& cover = background(home, "stack.home.cover", sky.sprite);
    cover.add<stack::SkyCover>().sky = &sky;
    title(home, "stack.title", "STACK", {.anchor = {0.5f, 0.275f}}, 96.0f);
    label(home, "stack.subtitle", "Tap to drop the block. Stack it high!", {.anchor = {0.5f, 0.36f}, .size = {480, 50}},
          26.0f, kWhite);
    const std::vector<Colour32> colours = stack::towerColours();
    for (int i = 0; i < 4; ++i) {
        // Narrower going up, each a little off the one below.
        const float f = static_cast<float>(i);
        const Vector2 offset{i % 2 == 0 ? -6.0f : 6.0f, 60.0f - 34.0f * f};
        image(home, "stack.logo" + std::to_string(i),
              {.anchor = {0.5f, 0.52f}, .offset = offset, .size = {200.0f - 22.0f * f, 28.0f}},
              Colour(colours[static_cast<size_t>(3 - i)]), nullptr, 8.0f);
    }
    Engine* engine = &scene.engine();
    homeBest(home, "stack.home.best", {0.5f, 0.622f},
             [engine] { return std::optional<int32_t>(engine->preferences().getInt("PlayerScore")); });
    primaryButton(home, "stack.play", "Play", {.anchor = {0.5f, 0.7f}}, click);
    secondaryButton(home, "stack.exit", "Exit", {.anchor = {0.5f, 0.81f}}, click);
    addSettings(scene, home);
    addVolumeButton(scene, home, sound);
    addNameParts(scene, home);

    return home;
}

/// The score panel with its dim: this game's score, the best on this device, and the best of all
/// players with its holder's name (one row, hidden while nothing is known of it; the card ends
/// below the best score then). The panel grows in with a bounce; the dim fades in on its own.
SceneObject& addStackScorePanel(SceneObject& ui, GameStackController& game, const Action& click) {
    SceneObject& dim = panel(ui, "stack.score.dim", kOverlay);
    dim.get<UiImage>()->colour.a = 0.0f;
    SceneObject& scorePanel = panel(ui, "stack.score.panel", kClear, true);
    SceneObject& scoreCard =
        card(scorePanel, "stack.score.card",
             {.anchor = {0.5f, 0.0f}, .offset = {0, 166}, .size = {440, 462}, .pivot = {0.5f, 0.0f}});
    label(scoreCard, "stack.score.title", "Game Over", {.anchor = {0.5f, 0.0f}, .offset = {0, 62}}, 44.0f, kDanger,
          true);
    label(scoreCard, "stack.score.caption", "Score", {.anchor = {0.5f, 0.0f}, .offset = {0, 126}}, 26.0f, kInkSoft);
    SceneObject& current = label(scoreCard, "stack.score.current", "0",
                                 {.anchor = {0.5f, 0.0f}, .offset = {0, 190}, .size = {400, 100}}, 88.0f, kInk, true);
    label(scoreCard, "stack.best.caption", "Best", {.anchor = {0.5f, 0.0f}, .offset = {0, 262}}, 26.0f, kInkSoft);
    SceneObject& best =
        label(scoreCard, "stack.score.best", "0", {.anchor = {0.5f, 0.0f}, .offset = {0, 304}}, 44.0f, kGold, true);
    SceneObject& online = worldBestLine(scoreCard, "stack.score.online", 392, 34.0f, "World best");
    UiText& onlineName = textOf(*online.findChild("stack.score.online.name"));
    online.setActive(false);
    // Offline the world-best line stays hidden: the card ends below the best score.
    auto& fit = scoreCard.add<FitCardToContent>();
    fit.line = &online;
    fit.fullHeight = 462.0f;
    fit.compactHeight = 350.0f;
    SceneObject& homeButton = secondaryButton(scorePanel, "stack.home", "Home",
                                              {.anchor = {0.5f, 0.77f}, .offset = {-95, 0}, .size = {170, 84}}, click);
    SceneObject& replayButton = primaryButton(scorePanel, "stack.replay", "Replay",
                                              {.anchor = {0.5f, 0.77f}, .offset = {95, 0}, .size = {170, 92}}, click);

    auto& dimmer = dim.add<stack::PanelFollower>();
    dimmer.panel = &scorePanel;
    dimmer.dim = dim.get<UiImage>();
    dimmer.dimAlpha = kOverlay.a;
    game.ScorePanel = &scorePanel;
    game.yourScoreText = current.get<UiText>();
    game.highScoreText = best.get<UiText>();
    game.highScoreFromServerText = online.get<UiText>();
    game.nameOfPlayerFromSever = &onlineName;
    GameStackController* controller = &game;
    onClick(replayButton, [controller] { controller->OnReplayClicked(); });
    onClick(homeButton, [controller] { controller->OnHomeButtonClick(); });
    return scorePanel;
}

}  // namespace

void buildStackScene(Scene& scene, const SceneContext& context) {
    const Settings& settings = context.settings;
    const Action click = playClick;

    SoundManager& sound = addSoundManager(scene, settings);

    // The picture behind the tower, drawn anew on every return home.
    SceneObject& back = canvas(scene, "stack.background", -1);
    SceneObject& sky = background(back, "stack.sky", assets::backgroundSprite(0));
    BackgroundManager& backgrounds = sky.add<BackgroundManager>();
    backgrounds.listBackground = assets::backgroundSprites();
    backgrounds.backgroundImage = sky.get<UiImage>();

    const stack::Tower tower = stack::tower(scene, stack::kNumberOfBlock);

    SceneObject& ui = canvas(scene, "stack.ui", 0);
    SceneObject& controllerObject = scene.create("GameStackController");
    GameStackController& game = controllerObject.add<GameStackController>();
    SceneObject& home = addStackHome(scene, ui, *sky.get<UiImage>(), sound, click);

    // Playing: the running score.
    SceneObject& play = panel(ui, "stack.play.panel");
    SceneObject& score = bigScore(play, "stack.score", {.anchor = {0.5f, 0.12f}});
    score.add<PopOnChange>();
    // Under the score: the word of a perfect drop.
    SceneObject& perfect =
        label(play, "stack.perfect", "Perfect!", {.anchor = {0.5f, 0.23f}, .size = {480, 70}}, 54.0f, kWhite, true);
    textOf(perfect).shadow = true;
    perfect.setActive(false);
    tower.stack->get<stack::PerfectFlash>()->word = perfect.get<UiText>();
    addStackScorePanel(ui, game, click);
    auto& sparkles = tower.rig->add<stack::PanelFollower>();
    sparkles.panel = &play;
    sparkles.effect = tower.effect;

    // The online services: the shared best score, and the leaderboard opened from the home panel.
    addOnlineSceneParts(scene, settings, &home);
    addRemoteSceneParts(scene, nullptr);
    addAdsSceneParts(scene, settings, false);

    game.HomePanel = &home;
    game.PlayPanel = &play;
    game.stackManager = tower.stack;
    game.currentScoreText = score.get<UiText>();

    // Feedback: screens change through a quick veil; a new best gets its moment on the card.
    addScreenTransitions(scene, {game.HomePanel, game.PlayPanel});
    Engine* engine = &scene.engine();
    const Ref<GameStackController> controllerRef(game);
    addNewBest(
        scene, *scene.find("stack.score.card"), "stack.score.newbest", {.anchor = {0.5f, 0.0f}, .offset = {0, 0}},
        game.PlayPanel, game.ScorePanel, [engine] { return engine->preferences().getInt("PlayerScore"); },
        [controllerRef] { return controllerRef ? controllerRef->currentScoreNumber : 0; });

    GameStackController* controller = &game;
    onClick(*scene.find("stack.play"), [controller] { controller->OnPlayButtonClicked(); });
    onClick(*scene.find("stack.exit"),
            [controller, &context] { exitGame(context, [controller] { controller->OnExitButtonClick(); }); });
}

}  // namespace twotaps::app
