// The Colour road game's scene: camera, road, runner, decorations, panels and their bindings.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/about_panel.h"
#include "app/ads_scene_parts.h"
#include "app/app_settings.h"
#include "app/assets/textures.h"
#include "app/local_scene_parts.h"
#include "app/online_scene_parts.h"
#include "app/road_bot.h"
#include "app/road_scene.h"
#include "app/road_symbols.h"
#include "app/scenes.h"
#include "app/score_card.h"
#include "app/ui_kit.h"
#include "core/engine.h"
#include "core/physics.h"
#include "core/random.h"
#include "core/scene.h"
#include "core/ui.h"
#include "local/gem_controller.h"
#include "local/sound_manager.h"
#include "road/animation_script.h"
#include "road/flow_target.h"
#include "road/game_controller.h"
#include "road/ground_move_ai.h"
#include "road/ground_uv.h"
#include "road/play_state.h"
#include "road/player_controller.h"
#include "road/tutorial_state.h"

namespace twotaps::app {

namespace {

std::shared_ptr<Material> material(Colour colour, bool lit = true) {
    auto m = std::make_shared<Material>();
    m->colour = colour;
    m->lit = lit;
    return m;
}

// White with the symbol sheet: the game's colour tints it, the symbols show as a deep shade.
std::shared_ptr<Material> symbolMaterial() {
    auto m = material(Colour::white());
    m->texture = assets::symbolSheet();
    return m;
}

SceneObject& meshObject(Scene& scene, const std::string& name, SceneObject* parent, std::shared_ptr<Mesh> mesh,
                        std::shared_ptr<Material> look) {
    SceneObject& o = scene.create(name, parent);
    o.add<MeshFilter>().sharedMesh = std::move(mesh);
    o.add<MeshRenderer>().sharedMaterials.push_back(std::move(look));
    return o;
}

void kinematicTrigger(SceneObject& o, Vector3 size, Vector3 center) {
    auto& box = o.add<BoxCollider>();
    box.isTrigger = true;
    box.size = size;
    box.center = center;
    auto& body = o.add<Rigidbody>();
    body.isKinematic = true;
    body.useGravity = false;
    body.mass = 0.0f;
}

// Tile geometry, in the tile's own frame (the row runs toward local −x; the runner enters at +x).
constexpr float kSlabTop = 0.54f;
constexpr float kWallThickness = 0.1f;
constexpr float kWallHeight = 0.78f;
constexpr float kWallX = 0.5f - kWallThickness * 0.5f - 0.01f;
constexpr float kTriggerSide = 0.98f;
constexpr float kTriggerHeight = 1.5f;
constexpr float kGemSize = 0.28f;
constexpr float kRunnerRadius = 0.22f;
// Tiles in the road's pool. A tile the runner leaves is gone for its fall and its drop back in
// (0.62 s + 0.75 s at the speed cap of 5 units/s, about 7 tiles); 17 leave at least 9 landed
// tiles, 1.8 s, ahead of the runner at the cap (13 left 5, 1 s).
constexpr int32_t kRoadTiles = 17;
// The camera's fixed view: 35° down, looking up the road (toward −x and −z).
constexpr Vector3 kCameraAngles{35.0f, 225.0f, 0.0f};

/// Calls OnTouchScreen of the runner for every game tap of the frame.
class RoadTapRelay final : public Component {
protected:
    void update() override {
        const int taps = Engine::current().input().tapsThisFrame();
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
    void update() override { follow(clamp01(Engine::current().unscaledDeltaTime() * 3.0f)); }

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
            c->setPosition(focus_ + view.rotate({0, 1, 0}) * kFocusBelowCentre - view.rotate({0, 0, 1}) * 30.0f);
        }
        if (SceneObject* d = decor.get()) d->setPosition({focus_.x, 0.0f, focus_.z});
    }
    Vector3 focus_;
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

/// A one-shot burst of particles in the runner's colour, for the explosion template.
class BurstOnStart final : public Component {
protected:
    void start() override {
        ParticleSystem* particles = get<ParticleSystem>();
        if (!particles) return;
        if (PlayerController* player = PlayerController::Instance())
            if (const MeshRenderer* ball = player->get<MeshRenderer>(); ball && ball->firstMaterial())
                particles->startColour = ball->firstMaterial()->colour;
        particles->setEmission(false);
        particles->burst(90);
    }
};

void addSymbolImage(SceneObject& dot, const std::string& name, float size) {
    SceneObject& symbol = ui::image(dot, name, {.size = {size, size}}, ui::rgb(0x2B2E4A, 0.85f));
    symbol.add<road::SymbolImage>().palette = road::paletteColours();
}

void startRunner() {
    // The new road's tiles are the ground parent's only children once the frame that built it
    // has ended; the main-thread queue runs after that.
    Engine::current().mainThread().post([] {
        if (PlayerController* player = PlayerController::Instance()) player->StartGame();
    });
}

void addDecor(Scene& scene, SceneObject& decor) {
    auto look = material(Colour::white());
    look->texture = assets::groundCubeSheet();
    // Cubes float below the road, out to both sides of its line (which runs up the screen along
    // (−1, 0, −1)), and drift on their own.
    struct Spot {
        float side;   // toward the screen's right, along (1, 0, −1) / √2
        float ahead;  // up the road, along (−1, 0, −1) / √2
        float height;
    };
    const Spot spots[] = {{5.2f, 3.0f, -6.0f},   {-5.6f, 1.0f, -7.0f}, {6.0f, -4.0f, -8.5f},
                          {-6.2f, -5.5f, -6.5f}, {5.0f, 9.0f, -9.0f},  {-5.0f, 8.0f, -8.0f}};
    int i = 0;
    for (const Spot& s : spots) {
        SceneObject& cube = meshObject(scene, "decor.cube" + std::to_string(i), &decor, Mesh::cube(), look);
        constexpr float r = 0.70710678f;
        cube.setLocalPosition({(s.side - s.ahead) * r, s.height, (-s.side - s.ahead) * r});
        const float size = 0.9f + 0.3f * static_cast<float>(i % 3);
        cube.setLocalScale({size, size, size});
        cube.setLocalEulerAngles({0.0f, 15.0f * static_cast<float>(i), 0.0f});
        cube.add<GroundUV>();
        cube.add<GroundMoveAI>();
        ++i;
    }
}

}  // namespace

namespace road {

std::vector<Colour> paletteColours() {
    // Red, orange, yellow, green, cyan, blue, purple, pink: every pair at least ΔE2000 26 apart
    // on the lit top face, and at least 14 apart under full protanopia, deuteranopia and
    // tritanopia (tests/road/palette_test.cpp measures it); the symbols carry the rest.
    const uint32_t colours[] = {0xCA3A4C, 0xE87708, 0xF3D822, 0x78C881, 0x1EF5FF, 0x148CFF, 0x8A5F9F, 0xFF99C5};
    std::vector<Colour> out;
    for (uint32_t c : colours) out.push_back(Colour::hex(c));
    return out;
}

Vector2 toCanvas(const Camera& camera, Vector3 world) {
    const Quaternion q = camera.object().rotation();
    const Vector3 d = world - camera.object().position();
    const float perUnit = kCanvasHeight * 0.5f / std::max(1e-4f, camera.size);
    return {kCanvasWidth * 0.5f + Vector3::dot(d, q.rotate({1, 0, 0})) * perUnit,
            kCanvasHeight * 0.5f - Vector3::dot(d, q.rotate({0, 1, 0})) * perUnit};
}

std::vector<std::shared_ptr<Material>> palette() {
    std::vector<std::shared_ptr<Material>> out;
    for (const Colour& c : paletteColours()) out.push_back(material(c));
    return out;
}

SceneObject& tile(Scene& scene) {
    SceneObject& root = scene.create("tile");

    SceneObject& wall = meshObject(scene, "wall", &root, Mesh::cube(), symbolMaterial());
    wall.setTag("Wall");
    wall.setLocalPosition({kWallX, kSlabTop + kWallHeight * 0.5f, 0.0f});
    wall.setLocalScale({kWallThickness, kWallHeight, 0.96f});
    wall.get<MeshRenderer>()->sortBias = 0.05f;
    // The trigger covers the whole tile in the tile's frame (the box is scaled by the wall's scale).
    const Vector3 scale = wall.localScale();
    kinematicTrigger(wall, {kTriggerSide / scale.x, kTriggerHeight / scale.y, kTriggerSide / scale.z},
                     {-kWallX / scale.x, (kTriggerHeight * 0.5f - wall.localPosition().y) / scale.y, 0.0f});
    // The symbol stands on both broad faces (the one the runner and the camera face is +x).
    auto& wallSymbol = wall.add<road::SymbolFaces>();
    wallSymbol.palette = paletteColours();
    wallSymbol.faces = {4, 5};
    wallSymbol.aspect = kWallHeight / scale.z;

    SceneObject& gem = meshObject(scene, "gem", &root, Mesh::cube(), symbolMaterial());
    gem.setTag("Gem");
    auto& gemSymbol = gem.add<road::SymbolFaces>();
    gemSymbol.palette = paletteColours();
    gemSymbol.faces = {0, 1, 2, 3, 4, 5};
    gem.setLocalPosition({0.0f, PlayerController::kHeight, 0.0f});
    // Own z points up, so the bob goes up and down and the spin turns about the vertical.
    gem.setLocalEulerAngles({-90.0f, 45.0f, 0.0f});
    gem.setLocalScale({kGemSize, kGemSize, kGemSize});
    kinematicTrigger(gem, Vector3::one(), Vector3::zero());
    auto& idle = gem.add<AnimationScript>();
    idle.isAnimated = idle.isRotating = idle.isFloating = idle.isScaling = true;
    idle.rotationAngle = {0.0f, 0.0f, 120.0f};
    idle.rotationSpeed = 1.0f;
    idle.floatSpeed = 0.003f;
    idle.floatRate = 0.5f;
    idle.startScale = {kGemSize * 0.9f, kGemSize * 0.9f, kGemSize * 0.9f};
    idle.endScale = {kGemSize * 1.15f, kGemSize * 1.15f, kGemSize * 1.15f};
    idle.scaleSpeed = 3.0f;
    idle.scaleRate = 0.6f;
    gem.setActive(false);

    SceneObject& slab = meshObject(scene, "slab", &root, Mesh::cube(), material(Colour::hex(0xF6F1E7)));
    slab.setLocalPosition({0.0f, kSlabTop - 0.25f, 0.0f});
    slab.setLocalScale({1.0f, 0.5f, 1.0f});
    SceneObject& skirt = meshObject(scene, "skirt", &root, Mesh::cube(), material(Colour::hex(0xD9CFC0)));
    skirt.setLocalPosition({0.0f, kSlabTop - 0.75f, 0.0f});
    skirt.setLocalScale({0.9f, 0.5f, 0.9f});
    return root;
}

SceneObject& runner(Scene& scene) {
    SceneObject& ball = meshObject(scene, "runner", nullptr, Mesh::sphere(18, 12), material(Colour::white()));
    ball.setLocalScale({kRunnerRadius * 2.0f, kRunnerRadius * 2.0f, kRunnerRadius * 2.0f});
    ball.setLocalPosition({0.0f, PlayerController::kHeight, 0.0f});
    ball.get<MeshRenderer>()->sortBias = 0.2f;
    ball.add<SphereCollider>().radius = 0.5f;
    auto& body = ball.add<Rigidbody>();
    body.isKinematic = true;
    body.useGravity = false;

    SceneObject& trail = scene.create("trail", &ball);
    auto& boost = trail.add<ParticleSystem>();
    boost.rate = 70.0f;
    boost.lifetime = 0.45f;
    boost.startSpeed = 0.4f;
    boost.startSize = 0.3f;
    boost.spread = 180.0f;
    boost.gravity = {0, 0.5f, 0};
    boost.radius = 0.08f;
    boost.setEmission(false);
    SceneObject& dust = scene.create("dust", &ball);
    dust.setLocalPosition({0.0f, -0.4f, 0.0f});
    auto& puffs = dust.add<ParticleSystem>();
    puffs.startColour = Colour::hex(0xCBBFAE, 0.8f);
    puffs.rate = 14.0f;
    puffs.lifetime = 0.5f;
    puffs.startSpeed = 0.3f;
    puffs.startSize = 0.12f;
    puffs.spread = 70.0f;
    puffs.gravity = {0, -0.5f, 0};

    // The symbol badge: a flat picture on the ball's side that faces the camera (the camera's
    // view never turns, so neither does the badge).
    auto badgeLook = material(Colour::hex(0x333333, 0.92f), false);
    badgeLook->texture = assets::symbolSprite(0)->texture;
    SceneObject& badge = meshObject(scene, "runner.symbol", &ball, Mesh::quad(), badgeLook);
    const Quaternion view = Quaternion::euler(kCameraAngles);
    badge.setLocalRotation(view * Quaternion::euler({-90.0f, 0.0f, 0.0f}));
    badge.setLocalPosition(view.rotate({0, 0, -0.52f}));
    badge.setLocalScale({0.62f, 0.62f, 0.62f});
    badge.get<MeshRenderer>()->sortBias = 0.4f;
    badge.add<road::SymbolBadge>().palette = paletteColours();

    auto& player = ball.add<PlayerController>();
    player.TrailVFX = &boost;
    player.DustTrailVFX = &puffs;
    return ball;
}

SceneObject& explosion(Scene& scene) {
    SceneObject& o = scene.create("explosion");
    auto& particles = o.add<ParticleSystem>();
    particles.rate = 0.0f;
    particles.lifetime = 0.9f;
    particles.startSpeed = 3.2f;
    particles.startSize = 0.2f;
    particles.spread = 180.0f;
    particles.gravity = {0, -5.0f, 0};
    particles.radius = 0.15f;
    particles.maxParticles = 160;
    o.add<BurstOnStart>();
    return o;
}

}  // namespace road

void buildRoadScene(Scene& scene) {
    using namespace ui;
    const Action click = playClick;

    SoundManager& sound = addSoundManager(scene);
    (void)sound;

    // Backdrop and camera.
    SceneObject& back = canvas(scene, "road.background", -1);
    background(back, "road.sky", assets::backgroundSprite(3));

    SceneObject& cameraObject = scene.create("camera");
    cameraObject.setLocalEulerAngles(kCameraAngles);
    auto& camera = cameraObject.add<Camera>();
    camera.size = 6.4f;

    SceneObject& decor = scene.create("decor");
    addDecor(scene, decor);

    // The road and the runner.
    SceneObject& ground = scene.create("Ground");
    SceneObject& ball = road::runner(scene);
    PlayerController& player = *ball.get<PlayerController>();
    player.GroundList = &ground;
    ball.setActive(false);

    SceneObject& shadow =
        meshObject(scene, "runner.shadow", nullptr, Mesh::quad(), material(Colour::hex(0x2B2E4A, 0.22f), false));
    shadow.setLocalScale({kRunnerRadius * 2.2f, 1.0f, kRunnerRadius * 2.2f});
    shadow.setLocalPosition({0, PlayerController::kHeight - 0.2f, 0});
    shadow.add<FlowTarget>().TargetGO = &ball;

    auto& rig = scene.create("camera.rig").add<RoadCameraRig>();
    rig.camera = &cameraObject;
    rig.decor = &decor;
    rig.target = &ball;

    // Panels.
    SceneObject& ui = canvas(scene, "road.ui", 0);
    SceneObject& controllerObject = scene.create("GameController");
    GameController& game = controllerObject.add<GameController>();
    controllerObject.add<RoadTapRelay>();

    // Home.
    SceneObject& home = panel(ui, "road.home.panel");
    title(home, "road.title", "Colour Road", {.anchor = {0.5f, 0.27f}}, 76.0f);
    label(home, "road.subtitle", "Tap to switch colour. Pass the walls of yours.",
          {.anchor = {0.5f, 0.35f}, .size = {480, 50}}, 24.0f, kWhite);
    primaryButton(home, "road.play", "Play", {.anchor = {0.5f, 0.62f}}, click);
    secondaryButton(home, "road.exit", "Exit", {.anchor = {0.5f, 0.74f}}, click);
    addSettings(scene, home, true);
    addVolumeButton(scene, home, sound);
    addNameParts(scene, home);

    // Gems stay in view on the home panel and during a game (the boost spends them); the popups
    // and the score panel cover them.
    addGemCounter(scene, ui);

    // Tutorial: the cycle of colours and an animated tap hint; its button starts the game.
    SceneObject& tutorial = panel(ui, "road.tutorial.panel", kOverlay, true);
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
    SceneObject& tutorialButton = primaryButton(tutorial, "road.tutorial", "Got it!", {.anchor = {0.5f, 0.76f}}, click);
    auto& tutorialState = tutorialButton.add<TutorialState>();
    tutorialState.tutorialAnimator = &animator;
    tutorial.setActive(false);

    // In game: score, colour cycle, pause, boost and the first seconds' hint.
    SceneObject& play = panel(ui, "road.play.panel");
    // The HUD keeps to the top and bottom edges: the road ahead of the runner, where the coming
    // walls stand, runs up the middle of the screen between them (tests/road/road_view_test.cpp).
    SceneObject& score =
        bigScore(play, "road.score", {.anchor = {0.5f, 0.0f}, .offset = {0, 64}, .size = {270, 110}}, 92.0f);
    SceneObject& strip =
        card(play, "road.colors", {.anchor = {0.0f, 1.0f}, .offset = {141, -154}, .size = {250, 70}}, kGlass);
    strip.get<UiImage>()->shadow = 0.0f;
    strip.get<UiImage>()->raycastTarget = false;
    std::vector<Ref<UiImage>> progress;
    for (int i = 0; i < 3; ++i) {
        const float x = -80.0f + 80.0f * static_cast<float>(i);
        SceneObject& dot = image(strip, "road.color" + std::to_string(i), {.offset = {x, 0}, .size = {46, 46}}, kWhite,
                                 nullptr, 23.0f);
        progress.emplace_back(dot.get<UiImage>());
        addSymbolImage(dot, "road.color" + std::to_string(i) + ".symbol", 30.0f);
        if (i < 2)
            label(strip, "road.arrow" + std::to_string(i), "›", {.offset = {x + 40.0f, -2}, .size = {30, 46}}, 30.0f,
                  kWhite, true);
    }
    SceneObject& pauseButton =
        iconButton(play, "road.pause", Icon::Pause, {.anchor = {1, 0}, .offset = {-62, 62}}, click);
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
    SceneObject& hint = label(play, "road.hint", "Tap to change colour!",
                              {.anchor = {1.0f, 1.0f}, .offset = {-141, -154}, .size = {240, 84}}, 28.0f, kWhite, true);
    hint.get<UiText>()->shadow = true;
    auto& playState = play.add<PlayState>();

    // Pause popup: the overlay is shown and hidden as a whole; the card grows in and out.
    SceneObject& pauseOverlay = panel(ui, "road.pause.panel", kOverlay, true);
    SceneObject& pauseCard = card(pauseOverlay, "road.pause.card", {.size = {420, 380}});
    label(pauseCard, "road.pause.title", "Paused", {.anchor = {0.5f, 0.0f}, .offset = {0, 70}}, 44.0f, kInk, true);
    primaryButton(pauseCard, "road.resume", "Resume", {.anchor = {0.5f, 0.5f}, .offset = {0, 10}}, click);
    secondaryButton(pauseCard, "road.quit", "Home", {.anchor = {0.5f, 0.5f}, .offset = {0, 120}}, click);
    playState.pausePopup = &pauseCard;
    pauseOverlay.setActive(false);

    // Score panel.
    // The whole panel grows in, so it carries no full-screen dimming.
    SceneObject& scorePanel = panel(ui, "road.score.panel", kClear, true);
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
    SceneObject& homeButton = secondaryButton(scorePanel, "road.home", "Home",
                                              {.anchor = {0.5f, 0.84f}, .offset = {-90, 0}, .size = {170, 84}}, click);
    SceneObject& replayButton = primaryButton(scorePanel, "road.replay", "Replay",
                                              {.anchor = {0.5f, 0.84f}, .offset = {90, 0}, .size = {170, 92}}, click);
    scorePanel.setActive(false);

    // The shared best score of all players (the leaderboard belongs to the Stack game).
    addOnlineSceneParts(scene, nullptr);
    addRemoteSceneParts(scene, nullptr);
    // The ads and the reward offer go last, over everything.
    const AdsParts ads = addAdsSceneParts(scene, true);
    (void)ads;

    // GameController's scene data.
    game.GroundPrefab = road::tile;
    game.MaximumGroundCount = kRoadTiles;
    game.GroundParrent = &ground;
    game.ListColor = road::palette();
    game.progressColorList = progress;
    game.ScoreText = score.get<UiText>();
    game.PlayerPrefab = &ball;
    game.ExplosionPrefab = road::explosion;
    game.HomePanel = &home;
    game.TutorialPanel = &tutorial;
    game.PlayStatePanel = &play;
    game.ScoreStatePanel = &scorePanel;
    game.TutorialTextGO = &hint;
    game.BoostSpeedButton = &boostButton;
    game.PauseButton = &pauseButton;
    game.currentScoreText = current.get<UiText>();
    game.bestScoreText = best.get<UiText>();
    game.highScoreFromServerText = online.get<UiText>();
    game.nameOfPlayerFromSever = &onlineName;
    game.replayButton = &replayButton;
    game.homeButton = &homeButton;
    game.onExplosionEndActions.push_back(rewardOfferAction());

    // The tutorial's dots show the coming game's own cycle (drawn when the tutorial opens).
    tutorialCard.add<GameColourDots>().dots = tutorialDots;

    // Bindings.
    GameController* controller = &game;
    onClick(*scene.find("road.play"), [controller, tutorial = Ref<SceneObject>(&tutorial)] {
        controller->ShowTutorialPanel();
        if (!tutorial || !tutorial->activeSelf()) startRunner();
    });
    onClick(*scene.find("road.exit"), [controller] { controller->OnExitButtonClick(); });
    onClick(pauseButton, [state = &playState] { state->OnPauseButtonClicked(); });
    onClick(*scene.find("road.resume"), [state = &playState] { state->OnResumeClicked(); });
    onClick(*scene.find("road.quit"), [state = &playState] { state->OnQuitClicked(); });
    onClick(boostButton, [] {
        if (PlayerController* runner = PlayerController::Instance()) runner->OnBootspeedClicked();
    });
    onClick(replayButton, [controller] {
        controller->OnResetGame();
        startRunner();
    });
    onClick(homeButton, [controller] { controller->OnHomeButtonClick(); });
    onClick(tutorialButton, [state = &tutorialState] {
        state->TurnOffTutorial();
        startRunner();
    });

    // At scene start only the home panel shows.
    play.setActive(false);
    hint.setActive(false);
    pauseButton.setActive(false);
    boostButton.setActive(false);

    if (settings().autoplay) scene.create("road.bot").add<RoadBot>();
}

}  // namespace twotaps::app
