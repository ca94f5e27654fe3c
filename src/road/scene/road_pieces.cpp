// The pieces of the Colour road game's scene: the road tile, the runner, the explosion, the
// palette, the decorations.
#include <algorithm>
#include <string>

#include "core/engine.h"
#include "core/physics.h"
#include "core/ui.h"
#include "kit/assets/textures.h"
#include "road/animation_script.h"
#include "road/flow_target.h"
#include "road/ground_move_ai.h"
#include "road/ground_uv.h"
#include "road/player_controller.h"
#include "road/scene/road_scene.h"
#include "road/scene/road_symbols.h"

namespace twotaps::app::road {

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

// Tile geometry in the tile's own frame, in scene units (a tile is 1 × 1; the row runs toward
// local −x and the runner enters at +x).
// The slab's top: the runner's centre runs at 0.75, so the ball (radius 0.22) rolls just above it.
constexpr float kSlabTop = 0.54f;
// The wall is a thin plate at the tile's entry edge, a little inside it so that neighbouring
// tiles' plates never touch; high enough to stand over the ball, low enough not to hide the
// tiles behind it.
constexpr float kWallThickness = 0.1f;
constexpr float kWallHeight = 0.78f;
constexpr float kWallX = 0.5f - kWallThickness * 0.5f - 0.01f;
// The wall's trigger covers the whole tile (a hair smaller, so neighbours' triggers never
// overlap) and reaches above the runner: the wall is judged as the runner enters the tile, and
// the tile falls once the runner has left it.
constexpr float kTriggerSide = 0.98f;
constexpr float kTriggerHeight = 1.5f;
// The gem's edge: small beside the ball (its trigger box is the gem itself).
constexpr float kGemSize = 0.28f;
// The runner's radius: the ball fits the slab's width with room for the shadow.
constexpr float kRunnerRadius = 0.22f;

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

}  // namespace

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
    // The camera's size is half the design canvas's height; the view is centred on the canvas.
    const Vector2 canvas = camera.engine().canvasSize();
    const float perUnit = kCanvasHeight * 0.5f / std::max(1e-4f, camera.size);
    return {canvas.x * 0.5f + Vector3::dot(d, q.rotate({1, 0, 0})) * perUnit,
            canvas.y * 0.5f - Vector3::dot(d, q.rotate({0, 1, 0})) * perUnit};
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
    auto& wallSymbol = wall.add<SymbolFaces>();
    wallSymbol.palette = paletteColours();
    wallSymbol.faces = {4, 5};
    wallSymbol.aspect = kWallHeight / scale.z;

    SceneObject& gem = meshObject(scene, "gem", &root, Mesh::cube(), symbolMaterial());
    gem.setTag("Gem");
    auto& gemSymbol = gem.add<SymbolFaces>();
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
    badge.setLocalScale({0.7f, 0.7f, 0.7f});
    badge.get<MeshRenderer>()->sortBias = 0.4f;
    badge.add<SymbolBadge>().palette = paletteColours();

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

SceneObject& runnerShadow(Scene& scene, SceneObject& ball) {
    SceneObject& shadow =
        meshObject(scene, "runner.shadow", nullptr, Mesh::quad(), material(Colour::hex(0x2B2E4A, 0.22f), false));
    shadow.setLocalScale({kRunnerRadius * 2.2f, 1.0f, kRunnerRadius * 2.2f});
    shadow.setLocalPosition({0, PlayerController::kHeight - 0.2f, 0});
    shadow.add<FlowTarget>().TargetGO = &ball;
    return shadow;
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

}  // namespace twotaps::app::road
